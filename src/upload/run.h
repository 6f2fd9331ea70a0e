#pragma once

// One run of one upload task: the local file check, the remote folders, the
// upload session (new or resumed), the simple or multipart transfer, the
// completion, and the outcome applied to the task.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/api_client.h"
#include "upload/task.h"
#include "util/thread.h"

namespace mireloft::upload {

// Remote folder ids found or created by runs: (parent or none for the root,
// name) to id. Walks are serialized by `walk_mutex`, which is held across
// their service calls; the map itself is behind `mutex`, held only for a look
// or a change, so emptying the cache never waits on the network.
struct FolderCache {
  std::mutex walk_mutex;
  std::mutex mutex;
  std::map<std::pair<std::optional<std::int64_t>, std::string>, std::int64_t> ids;
  // Raised by every clear; a walk that began before a clear adds nothing.
  std::uint64_t generation = 0;

  void clear();
};

// What a run is given when the scheduler starts it.
struct RunContext {
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<UploadTask> task;
  std::shared_ptr<FolderCache> folder_cache;
  std::shared_ptr<std::atomic<bool>> dirty;
  std::shared_ptr<std::atomic<std::uint64_t>> completed;
  std::uint64_t parallel_parts = 1;
  // Told when the run has ended; none when no scheduler waits.
  std::shared_ptr<SchedulerWake> wake = nullptr;
  // Writes the task list at once; called before the service is asked to
  // complete an upload, so that a program killed while it waits for the answer
  // finds every sent part recorded. None when no list is kept.
  std::function<void()> persist = nullptr;
  // The length of the run's waits between attempts and of its outcome's retry delay.
  WaitScale waits = {};
};

inline constexpr std::uint32_t kMaxParts = 9000;
inline constexpr std::string_view kFileChangedOnDisk =
    "The file changed on disk since it was added. Remove it and add it again.";

// The part size of a new session: ceil(size / 9000) rounded up to whole MiB,
// at least 16 MiB (64 MiB above 2 GiB).
std::uint64_t part_size_for(std::uint64_t file_size);
// ceil(file_size / part_size); 0 for a part size of 0.
std::uint64_t part_count(std::uint64_t file_size, std::uint64_t part_size);
// The length of part `number` (from 1).
std::uint64_t part_length(std::uint32_t number, std::uint64_t file_size, std::uint64_t part_size);
// Whether a part the storage lists can be kept: its number is in range, its
// size is not given or right, and it has an ETag.
bool keep_valid_parts(const UploadedPart& part, std::uint64_t count, std::uint64_t file_size, std::uint64_t part_size);
std::uint64_t resumed_bytes(const std::map<std::uint32_t, std::string>& parts, std::uint64_t file_size,
                            std::uint64_t part_size);
std::vector<std::uint32_t> missing_parts(std::uint64_t count, const std::map<std::uint32_t, std::string>& parts);

// Finds or creates the folders of the task's `remote_dir` below its target;
// the id of the deepest one, or the target when there are none.
Result<std::optional<std::int64_t>, ApiError> walk_remote_folders(const ApiClient& api, const UploadTask& task,
                                                                  FolderCache& cache);

// How long a run waits before it asks again about an upload that the service
// is still putting together.
inline constexpr std::uint64_t kBeingCompletedRetrySeconds = 15;

// Whether the service says it is still completing this upload (409): a
// completion asked for earlier, perhaps by a run that was killed while it
// waited, is under way, and once it ends the same request gives its answer.
bool upload_being_completed(const ApiError& error);

// Whether a failed service call leaves the upload session worth keeping: the
// sign-in, a rate limit, server trouble, the transport and an upload being
// completed pass; any other refusal will be given again for the same upload.
bool keeps_session(const ApiError& error);

// The outcome of a failed call about an upload session: an upload that the
// service is still completing is asked about again after a wait; every other
// error as `upload_outcome_from_api_error` maps it.
UploadOutcome session_call_outcome(const ApiError& error);

// Asks the service to complete the upload of the session. A lasting refusal
// drops the task's session, so that the next run starts a new upload.
UploadOutcome complete_upload(const ApiClient& api, UploadTask& task, const Session& session,
                              const std::vector<PartTag>& parts);

// One run; writes the task's `sent` and, at fixed moments, its session.
UploadOutcome upload_file(const RunContext& context);

// The body of a task's thread: one run, its outcome applied, the list marked
// for saving, and a completed upload counted.
void upload_thread_main(const RunContext& context);

}  // namespace mireloft::upload
