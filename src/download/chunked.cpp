#include "download/chunked.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "util/io.h"
#include "util/text.h"
#include "util/thread.h"

namespace mireloft::download {

namespace fs = std::filesystem;

std::optional<std::uint32_t> chunk_count(std::uint64_t size) {
  const std::uint64_t count = size / kChunkSize + (size % kChunkSize != 0 ? 1 : 0);
  if (count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(count);
}

std::pair<std::uint64_t, std::uint64_t> chunk_bounds(std::uint32_t index, std::uint64_t size) {
  const std::uint64_t first = std::uint64_t{index} * kChunkSize;
  const std::uint64_t end = std::min(first + kChunkSize, size);
  return {first, end - 1};
}

std::deque<std::uint32_t> missing_chunks(const std::vector<bool>& bitmap) {
  std::deque<std::uint32_t> out;
  for (std::size_t i = 0; i < bitmap.size(); ++i)
    if (!bitmap[i]) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

std::chrono::seconds chunk_failure_wait(unsigned failures) {
  const unsigned power = std::min(failures, 4u);
  return std::chrono::seconds(std::min(1u << power, 15u));
}

namespace {

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::uint64_t> content_range_total(std::string_view value) {
  const auto slash = value.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view total = trim_blanks(value.substr(slash + 1));
  if (!total.empty() && total.front() == '+') total.remove_prefix(1);
  return parse_decimal(total);
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  while (value.substr(0, 6) == "bytes ") value.remove_prefix(6);
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  auto first = parse_decimal(value.substr(0, dash));
  auto last = parse_decimal(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange out{*first, *last, std::nullopt};
  const std::string_view total = value.substr(slash + 1);
  if (total != "*") {
    out.total = parse_decimal(total);
    if (!out.total) return std::nullopt;
  }
  return out;
}

Status<ChunkError> get_chunk(const http::Client& transfer, const std::string& url, platform::File& file,
                             std::uint32_t index, std::uint64_t size, DownloadTask& task,
                             const std::optional<std::string>& validator) {
  const auto [first, last] = chunk_bounds(index, size);
  const std::uint64_t length = last - first + 1;
  http::Request request = storage_request(url, task);
  request.headers.emplace_back("range", "bytes=" + std::to_string(first) + "-" + std::to_string(last));
  request.low_speed = http::LowSpeed{1, kIdleTimeout};
  auto opened = transfer.open(std::move(request));
  if (!opened) {
    if (opened.error().kind == http::ErrorKind::Aborted) return err(ChunkError::stopped());
    return err(ChunkError::text(network_error_text(opened.error())));
  }
  http::Response& response = *opened;
  const std::uint16_t status = response.status();
  // A web page instead of the file (a sign-in or error page of a proxy or the
  // storage) is treated as at the start of a run, whatever part was asked for.
  if (status >= 200 && status <= 299 && is_web_page(response)) return err(ChunkError::web_page());
  switch (status) {
    case 400:
    case 401:
    case 403:
    case 404:
    case 410:
      return err(ChunkError::link_expired());
    case 200:
      if (first != 0 || last + 1 != size) return err(ChunkError::range_ignored());
      break;
    case 206:
      if (auto value = response.header("content-range"); value && http::is_visible_ascii(*value)) {
        auto range = parse_content_range(*value);
        if (!range || range->first != first || range->last != last || (range->total && *range->total != size)) {
          return err(ChunkError::text(std::string(kWrongRange)));
        }
      }
      break;
    default:
      return err(ChunkError::text(storage_answered(status)));
  }
  if (!same_version(storage_version(response), validator)) return err(ChunkError::changed());
  if (auto announced = response.content_length(); announced && *announced != length) {
    return err(ChunkError::text(std::string(kWrongRange)));
  }
  std::uint64_t counter = 0;
  auto copied = write_body(response, file, first, length, counter, task);
  if (copied && counter == length) return Ok{};
  saturating_sub(task.done, counter);
  if (!copied) return copied;
  return err(ChunkError::text(std::string(kClosedEarly)));
}

namespace {

// What the part workers of one run share.
struct ChunkRun {
  ChunkRun(const ApiClient& api_, DownloadTask& task_, platform::File& file_, std::uint64_t size_,
           std::optional<std::string> validator_)
      : api(api_), task(task_), file(file_), size(size_), validator(std::move(validator_)) {}

  const ApiClient& api;
  DownloadTask& task;
  platform::File& file;
  const std::uint64_t size;
  // The version of the file this run fetches; any other ends the run.
  const std::optional<std::string> validator;

  std::mutex bitmap_mutex;
  std::vector<bool> bitmap;

  std::mutex queue_mutex;
  std::deque<std::uint32_t> queue;

  std::shared_mutex address_mutex;
  std::string url;
  std::uint32_t generation = 0;

  std::mutex slot_mutex;
  std::optional<DownloadOutcome> slot;

  std::atomic<unsigned> refreshes{0};
  std::atomic<unsigned> active{0};
  // Chunks finished in this run; each one wakes the run to record it.
  std::atomic<std::uint32_t> finished_count{0};
  std::mutex active_mutex;
  std::condition_variable active_cv;

  bool has_outcome() {
    std::lock_guard lock(slot_mutex);
    return slot.has_value();
  }
  void store(DownloadOutcome outcome) {
    std::lock_guard lock(slot_mutex);
    slot = std::move(outcome);
  }
  std::optional<std::uint32_t> take() {
    std::lock_guard lock(queue_mutex);
    if (queue.empty()) return std::nullopt;
    std::uint32_t n = queue.front();
    queue.pop_front();
    return n;
  }
  void put_back(std::uint32_t n) {
    std::lock_guard lock(queue_mutex);
    queue.push_front(n);
  }
  std::vector<std::uint32_t> finished() {
    std::lock_guard lock(bitmap_mutex);
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < bitmap.size(); ++i)
      if (bitmap[i]) out.push_back(static_cast<std::uint32_t>(i));
    return out;
  }
  bool stop_asked() const { return task.control.load() != kControlNone; }
};

// Waits after a failed chunk read; leaves early on a stop request or when another worker ended the run.
void wait_after_failure(ChunkRun& run, std::chrono::seconds wait) {
  (void)sleep_unless(wait, [&run] { return run.stop_asked() || run.has_outcome(); });
}

// Fetches a new address after the storage refused the one of `generation`;
// false when the worker must end.
bool refresh_address(ChunkRun& run, std::uint32_t generation) {
  std::unique_lock lock(run.address_mutex);
  if (run.generation != generation) return true;  // another worker has refreshed already
  if (run.refreshes.fetch_add(1) >= kMaxRefreshes) {
    run.store(DownloadOutcome::retry(60, std::string(kLinkKeepsExpiring)));
    return false;
  }
  auto link = fetch_link(run.api, run.task);
  if (!link) {
    run.store(std::move(link).error());
    return false;
  }
  if (!link->ranges) {
    run.store(DownloadOutcome::failed(std::string(kRangesStopped)));
    return false;
  }
  if ((link->size && *link->size != run.size) || !same_version(link->version, run.validator)) {
    run.store(DownloadOutcome::retry(30, std::string(kFileChanged)));
    return false;
  }
  run.url = std::move(link->url);
  ++run.generation;
  return true;
}

void part_worker(ChunkRun& run) {
  run.task.connections.fetch_add(1);
  unsigned failures = 0;
  while (!run.stop_asked()) {
    if (run.has_outcome()) break;
    auto index = run.take();
    if (!index) break;
    std::string url;
    std::uint32_t generation;
    {
      std::shared_lock lock(run.address_mutex);
      url = run.url;
      generation = run.generation;
    }
    auto got = get_chunk(run.api.transfer(), url, run.file, *index, run.size, run.task, run.validator);
    if (got) {
      {
        std::lock_guard lock(run.bitmap_mutex);
        run.bitmap[*index] = true;
      }
      failures = 0;
      {
        std::lock_guard lock(run.active_mutex);
        run.finished_count.fetch_add(1);
      }
      run.active_cv.notify_all();
      continue;
    }
    run.put_back(*index);
    const ChunkError& e = got.error();
    if (e.kind == ChunkError::Kind::Stopped) break;
    if (e.kind == ChunkError::Kind::RangeIgnored) {
      run.store(DownloadOutcome::failed(std::string(kRangesStopped)));
      break;
    }
    if (e.kind == ChunkError::Kind::Changed) {
      // The chunks on disk belong to the version the run began with: the
      // progress record keeps that version, so the next run starts over.
      run.store(DownloadOutcome::retry(30, e.message));
      break;
    }
    if (e.kind == ChunkError::Kind::WebPage) {
      // A fresh address, probed with the same refusals and retries as at the
      // start; a storage that keeps sending pages counts as failing.
      if (++failures >= kMaxChunkFailures) {
        run.store(DownloadOutcome::retry(30, e.message));
        break;
      }
      if (!refresh_address(run, generation)) break;
      continue;
    }
    if (e.kind == ChunkError::Kind::Message) {
      if (++failures >= kMaxChunkFailures) {
        run.store(DownloadOutcome::retry(30, e.message));
        break;
      }
      wait_after_failure(run, chunk_failure_wait(failures));
      continue;
    }
    if (!refresh_address(run, generation)) break;
  }
  run.task.connections.fetch_sub(1);
  {
    std::lock_guard lock(run.active_mutex);
    run.active.fetch_sub(1);
  }
  run.active_cv.notify_all();
}

}  // namespace

DownloadOutcome download_chunked(const ApiClient& api, DownloadTask& task, const fs::path& folder, RunFiles& files,
                                 const LinkProbe& link, std::uint64_t size, const std::optional<std::string>& previous,
                                 std::size_t connections) {
  const auto count = chunk_count(size);
  if (!count) {
    return DownloadOutcome::failed("The storage reports a size no file can have (" + std::to_string(size) + " bytes).");
  }
  auto claimed = claim_partial(folder, task.name, task.file_id, task.uid, size);
  if (!claimed) return DownloadOutcome::failed(claimed.error());
  files.claim = std::move(*claimed);
  ClaimedPartial& claim = *files.claim;

  const std::optional<std::string> validator = validator_of(link.version);
  ChunkRun run(api, task, claim.file, size, validator);
  run.url = link.url;
  run.bitmap.assign(*count, false);

  auto length = claim.file.length();
  // Chunks on disk are kept only for the version of the file they came from:
  // the record's, else the task's last one. Once one is recorded, a probe that
  // does not name it the same way starts the file over, and the new record
  // keeps what this probe names.
  const std::optional<std::string> earlier =
      claim.record && claim.record->validator ? claim.record->validator : previous;
  const bool resume = claim.record && claim.record->size == size && claim.record->chunk == kChunkSize && length &&
                      *length == size && same_version(link.version, earlier);
  if (resume) {
    for (std::uint32_t n : claim.record->done)
      if (n < *count) run.bitmap[n] = true;
  } else {
    if (claim.record) {
      if (auto reset = reset_claimed(claim, task.file_id, size); !reset) return DownloadOutcome::failed(reset.error());
    }
    if (auto sized = claim.file.preallocate(size); !sized) {
      return DownloadOutcome::failed(cannot_write(claim.partial, sized.error().message));
    }
  }

  std::uint64_t already = 0;
  for (std::uint32_t n = 0; n < *count; ++n) {
    if (!run.bitmap[n]) continue;
    const auto [first, last] = chunk_bounds(n, size);
    already += last - first + 1;
  }
  task.done.store(already);
  run.queue = missing_chunks(run.bitmap);

  std::size_t workers = 1;
  if (connections > 0) {
    workers = std::min({connections, kMaxPartWorkers, std::max<std::size_t>(run.queue.size(), 1)});
  }

  // Flushes the partial file, then records the chunks that were complete before
  // the flush; a failed flush records nothing and ends the run.
  bool sync_failed = false;
  std::optional<DownloadOutcome> disk_failure;
  auto checkpoint = [&]() {
    if (sync_failed) return;
    std::vector<std::uint32_t> finished = run.finished();
    if (auto flushed = claim.file.flush(); !flushed) {
      sync_failed = true;
      disk_failure = DownloadOutcome::retry(30, disk_error(flushed.error().message));
      run.store(*disk_failure);
      return;
    }
    (void)write_progress_file(claim.progress, chunk_record(task.file_id, size, std::move(finished), validator),
                              RecordSync::File);
  };

  run.active.store(static_cast<unsigned>(workers));
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    auto thread = start_thread("download-" + std::to_string(task.uid), [&run] { part_worker(run); });
    if (!thread) {
      // The run goes on with the workers it has; without any it waits and tries again.
      run.active.fetch_sub(static_cast<unsigned>(workers - i));
      if (threads.empty()) run.store(DownloadOutcome::retry(10, "failed to spawn thread: " + thread.error()));
      break;
    }
    threads.push_back(std::move(*thread));
  }

  // Every finished chunk is recorded as soon as the previous record is done, so
  // a killed process loses at most the chunks in flight and those that finished
  // during the last flush.
  std::uint32_t recorded = 0;
  {
    std::unique_lock lock(run.active_mutex);
    while (run.active.load() > 0) {
      run.active_cv.wait_for(lock, std::chrono::milliseconds(200),
                             [&] { return run.active.load() == 0 || run.finished_count.load() != recorded; });
      if (run.active.load() > 0 && run.finished_count.load() != recorded) {
        recorded = run.finished_count.load();
        lock.unlock();
        checkpoint();
        lock.lock();
      }
    }
  }
  for (auto& t : threads) t.join();

  if (task.control.load() == kControlRemove) return DownloadOutcome::removed();
  // After a failed flush the disk may have dropped written chunks: the progress
  // file keeps only what an earlier flush made safe, and the run ends.
  if (sync_failed) {
    if (task.control.load() == kControlPause) return DownloadOutcome::paused();
    return std::move(*disk_failure);
  }
  const bool complete = run.finished().size() == *count;
  if (!complete) {
    checkpoint();
    if (sync_failed) return std::move(*disk_failure);
    if (task.control.load() == kControlPause) return DownloadOutcome::paused();
    if (run.slot) return std::move(*run.slot);
    return DownloadOutcome::retry(10, "Interrupted");
  }
  if (auto flushed = claim.file.flush(); !flushed)
    return DownloadOutcome::retry(30, disk_error(flushed.error().message));
  return finish_run(task, folder, files, chunk_record(task.file_id, size, run.finished(), validator), true);
}

}  // namespace mireloft::download
