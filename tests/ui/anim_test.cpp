/*
 * Drives the animation helpers through UiHarness frames with chosen time steps and checks each
 * returned value against linear motion. State is kept per id, so each test passes the same id over
 * several frames, and redraw_delay tells whether the last frame asked for another.
 */
#include <gtest/gtest.h>

#include "theme/anim.h"
#include "ui/ui_harness.h"

namespace mireloft {
namespace {

using testing::UiHarness;

TEST(Anim, BoolStartsAtItsTargetThenMovesLinearly) {
  UiHarness ui;
  const ImGuiID id = id_of("anim-bool");
  float v = -1.0f;
  ui.frame([&] { v = animate_bool(id, true, 0.2f); });
  EXPECT_EQ(v, 1.0f);
  EXPECT_LT(redraw_delay(), 0.0);  // still: nothing asked for frames
  // With a 0.2 s duration each 0.05 s frame moves the value by 0.05 / 0.2 = 0.25, and it stops at
  // 0 instead of going below.
  const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f};
  for (float want : expected) {
    ui.frame([&] { v = animate_bool(id, false, 0.2f); }, 0.05f);
    EXPECT_NEAR(v, want, 1e-5f);
  }
  // A long pause moves the value by at most one frame's time.
  ui.frame([&] { v = animate_bool(id, true, 0.2f); }, 0.05f);
  EXPECT_NEAR(v, 0.25f, 1e-5f);
  EXPECT_EQ(redraw_delay(), 0.0);  // moving: the next frame at once
}

TEST(Anim, EntranceStartsFromItsBeginning) {
  UiHarness ui;
  float v = -1.0f;
  ui.frame([&] { v = animate_bool_from(id_of("entrance"), true, 0.45f, false); });
  EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(redraw_delay(), 0.0);
  // Nine frames of 0.05 s add up to the 0.45 s duration, so the value reaches 1; the next frame
  // finds it settled and asks for no more frames.
  for (int i = 0; i < 9; ++i) ui.frame([&] { v = animate_bool_from(id_of("entrance"), true, 0.45f, false); }, 0.05f);
  EXPECT_NEAR(v, 1.0f, 1e-5f);
  ui.frame([&] { v = animate_bool_from(id_of("entrance"), true, 0.45f, false); }, 0.05f);
  EXPECT_EQ(v, 1.0f);
  EXPECT_LT(redraw_delay(), 0.0);
}

TEST(Anim, ValueGlidesFromTheShownValueToANewTarget) {
  UiHarness ui;
  const ImGuiID id = id_of("value");
  float v = -1.0f;
  ui.frame([&] { v = animate_value(id, 0.2f, 0.45f); });
  EXPECT_EQ(v, 0.2f);  // first sight: the target at once
  ui.frame([&] { v = animate_value(id, 0.8f, 0.45f); }, 0.05f);
  EXPECT_NEAR(v, 0.2f, 1e-5f);  // the glide starts in the frame the target changes
  ui.frame([&] { v = animate_value(id, 0.8f, 0.45f); }, 0.15f);
  // 0.15 s of a 0.45 s glide is a third of the way: 0.2 + (0.8 - 0.2) / 3 = 0.4.
  EXPECT_NEAR(v, 0.4f, 1e-4f);
  // Retargeting midway starts from the value shown.
  ui.frame([&] { v = animate_value(id, 0.0f, 0.45f); }, 0.15f);
  // The old glide first advances another third to 0.6, then the new one starts there; 0.225 s
  // later it is halfway at 0.3, and 0.3 s more runs past the end and lands exactly on 0.
  EXPECT_NEAR(v, 0.6f, 1e-4f);
  ui.frame([&] { v = animate_value(id, 0.0f, 0.45f); }, 0.225f);
  EXPECT_NEAR(v, 0.3f, 1e-4f);
  ui.frame([&] { v = animate_value(id, 0.0f, 0.45f); }, 0.3f);
  EXPECT_EQ(v, 0.0f);
}

TEST(Anim, IdsOfUnseenWidgetsAreForgotten) {
  UiHarness ui;
  ui.frame([&] { animate_bool(id_of("gone"), true, 0.1f); });
  EXPECT_EQ(ui.kit().bools.count(id_of("gone")), 1u);
  for (int i = 0; i < 12; ++i) ui.frame([] {}, 1.0f);
  EXPECT_EQ(ui.kit().bools.count(id_of("gone")), 0u);
}

TEST(Redraw, EarliestRequestWinsAndEachFrameStartsAfresh) {
  UiHarness ui;
  ui.frame([] {
    EXPECT_LT(redraw_delay(), 0.0);
    request_redraw_within(0.25);
    request_redraw_within(0.033);
    request_redraw_within(1.0);
  });
  // The smallest delay of the three requests is kept, and a frame with no request reads negative
  // again.
  EXPECT_DOUBLE_EQ(redraw_delay(), 0.033);
  ui.frame([] {});
  EXPECT_LT(redraw_delay(), 0.0);
}

}  // namespace
}  // namespace mireloft
