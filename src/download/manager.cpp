#include "download/manager.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <system_error>
#include <thread>

#include "download/partial.h"
#include "download/run.h"
#include "platform/file.h"
#include "util/file_names.h"
#include "util/text.h"
#include "util/thread.h"

namespace mireloft::download {

namespace fs = std::filesystem;

namespace {

constexpr auto kTick = std::chrono::milliseconds(250);
constexpr auto kSaveWhileRunning = std::chrono::seconds(3);
constexpr auto kSaveIdle = std::chrono::seconds(30);

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::size_t clamp_one(std::uint64_t value, std::uint64_t cap) {
  return static_cast<std::size_t>(value == 0 ? 1 : std::min(value, cap));
}

std::pair<bool, std::vector<std::string>> folder_parts(const fs::path& p) {
  const std::string text = p.string();
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  const bool rooted = !text.empty() && (text.front() == '/' || text.front() == '\\');
  return {rooted, std::move(parts)};
}

}  // namespace

LinkError LinkError::from_api(ApiError error) {
  std::string text = error.display_text();
  return LinkError{std::move(error), std::move(text)};
}

LinkError LinkError::refused(std::string text) { return LinkError{std::nullopt, std::move(text)}; }

std::ostream& operator<<(std::ostream& out, const LinkError& error) {
  if (error.api) return out << *error.api;
  return out << error.text;
}

Status<std::string> check_download_folder(const fs::path& dest) {
  if (!is_valid_utf8(dest.native())) return err(std::string(kFolderNotText));
  return Ok{};
}

void SchedulerWake::notify() {
  {
    std::lock_guard lock(mutex);
    pending = true;
  }
  signal.notify_one();
}

void SchedulerWake::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  signal.wait_for(lock, limit, [this] { return pending; });
  pending = false;
}

DownloadLimits clamp_download_limits(std::uint64_t max_downloads, std::uint64_t connections) {
  return {clamp_one(max_downloads, kMaxDownloadsLimit), clamp_one(connections, kConnectionsLimit)};
}

bool same_folder(const fs::path& a, const fs::path& b) { return folder_parts(a) == folder_parts(b); }

DownloadManager::DownloadManager(Private, std::shared_ptr<const ApiClient> api, DownloadLimits limits,
                                 std::optional<fs::path> path)
    : path_(std::move(path)), api_(std::move(api)), limits_(limits) {}

std::shared_ptr<DownloadManager> DownloadManager::create(std::shared_ptr<const ApiClient> api,
                                                         std::uint64_t max_downloads, std::uint64_t connections,
                                                         std::optional<fs::path> list_path) {
  // Limits come from config.json, which anyone can edit: they get the same
  // bounds as the ones set from the Settings page.
  auto manager = std::make_shared<DownloadManager>(Private{}, std::move(api),
                                                   clamp_download_limits(max_downloads, connections), list_path);
  if (list_path) {
    LoadedList loaded = read_task_list(*list_path);
    if (loaded.status == LoadedList::Status::Unreadable) {
      // Never overwrite a list we could not read: keep it aside for the user,
      // and when even that fails, leave it where it is and save nothing.
      fs::path aside = *list_path;
      aside += ".bad";
      if (auto kept = platform::rename_no_replace(*list_path, unique_path(aside)); !kept) {
        manager->may_save_ = false;
        std::fprintf(stderr, "mireloft: %s could not be read or kept aside (%s); it will not be saved over\n",
                     list_path->c_str(), kept.error().message.c_str());
      }
    }
    std::uint64_t largest = 0;
    for (const SavedTask& saved : loaded.tasks) {
      manager->tasks_.push_back(std::make_shared<DownloadTask>(saved));
      largest = std::max(largest, saved.uid);
    }
    manager->next_uid_.store(loaded.tasks.empty() ? 1 : largest + 1);
  }
  auto started = start_detached("download-scheduler", [weak = std::weak_ptr<DownloadManager>(manager),
                                                       wake = manager->wake_] { scheduler_main(weak, wake); });
  if (!started) fatal(("scheduler thread: " + started.error()).c_str());
  return manager;
}

std::shared_ptr<DownloadTask> DownloadManager::find(std::uint64_t uid) const {
  std::lock_guard lock(tasks_mutex_);
  for (const auto& task : tasks_)
    if (task->uid == uid) return task;
  return nullptr;
}

std::vector<std::shared_ptr<DownloadTask>> DownloadManager::snapshot() const {
  std::lock_guard lock(tasks_mutex_);
  return tasks_;
}

