/*
 * Checks the helpers that turn download and upload task states into names and back. A state is
 * read from JSON only as a string matching its name exactly, case included. Wrong kinds, unknown
 * names and names that belong only to the other kind's states give nullopt, so download accepts
 * NeedPassword and upload does not. It also checks which state each kind takes after a restart.
 */
#include <gtest/gtest.h>

#include "download/task_state.h"
#include "upload/task_state.h"

namespace mireloft {
namespace {

TEST(TaskStateNames, ReadStrictlyByKind) {
  EXPECT_EQ(download::state_from_json(parse_json_strict("\n\"Paused\"\n").value()), download::TaskState::Paused);
  EXPECT_EQ(download::state_from_json("NeedPassword"), download::TaskState::NeedPassword);
  EXPECT_EQ(upload::state_from_json("NeedPassword"), std::nullopt);
  EXPECT_EQ(upload::state_from_json("Waiting"), upload::TaskState::Waiting);
  // Each of these values fails for both kinds: a lower-case name, an unknown name, a number and
  // null.
  for (const Json& bad : {Json("paused"), Json("Unknown"), Json(2), Json(nullptr)}) {
    EXPECT_EQ(download::state_from_json(bad), std::nullopt) << bad.dump();
    EXPECT_EQ(upload::state_from_json(bad), std::nullopt) << bad.dump();
  }
  EXPECT_EQ(download::state_name(download::TaskState::Waiting), "Waiting");
  EXPECT_EQ(upload::state_name(upload::TaskState::Waiting), "Waiting");
  // After a restart, Running and Waiting both become Queued, while NeedPassword is kept as it was.
  EXPECT_EQ(download::state_after_restart(download::TaskState::Running), download::TaskState::Queued);
  EXPECT_EQ(download::state_after_restart(download::TaskState::Waiting), download::TaskState::Queued);
  EXPECT_EQ(download::state_after_restart(download::TaskState::NeedPassword), download::TaskState::NeedPassword);
  EXPECT_EQ(upload::state_after_restart(upload::TaskState::Waiting), upload::TaskState::Queued);
}

}  // namespace
}  // namespace mireloft
