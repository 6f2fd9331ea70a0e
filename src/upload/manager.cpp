/*
 * Turns dropped paths into upload tasks, keeps the limits, runs scheduler passes and writes the
 * task list. `add` walks the dropped folders into pending files, checks each one and builds tasks.
 * It then appends them to `book_` under `add_mutex_` and hands the ones that change by themselves
 * to the scheduler. `pass`, called from `scheduler_loop` or `tick`, lets the book start runs up to
 * `max_uploads` through `start_run`. Each run thread gets a `RunContext` that shares `dirty_`,
 * `completed_`, `folder_cache_` and `wake_` with the manager. Only `create` builds a manager,
 * because it sets `self_`, which the runs' `persist` callbacks need.
 */
#include "upload/manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "upload/saved_list.h"
#include "util/text.h"
#include "util/thread.h"

namespace mireloft::upload {

namespace fs = std::filesystem;

namespace {

constexpr auto kTick = std::chrono::milliseconds(250);

// Writes the reason to stderr and ends the program; `create` calls it when the scheduler thread
// cannot be started.
[[noreturn]] void fatal_thread(const char* what, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", what, reason.c_str());
  std::abort();
}

// A path as text, every invalid sequence replaced by U+FFFD.
std::string display_text(const fs::path& path) { return encode_utf8(decode_utf8(path.string())); }

struct Pending {
  fs::path path;
  std::string remote_dir;
};

// Recurses with the remote path growing as the prefix. For example, dropping "Photos" holding
// "a.jpg" and folder "trip/b.jpg" gives remote_dir "Photos/" and "Photos/trip/". A folder that
// cannot be opened is reported as skipped as a whole.
void collect_folder(const fs::path& folder, const std::string& prefix, std::vector<Pending>& pending,
                    std::vector<std::string>& skipped) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    skipped.push_back(display_text(folder));
    return;
  }
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error partway through the listing keeps the entries read so far and is not reported.
    if (ec) break;
    entries.push_back(*it);
  }
  // Bytewise by name: capitals before small letters, a prefix before longer names.
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  for (const fs::directory_entry& entry : entries) {
    std::error_code entry_ec;
    // Symlinks, and entries whose type cannot be read, are left out without a skipped text.
    if (entry.is_symlink(entry_ec) || entry_ec) continue;
    const std::string name = display_text(entry.path().filename());
    if (entry.is_directory(entry_ec)) {
      collect_folder(entry.path(), prefix + name + "/", pending, skipped);
    } else if (!entry_ec) {
      pending.push_back({entry.path(), prefix});
    }
  }
}

// The name a dropped folder gets remotely: its last component, or "Folder" for a root.
std::string folder_label(fs::path path) {
  // A trailing slash leaves no filename: "/a/b/" becomes "/a/b" and gives "b". The root "/" has no
  // relative path and falls through to "Folder".
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  const std::string name = display_text(path.filename());
  return name.empty() || name == "." || name == ".." ? std::string("Folder") : name;
}

}  // namespace

// For example, (0, 25) gives {1, 10} and (3, 4) stays {3, 4}.
UploadLimits clamp_upload_limits(std::uint64_t max_uploads, std::uint64_t parallel_parts) {
  return {max_uploads == 0 ? 1 : std::min<std::uint64_t>(max_uploads, 6),
          parallel_parts == 0 ? 1 : std::min<std::uint64_t>(parallel_parts, 10)};
}

UploadManager::UploadManager(std::shared_ptr<ApiClient> api, UploadLimits limits, std::optional<fs::path> path)
    : api_(std::move(api)),
      limits_(limits),
      path_(std::move(path)),
      dirty_(std::make_shared<std::atomic<bool>>(false)),
      saves_(dirty_),
      folder_cache_(std::make_shared<FolderCache>()),
      completed_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      wake_(std::make_shared<SchedulerWake>()),
      thread_starter_(mireloft::start_detached) {}

UploadManager::~UploadManager() { wake_->notify(); }

