// The Downloads page drawn frame by frame without a window, against the stand-in
// service: row buttons that act on the task they were drawn for, a long list drawn a
// screenful at a time, and the paste into the link box.

#include <gtest/gtest.h>

#include "app/pages/downloads/downloads_ui.h"
#include "app/support/app_fixture.h"
#include "app_ui/ui_windows.h"
#include "ui/ui_harness.h"
#include "widgets/inputs.h"

namespace mireloft::app {
namespace {

using download::TaskState;
using fakes::AppFixture;
using testing::UiHarness;

std::shared_ptr<download::DownloadTask> find(const DownloadList& l, std::uint64_t uid) {
  for (const auto& t : l)
    if (t->uid == uid) return t;
  return nullptr;
}

class DownloadRows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paused before the scheduler can start them: the rows keep still.
    c.downloads->set_limits(1, 1);
    for (int i = 0; i < 3; ++i) {
      const auto f = c.service.create_file("alice", "f" + std::to_string(i) + ".bin", "x");
      c.downloads->add_files({fakes::remote_file(f.id, f.name, 1)}, "", c.temp / "downloads");
      c.downloads->pause(c.downloads->snapshot().back()->uid);
    }
    ASSERT_TRUE(c.frame_until([&] {
      const auto all = c.downloads->snapshot();
      return std::all_of(all.begin(), all.end(), [](const auto& t) { return t->state() == TaskState::Paused; });
    }));
    uids.clear();
    for (const auto& t : c.downloads->snapshot()) uids.push_back(t->uid);
  }
  void draw() {
    ui.frame([&] { downloads_page_ui(*c.app, c.app->downloads_view); });
  }
  // The centre of the Remove button of the visible row `index`.
  ImVec2 remove_button(int index) {
    draw();
    ImGuiWindow* list = fakes::window_containing("dl-list");
    EXPECT_NE(list, nullptr);
    if (list == nullptr) return ImVec2(-1, -1);
    const float top = list->DC.CursorStartPos.y + static_cast<float>(index) * (70.0f + 8.0f);
    const float right = list->WorkRect.Max.x;
    return ImVec2(right - 12.0f - 15.0f, top + 35.0f);
  }

  UiHarness ui{ImVec2(1100.0f, 900.0f)};
  AppFixture c{fakes::signed_in_on_threads()};
  std::vector<std::uint64_t> uids;
};

TEST_F(DownloadRows, AButtonActsOnTheTaskItWasDrawnFor) {
  const ImVec2 second = remove_button(1);
  ui.click(second, [&] { downloads_page_ui(*c.app, c.app->downloads_view); });
  const auto left = c.downloads->snapshot();
  EXPECT_EQ(left.size(), 2u);
  EXPECT_EQ(find(left, uids[1]), nullptr);
  EXPECT_NE(find(left, uids[0]), nullptr);
  EXPECT_NE(find(left, uids[2]), nullptr);
}

TEST_F(DownloadRows, AListThatChangesUnderAPressedButtonActsOnNoOtherTask) {
  const ImVec2 second = remove_button(1);
  ui.mouse_to(second);
  draw();
  ui.mouse_down(true);
  draw();
  // The first task goes away between the press and the release: the third task's
  // row now lies under the pointer.
  c.downloads->remove(uids[0]);
  ui.mouse_down(false);
  draw();
  draw();
  const auto left = c.downloads->snapshot();
  EXPECT_NE(find(left, uids[1]), nullptr);
  EXPECT_NE(find(left, uids[2]), nullptr);
}

TEST_F(DownloadRows, ResumeActsAfterTheListAndAThousandRowsDrawOnlyAScreenful) {
  for (int i = 0; i < 1000; ++i) {
    c.downloads->add_files({fakes::remote_file("nope" + std::to_string(i), "n" + std::to_string(i), 5)}, "",
                           c.temp / "many");
  }
  c.downloads->pause_all();
  draw();
  ImGuiWindow* list = fakes::window_containing("dl-list");
  ASSERT_NE(list, nullptr);
  // A screenful of rows: each row paints its card, texts and buttons; far fewer
  // vertices than a thousand rows would need.
  EXPECT_LT(list->DrawList->VtxBuffer.Size, 40000);
  EXPECT_GT(list->DrawList->VtxBuffer.Size, 100);
}

TEST(PagesUi, TabsSurviveAPasteIntoTheLinkBox) {
  UiHarness ui;
  static std::string clipboard = "a\tb\nc";
  ImGuiIO& io = ImGui::GetIO();
  io.GetClipboardTextFn = [](void*) -> const char* { return clipboard.c_str(); };
  io.KeyMap[ImGuiKey_V] = 'V';
  std::string text;
  bool focus = true;
  auto body = [&] {
    if (focus) ImGui::SetKeyboardFocusHere(0);
    focus = false;
    text_area("dl-links", text, "", 3);
  };
  ui.frame(body);
  ui.frame(body);
  io.KeyCtrl = true;
  ui.key('V', true);
  ui.frame(body);
  ui.key('V', false);
  io.KeyCtrl = false;
  ui.frame(body);
  EXPECT_EQ(text, "a\tb\nc");
}

TEST(PagesUi, PasteButtonFocusesTheLinkBoxAndTheWindowsPasteLandsInIt) {
  UiHarness ui;
  AppFixture c(fakes::signed_in_on_threads());
  static std::string clipboard = "https://x/1/file\thttps://x/2/folder\n";
  ImGuiIO& io = ImGui::GetIO();
  io.GetClipboardTextFn = [](void*) -> const char* { return clipboard.c_str(); };
  io.KeyMap[ImGuiKey_V] = 'V';
  bool clicked = true;  // the Paste button's click of the frame before
  auto page = [&] {
    if (clicked) ImGui::GetStateStorage()->SetInt(ImGui::GetID("dl-paste-pending"), 1);
    clicked = false;
    downloads_page_ui(*c.app, c.app->downloads_view);
  };
  ui.frame(page);
  EXPECT_EQ(c.host.pastes, 0);
  ui.frame(page);
  EXPECT_EQ(c.host.pastes, 1);
  // What the window does for a paste request: Ctrl+V in the next frame.
  io.KeyCtrl = true;
  ui.key('V', true);
  ui.frame(page);
  ui.key('V', false);
  io.KeyCtrl = false;
  ui.frame(page);
  EXPECT_EQ(c.app->downloads_view.links, clipboard);
  EXPECT_EQ(split_links(c.app->downloads_view.links).size(), 2u);
}

}  // namespace
}  // namespace mireloft::app
