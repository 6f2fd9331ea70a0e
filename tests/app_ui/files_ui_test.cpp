// The My files page drawn frame by frame without a window, against the stand-in
// service: the first listing, the double-click that opens a folder, the trash, the
// selection bar and the name dialog, a row's own buttons, the list's scroll across
// listings and the column titles over their values.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/pages/files/files_page.h"
#include "app/pages/files/files_ui.h"
#include "app/support/app_fixture.h"
#include "app_ui/ui_windows.h"
#include "ui/ui_harness.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
using testing::UiHarness;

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
    return fakes::frames_until([this] { frame(); }, ready);
  }
  ImRect rows_rect() {
    ImGuiWindow* rows = fakes::window_containing("files-rows");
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
  void click(ImVec2 p) {
    ui.click(p, [&] {
      logic(*s.app);
      files_page_ui(*s.app, s.app->files_view, s.app->uploads_view);
    });
  }
  bool listed(std::size_t n) {
    return frames_until([&] { return view().loaded && !view().loading && view().entries.size() == n; });
  }
  float rows_scroll() {
    ImGuiWindow* rows = fakes::window_containing("files-rows");
    return rows != nullptr ? rows->Scroll.y : -1.0f;
  }
  void scroll_rows_to_bottom() {
    ImGuiWindow* rows = fakes::window_containing("files-rows");
    ASSERT_NE(rows, nullptr);
    ImGui::SetScrollY(rows, 1e6f);
    frame();
    frame();
    ASSERT_GT(rows_scroll(), 100.0f);
  }
};

// The rightmost edge of the vertices of `window` in exactly colour `c`, between two
// heights of the screen.
float right_edge_of(const ImGuiWindow* window, Color c, float top, float bottom) {
  float right = -1.0f;
  const ImU32 col = to_imgui(c);
  for (const ImDrawVert& v : window->DrawList->VtxBuffer)
    if (v.col == col && v.pos.y >= top && v.pos.y <= bottom) right = std::max(right, v.pos.x);
  return right;
}

TEST_F(FilesUiTest, FirstVisitListsOnceAndDrawsTheRows) {
  s.service.create_folder("alice", "Photos");
  s.service.create_file("alice", "notes.txt", "hello");
  frame();
  EXPECT_TRUE(view().loading);
  ASSERT_TRUE(frames_until([&] { return view().loaded && !view().loading; }));
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(listings(s.service), 1u);
  ASSERT_NE(fakes::window_containing("files-rows"), nullptr);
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
  ASSERT_NE(fakes::window_containing("files-rows"), nullptr);
  files_set_trash(*s.app, s.app->files_view, true);
  frame();
  EXPECT_EQ(fakes::window_containing("files-rows"), nullptr) << "old rows drawn with the trash's buttons";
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
  ImGuiWindow* bar = fakes::window_containing("selection-bar");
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
  EXPECT_EQ(fakes::window_containing("selection-bar"), nullptr);
}

TEST_F(FilesUiTest, NameDialogTypesConfirmsAndCloses) {
  ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 256;
  ASSERT_TRUE(frames_until([&] { return view().loaded && !view().loading; }));
  // New folder: the field takes the focus, Enter confirms.
  view().dialog = dialog::NewFolder{};
  frame();
  frame();
  ASSERT_NE(fakes::window_containing("files-dialog"), nullptr);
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
  ImGuiWindow* dlg = fakes::window_containing("files-dialog");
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
  EXPECT_EQ(fakes::window_containing("files-dialog"), nullptr);
}

// A row that is not ticked keeps its buttons while one is pressed, for a frame or for
// half a second of frames: the press makes the list stop counting as hovered, and the
// click comes with the release.
TEST_F(FilesUiTest, ARowsOwnButtonsActWithoutTickingTheRow) {
  s.service.create_file("alice", "one.txt", "1");
  ASSERT_TRUE(listed(1));
  frame();
  const ImRect rows = rows_rect();
  // Rename is the second button from the right: right edge R-10, 30 wide, 2 apart.
  const ImVec2 rename(rows.Max.x - 10.0f - 32.0f - 15.0f, row_point(0, 0.0f).y);
  for (const int held_frames : {1, 30}) {
    SCOPED_TRACE("held over " + std::to_string(held_frames) + " frames");
    view().dialog.reset();
    frame(1.0f);
    ui.mouse_to(rename);
    frame();
    frame();
    for (int i = 0; i <= held_frames; ++i) press(rename, true);
    press(rename, false);
    ASSERT_TRUE(view().dialog) << "the button vanished before its click";
    EXPECT_TRUE(std::holds_alternative<dialog::Rename>(*view().dialog));
    EXPECT_TRUE(view().selected.empty());
  }
}

