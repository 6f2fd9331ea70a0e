// The window's input queue: what happens between two frames reaches the widgets
// over the following frames, so a quick click or a quick key is never lost.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui_internal.h>

#include "app/window/input_queue.h"
#include "ui/ui_harness.h"
#include "widgets/buttons.h"
#include "widgets/inputs.h"

namespace mireloft::app {
namespace {

using mireloft::testing::UiHarness;

constexpr int kEnter = 257;  // the harness maps ImGuiKey_Enter here
constexpr int kTab = 258;    // and ImGuiKey_Tab here
constexpr int kBackspace = 259;
constexpr int kKeyV = 86;
constexpr int kLeftCtrl = 341;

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
  queue.modifiers(true, false, false, false);
  queue.character('a');
  queue.character(0);
  queue.key(-1, true);
  queue.key(100000, true);
  queue.mouse_button(99, true, ImVec2(1.0f, 1.0f));
  queue.scroll(0.0f, 2.0f);
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_FALSE(queue.feed(io));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(io.InputQueueCharacters.Size, 1);
  EXPECT_EQ(io.MouseWheel, 2.0f);
  EXPECT_TRUE(io.KeyCtrl);
  ui.frame([] {});
}

// Two text fields as the sign-in form has them, under their own id: the first takes
// the focus while nothing has it; Backspace and Ctrl+V work as the window's key map
// makes them.
class TwoFields {
 public:
  TwoFields(UiHarness& ui, int id) : ui_(ui), id_(id) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = kBackspace;
    io.KeyMap[ImGuiKey_V] = kKeyV;
    io.GetClipboardTextFn = [](void*) -> const char* { return "\u6771\u4eac"; };
    use_keyboard_repeats(io);
    ImGui::ClearActiveID();
    for (int i = 0; i < 2; ++i) frame();
  }
  void frame(float dt = 1.0f / 60.0f) {
    queue.feed(ImGui::GetIO());
    ui_.frame(
        [&] {
          ImGui::PushID(id_);
          if (!ImGui::IsAnyItemActive() && first.empty()) ImGui::SetKeyboardFocusHere();
          text_field("first", first, {}, {}, 300.0f);
          text_field("second", second, {}, {}, 300.0f);
          ImGui::PopID();
        },
        dt);
  }
  // Frames until everything queued has been fed, and two more.
  void settle() {
    for (int i = 0; i < 200 && !queue.empty(); ++i) frame();
    frame();
    frame();
  }

  InputQueue queue;
  std::string first;
  std::string second;

 private:
  UiHarness& ui_;
  int id_;
};

// The events of each keystroke of `script` as the window queues them: a key's press,
// its character, its release, each key after the modifiers it leaves. "<Tab>", "<BS>"
// (Backspace) and "<^V>" (Ctrl+V) are keys without a character; "<^V~>" is Ctrl+V
// with Ctrl let go before V, as quick fingers and xdotool give it.
std::vector<std::function<void(InputQueue&)>> keystrokes(std::string_view script) {
  std::vector<std::function<void(InputQueue&)>> out;
  auto key = [](int code) {
    return [code](InputQueue& q) {
      q.key(code, true);
      q.key(code, false);
    };
  };
  while (!script.empty()) {
    if (script.starts_with("<Tab>")) {
      out.push_back(key(kTab));
      script.remove_prefix(5);
    } else if (script.starts_with("<BS>")) {
      out.push_back(key(kBackspace));
      script.remove_prefix(4);
    } else if (script.starts_with("<^V>")) {
      out.push_back([](InputQueue& q) {
        q.modifiers(true, false, false, false);
        q.key(kLeftCtrl, true);
        q.key(kKeyV, true);
        q.key(kKeyV, false);
        q.modifiers(false, false, false, false);
        q.key(kLeftCtrl, false);
      });
      script.remove_prefix(4);
    } else if (script.starts_with("<^V~>")) {
      out.push_back([](InputQueue& q) {
        q.modifiers(true, false, false, false);
        q.key(kLeftCtrl, true);
        q.key(kKeyV, true);
        q.modifiers(false, false, false, false);
        q.key(kLeftCtrl, false);
        q.key(kKeyV, false);
      });
      script.remove_prefix(5);
    } else {
      const char c = script.front();
      const int code = std::toupper(static_cast<unsigned char>(c));
      out.push_back([c, code](InputQueue& q) {
        q.key(code, true);
        q.character(static_cast<unsigned char>(c));
        q.key(code, false);
      });
      script.remove_prefix(1);
    }
  }
  return out;
}

