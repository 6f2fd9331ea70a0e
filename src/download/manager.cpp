#include "download/manager.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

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

// A file's place: its id and its relative folder (the download folder is the
// same for every file of one call).
using PlaceKey = std::pair<std::string_view, std::string_view>;
struct PlaceHash {
  std::size_t operator()(const PlaceKey& key) const {
    const std::size_t a = std::hash<std::string_view>{}(key.first);
    return a ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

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

DownloadLimits clamp_download_limits(std::uint64_t max_downloads, std::uint64_t connections) {
  return {clamp_one(max_downloads, kMaxDownloadsLimit), clamp_one(connections, kConnectionsLimit)};
}

bool same_folder(const fs::path& a, const fs::path& b) { return folder_parts(a) == folder_parts(b); }

DownloadManager::DownloadManager(Private, std::shared_ptr<const ApiClient> api, DownloadLimits limits,
                                 std::optional<fs::path> path)
    : path_(std::move(path)), api_(std::move(api)), limits_(limits) {}

DownloadManager::~DownloadManager() { wake_->notify(); }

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
      manager->may_save_ = keep_damaged_file(*list_path, aside, {}, "the download list starts empty");
    }
    std::uint64_t largest = 0;
    TaskList tasks;
    tasks.reserve(loaded.tasks.size());
    for (const SavedTask& saved : loaded.tasks) {
      tasks.push_back(std::make_shared<DownloadTask>(saved));
      largest = std::max(largest, saved.uid);
    }
    manager->book_.load(std::move(tasks));
    manager->next_uid_.store(loaded.tasks.empty() ? 1 : largest + 1);
  }
  auto started = start_detached("download-scheduler", [weak = std::weak_ptr<DownloadManager>(manager),
                                                       wake = manager->wake_] { scheduler_main(weak, wake); });
  if (!started) fatal(("scheduler thread: " + started.error()).c_str());
  return manager;
}

std::shared_ptr<const DownloadManager::TaskList> DownloadManager::list() const { return book_.list(); }

std::shared_ptr<DownloadTask> DownloadManager::find(std::uint64_t uid) const { return book_.find(uid); }

DownloadManager::TaskList DownloadManager::snapshot() const { return book_.snapshot(); }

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
  std::lock_guard adding(add_mutex_);
  std::vector<std::string> rel_dirs;
  rel_dirs.reserve(files.size());
  for (const RemoteFile& file : files) rel_dirs.push_back(std::string(prefix) + file.path);
  std::unordered_set<PlaceKey, PlaceHash> wanted;
  wanted.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) wanted.emplace(files[i].id, rel_dirs[i]);

  // A file is skipped when a task for the same place is not done yet; once it
  // is done, the file may be fetched again. Each listed task is looked at once.
  const auto listed = list();
  std::unordered_set<PlaceKey, PlaceHash> taken;
  taken.reserve(files.size());
  for (const auto& task : *listed) {
    const PlaceKey key{task->file_id, task->rel_dir};
    if (!wanted.contains(key) || taken.contains(key)) continue;
    if (same_folder(task->dest, dest) && task->state() != TaskState::Done) taken.insert(key);
  }

  TaskList added;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The same file twice in one call is added once.
    if (!taken.emplace(files[i].id, rel_dirs[i]).second) continue;
    DownloadTask::Fixed fixed{files[i].id, sanitize_file_name(files[i].name), rel_dirs[i], dest,
                              next_uid_.fetch_add(1)};
    added.push_back(std::make_shared<DownloadTask>(std::move(fixed), files[i].size));
  }
  if (added.empty()) return Ok{};

  book_.append(added);
  saves_.changed_now();
  book_.activate(added);
  return Ok{};
}

void DownloadManager::pause(std::uint64_t uid) { book_.pause(uid); }

void DownloadManager::resume(std::uint64_t uid) { book_.resume(uid); }

void DownloadManager::remove(std::uint64_t uid) {
  auto task = find(uid);
  if (!task) return;
  // Once marked, the task never starts again; a running one deletes its files itself.
  const bool running = task->request_remove();
  const bool done = task->state() == TaskState::Done;
  if (!running && !done) {
    delete_partials(task->folder(), task->name, task->file_id, task->uid);
  }
  book_.take(uid);
  if (done) keep_finish_records({task});
  saves_.changed_now();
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
  auto task = find(uid);
  if (!task || !task->give_password(std::move(password))) return;
  // The password is never saved; the queued state reaches the list at the interval.
  saves_.changed();
  book_.activate({task});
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

void DownloadManager::resume_all() { book_.resume_all(); }

void DownloadManager::pause_all() { book_.pause_all(); }

void DownloadManager::clear_finished() {
  book_.clear_finished([this](TaskList cleared) { keep_finish_records(std::move(cleared)); });
}

void DownloadManager::save() {
  if (!saves_list()) return;
  std::lock_guard serial(save_mutex_);
  // Every change counted so far is in the snapshot below.
  const std::uint64_t version = saves_.version();
  // Taken before the snapshot: a task in here is off the list this save writes.
  std::vector<std::shared_ptr<DownloadTask>> unlisted;
  {
    std::lock_guard lock(unlisted_mutex_);
    unlisted.swap(unlisted_);
  }
  const auto listed = list();
  const TaskList& tasks = *listed;
  std::vector<SavedTask> records;
  records.reserve(tasks.size());
  for (const auto& task : tasks) records.push_back(saved_task_from_download(*task));
  std::vector<std::uint64_t> left_out;
  if (!write_task_list(*path_, records, &left_out)) {
    std::lock_guard lock(unlisted_mutex_);
    unlisted_.insert(unlisted_.end(), unlisted.begin(), unlisted.end());
    return;
  }
  saves_.saved(version);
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

void DownloadManager::tick() { (void)pass(); }

DownloadManager::Pass DownloadManager::pass() {
  const DownloadLimits limits = this->limits();
  return book_.pass(limits.max_downloads,
                    [&](const std::shared_ptr<DownloadTask>& task) { start_run(task, limits.connections); });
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
    saves_.changed_now();
  }
}

void DownloadManager::scheduler_main(std::weak_ptr<DownloadManager> weak, std::shared_ptr<SchedulerWake> wake) {
  auto last_save = Clock::now();
  std::chrono::milliseconds sleep = kTick;
  for (;;) {
    // Every 250 ms while there are tasks to watch (speeds, due retries, free
    // slots); with none, until something gives the scheduler work or a save
    // falls due. New work wakes it at once.
    wake->wait(sleep);
    std::shared_ptr<DownloadManager> self = weak.lock();
    if (!self) return;
    const Pass pass = self->pass();
    // Early wakes never save more often than the timed passes would: a request
    // stays set until the next pass that may save.
    if (const auto since = Clock::now() - last_save; since >= kTick && self->saves_.due(pass.running > 0, since)) {
      self->save();
      last_save = Clock::now();
    }
    sleep = pass.watched > 0 ? kTick : self->saves_.rest(Clock::now() - last_save);
  }
}

}  // namespace mireloft::download
