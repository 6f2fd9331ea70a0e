#pragma once

// The download engine's owning object: the task list, the limits, the save
// request and the scheduler thread "download-scheduler" that starts queued
// tasks, measures speeds, queues timed retries again and saves downloads.json.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.h"
#include "download/task.h"
#include "util/result.h"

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

struct DownloadLimits {
  std::size_t max_downloads = 0;
  std::size_t connections = 0;
};
// A limit as the manager keeps it: 0 becomes 1, larger values are capped.
DownloadLimits clamp_download_limits(std::uint64_t max_downloads, std::uint64_t connections);

class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
 public:
  // Loads the list (an unreadable list file is kept aside under a free
  // "<name>.bad" name) and starts the scheduler thread.
  static std::shared_ptr<DownloadManager> create(std::shared_ptr<const ApiClient> api, std::uint64_t max_downloads,
                                                 std::uint64_t connections,
                                                 std::optional<std::filesystem::path> list_path);

  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  std::shared_ptr<DownloadTask> find(std::uint64_t uid) const;
  std::vector<std::shared_ptr<DownloadTask>> snapshot() const;

  // Resolves a link with the service (call it off the GUI thread) and queues its files.
  Result<LinkAdded, ApiError> add_link(std::string_view link, const std::filesystem::path& dest);
  // Queues files, skipping one that already has an unfinished task for the same place.
  void add_files(const std::vector<RemoteFile>& files, std::string_view prefix, const std::filesystem::path& dest);

  void pause(std::uint64_t uid);
  void resume(std::uint64_t uid);
  void remove(std::uint64_t uid);
  void set_password(std::uint64_t uid, std::string password);
  void set_limits(std::uint64_t max_downloads, std::uint64_t connections);
  DownloadLimits limits() const;
  void resume_all();
  void pause_all();
  void clear_finished();
  // Writes downloads.json through downloads.json.tmp and a rename; one save at a time.
  void save();
  // The scheduler step.
  void tick();

  // Runs whose threads have not ended yet (removed tasks included).
  std::size_t active_runs() const { return live_runs_->load(); }

 private:
  struct Private {};

 public:
  DownloadManager(Private, std::shared_ptr<const ApiClient> api, DownloadLimits limits,
                  std::optional<std::filesystem::path> path);

 private:
  static void scheduler_main(std::weak_ptr<DownloadManager> weak);
  void start_run(const std::shared_ptr<DownloadTask>& task, std::size_t connections);

  const std::optional<std::filesystem::path> path_;
  const std::shared_ptr<const ApiClient> api_;

  mutable std::mutex tasks_mutex_;
  std::vector<std::shared_ptr<DownloadTask>> tasks_;

  mutable std::mutex limits_mutex_;
  DownloadLimits limits_;

  std::atomic<std::uint64_t> next_uid_{1};
  std::atomic<bool> dirty_{false};
  std::mutex save_mutex_;
  std::shared_ptr<std::atomic<std::size_t>> live_runs_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// True when two folders name the same place, whatever their separators.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace mireloft::download
