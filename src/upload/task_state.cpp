/*
 * Converts task states to and from their saved names through one table, and tells which states
 * change without the user and which a restart puts back in the queue.
 */
#include "upload/task_state.h"

#include "util/enum_names.h"

namespace mireloft::upload {

namespace {
// Kept in the enum's value order, because both directions index this table by that value.
constexpr std::string_view kNames[] = {"Queued", "Running", "Paused", "Done", "Failed", "Waiting"};
}

std::string_view state_name(TaskState s) { return kNames[static_cast<std::size_t>(s)]; }

std::optional<TaskState> state_from_json(const Json& value) { return enum_from_json<TaskState>(value, kNames); }

TaskState state_after_restart(TaskState s) {
  return s == TaskState::Running || s == TaskState::Waiting ? TaskState::Queued : s;
}

bool changes_by_itself(TaskState s) {
  return s == TaskState::Queued || s == TaskState::Waiting || s == TaskState::Running;
}

}  // namespace mireloft::upload
