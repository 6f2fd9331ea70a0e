#pragma once

// The upload engine as the rest of the program sees it: the ordered task
// list, the limits, the scheduler thread, the operations of the interface and
// the adding of dropped files and folders.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "api/api_client.h"
#include "upload/run.h"
#include "upload/task.h"
#include "util/list_saves.h"
#include "util/task_book.h"

namespace mireloft::upload {

// Where dropped or picked files go.
struct UploadDestination {
  std::optional<std::int64_t> target;  // none for the account's root
  std::string target_label;
  std::string password;  // empty for none
  bool is_public = true;
};

struct AddResult {
  std::uint64_t added = 0;
  std::vector<std::string> skipped;
};

struct UploadLimits {
  std::uint64_t max_uploads = 2;
  std::uint64_t parallel_parts = 4;
};

// `max_uploads` 1 to 6 and `parallel_parts` 1 to 10 (0 counts as 1).
UploadLimits clamp_upload_limits(std::uint64_t max_uploads, std::uint64_t parallel_parts);

// How the task book reaches what an upload task names its own way.
struct UploadBookTraits {
  using Task = UploadTask;
  using Wake = SchedulerWake;
  static bool resume(UploadTask& task) { return task.resume(); }
  static bool removed(const UploadTask& task) { return task.is_removed(); }
};

class UploadManager {
 public:
  // Loads the list (when a path is given) and starts the scheduler thread
  // "upload-scheduler", which holds the manager only weakly. Without the
  // thread (tests) the owner calls `tick` and `save` itself.
  static std::shared_ptr<UploadManager> create(std::shared_ptr<ApiClient> api, std::uint64_t max_uploads,
                                               std::uint64_t parallel_parts,
                                               std::optional<std::filesystem::path> list_path,
                                               bool with_scheduler = true);

  UploadManager(const UploadManager&) = delete;
  UploadManager& operator=(const UploadManager&) = delete;
  // Wakes the scheduler thread, which then ends.
  ~UploadManager();

  // Files, and the files inside folders, become queued tasks; what cannot be
  // used comes back as skipped texts. The files are looked at and the tasks
  // made outside the list lock; they join the list in short steps.
  AddResult add(std::span<const std::filesystem::path> paths, const UploadDestination& destination);
  void pause(std::uint64_t uid);
  void resume(std::uint64_t uid);
  void remove(std::uint64_t uid);
  void resume_all();
  void pause_all();
  void clear_finished();
  void clear_folder_cache();
  void set_limits(std::uint64_t max_uploads, std::uint64_t parallel_parts);
  UploadLimits limits() const;
  std::vector<std::string> all_links() const;
  using TaskList = std::vector<std::shared_ptr<UploadTask>>;
  // A copy of the list; made outside the list lock, which is held only for a
  // pointer copy, however long the list.
  TaskList snapshot() const;
  // The list as it stands now, shared and never changed: what `snapshot` copies.
  std::shared_ptr<const TaskList> list() const;
  std::shared_ptr<UploadTask> find(std::uint64_t uid) const;
  // Writes uploads.json; saves are serialized.
  void save();
  // One scheduler step: speeds, due retries, and new runs up to the limit. It
  // looks only at the tasks that can change by themselves (queued, waiting,
  // running); the others change only through the operations above, which hand
  // them back to it.
  void tick();
  // The number of runs that ended Done since the manager was built.
  std::uint64_t completed() const { return completed_->load(); }

  // Starts the named thread of one run; the reason when the system cannot give one.
  using ThreadStarter = std::function<Status<std::string>(std::string name, std::function<void()> body)>;
  // Replaces how run threads are started (tests: a system out of threads).
  void set_thread_starter(ThreadStarter starter);
  // Replaces the length of the waits of runs started from now on (tests: the
  // same retries in milliseconds).
  void set_wait_scale(WaitScale scale);

 private:
  UploadManager(std::shared_ptr<ApiClient> api, UploadLimits limits, std::optional<std::filesystem::path> path);
  static void scheduler_loop(std::weak_ptr<UploadManager> weak, std::shared_ptr<SchedulerWake> wake);
  using Pass = SchedulerPass;
  Pass pass();
  void start_run(const std::shared_ptr<UploadTask>& task, std::uint64_t parallel_parts, const WaitScale& waits);

  std::shared_ptr<ApiClient> api_;
  // Adds are one at a time (`add_mutex_`, taken before the book's locks), so
  // that uids follow the list's order.
  std::mutex add_mutex_;
  mutable std::mutex limits_mutex_;
  UploadLimits limits_;
  WaitScale waits_;
  std::optional<std::filesystem::path> path_;
  std::shared_ptr<std::atomic<bool>> dirty_;
  ListSaves saves_;
  std::shared_ptr<FolderCache> folder_cache_;
  std::shared_ptr<std::atomic<std::uint64_t>> completed_;
  std::atomic<std::uint64_t> next_uid_{1};
  std::shared_ptr<SchedulerWake> wake_;
  // The list and the tasks the scheduler watches.
  TaskBook<UploadBookTraits> book_{saves_, *wake_};
  std::mutex save_mutex_;
  std::weak_ptr<UploadManager> self_;
  std::mutex starter_mutex_;
  ThreadStarter thread_starter_;
};

// The destination of a row: the label, then "/" and the remote folders.
std::string upload_destination_text(const UploadTask& task);

}  // namespace mireloft::upload
