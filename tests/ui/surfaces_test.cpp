/*
 * Exercises the widget layer through UiHarness frames. VertexProbe records the vertices drawn
 * while it lives, so tests check shapes by their colours and positions. Pure helpers (text
 * shortening, initials, badge tables, file kinds) are checked directly. Animated widgets are
 * driven over several frames with fixed time steps to pin their timing. redraw_delay() is read
 * after drawing to see whether a widget asked for more frames. Theme switching through
 * set_theme_choice precedes frames that compare against palette_of for that theme.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "i18n/strings.h"
#include "theme/anim.h"
#include "theme/icons.h"
#include "ui/ui_harness.h"
#include "widgets/badges.h"
#include "widgets/paint.h"
#include "widgets/progress.h"
#include "widgets/surfaces.h"
#include "widgets/text_utils.h"

namespace mireloft {
namespace {

using testing::UiHarness;
using testing::VertexProbe;

// Shortening counts characters: a 53-character string limited to 52 is expected to keep 25 on each
// side of the ellipsis. A string already at the limit comes back unchanged, and limit 0 leaves
// only the ellipsis.
TEST(TextUtils, ShortenMiddleInitialsAndDigits) {
  const std::string t53(53, 'a');
  const std::string s = shorten_middle(t53, 52);
  EXPECT_EQ(s, std::string(25, 'a') + "\u2026" + std::string(25, 'a'));
  EXPECT_EQ(shorten_middle(std::string(52, 'x'), 52), std::string(52, 'x'));
  EXPECT_EQ(shorten_middle("ééééé", 3), "é\u2026é");  // characters, not bytes
  EXPECT_EQ(shorten_middle("abc", 0), "\u2026");
  EXPECT_EQ(shorten_middle("abcdefgh", 4), "a\u2026h");

  // The expected results show leading spaces and punctuation being skipped, digits counting as
  // initials, and two characters being taken. Non-ASCII letters are kept whole, and a name without
  // letters or digits gives an empty string.
  EXPECT_EQ(initials("42 things", 2), "42");
  EXPECT_EQ(initials("  ana-maria", 2), "an");
  EXPECT_EQ(initials("Ωmega βeta", 2), "Ωm");
  EXPECT_EQ(initials("#$%", 2), "");
  EXPECT_EQ(to_upper_unicode("an"), "AN");
  // Upper-casing uses full Unicode mappings, so one character may become two, as ß becomes SS.
  EXPECT_EQ(to_upper_unicode("straße"), "STRASSE");
  EXPECT_EQ(to_upper_unicode("ǆ"), "Ǆ");

  EXPECT_EQ(digits_only("12 34-56"), "123456");
  EXPECT_EQ(digits_only("\u0661\u0662\u0663"), "");  // Arabic-Indic digits are not ASCII digits
}

// Checks the badge look of each download state in both palettes against an explicit table of
// label, glyph and colours.
TEST(Badges, DownloadAndUploadTables) {
  const Strings& s = ENGLISH;
  for (const Palette* p : {&DARK_PALETTE, &LIGHT_PALETTE}) {
    using D = download::TaskState;
    using U = upload::TaskState;
    const struct {
      D state;
      std::string_view label, glyph;
      Color fg, bg;
    } rows[] = {
        {D::Queued, "Queued", icon::CLOCK, p->text_muted, p->raised},
        {D::Running, "Running", icon::LIGHTNING, p->accent_text, p->accent_soft},
        {D::Paused, "Paused", icon::PAUSE, p->warning, p->warning_soft},
        {D::Done, "Done", icon::CHECK_CIRCLE, p->success, p->success_soft},
        {D::Failed, "Failed", icon::WARNING_CIRCLE, p->danger, p->danger_soft},
        {D::NeedPassword, "Password needed", icon::LOCK_KEY, p->violet, with_alpha_byte(p->violet, 35)},
        {D::Waiting, "Retrying soon", icon::ARROWS_CLOCKWISE, p->warning, p->warning_soft},
    };
    for (const auto& row : rows) {
      const StateBadge b = download_badge(s, *p, row.state);
      EXPECT_EQ(b.label, row.label);
      EXPECT_EQ(b.glyph, row.glyph);
      EXPECT_EQ(b.fg, row.fg);
      EXPECT_EQ(b.bg, row.bg);
    }
    // Upload's Waiting state must match download's retry look.
    const StateBadge up_wait = upload_badge(s, *p, U::Waiting);
    EXPECT_EQ(up_wait.label, "Retrying soon");
    EXPECT_EQ(up_wait.glyph, icon::ARROWS_CLOCKWISE);
    // The first five upload and download states, by numeric value, must share label and colours,
    // so the two enums keep the same order for those states.
    for (int i = 0; i <= 4; ++i) {
      const StateBadge u = upload_badge(s, *p, static_cast<U>(i));
      const StateBadge d = download_badge(s, *p, static_cast<D>(i));
      EXPECT_EQ(u.label, d.label);
      EXPECT_EQ(u.fg, d.fg);
      EXPECT_EQ(u.bg, d.bg);
    }
    // The password wash is faint: premultiplied violet at alpha 35.
    const Color wash = download_badge(s, *p, D::NeedPassword).bg;
    EXPECT_EQ(wash.a, 35);
    // Premultiplied colour channels cannot exceed alpha, so blue stays at or under 35.
    EXPECT_LE(wash.b, 35);
  }
}

// The cases show that matching ignores case and uses the last extension (.tar.gz is an archive). A
// dot-less name such as "c" or "iso" is looked up as an extension itself, while a leading dot, a
// trailing dot or an empty name gives Other.
TEST(FileKinds, ByExtension) {
  const struct {
    std::string_view name;
    FileKind kind;
  } cases[] = {
      {"archive.tar.gz", FileKind::Archive},
      {"Photo.JPG", FileKind::Image},
      {"README", FileKind::Other},
      {"name.", FileKind::Other},
      {"c", FileKind::Code},
      {".bashrc", FileKind::Other},
      {"movie.webm", FileKind::Video},
      {"song.OPUS", FileKind::Audio},
      {"book.epub", FileKind::Document},
      {"setup.AppImage", FileKind::Program},
      {"data.json", FileKind::Code},
      {"x.folder", FileKind::Other},
      {"", FileKind::Other},
      {"iso", FileKind::Archive},
      {"a.tiff", FileKind::Image},
  };
  for (const auto& c : cases) EXPECT_EQ(file_kind_of(c.name), c.kind) << c.name;
}

// Draws an audio tile in both themes: its probe must hold exactly the violet wash (alpha 51 dark,
// 33 light) and the solid violet glyph.
TEST(FileTile, RadiusGlyphSizeAndColours) {
  UiHarness ui;
  for (bool dark : {true, false}) {
    set_theme_choice(dark ? ThemeChoice::Dark : ThemeChoice::Light);
    const Palette& p = palette_of(dark);
    ui.frame([&] {
      VertexProbe probe;
      const Response r = file_icon(FileKind::Audio, 40.0f);
      EXPECT_EQ(r.rect.GetWidth(), 40.0f);
      EXPECT_EQ(probe.colors(),
                (std::set<ImU32>{to_imgui(with_alpha_byte(p.violet, dark ? 51 : 33)), to_imgui(p.violet)}));
      // The fill's corners are rounded by trunc(0.28 * 40) = 11 (the solid part of an
      // anti-aliased fill lies half a pixel inside its edge).
      float min_x_at_top = 1e9f;
      // Scans the fill's top row, skipping transparent and glyph vertices; its leftmost solid
      // point shows where the rounded corner ends.
      for (const ImDrawVert& v : probe.vertices())
        if (std::abs(v.pos.y - (r.rect.Min.y + 0.5f)) < 0.01f && (v.col >> 24) != 0 && v.col != to_imgui(p.violet))
          min_x_at_top = std::min(min_x_at_top, v.pos.x);
      EXPECT_NEAR(min_x_at_top - r.rect.Min.x, 11.0f, 0.6f);
    });
  }
  const FileKindLook folder = file_kind_look(FileKind::Folder, DARK_PALETTE);
  EXPECT_EQ(folder.family, FontFamily::IconsFill);
  EXPECT_EQ(folder.glyph, icon::FOLDER);
  // Kinds 1 to 8 all use the outline icon family, while Folder alone uses the filled one.
  for (int k = 1; k <= 8; ++k)
    EXPECT_EQ(file_kind_look(static_cast<FileKind>(k), DARK_PALETTE).family, FontFamily::Icons);
  EXPECT_EQ(file_kind_look(FileKind::Document, LIGHT_PALETTE).color, LIGHT_PALETTE.accent);
}

// A chip is its label plus 16 pixels of padding and 20 pixels high; a glyph adds its own width and
// a 4-pixel gap.
TEST(Chip, WidthGapAndPulse) {
  UiHarness ui;
  const Palette& p = DARK_PALETTE;
  ui.frame([&] {
    const float label_w = galley("Done", FontRef{11.5f, FontFamily::SemiBold}).size.x;
    const float glyph_w = galley(icon::CHECK_CIRCLE, FontRef{12.5f, FontFamily::IconsFill}).size.x;
    const Response plain = chip({}, "Done", p.success, p.success_soft);
    EXPECT_NEAR(plain.rect.GetWidth(), label_w + 16.0f, 0.01f);
    EXPECT_EQ(plain.rect.GetHeight(), 20.0f);
    const Response with_glyph = chip(icon::CHECK_CIRCLE, "Done", p.success, p.success_soft);
    EXPECT_NEAR(with_glyph.rect.GetWidth(), label_w + glyph_w + 4.0f + 16.0f, 0.01f);
    EXPECT_LT(redraw_delay(), 0.0);  // no pulse, no frames asked
  });
  // Pulsing: at t = 0 the glyph is at 45 %, the label always at full strength.
  ui.frame([&] {
    const double t = ImGui::GetTime();
    VertexProbe probe;
    chip(icon::LIGHTNING, "Running", p.accent_text, p.accent_soft, true);
    // The glyph strength follows a cosine with a 1.4 s period between 0.45 and 1.0: at t = 0 it is
    // 0.45, and at t = 0.7 it is 1.0.
    const double k = 0.45 + 0.55 * (0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * t / 1.4));
    EXPECT_TRUE(probe.has_color(to_imgui(scale_color(p.accent_text, static_cast<float>(k)))));
    EXPECT_TRUE(probe.has_color(to_imgui(p.accent_text)));
    // A pulsing chip asks for a frame every 50 ms.
    EXPECT_DOUBLE_EQ(redraw_delay(), 0.05);
  });
}

// The outer lambda captures `selected` by value so each frame's closure keeps its own flag while
// sharing rect through the reference capture.
TEST(NavItem, SelectedHoveredEntryHasNoFillAndWhiteText) {
  UiHarness ui;
  const Palette& p = DARK_PALETTE;
  ImRect rect;
  auto draw = [&](bool selected) {
    return [&, selected] {
      VertexProbe probe;
      rect = nav_item(icon::DOWNLOAD_SIMPLE, "Downloads", "3", selected).rect;
      return probe.colors();
    };
  };
  ui.frame(draw(true));
  EXPECT_EQ(rect.GetHeight(), 40.0f);
  // The first frame only finds the item's rect; the mouse is then moved onto it.
  ui.mouse_to(rect.GetCenter());
  std::set<ImU32> colors;
  // Ten 20 ms frames give the hover animation 0.2 s to settle before colours are compared.
  for (int i = 0; i < 10; ++i) ui.frame([&] { colors = draw(true)(); }, 0.02f);
  EXPECT_EQ(colors, (std::set<ImU32>{to_imgui(WHITE), to_imgui(p.accent)}));
  // Not selected and hovered: the item wash and light text; badge pill a faint white wash.
  for (int i = 0; i < 10; ++i) ui.frame([&] { colors = draw(false)(); }, 0.02f);
  EXPECT_EQ(colors, (std::set<ImU32>{to_imgui(p.sidebar_item), to_imgui(rgb_hex(0xE6EBF4)),
                                     to_imgui(with_alpha_byte(rgb_hex(0xE6EBF4), 30)), to_imgui(WHITE)}));
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

// Two entries in one frame must keep separate animation state, so hovering one must not move the
// other.
TEST(NavItem, EveryEntryAnimatesUnderItsOwnId) {
  UiHarness ui;
  ImRect first;
  auto draw = [&] {
    first = nav_item(icon::DOWNLOAD_SIMPLE, "Downloads", std::nullopt, false).rect;
    nav_item(icon::UPLOAD_SIMPLE, "Uploads", std::nullopt, false);
  };
  ui.frame(draw);
  ui.mouse_to(first.GetCenter());
  for (int i = 0; i < 10; ++i) ui.frame(draw, 0.02f);
  // Only the hovered entry's hover amount rose.
  int hovered_full = 0;
  // Counts animation entries that reached full strength; only the hovered entry's hover may do so.
  for (const auto& [id, a] : ui.kit().bools) hovered_full += a.value == 1.0f ? 1 : 0;
  EXPECT_EQ(hovered_full, 1);
  EXPECT_EQ(ui.kit().bools.size(), 4u);  // hover and selection of two entries
}

// A one-digit count gets a 22-pixel pill ending 12 pixels before the item's right edge.
TEST(Badge, OneDigitGetsTheMinimumPill) {
  UiHarness ui;
  ui.frame([&] {
    VertexProbe probe;
    const Response r = nav_item(icon::GEAR_SIX, "Settings", "7", true);
    float lo = 1e9f;
    float hi = -1e9f;
    for (const ImDrawVert& v : probe.vertices())
      if (v.col == to_imgui(DARK_PALETTE.accent)) {
        lo = std::min(lo, v.pos.x);
        hi = std::max(hi, v.pos.x);
      }
    // The solid part of an anti-aliased fill lies half a pixel inside its edge.
    EXPECT_NEAR(hi - lo + 1.0f, 22.0f, 0.01f);
    EXPECT_NEAR(r.rect.Max.x - hi - 0.5f, 12.0f, 0.01f);
  });
}

TEST(Surfaces, HeaderEmptyStateAvatarBreadcrumbAndIconText) {
  UiHarness ui;
  const Palette& p = DARK_PALETTE;
  ui.frame([&] {
    ImGui::BeginGroup();
    page_header("Downloads", "");
    ImGui::EndGroup();
    // A header without a subtitle is only its 23-pixel title; a subtitle adds a 2-pixel gap and 13
    // pixels.
    EXPECT_NEAR(ImGui::GetItemRectSize().y, 23.0f, 0.01f);  // the title alone
    ImGui::BeginGroup();
    page_header("Downloads", "Paste links");
    ImGui::EndGroup();
    EXPECT_NEAR(ImGui::GetItemRectSize().y, 23.0f + 2.0f + 13.0f, 0.01f);

    const TextJob only_glyph = icon_text(icon::HARD_DRIVES, 13.5f, FontFamily::Medium, p.text);
    ASSERT_EQ(only_glyph.sections.size(), 1u);
    // A lone glyph is drawn larger than the requested size, 15 for 13.5.
    EXPECT_EQ(only_glyph.sections[0].font.size, 15.0f);
    const TextJob mixed = icon_text(std::string(icon::HARD_DRIVES) + "Root", 13.5f, FontFamily::Medium, p.text);
    ASSERT_EQ(mixed.sections.size(), 2u);
    EXPECT_EQ(mixed.sections[1].text, "Root");
    // Text after a leading glyph becomes its own section, 6 pixels from the glyph.
    EXPECT_EQ(mixed.sections[1].leading_space, 6.0f);
    EXPECT_EQ(icon_text("Root", 13.5f, FontFamily::Medium, p.text).sections.size(), 1u);

    VertexProbe avatar_probe;
    avatar("ana-maria", 48.0f);
    // The avatar fills with an accent-to-violet gradient whose midpoint is checked, and draws its
    // initials in white.
    EXPECT_TRUE(avatar_probe.has_color(to_imgui(lerp_color(p.accent, p.violet, 0.5f))));
    EXPECT_TRUE(avatar_probe.has_color(to_imgui(WHITE)));
    VertexProbe empty_name;
    avatar("", 34.0f);
    // An empty name has no initials, so no white text is drawn.
    EXPECT_FALSE(empty_name.has_color(to_imgui(WHITE)));
  });
  // The empty-state illustration grows in over 0.45 s and then stays.
  float radius_first = -1.0f;
  // Measures the empty-state disc as half the span of its accent_soft vertices, or 0 when nothing
  // of that colour is drawn.
  auto disc = [&] {
    VertexProbe probe;
    empty_state(icon::CLOUD_ARROW_DOWN, "Nothing here", "Add something.");
    float lo = 1e9f;
    float hi = -1e9f;
    for (const ImDrawVert& v : probe.vertices())
      if (v.col == to_imgui(p.accent_soft)) {
        lo = std::min(lo, v.pos.x);
        hi = std::max(hi, v.pos.x);
      }
    return hi > lo ? (hi - lo) * 0.5f : 0.0f;
  };
  ui.frame([&] { radius_first = disc(); });
  EXPECT_EQ(radius_first, 0.0f);
  float peak = 0.0f;
  // Twelve 50 ms frames (0.6 s) cover the 0.45 s growth; the peak must pass the final 36-pixel
  // radius.
  for (int i = 0; i < 12; ++i) ui.frame([&] { peak = std::max(peak, disc()); }, 0.05f);
  EXPECT_GT(peak, 36.5f);  // overshoot
  float settled = 0.0f;
  ui.frame([&] { settled = disc(); });
  EXPECT_NEAR(settled, 36.0f, 0.6f);
}

// A breadcrumb step that is not current draws a muted underline when hovered; the current step
// draws only its text colour even when hovered.
TEST(Breadcrumb, UnderlineOnlyOnHoveredStepsThatAreNotCurrent) {
  UiHarness ui;
  const Palette& p = DARK_PALETTE;
  ImRect step;
  ImRect current;
  auto draw = [&] {
    step = breadcrumb_item(icon::HARD_DRIVES, "My files", false).rect;
    ImGui::SameLine();
    current = breadcrumb_item({}, "Photos", true).rect;
  };
  ui.frame(draw);
  // A step with an icon lines up with its neighbours: same top, same height, so their
  // texts share a baseline; the icon is centred on the text and adds no height.
  EXPECT_EQ(step.Min.y, current.Min.y);
  EXPECT_EQ(step.GetHeight(), current.GetHeight());
  // Moving the mouse alone presses nothing, so clicked must stay false.
  ui.mouse_to(step.GetCenter());
  bool clicked = false;
  ui.frame([&] {
    VertexProbe probe;
    const Response r = breadcrumb_item(icon::HARD_DRIVES, "My files", false);
    clicked = r.clicked;
    int on_bottom = 0;
    for (const ImDrawVert& v : probe.vertices())
      if (std::abs(v.pos.y - r.rect.Max.y) < 1.0f && v.col == to_imgui(p.text_muted)) ++on_bottom;
    EXPECT_GE(on_bottom, 2);
  });
  ui.mouse_to(current.GetCenter());
  ui.frame([&] {
    breadcrumb_item(icon::HARD_DRIVES, "My files", false);
    ImGui::SameLine();
    VertexProbe probe;
    const Response r = breadcrumb_item({}, "Photos", true);
    EXPECT_TRUE(r.hovered);
    EXPECT_EQ(probe.colors(), (std::set<ImU32>{to_imgui(p.text)}));
  });
  EXPECT_FALSE(clicked);
}

// Checks the stat card's icon wash (alpha 51 dark, 30 light), surface, border and shadow core in
// both themes, and that the banner uses only the danger pair.
TEST(StatCardAndBanner, ColoursOfBothThemes) {
  UiHarness ui;
  for (bool dark : {true, false}) {
    set_theme_choice(dark ? ThemeChoice::Dark : ThemeChoice::Light);
    const Palette& p = palette_of(dark);
    ui.frame([&] {
      VertexProbe probe;
      stat_card(icon::LIGHTNING, "3", "Active", p.accent);
      EXPECT_TRUE(probe.has_color(to_imgui(with_alpha_byte(p.accent, dark ? 51 : 30))));
      EXPECT_TRUE(probe.has_color(to_imgui(p.surface)));
      EXPECT_TRUE(probe.has_color(to_imgui(p.border)));
      EXPECT_TRUE(probe.has_color(to_imgui(black_alpha(dark ? 40 : 9))));  // the shadow's solid core
      VertexProbe banner;
      tinted_banner("Wrong password.");
      EXPECT_EQ(banner.colors(), (std::set<ImU32>{to_imgui(p.danger_soft), to_imgui(p.danger)}));
    });
  }
}

TEST(ProgressBar, MinimumFillGlideAndBand) {
  UiHarness ui;
  const Palette& p = DARK_PALETTE;
  // Width of the solid fill in one colour: its vertex span plus one pixel for the half-pixel inset
  // on each edge.
  auto fill_width = [&](const VertexProbe& probe, ImU32 col) {
    float lo = 1e9f;
    float hi = -1e9f;
    for (const ImDrawVert& v : probe.vertices())
      if (v.col == col) {
        lo = std::min(lo, v.pos.x);
        hi = std::max(hi, v.pos.x);
      }
    // The solid part of an anti-aliased fill lies half a pixel inside its edge.
    return hi > lo ? hi - lo + 1.0f : 0.0f;
  };
  const ImU32 green = to_imgui(p.success);
  ui.frame([&] {
    VertexProbe zero;
    progress_bar("zero", 300.0f, 0.0f, p.success, true);
    // At zero only the track is drawn, in a 70 % blend from raised to border, and without motion
    // no frames are asked.
    EXPECT_EQ(zero.colors(), (std::set<ImU32>{to_imgui(lerp_color(p.raised, p.border, 0.7f))}));
    EXPECT_LT(redraw_delay(), 0.0);
    VertexProbe tiny;
    progress_bar("tiny", 300.0f, 0.001f, p.success, false);
    // A tiny fraction still shows a 6-pixel minimum fill; a fraction above 1 is capped at the full
    // 300 pixels.
    EXPECT_NEAR(fill_width(tiny, green), 6.0f, 0.6f);
    VertexProbe over;
    progress_bar("over", 300.0f, 7.0f, p.success, false);
    EXPECT_NEAR(fill_width(over, green), 300.0f, 0.6f);
    EXPECT_LT(redraw_delay(), 0.0);  // not moving: no frames asked
  });
  float w = 0.0f;
  // The bars share the id "glide" so each frame continues the same animation.
  auto bar = [&](float fraction) {
    return [&, fraction] {
      VertexProbe probe;
      progress_bar("glide", 300.0f, fraction, p.success, false);
      w = fill_width(probe, green);
    };
  };
  ui.frame(bar(0.2f));
  // On first sight the fill jumps to 0.2 × 300 = 60; the next frame with a new target, after 50
  // ms, still shows 60.
  EXPECT_NEAR(w, 60.0f, 0.6f);  // first sight: at once
  ui.frame(bar(0.8f), 0.05f);
  EXPECT_NEAR(w, 60.0f, 0.6f);
  ui.frame(bar(0.8f), 0.225f);
  // After 0.225 s the fill is halfway from 60 to 240, that is 150, and 0.3 s later it has reached
  // 240.
  EXPECT_NEAR(w, 150.0f, 0.6f);  // halfway after 0.225 s
  ui.frame(bar(0.8f), 0.3f);
  EXPECT_NEAR(w, 240.0f, 0.6f);
  // Moving: a band of white at alpha 70 and frames every 33 ms.
  ui.frame([&] {
    VertexProbe probe;
    progress_bar("band", 300.0f, 0.5f, p.success, true);
    EXPECT_TRUE(probe.has_color(to_imgui(white_alpha(70))));
    EXPECT_DOUBLE_EQ(redraw_delay(), 0.033);
  });
}

// Eight rows of 52 pixels each: a grey name bar at x + 90 whose width follows the want table, and
// right-hand shapes starting 380 pixels before the right edge.
TEST(Skeleton, NameBarWidthsAndRightHandShapes) {
  UiHarness ui;
  ui.frame([&] {
    const float want[] = {160, 197, 234, 271, 188, 225, 262, 179};
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 0.0f));
    VertexProbe probe;
    const float left = ImGui::GetCursorScreenPos().x;
    const float top = ImGui::GetCursorScreenPos().y;
    const float right = left + available_width();
    skeleton_rows(8, 52.0f);
    ImGui::PopStyleVar();
    const ImU32 grey = to_imgui(DARK_PALETTE.raised);
    for (int i = 0; i < 8; ++i) {
      // Row i's vertical centre is top + 52 i + 26, and only grey vertices within 6 pixels of it
      // count.
      const float cy = top + 52.0f * static_cast<float>(i) + 26.0f;
      float name_hi = -1e9f;
      float right_lo = 1e9f;
      for (const ImDrawVert& v : probe.vertices()) {
        if (v.col != grey || std::abs(v.pos.y - cy) > 6.0f) continue;
        if (v.pos.x > left + 89.0f && v.pos.x < left + 90.0f + 300.0f) name_hi = std::max(name_hi, v.pos.x);
        if (v.pos.x > right - 400.0f) right_lo = std::min(right_lo, v.pos.x);
      }
      EXPECT_NEAR(name_hi - (left + 90.0f), want[i], 0.6f) << i;
      EXPECT_NEAR(right_lo, right - 380.0f, 0.6f) << i;
    }
    // Skeleton rows shimmer and ask for a frame every 33 ms.
    EXPECT_DOUBLE_EQ(redraw_delay(), 0.033);
  });
}

TEST(Paint, MeshesAndSparkline) {
  UiHarness ui;
  ui.frame([&] {
    ImDrawList* dl = painter();
    {
      VertexProbe probe;
      gradient_rect(dl, ImRect(ImVec2(0, 0), ImVec2(10, 10)), rgb_hex(0x102030), rgb_hex(0x102030));
      // With equal end colours the gradient is a single quad of four vertices in that colour.
      EXPECT_EQ(probe.count(), 4);
      EXPECT_EQ(probe.colors(), (std::set<ImU32>{to_imgui(rgb_hex(0x102030))}));
    }
    {
      VertexProbe probe;
      gradient_rect(dl, ImRect(ImVec2(0, 0), ImVec2(10, 10)), rgb_hex(0x000000), rgb_hex(0xFFFFFF));
      const auto v = probe.vertices();
      // From black to white, vertices 1 and 3 must carry the midpoint grey 128.
      EXPECT_EQ(v[1].col, to_imgui(Color{128, 128, 128, 255}));
      EXPECT_EQ(v[3].col, v[1].col);
    }
    {
      VertexProbe probe;
      circle_mesh(dl, ImVec2(50, 50), 20.0f, rgb_hex(0x000000), rgb_hex(0xFFFFFF));
      const auto v = probe.vertices();
      // The vertex count is 1 centre plus 49 rim points, and rim point 49 sits where point 1 does.
      ASSERT_EQ(v.size(), 50u);  // centre and 49 rim points (the last repeats the first)
      EXPECT_EQ(v[1].pos.x, v[49].pos.x);
      for (std::size_t k = 1; k < v.size(); ++k) {
        // The colour runs from top to bottom of the circle: y = 30 is black and y = 70 is white,
        // as 50 ∓ 20 gives.
        const float f = std::clamp((v[k].pos.y - 30.0f) / 40.0f, 0.0f, 1.0f);
        EXPECT_EQ(v[k].col, to_imgui(lerp_color(rgb_hex(0x000000), rgb_hex(0xFFFFFF), f)));
      }
    }
    {
      // The first dash of a side shorter than a dash is cut; corners are whole arcs.
      VertexProbe probe;
      // A 28-pixel-wide rectangle: the test expects the top edge's dash between x = 112 and 116.
      dashed_rounded_rect(dl, ImRect(ImVec2(100, 100), ImVec2(128, 300)), WHITE);
      float top_lo = 1e9f;
      float top_hi = -1e9f;
      for (const ImDrawVert& v : probe.vertices())
        if (std::abs(v.pos.y - 100.0f) < 1.0f && v.pos.x > 112.0f && v.pos.x < 116.0f) {
          top_lo = std::min(top_lo, v.pos.x);
          top_hi = std::max(top_hi, v.pos.x);
        }
      EXPECT_NEAR(top_lo, 112.0f, 0.8f);
      EXPECT_NEAR(top_hi, 116.0f, 0.8f);
    }
  });
  // Sparkline: values 0, 5, 10 in 100 x 34.
  ui.frame([&] {
    const double values[] = {0.0, 5.0, 10.0};
    const double single[] = {50.0};
    const double zeros[] = {0.0, 0.0};
    const double nan_and_small[] = {std::nan(""), 2.0};
    {
      VertexProbe probe;
      const SparkSeries s[] = {{values, DARK_PALETTE.accent}};
      const Response r = sparkline(100.0f, 34.0f, s);
      const auto v = probe.vertices();
      const float xs[] = {0.0f, 50.0f, 100.0f};
      const float ys[] = {0.0f, 16.0f, 32.0f};
      for (std::size_t j = 0; j < 3; ++j) {
        // Vertices come in pairs: the line point, then a transparent point below it. Values 0, 5
        // and 10 land at x 0, 50 and 100 and at 0, 16 and 32 pixels above the bottom.
        EXPECT_NEAR(v[2 * j].pos.x, r.rect.Min.x + xs[j], 0.01f);
        EXPECT_NEAR(v[2 * j].pos.y, r.rect.Max.y - ys[j], 0.01f);
        EXPECT_EQ(v[2 * j].col, to_imgui(color_with_alpha(DARK_PALETTE.accent, 0.28f)));
        EXPECT_EQ(v[2 * j + 1].col >> 24, 0u);
      }
    }
    {
      // One value draws nothing but sets the scale; zeros lie on the bottom edge.
      VertexProbe probe;
      const SparkSeries s[] = {{single, DARK_PALETTE.violet}, {zeros, DARK_PALETTE.accent}};
      const Response r = sparkline(100.0f, 34.0f, s);
      // With 50 from the single-value series setting the scale, zeros sit on the bottom edge.
      EXPECT_NEAR(probe.vertices()[0].pos.y, r.rect.Max.y, 0.01f);
      VertexProbe scaled;
      const SparkSeries t[] = {{single, DARK_PALETTE.violet}, {nan_and_small, DARK_PALETTE.accent}};
      const Response r2 = sparkline(100.0f, 34.0f, t);
      // Vertex 2, the top of the second pair, sits 2/50 of the 32-pixel height above the bottom.
      EXPECT_NEAR(scaled.vertices()[2].pos.y, r2.rect.Max.y - 2.0f / 50.0f * 32.0f, 0.01f);
    }
    {
      VertexProbe probe;
      // With no series nothing is drawn.
      sparkline(100.0f, 34.0f, {});
      EXPECT_EQ(probe.count(), 0);
    }
  });
}

}  // namespace
}  // namespace mireloft
