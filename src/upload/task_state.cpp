#include "upload/task_state.h"

namespace mireloft::upload {

namespace {
constexpr std::string_view kNames[] = {"Queued", "Running", "Paused", "Done", "Failed", "Waiting"};
}

std::string_view state_name(TaskState s) { return kNames[static_cast<std::size_t>(s)]; }

std::optional<TaskState> state_from_json(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (text == kNames[i]) return static_cast<TaskState>(i);
  return std::nullopt;
}

TaskState state_after_restart(TaskState s) {
  return s == TaskState::Running || s == TaskState::Waiting ? TaskState::Queued : s;
}

}  // namespace mireloft::upload