Result<LinkAdded, LinkError> DownloadManager::add_link(std::string_view link, const fs::path& dest) {
  if (auto usable = check_download_folder(dest); !usable) return err(LinkError::refused(usable.error()));
  auto resolved = api_->resolve(link);
  if (!resolved) return err(LinkError::from_api(std::move(resolved).error()));
  // A file without an id cannot be downloaded: the answer was not what the service sends.
  auto has_id = [](const RemoteFile& f) {
    if (f.id.empty()) report_unexpected_shape("a file without an id");
    return !f.id.empty();
  };
  if (const ResolvedLink::Folder* folder = resolved->folder()) {
    if (!std::all_of(folder->files.begin(), folder->files.end(), has_id)) {
      return err(LinkError::refused(std::string(kFileWithoutId)));
    }
    const std::string prefix = sanitize_file_name(folder->name) + "/";
    if (auto added = add_files(folder->files, prefix, dest); !added) return err(LinkError::refused(added.error()));
    return LinkAdded{folder->files.size(), folder->truncated};
  }
  if (!has_id(*resolved->file())) return err(LinkError::refused(std::string(kFileWithoutId)));
  if (auto added = add_files({*resolved->file()}, "", dest); !added) return err(LinkError::refused(added.error()));
  return LinkAdded{1, false};
}

Status<std::string> DownloadManager::add_files(const std::vector<RemoteFile>& files, std::string_view prefix,
                                               const fs::path& dest) {
  // A folder that cannot be written to downloads.json would make every later save fail.
  if (auto usable = check_download_folder(dest); !usable) return usable;
  bool added = false;
  {
    std::lock_guard lock(tasks_mutex_);
    for (const RemoteFile& file : files) {
      std::string rel_dir = std::string(prefix) + file.path;
      const bool duplicate = std::any_of(tasks_.begin(), tasks_.end(), [&](const auto& task) {
        return task->file_id == file.id && task->rel_dir == rel_dir && same_folder(task->dest, dest) &&
               task->state() != TaskState::Done;
      });
      if (duplicate) continue;
      DownloadTask::Fixed fixed{file.id, sanitize_file_name(file.name), std::move(rel_dir), dest,
                                next_uid_.fetch_add(1)};
      tasks_.push_back(std::make_shared<DownloadTask>(std::move(fixed), file.size));
      added = true;
    }
  }
  dirty_->store(true);
  if (added) wake_->notify();
  return Ok{};
}

void DownloadManager::pause(std::uint64_t uid) {
  if (auto task = find(uid)) task->request_pause();
  dirty_->store(true);
}

void DownloadManager::resume(std::uint64_t uid) {
  auto task = find(uid);
  const bool queued = task && task->request_resume();
  dirty_->store(true);
  if (queued) wake_->notify();
}

void DownloadManager::remove(std::uint64_t uid) {
  auto task = find(uid);
  if (!task) return;
  // Once marked, the task never starts again; a running one deletes its files itself.
  const bool running = task->request_remove();
  const bool done = task->state() == TaskState::Done;
  if (!running && !done) {
    delete_partials(task->folder(), task->name, task->file_id, task->uid);
  }
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [&](const auto& t) { return t->uid == uid; }),
                 tasks_.end());
  }
  if (done) keep_finish_records({task});
  dirty_->store(true);
}

void DownloadManager::keep_finish_records(std::vector<std::shared_ptr<DownloadTask>> tasks) {
  std::erase_if(tasks, [](const auto& t) { return !t->finish_record(); });
  if (tasks.empty()) return;
  // Until a save no longer holds them, a kill would bring them back with their
  // records: those are what keeps their files from being fetched again.
  std::lock_guard lock(unlisted_mutex_);
  for (auto& t : tasks) unlisted_.push_back(std::move(t));
}

void DownloadManager::set_password(std::uint64_t uid, std::string password) {
  if (auto task = find(uid); task && task->give_password(std::move(password))) wake_->notify();
}

void DownloadManager::set_limits(std::uint64_t max_downloads, std::uint64_t connections) {
  {
    std::lock_guard lock(limits_mutex_);
    limits_ = clamp_download_limits(max_downloads, connections);
  }
  // A higher limit frees slots at once.
  wake_->notify();
}

DownloadLimits DownloadManager::limits() const {
  std::lock_guard lock(limits_mutex_);
  return limits_;
}

void DownloadManager::resume_all() {
  for (const auto& task : snapshot()) {
    const TaskState s = task->state();
    if (s == TaskState::Failed || s == TaskState::Paused) resume(task->uid);
  }
}

void DownloadManager::pause_all() {
  for (const auto& task : snapshot()) pause(task->uid);
}

