#pragma once

// One upload task: its fixed facts, its progress counters, its resumable
// upload session and its state, shared by the task list, the GUI, the
// scheduler and the task's run thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "api/api_client.h"
#include "upload/task_state.h"
#include "util/speed_meter.h"

namespace mireloft::upload {

using Clock = std::chrono::steady_clock;

// The upload under way with the service, kept across pauses, waits and restarts.
struct Session {
  UploadStart start;
  // Length of every part but the last.
  std::uint64_t part_size = 0;
  // Part number (from 1) to the ETag the storage gave it.
  std::map<std::uint32_t, std::string> parts;
  // The local file's modification time (nanoseconds since the epoch) when the
  // upload began; an upload is only ever completed from parts of one version
  // of the file. None for a session saved without it.
  std::optional<std::int64_t> file_mtime;

  bool operator==(const Session&) const = default;
};

// The result of one run of a task.
struct UploadOutcome {
  enum class Kind : std::uint8_t { Done, Paused, Removed, Retry, Failed };

  Kind kind = Kind::Failed;
  std::string link;         // Done
  std::string file_id;      // Done
  std::uint64_t delay = 0;  // Retry: seconds, clamped when applied
  std::string message;      // Retry, Failed

  static UploadOutcome done(std::string link, std::string file_id) {
    return {Kind::Done, std::move(link), std::move(file_id), 0, {}};
  }
  static UploadOutcome paused() { return {Kind::Paused, {}, {}, 0, {}}; }
  static UploadOutcome removed() { return {Kind::Removed, {}, {}, 0, {}}; }
  static UploadOutcome retry(std::uint64_t seconds, std::string message) {
    return {Kind::Retry, {}, {}, seconds, std::move(message)};
  }
  static UploadOutcome failed(std::string message) { return {Kind::Failed, {}, {}, 0, std::move(message)}; }

  bool operator==(const UploadOutcome&) const = default;
};

// The part of a task that changes while it runs, behind the task's mutex.
struct UploadTaskInner {
  std::string message;
  std::optional<std::string> link;
  std::optional<std::string> file_id;
  std::optional<Session> session;
  SpeedMeter meter;
  std::optional<Clock::time_point> retry_at;
  double speed = 0.0;
};

// How long one second of the engine's waits lasts: the waits between attempts
// inside a run (1 to 16 s) and the delay after which a Waiting task is queued
// again (5 to 3600 s). Real seconds in the program; tests shorten them to
// follow the same roads without waiting.
struct WaitScale {
  std::chrono::milliseconds backoff{1000};
  std::chrono::milliseconds retry{1000};

  bool operator==(const WaitScale&) const = default;
};

// What the control byte of a task asks of its run.
inline constexpr std::uint8_t kControlNone = 0;
inline constexpr std::uint8_t kControlPause = 1;
inline constexpr std::uint8_t kControlRemove = 2;

// Texts of a task whose password cannot be kept safely.
inline constexpr std::string_view kPasswordNotProtected =
    "The upload password could not be stored securely on this computer, so the file was not uploaded. Remove it "
    "and add it again.";
inline constexpr std::string_view kPasswordUnreadable =
    "The saved upload password could not be read on this computer. Remove the upload and add it again.";

// Build with `new UploadTask{...}` into a shared pointer; the fields from `uid`
// to `password_usable` never change once the task exists.
struct UploadTask {
  std::uint64_t uid = 0;
  std::filesystem::path path{};
  std::string name{};
  std::uint64_t size = 0;
  std::string remote_dir{};  // empty, or folder names each followed by "/"
  std::optional<std::int64_t> target{};
  std::string target_label{};
  bool is_public = false;
  std::string password{};         // the download password the file gets; empty for none
  std::string password_stored{};  // the password's form in uploads.json (never the clear text)
  bool password_usable = true;    // false: the password could not be protected or read back

  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint8_t> control{kControlNone};

  // Guarded part; taken before `state_mutex` when both are needed.
  mutable std::mutex mutex{};
  UploadTaskInner inner{};

  // The state; the innermost lock of the engine. `removed` marks a task taken
  // off the list, which is never started again.
  mutable std::mutex state_mutex{};
  TaskState state_value = TaskState::Queued;
  bool removed = false;

  TaskState state() const;
  // The state the task list records: a run whose pause was asked for counts as
  // paused, so a list saved before the run has wound down (at exit, say) keeps the
  // task paused at the next start instead of queuing it again.
  TaskState saved_state() const;
  void set_state(TaskState s);
  // sent / size, at most 1; a task of size 0 is 1 when done, else 0.
  float progress() const;
  std::optional<std::string> link() const;
  std::string message() const;
  double speed() const;
  std::optional<Session> session() const;

  // Compare-and-set steps of the manager and the scheduler, each under the state lock.
  // Queued and not removed: becomes Running with a cleared control byte.
  bool try_start();
  // Queued or Waiting: Paused. Running: asks the run to pause. True when the task changed.
  bool request_pause();
  // Marks the task removed; a running task is asked to stop and drop its session.
  void request_remove();
  // Paused, Failed or Waiting: message emptied, Queued. Returns whether it changed.
  bool resume();
  // Waiting with its retry time absent or not after `now`: Queued.
  bool requeue_if_due(Clock::time_point now);
  bool is_removed() const;

  // What the scheduler step found.
  struct Step {
    TaskState state = TaskState::Queued;  // after the step
    bool removed = false;                 // taken off the list
    bool requeued = false;                // a waiting task was queued again
  };
  // The scheduler step: the speed from the meter while running (0 otherwise),
  // and a waiting task whose retry time has come queued again.
  Step scheduler_step(Clock::time_point now);

  // Where the task stands in its manager's list: larger for tasks added later.
  // Set and read by the manager under its list lock.
  std::uint64_t list_order = 0;

  // Turns a run's outcome into the task's new state, message, link and session;
  // a retry waits its delay in seconds of `scale.retry`.
  void apply_outcome(const UploadOutcome& outcome, const WaitScale& scale = {});
};

}  // namespace mireloft::upload
