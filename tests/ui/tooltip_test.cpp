// Tooltips: the kit's padding, placed under the hovered control so that the controls
// beside it stay visible (above it near the bottom edge), shown in the frame after
// they first appear without waiting for other input.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "theme/icons.h"
#include "theme/kit.h"
#include "ui/ui_harness.h"
#include "widgets/buttons.h"
#include "widgets/tooltip.h"

namespace mireloft {
namespace {

using testing::UiHarness;

TEST(Tooltip, PlacedUnderTheItemInsideTheDisplay) {
  const ImVec2 display(1000.0f, 640.0f);
  const ImVec2 size(120.0f, 30.0f);
  const struct {
    const char* what;
    ImRect item;
    ImVec2 at;
  } cases[] = {
      {"centred below", ImRect(500, 100, 530, 130), ImVec2(455, 136)},
      {"above near the bottom edge", ImRect(500, 600, 530, 630), ImVec2(455, 564)},
      {"kept off the right edge", ImRect(960, 100, 990, 130), ImVec2(874, 136)},
      {"kept off the left edge", ImRect(2, 100, 32, 130), ImVec2(6, 136)},
      {"exactly fits below", ImRect(500, 568, 530, 598), ImVec2(455, 604)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImVec2 at = tooltip_position(c.item, size, display);
    EXPECT_FLOAT_EQ(at.x, c.at.x);
    EXPECT_FLOAT_EQ(at.y, c.at.y);
  }
}

ImGuiWindow* tooltip_window() {
  for (ImGuiWindow* w : GImGui->Windows)
    if ((w->Flags & ImGuiWindowFlags_Tooltip) != 0 && w->Active) return w;
  return nullptr;
}

// A row of icon buttons (rename, copy link, delete): the tip of the one under the
// pointer has the kit's padding and covers none of the row's buttons.
TEST(Tooltip, IconButtonTipLeavesItsRowVisible) {
  for (const float row_y : {100.0f, 760.0f}) {
    SCOPED_TRACE(row_y);
    UiHarness ui;
    ImRect buttons[3];
    const auto row = [&] {
      ImGui::SetCursorScreenPos(ImVec2(600.0f, row_y));
      const std::string_view glyphs[] = {icon::PENCIL_SIMPLE, icon::LINK_SIMPLE, icon::TRASH};
      const std::string_view tips[] = {"Rename", "Copy link", "Delete"};
      for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine(0.0f, 4.0f);
        buttons[i] = icon_button(glyphs[i], tips[i]).rect;
      }
    };
    ui.frame(row);
    ui.mouse_to(buttons[0].GetCenter());
    ui.frame(row);
    // Dear ImGui keeps a tooltip hidden in the frame it appears in while it measures
    // it; the kit asks for the next frame at once.
    EXPECT_EQ(redraw_delay(), 0.0);
    ui.frame(row);
    const ImGuiWindow* tip = tooltip_window();
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(tip->Hidden);
    EXPECT_EQ(tip->WindowPadding.x, TOOLTIP_PADDING.x);
    EXPECT_EQ(tip->WindowPadding.y, TOOLTIP_PADDING.y);
    const ImRect tip_rect = tip->Rect();
    for (const ImRect& b : buttons) EXPECT_FALSE(tip_rect.Overlaps(b)) << b.Min.x;
    if (row_y < 400.0f)
      EXPECT_GE(tip_rect.Min.y, buttons[0].Max.y);
    else
      EXPECT_LE(tip_rect.Max.y, buttons[0].Min.y);
    // Text inside the padding: the tip is as wide as its text and the padding.
    const float text_w = ImGui::GetFont()->CalcTextSizeA(font_for(FontRef{}).draw_size, FLT_MAX, 0.0f, "Rename").x;
    EXPECT_NEAR(tip_rect.GetWidth(), text_w + 2.0f * TOOLTIP_PADDING.x, 1.5f);
    // Once it shows (and the hover has faded in), nothing more is asked for.
    ui.frame(row, 0.5f);
    ui.frame(row, 0.5f);
    EXPECT_NE(tooltip_window(), nullptr);
    EXPECT_LT(redraw_delay(), 0.0);
  }
}

// A long tooltip (a file's full path) wraps within the display.
TEST(Tooltip, LongTextWrapsInsideTheDisplay) {
  UiHarness ui(ImVec2(600.0f, 400.0f));
  const std::string path =
      "/home/alice/Downloads/Reports 2024/Quarterly results for the board meeting (final "
      "version, approved).pdf";
  ImRect item;
  const auto body = [&] {
    ImGui::SetCursorScreenPos(ImVec2(500.0f, 50.0f));
    ImGui::Button("name");
    item = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    item_tooltip(path);
  };
  ui.frame(body);
  ui.mouse_to(item.GetCenter());
  for (int i = 0; i < 3; ++i) ui.frame(body);
  const ImGuiWindow* tip = tooltip_window();
  ASSERT_NE(tip, nullptr);
  EXPECT_GE(tip->Pos.x, TOOLTIP_GAP);
  EXPECT_LE(tip->Pos.x + tip->Size.x, 600.0f - TOOLTIP_GAP + 0.5f);
  EXPECT_GT(tip->Size.y, 2.0f * font_for(FontRef{}).draw_size);
}

// The same holds for every window that appears: a combo box's list shows in the
// frame after the click.
TEST(Tooltip, AnAppearingPopupAsksForTheNextFrame) {
  UiHarness ui;
  int current = 0;
  const char* items[] = {"English", "Deutsch"};
  ImRect combo;
  const auto body = [&] {
    ImGui::Combo("##language", &current, items, 2);
    combo = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  ui.frame(body);
  EXPECT_LT(redraw_delay(), 0.0);
  ui.mouse_to(combo.GetCenter());
  ui.frame(body);
  ui.mouse_down(true);
  ui.frame(body);
  ui.mouse_down(false);
  ui.frame(body);
  EXPECT_EQ(redraw_delay(), 0.0);
  ui.frame(body);
  EXPECT_TRUE(ImGui::IsPopupOpen("##ComboPopup", ImGuiPopupFlags_AnyPopupId));
}

}  // namespace
}  // namespace mireloft