// However many keystrokes arrive between two frames (one at a person's pace, all of
// them when keys come 1 ms apart or frames are slow), each lands where it was typed.
TEST(InputQueue, TypedTextLandsWhereItWasTyped) {
  struct Case {
    const char* script;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"alice<Tab>pw", "alice", "pw"},
      {"abd<BS>c<Tab>x<BS>yz", "abc", "yz"},
      {"a<^V>b", "a\u6771\u4eacb", ""},
      {"a<^V~>b<^V~>", "a\u6771\u4eacb\u6771\u4eac", ""},
  };
  UiHarness ui;
  int id = 0;
  for (const Case& c : cases) {
    const auto strokes = keystrokes(c.script);
    for (std::size_t per_frame : {std::size_t{1}, std::size_t{2}, std::size_t{3}, strokes.size()}) {
      SCOPED_TRACE(std::string(c.script) + ", keystrokes per frame: " + std::to_string(per_frame));
      TwoFields form(ui, ++id);
      for (std::size_t i = 0; i < strokes.size(); ++i) {
        strokes[i](form.queue);
        if ((i + 1) % per_frame == 0) form.frame();
      }
      form.settle();
      EXPECT_EQ(form.first, c.first);
      EXPECT_EQ(form.second, c.second);
    }
  }
}

// Ctrl+V still held in a frame that came late (the fonts were rebuilt for the pasted
// script) pastes once: only the keyboard's own repeats repeat a key.
TEST(InputQueue, AKeyHeldOverASlowFramePastesOnce) {
  UiHarness ui;
  TwoFields form(ui, 1);
  form.queue.modifiers(true, false, false, false);
  form.queue.key(kLeftCtrl, true);
  form.queue.key(kKeyV, true);
  form.frame();
  form.frame(0.6f);
  form.frame(0.6f);
  form.queue.key(kKeyV, false);
  form.queue.key(kLeftCtrl, false);
  form.queue.modifiers(false, false, false, false);
  form.settle();
  EXPECT_EQ(form.first, "\u6771\u4eac");
  // The keyboard's repeat (a release and a press) pastes again.
  form.queue.modifiers(true, false, false, false);
  form.queue.key(kKeyV, true);
  form.queue.key(kKeyV, false);
  form.queue.key(kKeyV, true);
  form.queue.key(kKeyV, false);
  form.queue.modifiers(false, false, false, false);
  form.settle();
  EXPECT_EQ(form.first, "\u6771\u4eac\u6771\u4eac\u6771\u4eac");
}

TEST(InputQueue, HeldKeysAndButtonsAreReleasedAndWaitingInputDropped) {
  UiHarness ui;
  InputQueue queue;
  queue.key(kEnter, true);
  queue.mouse_button(1, true, ImVec2(5.0f, 5.0f));
  queue.modifiers(false, true, false, false);
  ImGuiIO& io = ImGui::GetIO();
  queue.feed(io);
  ui.frame([] {});
  queue.character('x');
  queue.mouse_button(0, true, ImVec2(5.0f, 5.0f));
  queue.clear();
  EXPECT_TRUE(queue.empty());
  queue.release_held(io);
  EXPECT_FALSE(queue.feed(io));
  EXPECT_FALSE(io.KeysDown[kEnter]);
  EXPECT_FALSE(io.MouseDown[1]);
  EXPECT_FALSE(io.MouseDown[0]);
  EXPECT_FALSE(io.KeyShift);
  EXPECT_EQ(io.InputQueueCharacters.Size, 0);
  ui.frame([] {});
}

}  // namespace
}  // namespace mireloft::app