void DownloadManager::clear_finished() {
  std::vector<std::shared_ptr<DownloadTask>> cleared;
  {
    std::lock_guard lock(tasks_mutex_);
    auto first = std::stable_partition(tasks_.begin(), tasks_.end(),
                                       [](const auto& t) { return t->state() != TaskState::Done; });
    cleared.assign(std::make_move_iterator(first), std::make_move_iterator(tasks_.end()));
    tasks_.erase(first, tasks_.end());
  }
  keep_finish_records(std::move(cleared));
  dirty_->store(true);
}

void DownloadManager::save() {
  if (!saves_list()) return;
  std::lock_guard serial(save_mutex_);
  // Taken before the snapshot: a task in here is off the list this save writes.
  std::vector<std::shared_ptr<DownloadTask>> unlisted;
  {
    std::lock_guard lock(unlisted_mutex_);
    unlisted.swap(unlisted_);
  }
  const auto tasks = snapshot();
  std::vector<SavedTask> records;
  records.reserve(tasks.size());
  for (const auto& task : tasks) records.push_back(saved_task_from_download(*task));
  std::vector<std::uint64_t> left_out;
  if (!write_task_list(*path_, records, &left_out)) {
    std::lock_guard lock(unlisted_mutex_);
    unlisted_.insert(unlisted_.end(), unlisted.begin(), unlisted.end());
    return;
  }
  for (std::uint64_t uid : left_out) {
    std::fprintf(stderr, "mireloft: download %llu left out of %s: its record is not UTF-8 text\n",
                 static_cast<unsigned long long>(uid), path_->c_str());
  }
  // The file now keeps these tasks done (or no longer holds them): their
  // finish records have served.
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const SavedTask& saved = records[i];
    if (saved.state != TaskState::Done || !saved.finish_record) continue;
    if (std::find(left_out.begin(), left_out.end(), saved.uid) != left_out.end()) continue;
    settle_finish_record(*tasks[i]);
  }
  for (const auto& task : unlisted) settle_finish_record(*task);
}

void DownloadManager::tick() {
  const DownloadLimits limits = this->limits();
  const auto tasks = snapshot();
  const auto now = Clock::now();
  for (const auto& task : tasks) task->scheduler_step(now);
  std::size_t running = static_cast<std::size_t>(
      std::count_if(tasks.begin(), tasks.end(), [](const auto& t) { return t->state() == TaskState::Running; }));
  for (const auto& task : tasks) {
    if (running >= limits.max_downloads) break;
    if (!task->try_start()) continue;
    start_run(task, limits.connections);
    ++running;
  }
}

void DownloadManager::start_run(const std::shared_ptr<DownloadTask>& task, std::size_t connections) {
  live_runs_->fetch_add(1);
  // A finished run's finish record stays until downloads.json says the task is
  // done; without a list to say so, the run deletes it itself.
  const FinishRecords records = saves_list() ? FinishRecords::KeptForList : FinishRecords::Deleted;
  auto started =
      start_detached("download-" + std::to_string(task->uid),
                     [api = api_, task, connections, records, live = live_runs_, dirty = dirty_, wake = wake_] {
                       download_thread_main(api, task, connections, records);
                       // The result reaches downloads.json at the next pass, which also
                       // fills the freed slot.
                       dirty->store(true);
                       live->fetch_sub(1);
                       wake->notify();
                     });
  if (!started) {
    // The task waits and is started again later, instead of staying Running with no thread.
    live_runs_->fetch_sub(1);
    task->apply_outcome(DownloadOutcome::retry(10, "download thread: " + started.error()));
  }
}

void DownloadManager::scheduler_main(std::weak_ptr<DownloadManager> weak, std::shared_ptr<SchedulerWake> wake) {
  auto last_save = Clock::now();
  for (;;) {
    // Timed passes every 250 ms measure speeds, queue due retries and save;
    // new work wakes the scheduler at once.
    wake->wait(kTick);
    std::shared_ptr<DownloadManager> self = weak.lock();
    if (!self) return;
    self->tick();
    // Early wakes never save more often than the timed passes would: a request
    // stays set until the next pass that may save.
    if (Clock::now() - last_save < kTick) continue;
    const auto tasks = self->snapshot();
    const bool any_running =
        std::any_of(tasks.begin(), tasks.end(), [](const auto& t) { return t->state() == TaskState::Running; });
    const auto interval = any_running ? Clock::duration(kSaveWhileRunning) : Clock::duration(kSaveIdle);
    const bool requested = self->dirty_->exchange(false);
    if (requested || Clock::now() - last_save > interval) {
      self->save();
      last_save = Clock::now();
    }
  }
}

}  // namespace mireloft::download
