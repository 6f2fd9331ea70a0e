/*
 * Implements a download task: a state machine shared between threads, copies of its guarded
 * fields, and the conversion between tasks and the records of the JSON task list. Two mutexes
 * split the data: inner_mutex_ guards message, meter, password, paths and retry time, and
 * state_mutex_ guards the state and the removed flag. Methods needing both take the inner lock
 * first and the state lock last. A run and the task talk through the atomic control byte:
 * request_pause and request_remove set it, try_start clears it, and apply_outcome reads it to
 * settle the state. Loading is all-or-nothing; saving drops only records that can't be written.
 */
#include "download/task.h"

#include <cerrno>

#include "platform/file.h"
#include "util/file_names.h"
#include "util/list_saves.h"

namespace mireloft::download {

namespace fs = std::filesystem;

// Moves the Fixed fields in. done stays 0 and the state keeps its Queued default, so try_start can
// take a new task at once.
DownloadTask::DownloadTask(Fixed fixed, std::uint64_t initial_size)
    : file_id(std::move(fixed.file_id)),
      name(std::move(fixed.name)),
      rel_dir(std::move(fixed.rel_dir)),
      dest(std::move(fixed.dest)),
      uid(fixed.uid),
      size(initial_size) {}

// The stored name is cleaned again with sanitize_file_name. Password, speed, retry time and run
// folder are not in the record, so they start empty.
DownloadTask::DownloadTask(const SavedTask& saved)
    : file_id(saved.file_id),
      name(sanitize_file_name(saved.name)),
      rel_dir(saved.rel_dir),
      dest(saved.dest),
      uid(saved.uid),
      size(saved.size),
      done(saved.done) {
  inner_.message = saved.message;
  if (saved.final_path) inner_.final_path = fs::path(*saved.final_path);
  inner_.validator = saved.validator;
  // A finish record is kept only for a task saved as Done. For any other state it is dropped and
  // inner_.finish_record stays unset.
  if (saved.state == TaskState::Done) inner_.finish_record = saved.finish_record;
  // A task saved as Running or Waiting comes back Queued, since neither its run nor its retry
  // timer exists after a restart.
  state_ = state_after_restart(saved.state);
}

// Recomputed on every call from dest and rel_dir by looking at the disk, so the result follows the
// files present at that moment.
fs::path DownloadTask::folder() const { return safe_join_folder(dest, rel_dir); }

TaskState DownloadTask::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

TaskState DownloadTask::saved_state() const {
  std::lock_guard lock(state_mutex_);
  // A Running task with kControlPause is recorded as Paused. A Running task with kControlRemove or
  // no request is recorded as Running, which a restart turns into Queued.
  return state_ == TaskState::Running && control.load() == kControlPause ? TaskState::Paused : state_;
}

void DownloadTask::set_state(TaskState s) {
  std::lock_guard lock(state_mutex_);
  state_ = s;
}

float DownloadTask::progress() const {
  const std::uint64_t total = size.load();
  // With a size of 0 there is no ratio, so only a Done task counts as complete.
  if (total == 0) return state() == TaskState::Done ? 1.0f : 0.0f;
  const double ratio = static_cast<double>(done.load()) / static_cast<double>(total);
  // For example, 50 done of 200 gives 0.25. If done exceeds size, say 250 of 200, the ratio 1.25
  // is reported as 1.
  return static_cast<float>(ratio > 1.0 ? 1.0 : ratio);
}

std::string DownloadTask::message() const {
  std::lock_guard lock(inner_mutex_);
  return inner_.message;
}

double DownloadTask::speed() const {
  std::lock_guard lock(inner_mutex_);
  return inner_.speed;
}

std::optional<fs::path> DownloadTask::final_path() const {
  std::lock_guard lock(inner_mutex_);
  return inner_.final_path;
}

std::optional<std::string> DownloadTask::password() const {
  std::lock_guard lock(inner_mutex_);
  return inner_.password;
}

std::optional<Clock::time_point> DownloadTask::retry_at() const {
  std::lock_guard lock(inner_mutex_);
  return inner_.retry_at;
}

std::optional<std::string> DownloadTask::validator() const {
  std::lock_guard lock(inner_mutex_);
  return inner_.validator;
}

std::optional<std::string> DownloadTask::finish_record() const {
  std::lock_guard lock(inner_mutex_);
  return inner_.finish_record;
}

bool DownloadTask::try_start() {
  // Both locks are held, inner first, so the meter reset and the switch to Running happen
  // together. scheduler_step takes the same pair in the same order.
  std::lock_guard inner_lock(inner_mutex_);
  std::lock_guard lock(state_mutex_);
  // A removed task never starts again, even while it is still Queued.
  if (state_ != TaskState::Queued || removed_) return false;
  state_ = TaskState::Running;
  // Clears any pause or remove request left from an earlier run, so the new run is not stopped at
  // once.
  control.store(kControlNone);
  inner_.meter.reset();
  return true;
}

bool DownloadTask::request_pause() {
  std::lock_guard lock(state_mutex_);
  // Paused, Done, Failed and NeedPassword tasks are left as they are and give false.
  switch (state_) {
    case TaskState::Queued:
    case TaskState::Waiting:
      state_ = TaskState::Paused;
      return true;
    case TaskState::Running:
      // A removal already asked for stays the stronger request.
      if (control.load() != kControlNone) return false;
      // The state stays Running until the run ends. apply_outcome then reads this byte and lets a
      // pending pause turn a Retry into Paused.
      control.store(kControlPause);
      return true;
    default:
      return false;
  }
}

bool DownloadTask::request_resume() {
  std::lock_guard inner_lock(inner_mutex_);
  std::lock_guard lock(state_mutex_);
  // Once removed, a task can't be queued again by resuming.
  if (removed_) return false;
  // NeedPassword is not accepted here; give_password is what queues such a task.
  if (state_ == TaskState::Paused || state_ == TaskState::Failed || state_ == TaskState::Waiting) {
    inner_.message.clear();
    state_ = TaskState::Queued;
    return true;
  }
  return false;
}

bool DownloadTask::request_remove() {
  std::lock_guard lock(state_mutex_);
  // Set for every state before the check. A task removed while queued, waiting or paused is
  // therefore refused by try_start, request_resume and give_password.
  removed_ = true;
  if (state_ == TaskState::Running) {
    // This overwrites a pause request already in the byte. After that, request_pause refuses to
    // replace it.
    control.store(kControlRemove);
    return true;
  }
  // False tells the caller that no run holds the task's partial files.
  return false;
}

bool DownloadTask::give_password(std::string password) {
  std::lock_guard inner_lock(inner_mutex_);
  // The password is stored even when false is returned, so a running task can still pick it up.
  inner_.password = std::move(password);
  std::lock_guard lock(state_mutex_);
  // A running task reads the new password at its next link fetch; a finished one stays finished.
  if (removed_ || state_ == TaskState::Running || state_ == TaskState::Done) return false;
  state_ = TaskState::Queued;
  return true;
}

bool DownloadTask::apply_outcome(DownloadOutcome outcome) {
  connections.store(0);
  std::lock_guard inner_lock(inner_mutex_);
  // Speed drops to 0 as soon as the run ends, before the next scheduler_step samples anything.
  inner_.speed = 0.0;
  std::lock_guard lock(state_mutex_);
  // Removal wins over every outcome. The task becomes Paused, and true hands deletion of the
  // partial files to the caller.
  if (removed_ || control.load() == kControlRemove || outcome.kind == DownloadOutcome::Kind::Removed) {
    state_ = TaskState::Paused;
    return true;
  }
  // Read once, before the switch; only the Retry branch uses it.
  const bool pause_asked = control.load() == kControlPause;
  switch (outcome.kind) {
    case DownloadOutcome::Kind::Done:
      inner_.message.clear();
      inner_.final_path = std::move(outcome.path);
      // An empty record name keeps whatever finish record the task already holds.
      if (!outcome.record.empty()) inner_.finish_record = std::move(outcome.record);
      // Sets done to size so that progress() reports 1 for the finished task.
      done.store(size.load());
      state_ = TaskState::Done;
      break;
    case DownloadOutcome::Kind::Paused:
    case DownloadOutcome::Kind::Removed:
      state_ = TaskState::Paused;
      break;
    case DownloadOutcome::Kind::NeedPassword:
      // The "Wrong password." message appears only when a password was held for this run. Dropping
      // the password means a new one must come through give_password.
      inner_.message = inner_.password ? "Wrong password." : "";
      inner_.password.reset();
      state_ = TaskState::NeedPassword;
      break;
    case DownloadOutcome::Kind::Retry:
      inner_.message = std::move(outcome.message);
      // With a delay of 30, retry_at becomes now plus clamp_retry_seconds(30) seconds.
      // scheduler_step requeues the task once that time has passed.
      inner_.retry_at = Clock::now() + std::chrono::seconds(clamp_retry_seconds(outcome.delay));
      // A pause asked for while the run was ending wins over the timed retry.
      state_ = pause_asked ? TaskState::Paused : TaskState::Waiting;
      break;
    case DownloadOutcome::Kind::Failed:
      inner_.message = std::move(outcome.message);
      state_ = TaskState::Failed;
      break;
  }
  // False: there is no deletion left for the caller.
  return false;
}

DownloadTask::Step DownloadTask::scheduler_step(Clock::time_point now) {
  std::lock_guard inner_lock(inner_mutex_);
  std::lock_guard lock(state_mutex_);
  Step step;
  if (state_ == TaskState::Running) {
    // Speed is sampled from the meter using the current done count, and only while Running.
    inner_.speed = inner_.meter.sample_at(now, done.load());
  } else {
    inner_.speed = 0.0;
  }
  // A Waiting task with no retry time is requeued at the very next step.
  if (state_ == TaskState::Waiting && (!inner_.retry_at || *inner_.retry_at <= now)) {
    inner_.retry_at.reset();
    state_ = TaskState::Queued;
    step.requeued = true;
  }
  step.state = state_;
  // removed is reported whatever the state, so the caller can drop removed tasks that are not
  // running.
  step.removed = removed_;
  return step;
}

bool DownloadTask::removed() const {
  std::lock_guard lock(state_mutex_);
  return removed_;
}

// Constant and atomic fields are read without a lock. Inside with_inner, saved_state takes the
// state lock after the inner lock, the same order as elsewhere, so state, message and paths come
// from one moment. The password is not copied.
SavedTask saved_task_from_download(DownloadTask& task) {
  SavedTask out;
  out.uid = task.uid;
  out.file_id = task.file_id;
  out.name = task.name;
  out.rel_dir = task.rel_dir;
  out.dest = task.dest.string();
  out.size = task.size.load();
  out.done = task.done.load();
  task.with_inner([&](DownloadTaskInner& inner) {
    out.state = task.saved_state();
    out.message = inner.message;
    if (inner.final_path) out.final_path = inner.final_path->string();
    out.validator = inner.validator;
    out.finish_record = inner.finish_record;
  });
  return out;
}

namespace {

// Appends one record, keys in their fixed order; false when a text is not UTF-8.
bool append_saved_task(std::string& out, const SavedTask& saved) {
  // The key is appended before the value is checked. A non-UTF-8 text therefore leaves partial
  // output, which the callers discard.
  auto text = [&out](const char* key, std::string_view value) {
    out += key;
    return append_json_text(out, value);
  };
  auto number = [&out](const char* key, std::uint64_t value) {
    out += key;
    out += std::to_string(value);
  };
  out += '{';
  number("\"uid\":", saved.uid);
  if (!text(",\"file_id\":", saved.file_id) || !text(",\"name\":", saved.name) ||
      !text(",\"rel_dir\":", saved.rel_dir) || !text(",\"dest\":", saved.dest)) {
    return false;
  }
  number(",\"size\":", saved.size);
  number(",\"done\":", saved.done);
  if (!text(",\"state\":", state_name(saved.state)) || !text(",\"message\":", saved.message)) return false;
  if (saved.final_path) {
    if (!text(",\"final_path\":", *saved.final_path)) return false;
  } else {
    // final_path is written as null when absent, while validator and finish_record are left out
    // entirely. saved_task_from_json accepts either form.
    out += ",\"final_path\":null";
  }
  if (saved.validator && !text(",\"validator\":", *saved.validator)) return false;
  if (saved.finish_record && !text(",\"finish_record\":", *saved.finish_record)) return false;
  out += '}';
  return true;
}

}  // namespace

// Building into a fresh string means a failure returns nothing rather than half a record.
std::optional<std::string> saved_task_to_json(const SavedTask& saved) {
  std::string out;
  if (!append_saved_task(out, saved)) return std::nullopt;
  return out;
}

namespace {

bool read_string(const Json& object, const char* key, std::string& out) {
  return read_json_text(json_member(object, key), out);
}

bool read_unsigned(const Json& object, const char* key, std::uint64_t& out) {
  return read_json_u64(json_member(object, key), out);
}

}  // namespace

// Every key except final_path, validator and finish_record is required. One missing or unreadable
// value rejects the whole record.
std::optional<SavedTask> saved_task_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  SavedTask out;
  if (!read_unsigned(value, "uid", out.uid) || !read_string(value, "file_id", out.file_id) ||
      !read_string(value, "name", out.name) || !read_string(value, "rel_dir", out.rel_dir) ||
      !read_string(value, "dest", out.dest) || !read_unsigned(value, "size", out.size) ||
      !read_unsigned(value, "done", out.done) || !read_string(value, "message", out.message)) {
    return std::nullopt;
  }
  const Json* state = json_member(value, "state");
  if (state == nullptr) return std::nullopt;
  auto parsed = state_from_json(*state);
  if (!parsed) return std::nullopt;
  out.state = *parsed;
  // For each of the three optional keys, an absent key and null both mean none. Any value that is
  // not a string or null rejects the record.
  if (const Json* final_path = json_member(value, "final_path"); final_path != nullptr && !final_path->is_null()) {
    if (!final_path->is_string()) return std::nullopt;
    out.final_path = final_path->get<std::string>();
  }
  if (const Json* validator = json_member(value, "validator"); validator != nullptr && !validator->is_null()) {
    if (!validator->is_string()) return std::nullopt;
    out.validator = validator->get<std::string>();
  }
  if (const Json* record = json_member(value, "finish_record"); record != nullptr && !record->is_null()) {
    if (!record->is_string()) return std::nullopt;
    out.finish_record = record->get<std::string>();
  }
  return out;
}

