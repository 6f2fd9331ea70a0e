/*
 * Sends the byte ranges of a multipart upload to storage and turns storage and service answers
 * into waits, retries or a final give-up. Several workers may run upload_part_worker on one
 * PartRun. Each worker takes part numbers from the shared queue, asks the service for a fresh
 * address, PUTs the range through put_range and its ProgressReader, and records the returned ETag
 * in the run and in the task's session. The first worker to give up stores the run's single
 * failure, and the others stop when they next see it. Bytes are counted into the task's sent as
 * they are read, and they are taken back when a request does not yield a usable part.
 */
#include "upload/storage.h"

#include <algorithm>
#include <thread>

#include "util/io.h"
#include "util/thread.h"

namespace mireloft::upload {

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string storage_answered(std::uint16_t status) { return "Storage answered " + std::to_string(status); }

// Without a known error code, a 403 or 404 means the address went stale (Expired, no text). A bad
// signature, a 413 or any other 400 is Refused, and NoSuchUpload is Gone. A 400 RequestTimeout and
// every other status are retried as Message.
PutError classify_refusal(std::uint16_t status, std::string_view body) {
  using K = PutError::Kind;
  switch (status) {
    case 403:
      if (contains(body, "SignatureDoesNotMatch")) return {K::Refused, "Storage refused the upload signature"};
      return {K::Expired, {}};
    case 404:
      if (contains(body, "NoSuchUpload")) return {K::Gone, storage_answered(status)};
      return {K::Expired, {}};
    case 400:
      // A request the storage timed out on may go through on the next try.
      if (contains(body, "RequestTimeout")) return {K::Message, storage_answered(status)};
      return {K::Refused, storage_answered(status)};
    case 413:
      return {K::Refused, storage_answered(status)};
    default:
      return {K::Message, storage_answered(status)};
  }
}

// Only the first give-up counts: a later worker's outcome is dropped, and upload_gone stays paired
// with the outcome that was kept.
void give_up(PartRun& run, UploadOutcome outcome, bool gone = false) {
  std::lock_guard lock(run.failure_mutex);
  if (run.failure) return;
  run.failure = std::move(outcome);
  run.upload_gone = gone;
}

bool has_failed(PartRun& run) {
  std::lock_guard lock(run.failure_mutex);
  return run.failure.has_value();
}

std::optional<std::uint32_t> take_part(PartRun& run) {
  std::lock_guard lock(run.queue_mutex);
  if (run.queue.empty()) return std::nullopt;
  const std::uint32_t part = run.queue.front();
  run.queue.pop_front();
  return part;
}

// Pushed to the front, so the next take retries this part before any later one.
void put_back(PartRun& run, std::uint32_t part) {
  std::lock_guard lock(run.queue_mutex);
  run.queue.push_front(part);
}

// Holds parts_mutex while taking the task's mutex, so the session gets a whole copy of the map
// each time. The dirty flag asks for the list to be saved, so finished parts survive a restart.
// Without a session, the ETag is kept only in the run.
void record_part(PartRun& run, std::uint32_t part, std::string etag) {
  std::lock_guard parts_lock(run.parts_mutex);
  run.parts[part] = std::move(etag);
  {
    std::lock_guard task_lock(run.task->mutex);
    if (run.task->inner.session) run.task->inner.session->parts = run.parts;
  }
  run.dirty->store(true);
}

// failures must be at least 1, and every caller increments it first. Failures 1 gives 1 unit, 3
// gives 4, and 7 is capped at 2^4 = 16, which is 16 s with the default 1000 ms unit.
std::chrono::milliseconds backoff(const PartRun& run, unsigned failures) {
  const unsigned exponent = std::min(failures, 5u) - 1;
  return run.backoff_unit * (1u << exponent);
}

}  // namespace

