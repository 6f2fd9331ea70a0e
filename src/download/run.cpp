/*
 * Runs one download of a task from start to end on the calling thread. `download_file` makes the
 * folder, takes a file an earlier run left finished, or else gets a storage address through
 * `fetch_link` (service call, then a one-byte probe with redirects followed by hand). It then
 * picks the empty-file, whole-file or chunked road. Every road holds its claimed partial file in
 * the shared `RunFiles` and ends in `finish_run`, which releases it. `download_thread_main`
 * applies the outcome, deletes partial files of a removed task, and settles the finish record.
 * Throughout, the task's atomic `control` is polled, so a pause or removal ends waits, requests
 * and body copies.
 */
#include "download/run.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "download/chunked.h"
#include "util/file_names.h"
#include "util/io.h"
#include "util/thread.h"

namespace mireloft::download {

namespace fs = std::filesystem;

namespace {

// Attempts in `fetch_link`; the waits before attempts 2 to 4 are 700, 1400 and 2800 ms.
constexpr unsigned kLinkAttempts = 4;
// `probe` follows redirects 1 to 7; the eighth makes the probe a retry.
constexpr unsigned kMaxRedirects = 7;
// Attempts of `make_task_folder` when the name is taken by a file.
constexpr unsigned kFolderAttempts = 4;

// Any control value but `kControlNone` counts, so a pause and a removal both stop the run.
bool stop_asked(const DownloadTask& task) { return task.control.load() != kControlNone; }

// Sleeps `duration`; false as soon as a stop was asked.
bool sleep_unless_stopped(const DownloadTask& task, std::chrono::milliseconds duration) {
  return sleep_unless(duration, [&task] { return stop_asked(task); });
}

bool is_http_address(std::string_view url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

// `ApiClient::download_link`, with the run's stop request able to end the
// service call as well: a pause never waits for a stalled answer.
Result<DownloadLink, ApiError> request_download_link(const ApiClient& api, DownloadTask& task,
                                                     const std::optional<std::string>& password) {
  // The file id is encoded as one path segment; a task without a password sends an empty one.
  http::Request request = api.build_request("POST", "/download/" + http::encode_path_segment(task.file_id));
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = to_compact_json(Json{{"password", password.value_or("")}});
  request.should_abort = [&task] { return stop_asked(task); };
  auto answer = api.send(std::move(request));
  if (!answer) return err(std::move(answer).error());
  return read_answer_or_default<DownloadLink>(*answer);
}

// One probe of a fresh address: redirects followed by hand.
Result<LinkProbe, DownloadOutcome> probe(const ApiClient& api, DownloadTask& task, std::string url) {
  unsigned redirects = 0;
  for (;;) {
    http::Request request = storage_request(url, task);
    // A single byte is asked for: a 206 answer shows that the storage serves ranges, and its
    // Content-Range carries the total size.
    request.headers.emplace_back("range", "bytes=0-0");
    request.timeout = kProbeTimeout;
    auto opened = api.transfer().open(std::move(request));
    if (!opened) {
      // An aborted transfer means a stop was asked, so the run pauses instead of waiting to retry.
      if (opened.error().kind == http::ErrorKind::Aborted) return err(DownloadOutcome::paused());
      return err(DownloadOutcome::retry(30, network_error_text(opened.error())));
    }
    http::Response& response = *opened;
    const std::uint16_t status = response.status();
    if (status >= 300 && status <= 399) {
      std::string location;
      // A Location value that is missing or not visible ASCII is passed on as an empty string.
      if (auto value = response.header("location"); value && http::is_visible_ascii(*value)) location = *value;
      auto next = http::resolve_url(url, location);
      if (!next) return err(DownloadOutcome::retry(30, next.error()));
      if (!is_http_address(*next)) return err(DownloadOutcome::retry(30, "Redirect to an address that is not http"));
      // The counter is raised before the test, so seven redirects are followed and the eighth
      // fails.
      if (++redirects > kMaxRedirects) return err(DownloadOutcome::retry(30, "Too many redirects"));
      url = std::move(*next);
      continue;
    }
    const bool web_page = is_web_page(response);
    // Without a readable Content-Range the size stays none, and `download_file` then takes the
    // whole-file road even though ranges work.
    if (status == 206) {
      if (web_page) return err(DownloadOutcome::retry(30, std::string(kWebPageRefused)));
      LinkProbe out;
      out.version = storage_version(response);
      if (auto range = response.header("content-range"); range && http::is_visible_ascii(*range)) {
        out.size = content_range_total(*range);
      }
      out.url = url;
      out.ranges = true;
      return out;
    }
    // A plain 2xx answer to the ranged request means ranges are ignored; its Content-Length, if
    // any, is the size.
    if (status >= 200 && status <= 299) {
      if (web_page) return err(DownloadOutcome::retry(30, std::string(kWebPageRefused)));
      return LinkProbe{response.content_length(), url, false, storage_version(response)};
    }
    // A 416 counts as an empty file only when Content-Range gives a total of 0, or, without that
    // header, when the service's size is 0. Any other 416 falls through to a retry.
    if (status == 416) {
      // A one-byte range of an empty file cannot be satisfied: the file is empty.
      std::optional<std::uint64_t> total;
      if (auto range = response.header("content-range"); range && http::is_visible_ascii(*range)) {
        total = content_range_total(*range);
        if (total && *total == 0) return LinkProbe{0, url, false, {}};
      } else if (task.size.load() == 0) {
        return LinkProbe{0, url, false, {}};
      }
    }
    // Every other status, including 4xx and 5xx, is retried after 30 seconds with the status in
    // the text.
    return err(DownloadOutcome::retry(30, storage_answered(status)));
  }
}

// An empty file: a partial file of no length, finished like any other.
DownloadOutcome empty_file(DownloadTask& task, const fs::path& folder, RunFiles& files) {
  // An existing record of this task is reset first, so earlier chunks are dropped and the partial
  // file is cut to zero before it is finished.
  auto claimed = claim_partial(folder, task.name, task.file_id, task.uid, 0);
  if (!claimed) return DownloadOutcome::failed(claimed.error());
  files.claim = std::move(*claimed);
  if (files.claim->record) {
    if (auto reset = reset_claimed(*files.claim, task.file_id, 0); !reset)
      return DownloadOutcome::failed(reset.error());
  }
  task.done.store(0);
  return finish_run(task, folder, files, chunk_record(task.file_id, 0, {}), false);
}

// Creates the task's folder with its missing parents. Another run may finish a
// file where the folder was to go between the look and the creation: the folder
// is then looked for again, and gets a free name.
Result<fs::path, std::string> make_task_folder(const DownloadTask& task) {
  // `task.folder()` is asked again on each attempt, so a later attempt can get the free name that
  // a colliding file leaves. Only EEXIST and ENOTDIR are retried, and the fourth failure ends the
  // run.
  for (unsigned attempt = 1;; ++attempt) {
    fs::path folder = task.folder();
    auto made = platform::create_folders(folder);
    if (made) return folder;
    const int code = made.error().code;
    if ((code != EEXIST && code != ENOTDIR) || attempt == kFolderAttempts) {
      return err("Cannot create folder " + folder.string() + ": " + made.error().message);
    }
  }
}

// The road for a storage that serves no ranges or states no size: one GET written from offset 0.
// It cannot resume, so a stop deletes the partial file.
DownloadOutcome whole_file(const ApiClient& api, DownloadTask& task, const fs::path& folder, RunFiles& files,
                           const LinkProbe& link, std::optional<std::uint64_t> confirmed,
                           const std::optional<std::string>& validator) {
  auto claimed = claim_partial(folder, task.name, task.file_id, task.uid, confirmed.value_or(0));
  if (!claimed) return DownloadOutcome::failed(claimed.error());
  files.claim = std::move(*claimed);
  ClaimedPartial& claim = *files.claim;
  // Whatever an earlier run left is started over: the record first, so that no
  // chunk of it is trusted any more.
  if (claim.record) {
    if (auto reset = reset_claimed(claim, task.file_id, confirmed.value_or(0)); !reset) {
      return DownloadOutcome::failed(reset.error());
    }
  }
  // A single connection is reported, whatever the caller allowed.
  task.done.store(0);
  task.connections.store(1);

  http::Request request = storage_request(link.url, task);
  // Slow transfers are allowed; only an idle spell of `kIdleTimeout` fails the read.
  request.low_speed = http::LowSpeed{1, kIdleTimeout};
  auto opened = api.transfer().open(std::move(request));
  // A stopped whole-file copy cannot resume, so its partial file and progress file are deleted and
  // `done` goes back to zero. Removed or paused follows the control value.
  auto stopped = [&] {
    delete_claimed(claim);
    files.claim.reset();
    task.done.store(0);
    return task.control.load() == kControlRemove ? DownloadOutcome::removed() : DownloadOutcome::paused();
  };
  if (!opened) {
    if (opened.error().kind == http::ErrorKind::Aborted) return stopped();
    return DownloadOutcome::retry(30, network_error_text(opened.error()));
  }
  http::Response& response = *opened;
  const std::uint16_t status = response.status();
  // No range was sent, so a 206 (a partial body) is refused like any non-2xx status.
  if (status < 200 || status > 299 || status == 206) return DownloadOutcome::retry(30, storage_answered(status));
  if (is_web_page(response)) return DownloadOutcome::retry(30, std::string(kWebPageRefused));
  // The answer must match this run's probe version: if the probe named an ETag and this answer has
  // none, it counts as a change.
  if (!same_version(storage_version(response), validator)) {
    return DownloadOutcome::retry(30, std::string(kFileChanged));
  }
  // The confirmed size and the Content-Length must agree. Example: with no confirmed size, no
  // Content-Length and a service size of 5000, the body must hold exactly 5000 bytes.
  std::optional<std::uint64_t> wanted = confirmed;
  if (auto announced = response.content_length()) {
    if (wanted && *wanted != *announced) return DownloadOutcome::retry(30, std::string(kFileChanged));
    wanted = announced;
  } else if (!wanted && task.size.load() > 0) {
    // The storage states no length at all: the size the service gave is what
    // the body must hold, so a body cut short is never taken for the file.
    wanted = task.size.load();
  }

  std::uint64_t counter = 0;
  auto copied = write_body(response, claim.file, 0, wanted, counter, task);
  if (!copied) {
    if (copied.error().kind == ChunkError::Kind::Stopped) return stopped();
    return DownloadOutcome::retry(30, copied.error().message);
  }
  // A short body is retried; a long one was already refused by `write_body` with `kTooMuchData`.
  if (wanted && counter < *wanted) return DownloadOutcome::retry(30, std::string(kClosedEarly));
  response.close();
  // `finish_claimed` expects a flushed file, so the bytes reach the disk before the rename.
  if (auto flushed = claim.file.flush(); !flushed)
    return DownloadOutcome::retry(30, disk_error(flushed.error().message));
  // The bytes actually written become the size; without any stated length this is the only size
  // there is.
  task.size.store(counter);
  return finish_run(task, folder, files, chunk_record(task.file_id, counter, {}, validator), false);
}

}  // namespace

ChunkError ChunkError::web_page() { return {Kind::WebPage, std::string(kWebPageRefused)}; }

ChunkError ChunkError::changed() { return {Kind::Changed, std::string(kFileChanged)}; }

namespace {

// These prefixes mark a recorded validator's kind; `same_version` splits on them.
constexpr std::string_view kEtagPrefix = "ETag: ";
constexpr std::string_view kModifiedPrefix = "Last-Modified: ";

std::optional<std::string> readable_header(const http::Response& response, std::string_view name) {
  auto value = response.header(name);
  // Empty or unreadable values count as absent, so they are never recorded as validators.
  if (!value || value->empty() || !http::is_visible_ascii(*value)) return std::nullopt;
  return std::string(*value);
}

}  // namespace

StorageVersion storage_version(const http::Response& response) {
  return StorageVersion{readable_header(response, "etag"), readable_header(response, "last-modified")};
}

std::optional<std::string> validator_of(const StorageVersion& version) {
  // An ETag wins: with both headers, only "ETag: {etag}" is recorded, and a later answer is
  // matched on the ETag alone.
  if (version.etag) return std::string(kEtagPrefix) + *version.etag;
  if (version.last_modified) return std::string(kModifiedPrefix) + *version.last_modified;
  return std::nullopt;
}

bool same_version(const StorageVersion& version, const std::optional<std::string>& recorded) {
  if (!recorded) return true;
  std::string_view want = *recorded;
  // Example: recorded "ETag: abc" and an answer with only Last-Modified gives false.
  if (want.starts_with(kEtagPrefix)) return version.etag && *version.etag == want.substr(kEtagPrefix.size());
  if (want.starts_with(kModifiedPrefix)) {
    return version.last_modified && *version.last_modified == want.substr(kModifiedPrefix.size());
  }
  // A record of a kind this program does not write: nothing can be said to match it.
  return false;
}

std::string disk_error(std::string_view text) { return "Disk: " + std::string(text); }

std::string storage_answered(std::uint16_t status) { return "Storage answered " + std::to_string(status); }

bool is_web_page(const http::Response& response) {
  auto type = response.header("content-type");
  // This is a case-sensitive substring test: "text/html; charset=utf-8" matches, "TEXT/HTML" does
  // not.
  return type && type->find("text/html") != std::string_view::npos;
}

http::Request storage_request(const std::string& url, DownloadTask& task) {
  http::Request request;
  request.method = "GET";
  request.url = url;
  // The abort check holds a reference to the task, so the task must outlive the request.
  request.should_abort = [&task] { return stop_asked(task); };
  return request;
}

// RateLimited waits as long as the service asks, Network errors wait 20 seconds, and HTTP 5xx
// waits 30. HTTP below 500 and Unauthorized fail with the error's display text.
DownloadOutcome download_outcome_from_api_error(ApiError error) {
  switch (error.kind) {
    case ApiError::Kind::RateLimited:
      return DownloadOutcome::retry(error.retry_after, std::move(error.message));
    case ApiError::Kind::PasswordRequired:
      return DownloadOutcome::need_password();
    case ApiError::Kind::Network:
      return DownloadOutcome::retry(20, std::move(error.message));
    case ApiError::Kind::Http:
      if (error.status >= 500) return DownloadOutcome::retry(30, std::move(error.message));
      [[fallthrough]];
    case ApiError::Kind::Unauthorized:
      break;
  }
  return DownloadOutcome::failed(error.display_text());
}

Result<LinkProbe, DownloadOutcome> fetch_link(const ApiClient& api, DownloadTask& task) {
  // The password is read once, so every attempt of this call sends the same one.
  const std::optional<std::string> password = task.password();
  DownloadOutcome last = DownloadOutcome::retry(30, "");
  for (unsigned attempt = 1; attempt <= kLinkAttempts; ++attempt) {
    if (attempt > 1) {
      const auto wait = std::chrono::milliseconds(350) * (1u << (attempt - 1));
      if (!sleep_unless_stopped(task, wait)) return err(DownloadOutcome::paused());
    }
    auto link = request_download_link(api, task, password);
    // A stop makes the call fail, so any failure while a stop is asked is a pause, whatever its
    // kind.
    if (!link && stop_asked(task)) return err(DownloadOutcome::paused());
    if (!link) {
      const ApiError& e = link.error();
      const bool passing = e.is_transient();
      // A lasting service error ends the fetch at once; a passing one is kept as the outcome of
      // the last attempt.
      if (!passing) return err(download_outcome_from_api_error(std::move(link).error()));
      last = download_outcome_from_api_error(std::move(link).error());
      continue;
    }
    // An address that cannot be parsed or is not http uses up an attempt, like a failed probe.
    auto url = http::parse_url(link->url);
    if (!url) {
      last = DownloadOutcome::retry(30, url.error());
      continue;
    }
    if (!is_http_address(*url)) {
      last = DownloadOutcome::retry(30, "The storage address is not http");
      continue;
    }
    auto probed = probe(api, task, std::move(*url));
    if (probed) return probed;
    // A pause ends the fetch; any other probe failure uses an attempt, and after the fourth the
    // last failure is returned.
    if (probed.error().kind == DownloadOutcome::Kind::Paused) return probed;
    last = std::move(probed).error();
  }
  return err(std::move(last));
}

Status<ChunkError> write_body(http::Response& response, platform::File& file, std::uint64_t offset,
                              std::optional<std::uint64_t> wanted, std::uint64_t& counter, DownloadTask& task) {
  // Each block goes from the transfer's receive buffer straight to its place
  // in the file: no buffer of the run's own, no copy in between.
  std::optional<ChunkError> refused;
  auto sink = [&](std::span<const std::byte> block) {
    // The stop is checked on each block, so a stop ends the copy at the next block that arrives.
    if (stop_asked(task)) {
      refused = ChunkError::stopped();
      return false;
    }
    std::span<const std::byte> take = block;
    // Example: with wanted 100, counter 90 and a block of 16, 10 bytes are written and counted,
    // then the copy fails with `kTooMuchData`.
    if (wanted && take.size() > *wanted - counter) take = take.first(static_cast<std::size_t>(*wanted - counter));
    if (!take.empty()) {
      if (auto written = write_all_at(file, take, offset + counter); !written) {
        refused = ChunkError::text(disk_error(written.error().message));
        return false;
      }
      counter += take.size();
      task.done.fetch_add(take.size());
    }
    if (take.size() < block.size()) {
      refused = ChunkError::text(std::string(kTooMuchData));
      return false;
    }
    return true;
  };
  // A run stopped before the body starts reads none of it.
  if (stop_asked(task)) return err(ChunkError::stopped());
  auto ended = response.stream(sink);
  if (!ended) {
    if (ended.error().kind == http::ErrorKind::Aborted) return err(ChunkError::stopped());
    return err(ChunkError::text(network_error_text(ended.error())));
  }
  // A false end means the sink refused a block, and every refusing branch set `refused` first.
  if (!*ended) return err(std::move(*refused));
  return Ok{};
}

DownloadOutcome finish_run(DownloadTask& task, const fs::path& folder, RunFiles& files, Progress record,
                           bool name_in_failure) {
  ClaimedPartial& claim = *files.claim;
  auto placed = finish_claimed(claim, folder, task.name, std::move(record), task.uid);
  if (!placed) {
    const FinishError& e = placed.error();
    // A record that cannot be written is treated as a passing disk trouble and retried; a failed
    // rename fails the run.
    if (e.step == FinishError::Step::Record) return DownloadOutcome::retry(30, disk_error(e.error.message));
    if (!name_in_failure) return DownloadOutcome::failed(e.error.message);
    return DownloadOutcome::failed("Downloaded, but could not rename to " + e.path.string() + ": " + e.error.message);
  }
  // The record's name is taken before the claim is reset, because the reset lets go of the claimed
  // file and its paths.
  std::string record_name = claim.progress.filename().string();
  files.claim.reset();
  return DownloadOutcome::done(std::move(*placed), std::move(record_name));
}

DownloadOutcome download_file(const ApiClient& api, DownloadTask& task, std::size_t connections, RunFiles& files) {
  auto made = make_task_folder(task);
  if (!made) return DownloadOutcome::failed(std::move(made).error());
  const fs::path folder = std::move(*made);
  // The folder the run uses is stored on the task.
  task.with_inner([&](DownloadTaskInner& inner) { inner.run_folder = folder; });
  // A run stopped while it finished the file (before downloads.json said so)
  // left a finish record: the file is taken as it is, never fetched again.
  if (auto finished = find_finished(folder, task.name, task.file_id, task.uid)) {
    task.size.store(finished->progress.size);
    // The earlier run had renamed the file already, so the task is done with no storage request.
    if (finished->final_path) {
      return DownloadOutcome::done(std::move(*finished->final_path), finished->record.filename().string());
    }
    // The partial file claimed by `find_finished` is renamed now, and a failure names the path
    // tried.
    files.claim = std::move(finished->partial);
    return finish_run(task, folder, files, std::move(finished->progress), true);
  }
  auto link = fetch_link(api, task);
  if (!link) return std::move(link).error();
  // What the answers of this run must name; the version an earlier run saw
  // stays for the resume test, and the task keeps the one seen now.
  const std::optional<std::string> validator = validator_of(link->version);
  // The task keeps this run's validator; the one it held before goes to the chunked road as
  // `previous` to decide whether old chunks can be resumed.
  const std::optional<std::string> previous =
      task.with_inner([&](DownloadTaskInner& inner) { return std::exchange(inner.validator, validator); });

  // Only a size the storage states is trusted to end the file.
  const std::optional<std::uint64_t> confirmed = link->size;
  // An unconfirmed size leaves the task's size as it was.
  if (confirmed) task.size.store(*confirmed);

  // Example: size 0 takes the empty road; ranges with a stated size take the chunked road; no
  // ranges or no size takes the whole-file road.
  if (confirmed && *confirmed == 0) return empty_file(task, folder, files);
  if (link->ranges && confirmed) {
    return download_chunked(api, task, folder, files, *link, *confirmed, previous, connections);
  }
  return whole_file(api, task, folder, files, *link, confirmed, validator);
}

void settle_finish_record(DownloadTask& task) {
  // Both values are read in one locked call, so they belong to the same state of the task.
  auto [record, final_path] =
      task.with_inner([](DownloadTaskInner& inner) { return std::make_pair(inner.finish_record, inner.final_path); });
  if (!record) return;
  // Without a final path nothing is deleted, but the record is still forgotten below.
  if (final_path) {
    drop_finish_record(task.folder(), task.name, task.file_id, task.uid, *record, final_path->filename().string());
  }
  task.with_inner([&](DownloadTaskInner& inner) {
    // Only the record read above is forgotten; one that a later run set in the meantime stays.
    if (inner.finish_record == record) inner.finish_record.reset();
  });
}

void download_thread_main(std::shared_ptr<const ApiClient> api, std::shared_ptr<DownloadTask> task,
                          std::size_t connections, FinishRecords records) {
  RunFiles files;
  DownloadOutcome outcome = download_file(*api, *task, connections, files);
  bool purged = false;
  // For a removed task, the claim and every partial file of the task are deleted. A run that
  // finished keeps Done, since its file is already in place.
  if (task->control.load() == kControlRemove) {
    if (files.claim) delete_claimed(*files.claim);
    delete_partials(task->folder(), task->name, task->file_id, task->uid);
    purged = true;
    if (outcome.kind != DownloadOutcome::Kind::Done) outcome = DownloadOutcome::removed();
  }
  // Let go of the partial file before the task can be started again.
  files.claim.reset();
  if (task->apply_outcome(std::move(outcome))) {
    // When `apply_outcome` returns true, the task's leftover partial files are deleted here,
    // unless removal already did so, and the finish record is left alone.
    if (!purged) delete_partials(task->folder(), task->name, task->file_id, task->uid);
    return;
  }
  // Otherwise the record is deleted at once only when no saved list will settle it.
  if (records == FinishRecords::Deleted) settle_finish_record(*task);
}

}  // namespace mireloft::download