std::string task_list_to_json(const std::vector<SavedTask>& tasks, std::vector<std::uint64_t>* left_out) {
  std::string out = "[";
  for (const SavedTask& task : tasks) {
    const std::size_t start = out.size();
    // start > 1 means a record already follows "[", so a comma is needed. For the first record
    // start is 1.
    if (start > 1) out += ',';
    if (!append_saved_task(out, task)) {
      // Cuts back to start, removing both the comma and the partial record, so the array stays
      // well-formed. With records A, B (bad) and C, the text is [A,C] and B's uid goes to
      // left_out.
      out.resize(start);
      if (left_out) left_out->push_back(task.uid);
    }
  }
  out += ']';
  return out;
}

std::optional<std::vector<SavedTask>> task_list_from_json(std::string_view text) {
  // Repeated keys are refused in the records themselves; values of unknown keys are skipped whole.
  auto parsed = parse_json_strict(text, 1);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<SavedTask> out;
  out.reserve(parsed->size());
  for (const Json& element : *parsed) {
    auto record = saved_task_from_json(element);
    // One bad record rejects the whole list, so the result holds every record or none.
    if (!record) return std::nullopt;
    out.push_back(std::move(*record));
  }
  return out;
}

LoadedList read_task_list(const fs::path& path) {
  LoadedList out;
  auto text = platform::read_file(path, kTaskListFileLimit);
  if (!text) {
    // A missing file reads as Missing; any other read failure reads as Unreadable.
    out.status = text.error().code == ENOENT ? LoadedList::Status::Missing : LoadedList::Status::Unreadable;
    return out;
  }
  // A file of only spaces, tabs and line breaks, or an empty one, is treated as Missing.
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
    // Nothing in it that could be lost.
    out.status = LoadedList::Status::Missing;
    return out;
  }
  auto tasks = task_list_from_json(*text);
  if (!tasks) {
    // Text that is not an array of readable records is Unreadable, which is kept apart from
    // Missing.
    out.status = LoadedList::Status::Unreadable;
    return out;
  }
  out.status = LoadedList::Status::Loaded;
  out.tasks = std::move(*tasks);
  return out;
}

fs::path task_list_tmp_path(const fs::path& path) {
  fs::path tmp = path;
  // replace_extension adds the dot itself: "downloads.json" becomes "downloads.json.tmp", and a
  // name with no extension such as "tasks" becomes "tasks.json.tmp".
  tmp.replace_extension("json.tmp");
  return tmp;
}

bool write_task_list(const fs::path& path, const std::vector<SavedTask>& tasks, std::vector<std::uint64_t>* left_out) {
  // Records task_list_to_json could not write are already missing from the text. The result
  // reflects only whether write_file_replacing succeeded.
  return platform::write_file_replacing(path, task_list_tmp_path(path), task_list_to_json(tasks, left_out)).ok();
}

}  // namespace mireloft::download
