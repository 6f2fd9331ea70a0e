#pragma once

// One file to download, its saved form in downloads.json, and the outcome of a
// run. A task is shared (reference-counted) by the manager's list, the pages'
// snapshots and the thread of its current run.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/task_state.h"
#include "util/json.h"
#include "util/speed_meter.h"

namespace mireloft::download {

using Clock = std::chrono::steady_clock;

// The result of one run of a task.
struct DownloadOutcome {
  enum class Kind : std::uint8_t { Done, Paused, Removed, NeedPassword, Retry, Failed };

  Kind kind = Kind::Failed;
  std::filesystem::path path;  // Done: where the complete file is
  std::uint64_t delay = 0;     // Retry: seconds to wait
  std::string message;         // Retry, Failed
  // Done: the name of the finish record left beside the file (see
  // download/partial.h); empty when there is none.
  std::string record;

  static DownloadOutcome done(std::filesystem::path path, std::string record = {}) {
    return {Kind::Done, std::move(path), 0, {}, std::move(record)};
  }
  static DownloadOutcome paused() { return {Kind::Paused, {}, 0, {}, {}}; }
  static DownloadOutcome removed() { return {Kind::Removed, {}, 0, {}, {}}; }
  static DownloadOutcome need_password() { return {Kind::NeedPassword, {}, 0, {}, {}}; }
  static DownloadOutcome retry(std::uint64_t delay, std::string message) {
    return {Kind::Retry, {}, delay, std::move(message), {}};
  }
  static DownloadOutcome failed(std::string message) { return {Kind::Failed, {}, 0, std::move(message), {}}; }

  bool operator==(const DownloadOutcome&) const = default;
};

// What the control byte of a task asks of its run.
inline constexpr std::uint8_t kControlNone = 0;
inline constexpr std::uint8_t kControlPause = 1;
inline constexpr std::uint8_t kControlRemove = 2;

// The part of a task that its run, the manager and the pages share under the
// task's mutex.
struct DownloadTaskInner {
  std::string message;
  SpeedMeter meter;
  std::optional<std::string> password;  // never saved
  std::optional<std::filesystem::path> final_path;
  // The folder the task's last run in this session writes its partial file in,
  // where a file may have taken the wished-for name (see `folder`); none before
  // a run.
  std::optional<std::filesystem::path> run_folder;
  std::optional<Clock::time_point> retry_at;
  double speed = 0.0;
  // What identified the file's version on the storage when it was last probed
  // (see `validator_of`); none when the storage named none.
  std::optional<std::string> validator;
  // A done task's finish record (the progress file's name in the task's
  // folder), kept until downloads.json says the task is done; never set otherwise.
  std::optional<std::string> finish_record;
};

// The stored form of one task: a record of downloads.json.
struct SavedTask {
  std::uint64_t uid = 0;
  std::string file_id;
  std::string name;
  std::string rel_dir;
  std::string dest;
  std::uint64_t size = 0;
  std::uint64_t done = 0;
  TaskState state = TaskState::Queued;
  std::string message;
  std::optional<std::string> final_path;
  std::optional<std::string> validator;  // written only when known
  // Done tasks only: a finish record still beside the file (its name), written
  // only when there is one; the first save after loading deletes it.
  std::optional<std::string> finish_record;

  bool operator==(const SavedTask&) const = default;
};

class DownloadTask {
 public:
  struct Fixed {
    std::string file_id;
    std::string name;     // already made safe as a file name
    std::string rel_dir;  // folder below `dest`, ending in "/" or empty
    std::filesystem::path dest;
    std::uint64_t uid = 0;
  };

  // A new task: nothing done, `Queued`.
  DownloadTask(Fixed fixed, std::uint64_t size);
  // A task loaded from its saved record (running and waiting ones queue again).
  // Its name is made safe again: the list is a file anyone can edit.
  explicit DownloadTask(const SavedTask& saved);

  DownloadTask(const DownloadTask&) = delete;
  DownloadTask& operator=(const DownloadTask&) = delete;

  const std::string file_id;
  const std::string name;
  const std::string rel_dir;
  const std::filesystem::path dest;
  const std::uint64_t uid;