// Statuses 500 and 501, like every other kind not listed, become a final failure with the error's
// display text.
UploadOutcome upload_outcome_from_api_error(const ApiError& error) {
  switch (error.kind) {
    case ApiError::Kind::RateLimited:
      return UploadOutcome::retry(error.retry_after, error.message);
    case ApiError::Kind::Network:
      return UploadOutcome::retry(20, error.message);
    case ApiError::Kind::Http:
      if (error.status > 501) return UploadOutcome::retry(30, error.message);
      break;
    default:
      break;
  }
  return UploadOutcome::failed(error.display_text());
}

bool upload_is_gone(const ApiError& error) {
  return error.kind == ApiError::Kind::Http && (error.status == 404 || error.status == 410);
}

ProgressReader::ProgressReader(std::shared_ptr<UploadTask> task, std::shared_ptr<std::atomic<std::uint64_t>> counter,
                               std::shared_ptr<std::atomic<bool>> short_file, platform::File file, std::uint64_t offset,
                               std::uint64_t length)
    : task_(std::move(task)),
      counter_(std::move(counter)),
      short_file_(std::move(short_file)),
      file_(std::move(file)),
      position_(offset),
      remaining_(length) {}

// Checked before every chunk, so a pause or remove ends the body within one read.
Result<std::size_t, std::string> ProgressReader::read(std::span<std::byte> buffer) {
  if (task_->control.load() != kControlNone) return err(std::string("stopped"));
  if (remaining_ == 0) return std::size_t{0};
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
  auto n = file_.read_at(buffer.first(want), position_);
  if (!n) return err(n.error().message);
  if (*n == 0) {
    // The file ended before the range did: never leave the storage waiting
    // for bytes that will not come.
    short_file_->store(true);
    return err(std::string(kFileChangedWhileUploading));
  }
  position_ += *n;
  remaining_ -= *n;
  // The request's own counter lets put_range take back exactly what this request added to sent.
  task_->sent.fetch_add(*n);
  counter_->fetch_add(*n);
  return *n;
}

Result<std::string, PutError> put_range(const ApiClient& api, const std::string& address,
                                        const std::shared_ptr<UploadTask>& task, std::uint64_t offset,
                                        std::uint64_t length, const std::optional<std::string>& content_type) {
  auto file = platform::File::open(task->path, platform::OpenMode::Read);
  if (!file) return err(PutError{PutError::Kind::Message, "Cannot read file: " + file.error().message});

  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto short_file = std::make_shared<std::atomic<bool>>(false);
  http::Request request;
  request.method = "PUT";
  request.url = address;
  if (content_type) request.headers.emplace_back("Content-Type", *content_type);
  request.body_reader =
      std::make_unique<ProgressReader>(task, counter, short_file, std::move(file.value()), offset, length);
  request.body_length = length;
  request.low_speed = http::LowSpeed{1, kStorageIdleTimeout};
  request.should_abort = [task] { return task->control.load() != kControlNone; };

  auto take_back = [&] { saturating_sub(task->sent, counter->load()); };

  auto response = api.transfer().open(std::move(request));
  // A stop is reported before a short file, and a short file before the network text.
  if (!response) {
    take_back();
    if (task->control.load() != kControlNone) return err(PutError{PutError::Kind::Stopped, {}});
    if (short_file->load()) return err(PutError{PutError::Kind::FileChanged, std::string(kFileChangedWhileUploading)});
    return err(PutError{PutError::Kind::Message, network_error_text(response.error())});
  }
  const std::uint16_t status = response->status();
  if (status >= 200 && status <= 299) {
    std::string etag;
    // An ETag that is absent, empty or outside visible ASCII leaves etag empty, and the worker
    // treats that as a failed part.
    if (auto value = response->header("etag"); value && !value->empty() && http::is_visible_ascii(*value))
      etag = std::string(*value);
    response->close();
    // A 2xx answer alone does not prove the whole range was read from the file. If fewer bytes
    // were counted than asked for, the part counts as FileChanged.
    if (counter->load() != length) {
      take_back();
      return err(PutError{PutError::Kind::FileChanged, std::string(kFileChangedWhileUploading)});
    }
    return etag;
  }
  take_back();
  std::string body;
  // A failed body read leaves body empty, so the refusal is classified by status alone.
  if (auto all = response->read_all(kStorageErrorBodyLimit)) body = std::move(all.value());
  response->close();
  return err(classify_refusal(status, body));
}

