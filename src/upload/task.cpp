/*
 * Carries out the task's state changes as short steps, each under state_mutex; a step that also
 * touches the guarded inner fields takes mutex first. The manager and the scheduler move a task
 * between Queued, Running, Paused, Waiting, Failed and Done. A running task is only asked to pause
 * or stop through the atomic control byte, and its run reports back through apply_outcome.
 */
#include "upload/task.h"

namespace mireloft::upload {

TaskState UploadTask::state() const {
  std::lock_guard lock(state_mutex);
  return state_value;
}

TaskState UploadTask::saved_state() const {
  std::lock_guard lock(state_mutex);
  return state_value == TaskState::Running && control.load() == kControlPause ? TaskState::Paused : state_value;
}

void UploadTask::set_state(TaskState s) {
  std::lock_guard lock(state_mutex);
  state_value = s;
}

float UploadTask::progress() const {
  if (size == 0) return state() == TaskState::Done ? 1.0f : 0.0f;
  const double p = static_cast<double>(sent.load()) / static_cast<double>(size);
  return p >= 1.0 ? 1.0f : static_cast<float>(p);
}

std::optional<std::string> UploadTask::link() const {
  std::lock_guard lock(mutex);
  return inner.link;
}

std::string UploadTask::message() const {
  std::lock_guard lock(mutex);
  return inner.message;
}

double UploadTask::speed() const {
  std::lock_guard lock(mutex);
  return inner.speed;
}

std::optional<Session> UploadTask::session() const {
  std::lock_guard lock(mutex);
  return inner.session;
}

bool UploadTask::try_start() {
  std::lock_guard lock(state_mutex);
  if (removed || state_value != TaskState::Queued) return false;
  state_value = TaskState::Running;
  // Clearing control keeps a pause or remove left over from an earlier run from stopping the new
  // run at once.
  control.store(kControlNone);
  return true;
}

bool UploadTask::request_pause() {
  std::lock_guard lock(state_mutex);
  if (state_value == TaskState::Queued || state_value == TaskState::Waiting) {
    state_value = TaskState::Paused;
    return true;
  }
  // A pending remove is never overwritten by a pause: with control already set, the call reports
  // no change.
  if (state_value == TaskState::Running && control.load() == kControlNone) {
    control.store(kControlPause);
    return true;
  }
  return false;
}

void UploadTask::request_remove() {
  std::lock_guard lock(state_mutex);
  removed = true;
  // Only a running task needs the control byte; for any other state, removed alone keeps try_start
  // from starting it.
  if (state_value == TaskState::Running) control.store(kControlRemove);
}

bool UploadTask::resume() {
  std::lock_guard inner_lock(mutex);
  std::lock_guard lock(state_mutex);
  if (removed) return false;
  if (state_value != TaskState::Paused && state_value != TaskState::Failed && state_value != TaskState::Waiting)
    return false;
  inner.message.clear();
  state_value = TaskState::Queued;
  return true;
}

bool UploadTask::requeue_if_due(Clock::time_point now) {
  std::lock_guard inner_lock(mutex);
  std::lock_guard lock(state_mutex);
  if (state_value != TaskState::Waiting) return false;
  if (inner.retry_at && *inner.retry_at > now) return false;
  inner.retry_at.reset();
  state_value = TaskState::Queued;
  return true;
}

bool UploadTask::is_removed() const {
  std::lock_guard lock(state_mutex);
  return removed;
}

// Repeats requeue_if_due's test inline, because both locks are already held and std::mutex is not
// recursive.
UploadTask::Step UploadTask::scheduler_step(Clock::time_point now) {
  std::lock_guard inner_lock(mutex);
  std::lock_guard lock(state_mutex);
  Step step;
  inner.speed = state_value == TaskState::Running ? inner.meter.sample_at(now, sent.load()) : 0.0;
  if (state_value == TaskState::Waiting && (!inner.retry_at || *inner.retry_at <= now)) {
    inner.retry_at.reset();
    state_value = TaskState::Queued;
    step.requeued = true;
  }
  step.state = state_value;
  step.removed = removed;
  return step;
}

void UploadTask::apply_outcome(const UploadOutcome& outcome, const WaitScale& scale) {
  TaskState next = TaskState::Failed;
  {
    std::lock_guard lock(mutex);
    inner.speed = 0.0;
    switch (outcome.kind) {
      case UploadOutcome::Kind::Done:
        inner.message.clear();
        inner.file_id = outcome.file_id;
        inner.link = outcome.link;
        inner.session.reset();
        next = TaskState::Done;
        break;
      case UploadOutcome::Kind::Paused:
        next = TaskState::Paused;
        break;
      // Removed drops the session so nothing resumes it, and it leaves the task Paused; the
      // removed flag keeps it from starting again.
      case UploadOutcome::Kind::Removed:
        inner.session.reset();
        next = TaskState::Paused;
        break;
      case UploadOutcome::Kind::Retry:
        inner.message = outcome.message;
        // With the default 1000 ms scale, a Retry of 20 sets retry_at 20 s from now, inside the 5
        // to 3600 s range.
        inner.retry_at = Clock::now() + scale.retry * static_cast<std::int64_t>(clamp_retry_seconds(outcome.delay));
        next = TaskState::Waiting;
        break;
      case UploadOutcome::Kind::Failed:
        inner.message = outcome.message;
        next = TaskState::Failed;
        break;
    }
  }
  // Done fills sent, so progress reads 1.0 even after counts were taken back. The state is set
  // last, after the inner fields are written.
  if (next == TaskState::Done) sent.store(size);
  set_state(next);
}

}  // namespace mireloft::upload
