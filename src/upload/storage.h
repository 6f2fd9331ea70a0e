#pragma once

// The lower layer of an upload run: storage PUTs of one byte range of a file,
// the counting request body, the part workers of a multipart upload and the
// stop-aware wait.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_client.h"
#include "api/http.h"
#include "platform/file.h"
#include "upload/task.h"

namespace mireloft::upload {

// A storage request is given up when no byte has moved for this long; a slow
// but live uplink is never cut off.
inline constexpr std::chrono::seconds kStorageIdleTimeout{60};
// The largest error body of a storage answer that is read.
inline constexpr std::size_t kStorageErrorBodyLimit = 64 * 1024;

inline constexpr std::string_view kInterrupted = "Upload interrupted, retrying soon.";
inline constexpr std::string_view kFileChangedWhileUploading = "File changed while uploading";

// The failure of one storage request.
struct PutError {
  enum class Kind : std::uint8_t {
    Stopped,      // ended by the task's stop request
    Expired,      // the address is no longer valid (403, 404): ask for a new one
    Message,      // a passing failure worth retrying
    Refused,      // the storage will never take this request as it is (400, 413, a bad signature)
    Gone,         // the storage no longer knows the multipart upload
    FileChanged,  // the file ended before the range did
  };
  Kind kind = Kind::Message;
  std::string message;

  bool operator==(const PutError&) const = default;
};

// Retry or Failed for a service error: rate limits, statuses above 501 and
// transport failures wait and retry; everything else fails with its text.
UploadOutcome upload_outcome_from_api_error(const ApiError& error);
// True when the service says the upload it was asked about no longer exists.
bool upload_is_gone(const ApiError& error);

// The body of one storage request: a range of the task's file read with
// positioned reads, counted into the task's `sent` and the request's counter,
// failing as soon as the task is asked to stop.
class ProgressReader final : public http::BodyReader {
 public:
  ProgressReader(std::shared_ptr<UploadTask> task, std::shared_ptr<std::atomic<std::uint64_t>> counter,
                 std::shared_ptr<std::atomic<bool>> short_file, platform::File file, std::uint64_t offset,
                 std::uint64_t length);
  Result<std::size_t, std::string> read(std::span<std::byte> buffer) override;

 private:
  std::shared_ptr<UploadTask> task_;
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
  std::shared_ptr<std::atomic<bool>> short_file_;
  platform::File file_;
  std::uint64_t position_;
  std::uint64_t remaining_;
};

// PUTs `length` bytes of the task's file from `offset` to `address`; gives the
// answer's ETag (empty when it has none or an unusable one). Bytes counted into
// the task's `sent` are taken back when the request fails.
Result<std::string, PutError> put_range(const ApiClient& api, const std::string& address,
                                        const std::shared_ptr<UploadTask>& task, std::uint64_t offset,
                                        std::uint64_t length, const std::optional<std::string>& content_type);

// Waits `duration` (at most 20 s); false as soon as the task is asked to stop.
bool sleep_unless_stopped(const UploadTask& task, std::chrono::milliseconds duration);

// What the part workers of one multipart run share.
struct PartRun {
  std::shared_ptr<UploadTask> task;
  std::shared_ptr<ApiClient> api;
  UploadStart start;
  std::uint64_t part_size = 0;
  std::shared_ptr<std::atomic<bool>> dirty;
  // The unit of the waits between attempts (1 s; 1, 2, 4, 8, 16 units).
  std::chrono::milliseconds backoff_unit{1000};

  std::mutex failure_mutex;
  std::optional<UploadOutcome> failure;
  // Set with `failure` when the service or the storage no longer knows the upload.
  bool upload_gone = false;

  std::mutex queue_mutex;
  std::deque<std::uint32_t> queue;

  std::mutex parts_mutex;
  std::map<std::uint32_t, std::string> parts;
};

// One part worker: takes parts from the queue until it is empty, a stop is
// requested or a worker gave up.
void upload_part_worker(PartRun& run);

}  // namespace mireloft::upload
