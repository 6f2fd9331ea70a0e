/*
 * Drives the input widgets and controls through UiHarness frames, with clicks made of a press
 * frame followed by a release frame. It judges their state by the colours and positions they draw.
 * A VertexProbe made just before a widget reports the vertices and colours drawn after it.
 * Animations are checked by advancing frames with chosen time steps and looking at where a fade or
 * a movement has reached.
 */
#include <gtest/gtest.h>

#include <string>

#include "theme/anim.h"
#include "theme/icons.h"
#include "ui/ui_harness.h"
#include "widgets/controls.h"
#include "widgets/inputs.h"

namespace mireloft {
namespace {

using testing::UiHarness;
using testing::VertexProbe;

// Colours are compared against the dark palette, which is in effect until the Segmented test
// switches to Light.
const Palette& P = DARK_PALETTE;

// A zero-size allocate gives the cursor's left edge. The plain field's edit starts 12 px in and is
// 24 px narrower, so it is 276 px wide out of 300. With both the leading glyph and the eye toggle,
// it starts 36 px in and ends 40 px early, which leaves 224 px.
TEST(TextField, EditGetsTheWidthLeftByGlyphAndToggle) {
  UiHarness ui;
  std::string a;
  std::string b;
  bool shown = false;
  ui.frame([&] {
    const Response outer_probe = allocate(ImVec2(0.0f, 0.0f), Sense::Hover, 0);
    const float left = outer_probe.rect.Min.x;
    const Response plain = text_field("plain", a, {}, "Hint", 300.0f);
    EXPECT_NEAR(plain.rect.Min.x, left + 12.0f, 0.01f);
    EXPECT_NEAR(plain.rect.GetWidth(), 300.0f - 24.0f, 0.01f);
    const Response both = text_field("both", b, icon::LOCK_SIMPLE, "Password", 300.0f, &shown);
    EXPECT_NEAR(both.rect.Min.x, left + 36.0f, 0.01f);
    EXPECT_NEAR(both.rect.Max.x, left + 300.0f - 40.0f, 0.01f);
  });
}

TEST(TextField, EyeFlipsTheCallersFlagAndFocusRingFades) {
  UiHarness ui;
  std::string pw = "hunter2";
  bool shown = false;
  ImRect edit;
  auto draw = [&] { edit = text_field("pw", pw, {}, "Password", 300.0f, &shown).rect; };
  ui.frame(draw);
  // This point is 18 px past the edit's right end, inside the strip the eye toggle occupies.
  const ImVec2 eye(edit.Max.x + 28.0f - 10.0f, edit.GetCenter().y);
  ui.click(eye, draw);
  EXPECT_TRUE(shown);
  ui.click(eye, draw);
  EXPECT_FALSE(shown);

  // Hover alone turns the stroke to border_strong at once; no ring without focus.
  ui.mouse_to(ImVec2(edit.Min.x + 5.0f, edit.GetCenter().y));
  ui.frame([&] {
    VertexProbe probe;
    draw();
    EXPECT_TRUE(probe.has_color(to_imgui(P.border_strong)));
    EXPECT_FALSE(probe.has_color(to_imgui(color_with_alpha(P.accent, 0.18f))));
  });
  // Focus: the ring grows to accent at 0.18 over 0.12 s.
  ui.click(ImVec2(edit.Min.x + 5.0f, edit.GetCenter().y), draw);
  // Ten frames of 0.02 s add up to 0.2 s, well past the 0.12 s the ring needs to grow.
  for (int i = 0; i < 10; ++i) ui.frame(draw, 0.02f);
  ui.frame([&] {
    VertexProbe probe;
    const Response r = text_field("pw", pw, {}, "Password", 300.0f, &shown);
    EXPECT_TRUE(r.has_focus);
    EXPECT_TRUE(probe.has_color(to_imgui(color_with_alpha(P.accent, 0.18f))));
    EXPECT_TRUE(probe.has_color(to_imgui(P.accent)));
    EXPECT_GE(redraw_delay(), 0.0);  // the caret keeps frames coming
  });
  // A click elsewhere drops focus; the ring fades out and is gone after 0.12 s.
  ui.click(ImVec2(600.0f, 600.0f), draw);
  // Eight frames of 0.02 s make 0.16 s, longer than the 0.12 s fade-out.
  for (int i = 0; i < 8; ++i) ui.frame(draw, 0.02f);
  ui.mouse_away();
  ui.frame([&] {
    VertexProbe probe;
    draw();
    // The alpha sits in the top byte, and the ring's 0.18 packs to 45 there.
    for (ImU32 c : probe.colors()) EXPECT_NE(c >> 24, 45u) << std::hex << c;  // no ring of 0.18 * 255
    EXPECT_TRUE(probe.has_color(to_imgui(P.border)));
  });
}

TEST(TextArea, StrokeTurnsTowardAccentWithoutRing) {
  UiHarness ui;
  std::string links;
  ImRect edit;
  auto draw = [&] { edit = text_area("dl-links", links, "Paste links", 3).rect; };
  ui.frame([&] {
    VertexProbe probe;
    draw();
    EXPECT_TRUE(probe.has_color(to_imgui(P.raised)));
    EXPECT_TRUE(probe.has_color(to_imgui(P.border)));
    EXPECT_TRUE(probe.has_color(to_imgui(P.text_faint)));  // the hint
  });
  // Three lines of 13.5 make 40.5, and flooring gives 40, which is within the 1 px tolerance.
  EXPECT_NEAR(edit.GetHeight(), 3.0f * 13.5f, 1.0f);  // Dear ImGui floors child sizes
  ui.click(edit.GetCenter(), draw);
  for (int i = 0; i < 10; ++i) ui.frame(draw, 0.02f);
  ui.frame([&] {
    VertexProbe probe;
    draw();
    EXPECT_TRUE(probe.has_color(to_imgui(P.accent)));
    EXPECT_FALSE(probe.has_color(to_imgui(color_with_alpha(P.accent, 0.18f))));
  });
}

TEST(Keys, EnterPressedCountsPressesWithModifiersButNotReleases) {
  UiHarness ui;
  bool seen = false;
  // The test presses two key codes, and both are expected to count as Enter. Shift being held does
  // not stop the press from counting.
  ui.key(257, true);
  ImGui::GetIO().KeyShift = true;
  ui.frame([&] { seen = enter_pressed(); });
  EXPECT_TRUE(seen);
  ImGui::GetIO().KeyShift = false;
  ui.frame([&] { seen = enter_pressed(); });
  EXPECT_FALSE(seen);  // held, not pressed again (no repeat yet)
  ui.key(257, false);
  ui.frame([&] { seen = enter_pressed(); });
  EXPECT_FALSE(seen);
  ui.key(335, true);
  ui.frame([&] { seen = enter_pressed(); });
  EXPECT_TRUE(seen);
}

// The switch's knob is the only pure-white ink, so the mean x of its vertices gives the knob's
// centre. The function returns -1 when nothing white was drawn.
float white_centre_x(const VertexProbe& probe) {
  float sum = 0.0f;
  int n = 0;
  for (const ImDrawVert& v : probe.vertices())
    if (v.col == 0xFFFFFFFFu) {
      sum += v.pos.x;
      ++n;
    }
  return n == 0 ? -1.0f : sum / static_cast<float>(n);
}

TEST(Switch, ClickFlipsAndKnobTravelsOverAFifteenthOfASecond) {
  UiHarness ui;
  bool on = false;
  ImRect rect;
  float knob = 0.0f;
  auto draw = [&] {
    VertexProbe probe;
    const Response r = toggle_switch("sw", on);
    rect = r.rect;
    knob = white_centre_x(probe);
    return r;
  };
  ui.frame(draw);
  EXPECT_EQ(rect.GetWidth(), 40.0f);
  // The track is 40 px wide, and the knob's centre rests 11 px in from the left edge when off and
  // 11 px in from the right edge when on.
  EXPECT_NEAR(knob, rect.Min.x + 11.0f, 0.01f);
  bool changed = false;
  ui.mouse_to(rect.GetCenter());
  ui.frame(draw);
  ui.mouse_down(true);
  ui.frame(draw);
  ui.mouse_down(false);
  ui.frame([&] { changed = draw().changed; });
  EXPECT_TRUE(changed);
  EXPECT_TRUE(on);
  ui.mouse_away();
  ui.frame(draw, 0.075f);
  EXPECT_GT(knob, rect.Min.x + 11.0f);
  EXPECT_LT(knob, rect.Max.x - 11.0f);
  ui.frame(draw, 0.075f);
  ui.frame(draw, 0.075f);
  EXPECT_NEAR(knob, rect.Max.x - 11.0f, 0.01f);
}

TEST(Checkbox, MarkAppearsPastFivePercentAndFadesOut) {
  UiHarness ui;
  bool checked = false;
  ImRect rect;
  std::set<ImU32> colors;
  auto draw = [&] {
    VertexProbe probe;
    rect = checkbox("cb", checked).rect;
    colors = probe.colors();
  };
  ui.frame(draw);
  EXPECT_EQ(rect.GetWidth(), 18.0f);
  EXPECT_TRUE(colors.count(to_imgui(P.border_strong)));
  ui.mouse_to(rect.GetCenter());
  ui.frame(draw);
  EXPECT_TRUE(colors.count(to_imgui(P.accent)));  // hover turns the stroke to accent at once
  ui.mouse_down(true);
  ui.frame(draw);
  ui.mouse_down(false);
  // A 0.004 s frame moves the mark's animation by 0.04, so the full run takes 0.1 s. At that point
  // it is still below the threshold at which the mark appears.
  ui.frame(draw, 0.004f);  // the click lands; the animation moves by 0.04
  EXPECT_TRUE(checked);
  // The alpha is masked off, so white ink of any opacity counts as the mark.
  for (ImU32 c : colors) EXPECT_NE(c & 0x00FFFFFFu, 0x00FFFFFFu) << "no mark yet";
  for (int i = 0; i < 6; ++i) ui.frame(draw, 0.02f);
  EXPECT_TRUE(colors.count(0xFFFFFFFFu));  // the mark, white at full opacity
  // Unticking fades the mark out over 0.1 s.
  ui.click(rect.GetCenter(), draw);
  EXPECT_FALSE(checked);
  ui.mouse_away();
  for (int i = 0; i < 6; ++i) ui.frame(draw, 0.02f);
  for (ImU32 c : colors) EXPECT_NE(c & 0x00FFFFFFu, 0x00FFFFFFu);
}

TEST(Stepper, BoundsDisableTheirButton) {
  UiHarness ui;
  std::uint64_t count = 1;
  bool changed = false;
  ImRect rect;
  std::set<ImU32> colors;
  auto draw = [&] {
    VertexProbe probe;
    ImGui::BeginGroup();
    changed = stepper(count, 1, 3);
    ImGui::EndGroup();
    rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    colors = probe.colors();
  };
  ui.frame(draw);
  // The stepper is 118 px wide, and its minus and plus buttons are centred 17 px in from each end.
  EXPECT_EQ(rect.GetWidth(), 118.0f);
  EXPECT_TRUE(colors.count(to_imgui(P.text_faint)));  // minus at the lower bound
  const ImVec2 minus(rect.Min.x + 17.0f, rect.GetCenter().y);
  const ImVec2 plus(rect.Max.x - 17.0f, rect.GetCenter().y);
  ui.mouse_to(minus);
  ui.frame(draw);
  // At the lower bound, the minus button shows no hand cursor and no hover fill, and a click on it
  // leaves count unchanged.
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  EXPECT_FALSE(colors.count(to_imgui(color_with_alpha(P.border, 0.8f))));
  ui.click(minus, draw);
  EXPECT_EQ(count, 1u);
  int changes = 0;
  ui.mouse_to(plus);
  ui.frame(draw);
  EXPECT_TRUE(colors.count(to_imgui(color_with_alpha(P.border, 0.8f))));
  ui.mouse_down(true);
  ui.frame(draw);
  ui.mouse_down(false);
  ui.frame([&] {
    draw();
    changes += changed ? 1 : 0;
  });
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(changes, 1);
  ui.frame(draw);
  EXPECT_FALSE(colors.count(to_imgui(P.text_faint)));  // both usable now
  ui.click(plus, draw);
  EXPECT_EQ(count, 3u);
  ui.click(plus, draw);
  EXPECT_EQ(count, 3u);  // upper bound
}

TEST(Stepper, ButtonIdsDependOnThePosition) {
  UiHarness ui;
  std::uint64_t a = 5;
  std::uint64_t b = 5;
  ImRect first;
  auto draw = [&] {
    ImGui::BeginGroup();
    stepper(a, 0, 10);
    ImGui::EndGroup();
    first = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    stepper(b, 0, 10);
  };
  // This first click only lays the steppers out, since first is still an empty rect at the origin.
  // The second click then hits the first stepper's plus. Only a changes, which shows that the two
  // identical calls get different button ids.
  ui.click(ImVec2(first.Max.x - 17.0f, first.GetCenter().y + 0.0f), draw);  // first frame has no rect yet
  ui.click(ImVec2(first.Max.x - 17.0f, first.GetCenter().y), draw);
  EXPECT_EQ(a, 6u);
  EXPECT_EQ(b, 5u);
}

TEST(Segmented, WidthsSelectionAndClicks) {
  UiHarness ui;
  enum class Filter : std::uint8_t { All, Done };
  const SegmentOption<Filter> options[] = {{Filter::All, "All"}, {Filter::Done, "Done"}};
  Filter value = Filter::All;
  ImRect rect;
  bool changed = false;
  std::set<ImU32> colors;
  auto draw = [&] {
    VertexProbe probe;
    ImGui::BeginGroup();
    changed = segmented(value, std::span<const SegmentOption<Filter>>(options));
    ImGui::EndGroup();
    rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    colors = probe.colors();
  };
  ui.frame(draw);
  const float all_w = layout_text("All", FontFamily::Medium).size.x + 26.0f;
  const float done_w = layout_text("Done", FontFamily::Medium).size.x + 26.0f;
  // Each option is its text width plus 26, and 3 px of padding sit on each side. "All" plus "Done"
  // therefore comes to both texts plus 52 plus 6.
  EXPECT_NEAR(rect.GetWidth(), all_w + done_w + 6.0f, 0.01f);
  EXPECT_EQ(rect.GetHeight(), 34.0f);
  EXPECT_TRUE(colors.count(to_imgui(P.border_strong)));  // the dark pill
  EXPECT_TRUE(colors.count(to_imgui(P.text)));
  EXPECT_TRUE(colors.count(to_imgui(P.text_muted)));
  // Clicking the selected segment changes nothing.
  const ImVec2 all_centre(rect.Min.x + 3.0f + all_w * 0.5f, rect.GetCenter().y);
  const ImVec2 done_centre(rect.Min.x + 3.0f + all_w + done_w * 0.5f, rect.GetCenter().y);
  bool any_change = false;
  auto track = [&] {
    draw();
    any_change |= changed;
  };
  ui.click(all_centre, track);
  EXPECT_FALSE(any_change);
  ui.click(done_centre, track);
  EXPECT_TRUE(any_change);
  EXPECT_EQ(value, Filter::Done);

  // One text option: the option's width + 6; light theme pill is the surface white.
  set_theme_choice(ThemeChoice::Light);
  std::string theme = "dark";
  const SegmentOption<std::string> one[] = {{"dark", "Dark"}};
  ui.mouse_away();
  ui.frame([&] {
    VertexProbe probe;
    ImGui::BeginGroup();
    segmented(theme, std::span<const SegmentOption<std::string>>(one));
    ImGui::EndGroup();
    // A single option gives its text plus 26 plus 6, which is 32. In light, the selected pill is
    // drawn in surface, along with some black ink at alpha 14.
    EXPECT_NEAR(ImGui::GetItemRectSize().x, layout_text("Dark", FontFamily::Medium).size.x + 32.0f, 0.01f);
    EXPECT_TRUE(probe.has_color(to_imgui(LIGHT_PALETTE.surface)));
    EXPECT_TRUE(probe.has_color(to_imgui(black_alpha(14))));
  });
}

}  // namespace
}  // namespace mireloft