std::shared_ptr<UploadManager> UploadManager::create(std::shared_ptr<ApiClient> api, std::uint64_t max_uploads,
                                                     std::uint64_t parallel_parts, std::optional<fs::path> list_path,
                                                     bool with_scheduler) {
  // Limits from config.json pass through the same bounds as set_limits.
  std::shared_ptr<UploadManager> manager(
      new UploadManager(std::move(api), clamp_upload_limits(max_uploads, parallel_parts), std::move(list_path)));
  // Set before any scheduler pass can start a run, so that each `persist` callback can reach the
  // manager; it is weak so the manager does not keep itself alive.
  manager->self_ = manager;
  if (manager->path_) {
    LoadedList loaded = load_upload_list(*manager->path_);
    manager->book_.load(std::move(loaded.tasks));
    manager->next_uid_.store(loaded.next_uid);
    // A list that must not be overwritten turns saving off, and the runs then get no `persist`
    // either.
    if (!loaded.may_save) manager->path_.reset();
  }
  if (!with_scheduler) return manager;
  // The thread holds only a weak pointer and its own share of the wake. Once the manager is gone,
  // the destructor's notify lets `lock` fail and the loop return.
  auto started = start_detached("upload-scheduler", [weak = std::weak_ptr<UploadManager>(manager),
                                                     wake = manager->wake_] { scheduler_loop(weak, wake); });
  if (!started) fatal_thread("scheduler thread", started.error());
  return manager;
}

void UploadManager::scheduler_loop(std::weak_ptr<UploadManager> weak, std::shared_ptr<SchedulerWake> wake) {
  auto last_save = Clock::now();
  std::chrono::milliseconds sleep = kTick;
  for (;;) {
    // Every 250 ms while there are tasks to watch; with none, until something
    // gives the scheduler work or a save falls due.
    wake->wait(sleep);
    std::shared_ptr<UploadManager> manager = weak.lock();
    if (!manager) return;
    const Pass pass = manager->pass();
    // Early wakes never save more often than the regular steps would.
    if (const auto since = Clock::now() - last_save; since >= kTick && manager->saves_.due(pass.running > 0, since)) {
      manager->save();
      last_save = Clock::now();
    }
    // With nothing watched, the loop sleeps for as long as `saves_` says the next save may wait.
    sleep = pass.watched > 0 ? kTick : manager->saves_.rest(Clock::now() - last_save);
  }
}

void UploadManager::tick() { (void)pass(); }

UploadManager::Pass UploadManager::pass() {
  // Limits and waits are read once, so every run started in this pass uses the same values.
  const UploadLimits limits = this->limits();
  WaitScale waits;
  {
    std::lock_guard lock(limits_mutex_);
    waits = waits_;
  }
  return book_.pass(static_cast<std::size_t>(limits.max_uploads), [&](const std::shared_ptr<UploadTask>& task) {
    {
      std::lock_guard lock(task->mutex);
      // The meter is reset under the task's mutex before its new run thread starts.
      task->inner.meter.reset();
    }
    start_run(task, limits.parallel_parts, waits);
  });
}

void UploadManager::start_run(const std::shared_ptr<UploadTask>& task, std::uint64_t parallel_parts,
                              const WaitScale& waits) {
  RunContext context{api_, task, folder_cache_, dirty_, completed_, parallel_parts, wake_};
  context.waits = waits;
  if (path_) {
    // Only when the list is saved; the run calls this before completing an upload.
    context.persist = [weak = self_] {
      if (auto manager = weak.lock()) manager->save();
    };
  }
  ThreadStarter starter;
  {
    std::lock_guard lock(starter_mutex_);
    starter = thread_starter_;
  }
  const std::string name = "upload-" + std::to_string(task->uid);
  auto started = starter(name, [context = std::move(context)] { upload_thread_main(context); });
  // A failed start makes the task wait 10 seconds at the configured wait scale.
  if (!started) {
    // The task waits and is started again later, instead of staying Running
    // with no thread or ending the program.
    task->apply_outcome(UploadOutcome::retry(10, "upload thread: " + started.error()), waits);
    saves_.changed_now();
  }
}

void UploadManager::set_thread_starter(ThreadStarter starter) {
  std::lock_guard lock(starter_mutex_);
  thread_starter_ = std::move(starter);
}

void UploadManager::set_wait_scale(WaitScale scale) {
  std::lock_guard lock(limits_mutex_);
  waits_ = scale;
}

