#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/json.h"

namespace mireloft::download {

// The state of a download task, saved in downloads.json by name.
enum class TaskState : std::uint8_t {
  Queued = 0,
  Running = 1,
  Paused = 2,
  Done = 3,
  Failed = 4,
  NeedPassword = 5,
  Waiting = 6,
};

std::string_view state_name(TaskState s);
// The state of a saved name (case-sensitive); none for anything else.
std::optional<TaskState> state_from_json(const Json& value);
// A state as it comes back after a restart: running and waiting tasks queue again.
TaskState state_after_restart(TaskState s);
// Whether a task in this state can change without an operation of the manager:
// a queued task starts, a waiting one is queued again, a running one ends.
// Paused, done, failed and password-waiting tasks change only when asked.
bool changes_by_itself(TaskState s);

}  // namespace mireloft::download