bool sleep_unless_stopped(const UploadTask& task, std::chrono::milliseconds duration) {
  return sleep_unless(std::min<std::chrono::milliseconds>(duration, std::chrono::seconds(20)),
                      [&task] { return task.control.load() != kControlNone; });
}

void upload_part_worker(PartRun& run) {
  UploadTask& task = *run.task;
  if (task.control.load() != kControlNone) return;
  unsigned failures = 0;  // consecutive failures, across parts
  unsigned refusals = 0;  // consecutive refusals of the storage
  for (;;) {
    if (has_failed(run)) return;
    const auto part = take_part(run);
    if (!part) return;

    auto address = run.api->upload_chunk_url(run.start, *part);
    // An empty address is handled as an HTTP 500, so it follows the same rules below.
    if (address && address->empty()) address = err(ApiError::http(500, "No upload URL."));
    if (!address) {
      put_back(run, *part);
      const ApiError& error = address.error();
      if (upload_is_gone(error)) {
        give_up(run, upload_outcome_from_api_error(error), true);
        return;
      }
      const bool passing = error.is_transient();
      if (!passing) {
        give_up(run, upload_outcome_from_api_error(error));
        return;
      }
      // failures is shared with the PUT branch: eight waits are allowed, and the ninth consecutive
      // failure gives up.
      if (++failures > 8) {
        give_up(run, upload_outcome_from_api_error(error));
        return;
      }
      if (!sleep_unless_stopped(task, backoff(run, failures))) return;
    } else {
      // Parts are numbered from 1. For a 20 MiB file with 8 MiB parts, part 3 starts at 16 MiB and
      // gets min(20 − 16, 8) = 4 MiB. The inner min turns an offset past the end into length 0
      // instead of a wrapped value.
      const std::uint64_t offset = static_cast<std::uint64_t>(*part - 1) * run.part_size;
      const std::uint64_t length = std::min(task.size - std::min(task.size, offset), run.part_size);
      auto put = put_range(*run.api, *address, run.task, offset, length, std::nullopt);
      if (put && !put->empty()) {
        failures = 0;
        refusals = 0;
        record_part(run, *part, std::move(put.value()));
      } else {
        // A part without an ETag cannot be completed: it is sent again, and
        // its bytes no longer count as sent.
        if (put) saturating_sub(task.sent, length);
        PutError error = put ? PutError{PutError::Kind::Message, "Storage gave no ETag for the part"} : put.error();
        put_back(run, *part);
        switch (error.kind) {
          case PutError::Kind::Stopped:
            return;
          case PutError::Kind::FileChanged:
            give_up(run, UploadOutcome::retry(10, error.message));
            return;
          case PutError::Kind::Gone:
            // Gone sets upload_gone along with a 10 s retry.
            give_up(run, UploadOutcome::retry(10, std::string(kInterrupted)), true);
            return;
          // refusals is reset only when a part is stored, so two refusals with other failures
          // between them still fail the task. A first refusal falls through and is retried like a
          // Message.
          case PutError::Kind::Refused:
            // Every attempt has a fresh address; a second refusal in a row will not heal.
            if (++refusals >= 2) {
              give_up(run, UploadOutcome::failed(error.message));
              return;
            }
            [[fallthrough]];
          case PutError::Kind::Expired:
          case PutError::Kind::Message:
            // Reaching the limit here ends the run with a 30 s retry, not a final failure as in
            // the address branch.
            if (failures >= 8) {
              give_up(run, UploadOutcome::retry(30, std::string(kInterrupted)));
              return;
            }
            ++failures;
            if (!sleep_unless_stopped(task, backoff(run, failures))) return;
            break;
        }
      }
    }
    // Stops a worker whose task was asked to stop during a PUT or a wait, before it takes another
    // part.
    if (task.control.load() != kControlNone) return;
  }
}

}  // namespace mireloft::upload
