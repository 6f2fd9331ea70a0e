/*
 * Checks button and icon_button through the draw data they leave: a VertexProbe made inside a
 * frame reports the vertices and colours emitted after it. Interaction tests draw one frame only
 * to learn the rect, then move or press the mouse through UiHarness and draw again.
 */
#include <gtest/gtest.h>

#include "theme/icons.h"
#include "ui/ui_harness.h"
#include "widgets/buttons.h"

namespace mireloft {
namespace {

using testing::UiHarness;
using testing::VertexProbe;

TEST(Button, SizeFollowsContentMinimumWidthAndHeight) {
  UiHarness ui;
  ui.frame([] {
    const float label_w = galley("Download", FontRef{13.5f, FontFamily::Medium}).size.x;
    const float icon_w = galley(icon::DOWNLOAD_SIMPLE, FontRef{16.0f, FontFamily::Icons}).size.x;
    // With nothing to show the width is 18 but never less than the height (10 gives 18, 34 gives
    // 34); a label adds 28 of padding, an icon alone 18 but at least the height, an icon before a
    // label a 7 gap; a larger min_width replaces these.
    const struct {
      std::string_view icon, label;
      float min_width, height, want;
    } cases[] = {
        {{}, "", 0.0f, 10.0f, 18.0f},                                               // neither icon nor label
        {{}, "", 0.0f, 34.0f, 34.0f},                                               // never narrower than high
        {{}, "", 50.0f, 10.0f, 50.0f},                                              // minimum width
        {{}, "Download", 0.0f, 34.0f, label_w + 28.0f},                             // label padding 28
        {icon::DOWNLOAD_SIMPLE, "", 0.0f, 30.0f, std::max(icon_w + 18.0f, 30.0f)},  // icon only
        {icon::DOWNLOAD_SIMPLE, "Download", 0.0f, 34.0f, icon_w + 7.0f + label_w + 28.0f},
        {{}, "Download", 300.0f, 34.0f, 300.0f},
    };
    int n = 0;
    for (const auto& c : cases) {
      // Several cases share the empty label, so each button gets its own ID scope to keep their
      // states apart.
      ImGui::PushID(n++);
      const Response r = button(ButtonKind::Secondary, c.icon, c.label, c.min_width, c.height);
      ImGui::PopID();
      EXPECT_NEAR(r.rect.GetWidth(), c.want, 0.01f) << c.label << " " << c.min_width;
      EXPECT_FLOAT_EQ(r.rect.GetHeight(), c.height);
    }
  });
}

TEST(Button, WideButtonKeepsItsContentCentred) {
  UiHarness ui;
  ui.frame([] {
    VertexProbe probe;
    const Response r = button(ButtonKind::Ghost, {}, "Go", 300.0f, 34.0f);
    // Ghost paints no fill when not hovered: only the label's glyph quads.
    float lo = 1e9f;
    float hi = -1e9f;
    for (const ImDrawVert& v : probe.vertices()) {
      lo = std::min(lo, v.pos.x);
      hi = std::max(hi, v.pos.x);
    }
    // The glyph quads' horizontal midpoint must lie within 1.5 px of the 300-wide rect's centre,
    // so the extra width is split evenly.
    EXPECT_NEAR((lo + hi) * 0.5f, r.rect.GetCenter().x, 1.5f);
    EXPECT_EQ(probe.colors(), (std::set<ImU32>{to_imgui(DARK_PALETTE.text_muted)}));
  });
}

TEST(Button, ClickHoverAnimationAndPressedLook) {
  UiHarness ui;
  ImRect rect;
  ui.frame([&] { rect = button(ButtonKind::Primary, {}, "Save").rect; });
  int clicks = 0;
  ui.mouse_to(rect.GetCenter());
  // Hover blends the fill from accent toward accent_hover over 0.12 s.
  ui.frame([&] {
    VertexProbe probe;
    button(ButtonKind::Primary, {}, "Save");
    // One frame of 1/60 s moves t by (1/60) / 0.12.
    EXPECT_TRUE(probe.has_color(to_imgui(lerp_color(DARK_PALETTE.accent, DARK_PALETTE.accent_hover, 0.1388889f))));
  });
  // Ten frames of 0.03 s are 0.3 s, past the 0.12 s blend, so t is 1 next frame: the fill is
  // accent_hover and the glow alpha 0.18 + 0.12 = 0.30.
  for (int i = 0; i < 10; ++i) ui.frame([&] { button(ButtonKind::Primary, {}, "Save"); }, 0.03f);
  ui.frame([&] {
    VertexProbe probe;
    button(ButtonKind::Primary, {}, "Save");
    EXPECT_TRUE(probe.has_color(to_imgui(DARK_PALETTE.accent_hover)));
    // The glow under the fill: accent at opacity 0.18 + 0.12 t.
    EXPECT_TRUE(probe.has_color(to_imgui(color_with_alpha(DARK_PALETTE.accent, 0.30f))));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  });
  // Held over the button the fill turns accent_pressed, and the release frame reports exactly one
  // click.
  ui.mouse_down(true);
  ui.frame([&] {
    VertexProbe probe;
    button(ButtonKind::Primary, {}, "Save");
    EXPECT_TRUE(probe.has_color(to_imgui(DARK_PALETTE.accent_pressed)));
  });
  ui.mouse_down(false);
  ui.frame([&] { clicks += button(ButtonKind::Primary, {}, "Save").clicked ? 1 : 0; });
  EXPECT_EQ(clicks, 1);
}

TEST(Button, DisabledShowsIdleLookAtFortyFivePercentWithoutGlow) {
  UiHarness ui;
  ImRect rect;
  ui.frame([&] { rect = button(ButtonKind::Danger, {}, "Delete").rect; });
  ui.mouse_to(rect.GetCenter());
  ui.mouse_down(true);
  // Held over it for three frames, a disabled button never clicks, and its only colours are the
  // Danger fill and white label scaled to 45 %, with no hover tint or glow.
  for (int i = 0; i < 3; ++i) {
    ui.frame([&] {
      ImGui::BeginDisabled();
      VertexProbe probe;
      const Response r = button(ButtonKind::Danger, {}, "Delete");
      ImGui::EndDisabled();
      EXPECT_FALSE(r.clicked);
      EXPECT_EQ(probe.colors(), (std::set<ImU32>{to_imgui(scale_color(DARK_PALETTE.danger, 0.45f)),
                                                 to_imgui(scale_color(WHITE, 0.45f))}));
    });
  }
  ui.mouse_down(false);
  ui.frame([&] {
    ImGui::BeginDisabled();
    VertexProbe probe;
    const Response r = button(ButtonKind::Primary, {}, "Delete");
    ImGui::EndDisabled();
    EXPECT_FALSE(r.clicked);
    // The idle glow (accent at alpha 0.18) is absent, though the fill still shows scaled to 45 %.
    EXPECT_FALSE(probe.has_color(to_imgui(color_with_alpha(DARK_PALETTE.accent, 0.18f))));
    EXPECT_TRUE(probe.has_color(to_imgui(scale_color(DARK_PALETTE.accent, 0.45f))));
  });
}

TEST(Button, SecondaryPressedWhileNotHoveredBlendsSixtyPercent) {
  UiHarness ui;
  ImRect rect;
  ui.frame([&] { rect = button(ButtonKind::Secondary, {}, "Open").rect; });
  ui.mouse_to(rect.GetCenter());
  ui.mouse_down(true);
  ui.frame([&] { button(ButtonKind::Secondary, {}, "Open"); });
  ui.mouse_to(ImVec2(rect.Max.x + 200.0f, rect.Max.y + 200.0f));  // held, pointer gone
  ui.frame([&] {
    VertexProbe probe;
    button(ButtonKind::Secondary, {}, "Open");
    EXPECT_TRUE(probe.has_color(to_imgui(lerp_color(DARK_PALETTE.surface, DARK_PALETTE.raised, 0.6f))));
  });
}

TEST(IconButton, TintShowsAlwaysAndOnlyTheFillFollowsHover) {
  UiHarness ui;
  const Color tint = DARK_PALETTE.danger;
  ImRect rect;
  ui.frame([&] {
    VertexProbe probe;
    const Response r = icon_button(icon::X, "Remove", tint);
    rect = r.rect;
    // Idle, an icon button is a 30 by 30 square whose only colour is the tint, with no fill.
    EXPECT_EQ(r.rect.GetWidth(), 30.0f);
    EXPECT_EQ(r.rect.GetHeight(), 30.0f);
    EXPECT_EQ(probe.colors(), (std::set<ImU32>{to_imgui(tint)}));
  });
  ui.mouse_to(rect.GetCenter());
  // After 0.16 s hovered, a fill of the tint at alpha 0.12 joins the icon's full tint.
  for (int i = 0; i < 8; ++i) ui.frame([&] { icon_button(icon::X, "Remove", tint); }, 0.02f);
  ui.frame([&] {
    VertexProbe probe;
    icon_button(icon::X, "Remove", tint);
    EXPECT_EQ(probe.colors(), (std::set<ImU32>{to_imgui(color_with_alpha(tint, 0.12f)), to_imgui(tint)}));
  });
  // shown_text turns "Save##dialog" into the visible "Save", leaving out the id suffix.
  EXPECT_EQ(shown_text("Save##dialog"), "Save");
}

}  // namespace
}  // namespace mireloft