AddResult UploadManager::add(std::span<const fs::path> paths, const UploadDestination& destination) {
  AddResult result;
  std::vector<Pending> pending;
  for (const fs::path& path : paths) {
    std::error_code ec;
    // `status` follows symlinks, so a dropped link is used, unlike links found inside folders.
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::is_directory(status)) {
      collect_folder(path, folder_label(path) + "/", pending, result.skipped);
    } else if (!ec && fs::is_regular_file(status)) {
      // A file dropped alone goes to the destination's top, with no remote folders.
      pending.push_back({path, std::string()});
    } else {
      result.skipped.push_back(display_text(path));
    }
  }

  // Protected once for all the new tasks; a password that cannot be protected
  // is neither stored nor uploaded without: its tasks fail and say why.
  const StoredPassword password = protect_password(destination.password);

  // One adder at a time: the uids follow the order in which tasks join the list.
  std::lock_guard adding(add_mutex_);
  // Files are checked and tasks built while `add_mutex_` is held.
  TaskList added;
  for (Pending& file : pending) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file.path, ec);
    if (ec) {
      result.skipped.push_back(display_text(file.path));
      continue;
    }
    // Empty files are skipped and marked " (empty)".
    if (size == 0) {
      result.skipped.push_back(display_text(file.path) + " (empty)");
      continue;
    }
    // uploads.json keeps paths as text; a path that is not UTF-8 could not be saved.
    if (!is_valid_utf8(file.path.string())) {
      result.skipped.push_back(display_text(file.path) + " (unsupported file name)");
      continue;
    }
    // Uids are taken under `add_mutex_`, so they rise in the order the tasks are appended.
    auto task = std::shared_ptr<UploadTask>(new UploadTask{
        .uid = next_uid_.fetch_add(1),
        .path = file.path,
        .name = display_text(file.path.filename()),
        .size = size,
        .remote_dir = std::move(file.remote_dir),
        .target = destination.target,
        .target_label = destination.target_label,
        .is_public = destination.is_public,
        .password = password.plain,
        .password_stored = password.stored,
        .password_usable = password.usable,
    });
    // Such a task is created already Failed and carries the message that says why.
    if (!password.usable) {
      task->inner.message = std::string(kPasswordNotProtected);
      task->state_value = TaskState::Failed;
    }
    added.push_back(std::move(task));
  }
  // Counts every task made, including those that failed at once over their password.
  result.added = added.size();
  if (added.empty()) return result;

  // Only this call holds the new tasks until they join the list.
  TaskList queued;
  // The book appends the whole batch before it activates the queued ones, so a task is in the list
  // by the time the scheduler looks at it.
  for (const auto& task : added)
    if (changes_by_itself(task->state_value)) queued.push_back(task);
  book_.append(added);
  saves_.changed_now();
  book_.activate(queued);
  return result;
}

void UploadManager::pause(std::uint64_t uid) { book_.pause(uid); }

void UploadManager::resume(std::uint64_t uid) { book_.resume(uid); }

void UploadManager::remove(std::uint64_t uid) {
  // The save is marked due only when the book actually took a task with this uid.
  if (!book_.take(uid, [](UploadTask& task) { task.request_remove(); })) return;
  saves_.changed_now();
}

void UploadManager::resume_all() { book_.resume_all(); }

void UploadManager::pause_all() { book_.pause_all(); }

void UploadManager::clear_finished() { book_.clear_finished(); }

void UploadManager::clear_folder_cache() { folder_cache_->clear(); }

void UploadManager::set_limits(std::uint64_t max_uploads, std::uint64_t parallel_parts) {
  {
    std::lock_guard lock(limits_mutex_);
    limits_ = clamp_upload_limits(max_uploads, parallel_parts);
  }
  // Wakes the scheduler so that new limits act at once instead of at the next timed wake.
  wake_->notify();
}

UploadLimits UploadManager::limits() const {
  std::lock_guard lock(limits_mutex_);
  return limits_;
}

std::vector<std::string> UploadManager::all_links() const {
  std::vector<std::string> links;
  // Walks the shared list directly, without copying it.
  for (const auto& task : *list())
    if (auto link = task->link()) links.push_back(std::move(*link));
  return links;
}

std::shared_ptr<const UploadManager::TaskList> UploadManager::list() const { return book_.list(); }

UploadManager::TaskList UploadManager::snapshot() const { return book_.snapshot(); }

std::shared_ptr<UploadTask> UploadManager::find(std::uint64_t uid) const { return book_.find(uid); }

void UploadManager::save() {
  if (!path_) return;
  std::lock_guard lock(save_mutex_);
  // Every change counted so far is in the snapshot below.
  const std::uint64_t version = saves_.version();
  // A failed write does not call `saved`, so the changes stay counted and a later save tries
  // again.
  if (save_upload_list(*path_, *list())) saves_.saved(version);
}

std::string upload_destination_text(const UploadTask& task) {
  std::string_view dir = task.remote_dir;
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty()) return task.target_label;
  return task.target_label + "/" + std::string(dir);
}

}  // namespace mireloft::upload
