// The My files and Settings pages drawn frame by frame without a window, against
// the stand-in service.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/pages/files/files_page.h"
#include "app/pages/files/files_ui.h"
#include "app/pages/settings/settings_ui.h"
#include "app/support/app_fixture.h"
#include "config/local_state.h"
#include "ui/ui_harness.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
using testing::UiHarness;

// A window of this frame whose name contains `part` (child windows carry their
// parent's name in front).
ImGuiWindow* window_named(std::string_view part) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (ImGuiWindow* w : g.Windows)
    if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
  return nullptr;
}

std::size_t listings(const fake::FakeService& service) {
  std::size_t n = 0;
  for (const auto& r : service.log_of("api"))
    if (r.path == "/api/desktop/files") ++n;
  return n;
}

class FilesUiTest : public ::testing::Test {
 protected:
  AppFixture s{fakes::signed_in_on_threads()};
  UiHarness ui{ImVec2(1200.0f, 800.0f)};
  FilesView& view() { return s.app->files_view; }

  void frame(float dt = 1.0f / 60.0f) {
    ui.frame(
        [&] {
          logic(*s.app);
          files_page_ui(*s.app, s.app->files_view, s.app->uploads_view);
        },
        dt);
  }
  // Frames until `ready` holds (the listing answers come from another thread).
  bool frames_until(const std::function<bool()>& ready) {
    for (int i = 0; i < 3000; ++i) {
      frame();
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  ImRect rows_rect() {
    ImGuiWindow* rows = window_named("files-rows");
    return rows != nullptr ? rows->InnerRect : ImRect();
  }
  // Centre of the row `i` at horizontal offset `dx` from the list's left edge.
  ImVec2 row_point(int i, float dx) {
    const ImRect r = rows_rect();
    return ImVec2(r.Min.x + dx, r.Min.y + 52.0f * static_cast<float>(i) + 26.0f);
  }
  void press(ImVec2 p, bool down) {
    ui.mouse_to(p);
    ui.mouse_down(down);
    frame();
  }
};

TEST_F(FilesUiTest, FirstVisitListsOnceAndDrawsTheRows) {
  s.service.create_folder("alice", "Photos");
  s.service.create_file("alice", "notes.txt", "hello");
  frame();
  EXPECT_TRUE(view().loading);
  ASSERT_TRUE(frames_until([&] { return view().loaded && !view().loading; }));
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(listings(s.service), 1u);
  ASSERT_NE(window_named("files-rows"), nullptr);
  EXPECT_EQ(view().entries.size(), 2u);
}

// A double-click that opened a folder must not also open a folder of the new
// listing that arrives under the pointer before the second click ends.
TEST_F(FilesUiTest, TheOpeningDoubleClickOpensOneFolder) {
  const auto a = s.service.create_folder("alice", "Alpha");
  const auto b = s.service.create_folder("alice", "Beta", a.numeric_id);
  const auto c = s.service.create_folder("alice", "Gamma", b.numeric_id);
  ASSERT_TRUE(frames_until([&] { return view().loaded && !view().loading && !view().entries.empty(); }));
  frame();
  const ImVec2 name = row_point(0, 46.0f + 32.0f + 4.0f + 6.0f + 6.0f);
  // First click on Alpha's name opens it.
  press(name, false);
  press(name, true);
  press(name, false);
  EXPECT_EQ(view().folder, a.numeric_id);
  // Its listing, with Beta in the same place, arrives before the second click.
  ASSERT_TRUE(s.frame_until([&] { return !view().loading && !view().entries.empty(); }));
  ASSERT_EQ(view().entries[0].numericId, b.numeric_id);
  frame();
  press(name, true);  // the double-click's second press
  press(name, false);
  frame();
  EXPECT_EQ(view().folder, a.numeric_id) << "the second click opened Beta too";
  // Later clicks open folders again.
  frame(1.0f);
  press(name, true);
  press(name, false);
  EXPECT_EQ(view().folder, b.numeric_id);

  // A double-click on the empty part of a folder row opens it.
  ASSERT_TRUE(frames_until([&] { return !view().loading && !view().entries.empty(); }));
  frame(1.0f);
  const ImVec2 blank = row_point(0, 600.0f);
  press(blank, true);
  press(blank, false);
  press(blank, true);
  press(blank, false);
  EXPECT_EQ(view().folder, c.numeric_id);
  ASSERT_TRUE(frames_until([&] { return !view().loading; }));
  EXPECT_EQ(view().crumbs.size(), 3u);
}

TEST_F(FilesUiTest, TrashSwitchShowsNoRowsOfTheOtherView) {
  s.service.create_file("alice", "keep.txt", "k");
  ASSERT_TRUE(frames_until([&] { return view().loaded && !view().loading && !view().entries.empty(); }));
  frame();
  ASSERT_NE(window_named("files-rows"), nullptr);
  files_set_trash(*s.app, s.app->files_view, true);
  frame();
  EXPECT_EQ(window_named("files-rows"), nullptr) << "old rows drawn with the trash's buttons";
  ASSERT_TRUE(frames_until([&] { return !view().loading; }));
  EXPECT_TRUE(view().entries.empty());
}

TEST_F(FilesUiTest, CheckboxSelectsAndTheBarClears) {
  const auto f = s.service.create_file("alice", "one.txt", "1");
  s.service.create_file("alice", "two.txt", "2");
  ASSERT_TRUE(frames_until([&] { return view().loaded && !view().loading && view().entries.size() == 2; }));
  frame();
  ui.click(row_point(0, 23.0f), [&] {
    logic(*s.app);
    files_page_ui(*s.app, s.app->files_view, s.app->uploads_view);
  });
  EXPECT_EQ(view().selected, (std::set<std::int64_t>{f.numeric_id}));
  frame();
  ImGuiWindow* bar = window_named("selection-bar");
  ASSERT_NE(bar, nullptr);
  // The bar sits 118 right of the centre and 24 above the bottom.
  EXPECT_NEAR((bar->Rect().Min.x + bar->Rect().Max.x) * 0.5f, 600.0f + 118.0f, 1.0f);
  EXPECT_NEAR(bar->Rect().Max.y, 800.0f - 24.0f, 1.0f);
  // Its last control, the close button.
  const ImVec2 close(bar->Rect().Max.x - 14.0f - 15.0f, (bar->Rect().Min.y + bar->Rect().Max.y) * 0.5f);
  ui.click(close, [&] {
    logic(*s.app);
    files_page_ui(*s.app, s.app->files_view, s.app->uploads_view);
  });
  EXPECT_TRUE(view().selected.empty());
  frame();
  EXPECT_EQ(window_named("selection-bar"), nullptr);
}

TEST_F(FilesUiTest, NameDialogTypesConfirmsAndCloses) {
  ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 256;
  ASSERT_TRUE(frames_until([&] { return view().loaded && !view().loading; }));
  // New folder: the field takes the focus, Enter confirms.
  view().dialog = dialog::NewFolder{};
  frame();
  frame();
  ASSERT_NE(window_named("files-dialog"), nullptr);
  for (char c : std::string("Reports")) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
  frame();
  ASSERT_TRUE(view().dialog);
  EXPECT_EQ(std::get<dialog::NewFolder>(*view().dialog).name, "Reports");
  ui.key(257, true);
  frame();
  ui.key(257, false);
  frame();
  EXPECT_FALSE(view().dialog);
  ASSERT_TRUE(frames_until([&] { return !view().loading && view().entries.size() == 1; }));
  EXPECT_EQ(view().entries[0].name, "Reports");

  // Delete: Escape closes it and keeps the selection.
  view().selected = {view().entries[0].numericId};
  view().dialog = dialog::Delete{{view().entries[0].numericId}, false};
  frame();
  frame();
  ui.key(256, true);
  frame();
  ui.key(256, false);
  frame();
  EXPECT_FALSE(view().dialog);
  EXPECT_EQ(view().selected.size(), 1u);

  // Delete again: the confirm button (bottom right of the frame) moves it to the trash.
  view().dialog = dialog::Delete{{view().entries[0].numericId}, false};
  frame();
  frame();
  ImGuiWindow* dlg = window_named("files-dialog");
  ASSERT_NE(dlg, nullptr);
  const ImRect frame_rect(ImVec2(dlg->Rect().Min.x + 48.0f, dlg->Rect().Min.y + 48.0f),
                          ImVec2(dlg->Rect().Max.x - 48.0f, dlg->Rect().Max.y - 48.0f));
  EXPECT_NEAR(frame_rect.GetWidth(), 400.0f + 44.0f, 1.0f);
  ui.click(ImVec2(frame_rect.Max.x - 22.0f - 20.0f, frame_rect.Max.y - 22.0f - 17.0f), [&] {
    logic(*s.app);
    files_page_ui(*s.app, s.app->files_view, s.app->uploads_view);
  });
  EXPECT_FALSE(view().dialog);
  EXPECT_TRUE(view().selected.empty());
  ASSERT_TRUE(frames_until([&] { return !view().loading && view().entries.empty(); }));
  bool trashed = false;
  for (const auto& item : s.service.items("alice")) trashed = trashed || item["trashed"].get<bool>();
  EXPECT_TRUE(trashed);

  // A blank name cannot be confirmed with Enter; a click on the backdrop closes.
  view().dialog = dialog::NewFolder{"   "};
  frame();
  frame();
  ui.key(257, true);
  frame();
  ui.key(257, false);
  frame();
  ASSERT_TRUE(view().dialog);
  ui.click(ImVec2(20.0f, 20.0f), [&] {
    logic(*s.app);
    files_page_ui(*s.app, s.app->files_view, s.app->uploads_view);
  });
  EXPECT_FALSE(view().dialog);
  frame();
  EXPECT_EQ(window_named("files-dialog"), nullptr);
}

TEST(SettingsUi, DrawsEveryCardInBothThemesAndWritesNothingUnchanged) {
  AppFixture s(fakes::signed_in_on_threads());
  UiHarness ui{ImVec2(1000.0f, 760.0f)};
  s.app->update = Release{"1.2.0", "1.0.0", "Faster uploads", "https://example.com/r", 0};
  s.app->update_status = "You have the latest version.";
  s.app->user.maxFileSizeLabel = "";
  for (bool dark : {true, false}) {
    ui.kit().choice = dark ? ThemeChoice::Dark : ThemeChoice::Light;
    for (int i = 0; i < 5; ++i) ui.frame([&] { settings_branch_ui(*s.app, s.app->uploads_view); });
    ImGuiWindow* scroll = window_named("settings-scroll");
    ASSERT_NE(scroll, nullptr);
    // Five cards of at most 760 points: the content is taller than the window.
    EXPECT_GT(scroll->ContentSize.y, 700.0f);
    EXPECT_LE(scroll->ContentSize.x, 761.0f);
  }
  EXPECT_FALSE(std::filesystem::exists(s.data() / "config.json"));
}

// A click on the first stepper's increase button puts the new limit in force in
// the same frame: the download manager's limit and config.json follow.
TEST(SettingsUi, StepperChangeReachesTheManagerAndConfigJson) {
  AppFixture s(fakes::signed_in_on_threads());
  UiHarness ui{ImVec2(1000.0f, 900.0f)};
  auto body = [&] { settings_branch_ui(*s.app, s.app->uploads_view); };
  for (int i = 0; i < 3; ++i) ui.frame(body);
  ImGuiWindow* scroll = window_named("settings-scroll");
  ASSERT_NE(scroll, nullptr);
  // The increase button sits at the right end of the card's content.
  const float x = scroll->Pos.x + std::min(scroll->Size.x, 760.0f) - 20.0f - 10.0f;
  const std::uint64_t before = s.app->config.max_downloads;
  for (float y = scroll->Pos.y; y < scroll->Pos.y + 400.0f && s.app->config.max_downloads == before; y += 4.0f)
    ui.click(ImVec2(x, y), body);
  ASSERT_EQ(s.app->config.max_downloads, before + 1);
  EXPECT_EQ(s.app->downloads->limits().max_downloads, before + 1);
  EXPECT_EQ(load_config().max_downloads, before + 1);
  // The folder button on the way was cancelled: nothing else changed.
  EXPECT_EQ(s.app->config.download_dir, load_config().download_dir);
  EXPECT_FALSE(s.host.folder_starts.empty());
  EXPECT_EQ(s.host.folder_starts.front(), s.app->config.download_dir);
}

}  // namespace
}  // namespace mireloft::app