  std::atomic<std::uint64_t> size{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::size_t> connections{0};
  std::atomic<std::uint8_t> control{kControlNone};

  // The folder of the partial and finished files: `dest` joined safely with
  // `rel_dir`, where a part of that path taken by a file gets the first free
  // folder name (`safe_join_folder`). Looks at the disk, so every run, removal
  // and finish record of the task finds the same folder as long as the files
  // on disk stay.
  std::filesystem::path folder() const;

  TaskState state() const;
  // The state the task list records: a run whose pause was asked for counts as
  // paused, so a list saved before the run has wound down (at exit, say) keeps the
  // task paused at the next start instead of queuing it again.
  TaskState saved_state() const;
  void set_state(TaskState s);
  // Done over size, capped at 1; for size 0, 1 when `Done` and 0 otherwise.
  float progress() const;

  // Copies of the guarded part's fields.
  std::string message() const;
  double speed() const;
  std::optional<std::filesystem::path> final_path() const;
  std::optional<std::string> password() const;
  std::optional<Clock::time_point> retry_at() const;
  std::optional<std::string> validator() const;
  std::optional<std::string> finish_record() const;

  // Runs `f` on the guarded part under the task's mutex.
  template <typename F>
  decltype(auto) with_inner(F&& f) {
    std::lock_guard lock(inner_mutex_);
    return f(inner_);
  }

  // State changes made as compare-and-set under the state lock.

  // Queued (and not removed) becomes Running with the control byte cleared and
  // the meter emptied; false when the task may not start.
  bool try_start();
  // Queued or Waiting become Paused; a running task is asked to pause. True
  // when the task changed.
  bool request_pause();
  // Paused, Failed or Waiting become Queued with the message cleared; true when
  // the task was queued.
  bool request_resume();
  // Marks the task removed so that it never starts again; a running task is
  // asked to stop and delete its partial files. True when the task was running
  // (its run deletes the files), false when the caller deletes them.
  bool request_remove();
  // Stores a password; a task that no run holds and that is not finished is
  // queued again (then true).
  bool give_password(std::string password);
  // Turns a run's outcome into the new state and message. True when the task
  // was removed during the run (its partial files are the caller's to delete).
  bool apply_outcome(DownloadOutcome outcome);
  // What the scheduler step found.
  struct Step {
    TaskState state = TaskState::Queued;  // after the step
    bool removed = false;                 // taken off the list
    bool requeued = false;                // a waiting task was queued again
  };
  // The scheduler step: speed from the meter while running; a waiting task whose
  // retry time has come (or that has none) is queued again.
  Step scheduler_step(Clock::time_point now);
  // Whether the task was taken off its list.
  bool removed() const;

  // Where the task stands in its manager's list: larger for tasks added later.
  // Set and read by the manager under its list lock.
  std::uint64_t list_order = 0;

 private:
  mutable std::mutex inner_mutex_;
  DownloadTaskInner inner_;
  mutable std::mutex state_mutex_;  // always the last lock taken
  TaskState state_ = TaskState::Queued;
  bool removed_ = false;
};

SavedTask saved_task_from_download(DownloadTask& task);

// One record as a JSON object with the keys in their fixed order; none when a
// text is not valid UTF-8.
std::optional<std::string> saved_task_to_json(const SavedTask& saved);
// One record from a parsed JSON value; none when unreadable.
std::optional<SavedTask> saved_task_from_json(const Json& value);

// downloads.json as text: a compact array of records. A record that cannot be
// written (text that is not UTF-8) is left out, and its uid added to `left_out`.
std::string task_list_to_json(const std::vector<SavedTask>& tasks, std::vector<std::uint64_t>* left_out = nullptr);

struct LoadedList {
  enum class Status : std::uint8_t { Loaded, Missing, Unreadable };
  Status status = Status::Missing;
  std::vector<SavedTask> tasks;
};
// Reads a task list's text: every record readable, or nothing.
std::optional<std::vector<SavedTask>> task_list_from_json(std::string_view text);
// Reads the list file; an unreadable file gives no tasks and `Unreadable`.
LoadedList read_task_list(const std::filesystem::path& path);
// Writes the list through "<name>.json.tmp" and a rename; false when nothing was
// replaced. Records that cannot be written are left out (see `task_list_to_json`).
bool write_task_list(const std::filesystem::path& path, const std::vector<SavedTask>& tasks,
                     std::vector<std::uint64_t>* left_out = nullptr);
// The temporary sibling of a list file: the extension replaced by "json.tmp".
std::filesystem::path task_list_tmp_path(const std::filesystem::path& path);

}  // namespace mireloft::download