// Every new listing is shown from its top: another folder, the way back, a refresh.
TEST_F(FilesUiTest, ANewListingStartsAtTheTop) {
  const auto folder = s.service.create_folder("alice", "Album");
  for (int i = 0; i < 30; ++i) {
    s.service.create_file("alice", "root-" + std::to_string(i) + ".txt", "r");
    s.service.create_file("alice", "inner-" + std::to_string(i) + ".txt", "i",
                          fake::FileOptions().in(folder.numeric_id));
  }
  ASSERT_TRUE(listed(31));
  frame();
  const struct {
    const char* what;
    std::function<void()> go;
    std::size_t entries;
  } steps[] = {
      {"a folder", [&] { files_open_folder(*s.app, view(), folder.numeric_id); }, 30},
      {"the root", [&] { files_open_root(*s.app, view()); }, 31},
      {"a refresh", [&] { files_refresh(*s.app, view()); }, 31},
      {"the trash and back",
       [&] {
         files_set_trash(*s.app, view(), true);
         ASSERT_TRUE(listed(0));
         files_set_trash(*s.app, view(), false);
       },
       31},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    scroll_rows_to_bottom();
    step.go();
    ASSERT_TRUE(frames_until([&] { return !view().loading; }));
    ASSERT_TRUE(listed(step.entries));
    frame();
    EXPECT_EQ(rows_scroll(), 0.0f);
  }
  // A listing whose answer has not come keeps the place of the rows still shown.
  scroll_rows_to_bottom();
  const float kept = rows_scroll();
  view().loading = true;
  frame();
  EXPECT_EQ(rows_scroll(), kept);
  view().loading = false;
}

// With a scroll bar beside the rows, the column titles stay right over their values.
TEST_F(FilesUiTest, ColumnTitlesStandOverTheirValuesBesideAScrollBar) {
  for (int i = 0; i < 30; ++i) s.service.create_file("alice", "file-" + std::to_string(i) + ".txt", "x");
  ASSERT_TRUE(listed(30));
  frame();
  frame();
  ImGuiWindow* rows = fakes::window_containing("files-rows");
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(rows->ScrollbarY);
  const Palette& p = palette_for();
  // The rightmost title is "CREATED", the rightmost value a date: both right-aligned at R-160.
  const float titles = right_edge_of(rows->ParentWindow, p.text_faint, rows->Pos.y - 34.0f, rows->Pos.y);
  const float values = right_edge_of(rows, p.text_muted, rows->Pos.y, rows->Pos.y + 52.0f);
  ASSERT_GT(titles, 0.0f);
  ASSERT_GT(values, 0.0f);
  EXPECT_NEAR(titles, values, 2.5f);
}

// The selection bar floats over the page's bottom: the list ends above it.
TEST_F(FilesUiTest, TheSelectionBarCoversNoRow) {
  for (int i = 0; i < 30; ++i) s.service.create_file("alice", "file-" + std::to_string(i) + ".txt", "x");
  ASSERT_TRUE(listed(30));
  frame();
  const float full = rows_rect().Max.y;
  view().selected = {view().entries[0].numericId};
  frame();
  frame();
  ImGuiWindow* bar = fakes::window_containing("selection-bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_LE(rows_rect().Max.y, bar->Rect().Min.y);
  view().selected.clear();
  frame();
  EXPECT_EQ(rows_rect().Max.y, full) << "the room stays after the bar has gone";
}

// A double-click on the dialog's backdrop: the first press closes the dialog, the
// second must not open the folder under the pointer.
TEST_F(FilesUiTest, ADoubleClickOnTheBackdropOnlyClosesTheDialog) {
  const auto album = s.service.create_folder("alice", "Album");
  ASSERT_TRUE(listed(1));
  frame(1.0f);
  view().dialog = dialog::NewFolder{};
  frame();
  frame();
  ASSERT_NE(fakes::window_containing("files-dialog"), nullptr);
  const ImVec2 on_row = row_point(0, 600.0f);
  ui.mouse_to(on_row);
  frame();
  press(on_row, true);
  press(on_row, false);
  EXPECT_FALSE(view().dialog);
  press(on_row, true);
  press(on_row, false);
  frame();
  EXPECT_FALSE(view().folder) << "the second press opened " << album.numeric_id;
}

}  // namespace
}  // namespace mireloft::app
