#pragma once

// Readable test failure output for the upload engine's values.

#include <ostream>

#include "upload/task.h"

namespace mireloft::upload {

inline void PrintTo(TaskState state, std::ostream* out) { *out << state_name(state); }

inline void PrintTo(const UploadOutcome& outcome, std::ostream* out) {
  static constexpr const char* kKinds[] = {"Done", "Paused", "Removed", "Retry", "Failed"};
  *out << kKinds[static_cast<int>(outcome.kind)] << "(" << outcome.delay << ", \"" << outcome.message << "\")";
}

}  // namespace mireloft::upload
