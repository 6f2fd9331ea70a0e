#pragma once

// The download engine's owning object: the task list, the limits, the save
// request and the scheduler thread "download-scheduler" that starts queued
// tasks, measures speeds, queues timed retries again and saves downloads.json.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.h"
#include "download/task.h"
#include "util/list_saves.h"
#include "util/result.h"
#include "util/task_book.h"
#include "util/thread.h"

namespace mireloft::download {

inline constexpr std::uint64_t kMaxDownloadsLimit = 10;
inline constexpr std::uint64_t kConnectionsLimit = 16;

// What `add_link` found: the files of the link and whether the service cut a
// folder's list short.
struct LinkAdded {
  std::uint64_t files = 0;
  bool truncated = false;
  bool operator==(const LinkAdded&) const = default;
};

// Why a link added nothing: the service's error (`api`), or a download folder
// or answer the engine refuses (`api` empty). `text` is what the user sees.
struct LinkError {
  std::optional<ApiError> api;
  std::string text;

  static LinkError from_api(ApiError error);
  static LinkError refused(std::string text);
  bool unauthorized() const { return api && api->kind == ApiError::Kind::Unauthorized; }
  bool operator==(const LinkError&) const = default;
};
std::ostream& operator<<(std::ostream& out, const LinkError& error);

// The refusal of a download folder whose path cannot be kept in downloads.json.
inline constexpr std::string_view kFolderNotText =
    "This download folder cannot be used: its path is not valid UTF-8 text. Choose another folder.";
// The refusal of a link whose answer names a file without an id.
inline constexpr std::string_view kFileWithoutId = "unexpected answer shape: a file without an id";
// A download folder the engine can keep in its list: its path is UTF-8 text.
Status<std::string> check_download_folder(const std::filesystem::path& dest);

// How the task book reaches what a download task names its own way.
struct DownloadBookTraits {
  using Task = DownloadTask;
  using Wake = SchedulerWake;
  static bool resume(DownloadTask& task) { return task.request_resume(); }
  static bool removed(const DownloadTask& task) { return task.removed(); }
};

struct DownloadLimits {
  std::size_t max_downloads = 0;
  std::size_t connections = 0;
};
// A limit as the manager keeps it: 0 becomes 1, larger values are capped.
DownloadLimits clamp_download_limits(std::uint64_t max_downloads, std::uint64_t connections);

class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
 public:
  // Loads the list (an unreadable list file is kept aside under a free
  // "<name>.bad" name; when that fails, the list is never saved over it) and
  // starts the scheduler thread.
  static std::shared_ptr<DownloadManager> create(std::shared_ptr<const ApiClient> api, std::uint64_t max_downloads,
                                                 std::uint64_t connections,
                                                 std::optional<std::filesystem::path> list_path);

  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;
  // Wakes the scheduler thread, which then ends.
  ~DownloadManager();

  using TaskList = std::vector<std::shared_ptr<DownloadTask>>;

  std::shared_ptr<DownloadTask> find(std::uint64_t uid) const;
  // A copy of the list; made outside the list lock, which is held only for a
  // pointer copy, however long the list.
  TaskList snapshot() const;
  // The list as it stands now, shared and never changed: what `snapshot` copies.
  std::shared_ptr<const TaskList> list() const;

  // Resolves a link with the service (call it off the GUI thread) and queues its
  // files. A folder that is not UTF-8 text and an answer naming a file without
  // an id add nothing.
  Result<LinkAdded, LinkError> add_link(std::string_view link, const std::filesystem::path& dest);
  // Queues files, skipping one that already has an unfinished task for the same
  // place; refuses a download folder that is not UTF-8 text (`kFolderNotText`).
  // The new tasks are made outside the list lock and join the list in short
  // steps, so a long folder never holds up `snapshot()`.
  Status<std::string> add_files(const std::vector<RemoteFile>& files, std::string_view prefix,
                                const std::filesystem::path& dest);

  void pause(std::uint64_t uid);
  void resume(std::uint64_t uid);
  void remove(std::uint64_t uid);
  void set_password(std::uint64_t uid, std::string password);
  void set_limits(std::uint64_t max_downloads, std::uint64_t connections);
  DownloadLimits limits() const;
  void resume_all();
  void pause_all();
  void clear_finished();
  // Writes downloads.json through downloads.json.tmp and a rename; one save at a
  // time. A task whose record cannot be written as text is left out (with a
  // line on standard error) rather than keeping every other change from the file.
  // Once the file says a task is done (or no longer holds it), the finish
  // record beside its file is deleted.
  void save();
  // False when the list file could neither be read nor kept aside: it is never written.
  bool saves_list() const { return path_.has_value() && may_save_; }
  // The scheduler step. It looks only at the tasks that can change by
  // themselves (queued, waiting, running); the others change only through the
  // operations above, which hand them back to it.
  void tick();

  // Runs whose threads have not ended yet (removed tasks included).
  std::size_t active_runs() const { return live_runs_->load(); }

 private:
  struct Private {};

 public:
  DownloadManager(Private, std::shared_ptr<const ApiClient> api, DownloadLimits limits,
                  std::optional<std::filesystem::path> path);

 private:
  static void scheduler_main(std::weak_ptr<DownloadManager> weak, std::shared_ptr<SchedulerWake> wake);
  using Pass = SchedulerPass;
  Pass pass();
  // Keeps the finish records of tasks taken off the list for the next save.
  void keep_finish_records(std::vector<std::shared_ptr<DownloadTask>> tasks);
  void start_run(const std::shared_ptr<DownloadTask>& task, std::size_t connections);

  const std::optional<std::filesystem::path> path_;
  bool may_save_ = true;  // set once, before the scheduler starts
  const std::shared_ptr<const ApiClient> api_;

  // Adds are one at a time (`add_mutex_`, taken before the book's locks), so
  // that the duplicate check of one sees what the others added.
  std::mutex add_mutex_;

  mutable std::mutex limits_mutex_;
  DownloadLimits limits_;

  std::atomic<std::uint64_t> next_uid_{1};
  // The save request; runs set it too when they end.
  const std::shared_ptr<std::atomic<bool>> dirty_ = std::make_shared<std::atomic<bool>>(false);
  ListSaves saves_{dirty_};
  const std::shared_ptr<SchedulerWake> wake_ = std::make_shared<SchedulerWake>();
  // The list and the tasks the scheduler watches.
  TaskBook<DownloadBookTraits> book_{saves_, *wake_};
  std::mutex save_mutex_;
  // Done tasks taken off the list while their finish record still waited for a
  // save: the next save that no longer holds them deletes it.
  std::mutex unlisted_mutex_;
  std::vector<std::shared_ptr<DownloadTask>> unlisted_;
  std::shared_ptr<std::atomic<std::size_t>> live_runs_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// True when two folders name the same place, whatever their separators.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace mireloft::download
