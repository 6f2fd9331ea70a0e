// The window's input queue: what happens between two frames reaches the widgets
// over the following frames, so a quick click or a quick key is never lost.

#include <gtest/gtest.h>

#include "app/window/input_queue.h"
#include "ui/ui_harness.h"
#include "widgets/buttons.h"
#include "widgets/inputs.h"

namespace mireloft::app {
namespace {

using mireloft::testing::UiHarness;

constexpr int kEnter = 257;  // the harness maps ImGuiKey_Enter here

// Feeds the queue into the frame and draws one button; true when it was clicked.
bool button_frame(UiHarness& ui, InputQueue& queue, ImRect* rect = nullptr) {
  queue.feed(ImGui::GetIO());
  bool clicked = false;
  ui.frame([&] {
    const Response r = button(ButtonKind::Primary, {}, "Save");
    clicked = r.clicked;
    if (rect) *rect = r.rect;
  });
  return clicked;
}

TEST(InputQueue, PressAndReleaseWithinOneFrameStillClick) {
  UiHarness ui;
  InputQueue queue;
  ImRect rect;
  button_frame(ui, queue, &rect);
  // Between two frames: the pointer arrives, presses and releases.
  queue.mouse_move(rect.GetCenter());
  queue.mouse_button(0, true, rect.GetCenter());
  queue.mouse_button(0, false, rect.GetCenter());
  int clicks = 0;
  for (int i = 0; i < 6; ++i) clicks += button_frame(ui, queue) ? 1 : 0;
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(queue.empty());
}

TEST(InputQueue, TwoQuickClicksBetweenFramesAreTwoClicks) {
  UiHarness ui;
  InputQueue queue;
  ImRect rect;
  button_frame(ui, queue, &rect);
  for (int n = 0; n < 2; ++n) {
    queue.mouse_button(0, true, rect.GetCenter());
    queue.mouse_button(0, false, rect.GetCenter());
  }
  int clicks = 0;
  for (int i = 0; i < 10; ++i) clicks += button_frame(ui, queue) ? 1 : 0;
  EXPECT_EQ(clicks, 2);
}

TEST(InputQueue, AReleaseWaitsForTheNextFrame) {
  UiHarness ui;
  InputQueue queue;
  queue.mouse_move(ImVec2(10.0f, 10.0f));
  queue.mouse_button(0, true, ImVec2(10.0f, 10.0f));
  queue.mouse_move(ImVec2(50.0f, 50.0f));
  queue.mouse_button(0, false, ImVec2(50.0f, 50.0f));
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_TRUE(queue.feed(io));  // events are left for the next frame
  EXPECT_TRUE(io.MouseDown[0]);
  // The press is seen where it happened.
  EXPECT_EQ(io.MousePos.x, 10.0f);
  ui.frame([] {});
  EXPECT_FALSE(queue.feed(io));
  EXPECT_FALSE(io.MouseDown[0]);
  EXPECT_EQ(io.MousePos.x, 50.0f);
}

TEST(InputQueue, EnterTypedBetweenFramesReachesTheForm) {
  UiHarness ui;
  InputQueue queue;
  auto enter_frame = [&] {
    queue.feed(ImGui::GetIO());
    bool pressed = false;
    ui.frame([&] { pressed = enter_pressed(); });
    return pressed;
  };
  enter_frame();
  queue.key(kEnter, true);
  queue.key(kEnter, false);
  int presses = 0;
  for (int i = 0; i < 6; ++i) presses += enter_frame() ? 1 : 0;
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(ImGui::GetIO().KeysDown[kEnter]);
}

TEST(InputQueue, TypedCharactersAndBadCodesDoNotStall) {
  UiHarness ui;
  InputQueue queue;
  queue.character('a');
  queue.character(0);
  queue.key(-1, true);
  queue.key(100000, true);
  queue.mouse_button(99, true, ImVec2(1.0f, 1.0f));
  queue.scroll(0.0f, 2.0f);
  queue.modifiers(true, false, false, false);
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_FALSE(queue.feed(io));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(io.InputQueueCharacters.Size, 1);
  EXPECT_EQ(io.MouseWheel, 2.0f);
  EXPECT_TRUE(io.KeyCtrl);
  ui.frame([] {});
}

}  // namespace
}  // namespace mireloft::app
