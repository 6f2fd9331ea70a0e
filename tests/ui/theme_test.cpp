#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string_view>

#include "theme/color.h"
#include "theme/fonts.h"
#include "theme/icons.h"
#include "theme/kit.h"
#include "theme/palette.h"
#include "theme/visuals.h"
#include "ui/ui_harness.h"
#include "widgets/core.h"

namespace mireloft {
namespace {

using testing::UiHarness;

TEST(Color, PremultiplyMatchesTheIntegerFormulaForEveryPair) {
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned a = 0; a < 256; ++a) {
      const double exact = c * a / 255.0;
      const auto got = premultiply_channel(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a));
      ASSERT_LE(std::abs(got - exact), 0.5 + 1e-9) << c << " " << a;
    }
  }
  EXPECT_EQ(with_alpha_byte(rgb_hex(0x9B85FF), 35), (Color{21, 18, 35, 35}));
}

TEST(Color, LerpClampsAndRoundsHalfAwayFromZero) {
  const Color a = rgb_hex(0x000000);
  const Color b = rgb_hex(0xFFFFFF);
  EXPECT_EQ(lerp_color(a, b, -1.0f), a);
  EXPECT_EQ(lerp_color(a, b, 2.0f), b);
  EXPECT_EQ(lerp_color(a, b, 0.5f), (Color{128, 128, 128, 255}));
  EXPECT_EQ(lerp_color(Color{0, 0, 0, 0}, Color{10, 10, 10, 10}, 0.25f), (Color{3, 3, 3, 3}));  // 2.5 rounds up
}

TEST(Color, ColorWithAlphaTruncatesAndPremultiplies) {
  const Color c{200, 100, 50, 10};
  EXPECT_EQ(color_with_alpha(c, 0.0f), TRANSPARENT);
  EXPECT_EQ(color_with_alpha(c, -3.0f), TRANSPARENT);
  EXPECT_EQ(color_with_alpha(c, 1.0f), (Color{200, 100, 50, 255}));
  const Color half = color_with_alpha(rgb_hex(0xFFFFFF), 0.5f);
  EXPECT_EQ(half.a, 127);  // 127.5 truncates
  EXPECT_EQ(half.r, 127);
  EXPECT_EQ(scale_color(Color{100, 50, 0, 255}, 0.45f), (Color{45, 23, 0, 115}));
}

TEST(Color, EasingCurves) {
  EXPECT_FLOAT_EQ(ease_out_back(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(ease_out_back(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(ease_out_back(-1.0f), 0.0f);
  EXPECT_FLOAT_EQ(ease_out_back(4.0f), 1.0f);
  float peak = 0.0f;
  for (int i = 1; i < 1000; ++i) {
    const float v = ease_out_back(static_cast<float>(i) / 1000.0f);
    EXPECT_GT(v, 0.0f);
    peak = std::max(peak, v);
  }
  EXPECT_NEAR(peak, 1.1f, 0.001f);
  EXPECT_GT(ease_out_back(0.58f), 1.09f);
  EXPECT_FLOAT_EQ(ease_out_cubic(0.5f), 0.875f);
  EXPECT_FLOAT_EQ(ease_out_cubic(2.0f), 1.0f);
}

// Dear ImGui blends straight alpha (SrcAlpha, OneMinusSrcAlpha); the colour handed to it
// must give the pixels that the premultiplied colour gives over any background.
TEST(Color, StraightAlphaConversionGivesThePremultipliedPixels) {
  for (unsigned a = 1; a < 256; a += 7) {
    for (unsigned c = 0; c <= a; c += 3) {
      const Color pm{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c),
                     static_cast<std::uint8_t>(a)};
      const std::uint32_t straight = to_imgui(pm);
      const double sc = straight & 0xFF;
      const double sa = straight >> 24;
      ASSERT_EQ(sa, a);
      for (double dst : {0.0, 128.0, 255.0}) {
        const double want = c + dst * (1.0 - a / 255.0);
        const double got = sc * sa / 255.0 + dst * (1.0 - sa / 255.0);
        ASSERT_NEAR(got, want, 0.51) << "c " << c << " a " << a << " dst " << dst;
      }
    }
  }
  EXPECT_EQ(to_imgui(TRANSPARENT), 0u);
  EXPECT_EQ(to_imgui(rgb_hex(0x102030)), 0xFF302010u);
  EXPECT_EQ(to_imgui_clear(white_alpha(70)), 0x00FFFFFFu);
}

TEST(Palette, BothPalettesAreOpaqueAndTheSidebarStaysDark) {
  for (const Palette* p : {&DARK_PALETTE, &LIGHT_PALETTE}) {
    const Color* colors = &p->bg;
    for (int i = 0; i < 25; ++i) EXPECT_EQ(colors[i].a, 255) << i;
  }
  EXPECT_TRUE(DARK_PALETTE.dark);
  EXPECT_FALSE(LIGHT_PALETTE.dark);
  EXPECT_EQ(LIGHT_PALETTE.sidebar_text, DARK_PALETTE.sidebar_text);
  EXPECT_EQ(LIGHT_PALETTE.sidebar_border, LIGHT_PALETTE.sidebar_bg);
  // A few fields of each table, by position: the order of the fields matters.
  EXPECT_EQ(DARK_PALETTE.bg, rgb_hex(0x0B1020));
  EXPECT_EQ(DARK_PALETTE.accent, rgb_hex(0x3B8DF0));
  EXPECT_EQ(DARK_PALETTE.violet, rgb_hex(0x9B85FF));
  EXPECT_EQ(DARK_PALETTE.sidebar_border, rgb_hex(0x1A2338));
  EXPECT_EQ(LIGHT_PALETTE.surface, rgb_hex(0xFFFFFF));
  EXPECT_EQ(LIGHT_PALETTE.danger_soft, rgb_hex(0xFDE7E7));
  EXPECT_EQ(LIGHT_PALETTE.sidebar_muted, rgb_hex(0x8C98AE));
  for (const Palette* p : {&LIGHT_PALETTE}) {
    const int luminance = p->sidebar_bg.r + p->sidebar_bg.g + p->sidebar_bg.b;
    EXPECT_LT(luminance, 3 * 64);
  }
}

TEST(Visuals, DerivedColoursOfBothThemes) {
  const Visuals dark = visuals_from_palette(DARK_PALETTE);
  const Visuals light = visuals_from_palette(LIGHT_PALETTE);
  EXPECT_EQ(dark.hovered.bg_fill, rgb_hex(0x1B273D));
  EXPECT_EQ(light.hovered.bg_fill, rgb_hex(0xEDF1F6));
  EXPECT_EQ(dark.selection_fill, with_alpha_byte(DARK_PALETTE.accent, 114));
  EXPECT_EQ(light.selection_fill, with_alpha_byte(LIGHT_PALETTE.accent, 56));
  EXPECT_LE(dark.selection_fill.r, dark.selection_fill.a);  // premultiplied
  EXPECT_EQ(dark.window_shadow.color, black_alpha(120));
  EXPECT_EQ(light.popup_shadow.color, black_alpha(28));
  EXPECT_EQ(dark.active.bg_stroke.color, DARK_PALETTE.accent);
  EXPECT_EQ(light.open.weak_bg_fill, LIGHT_PALETTE.raised);
  for (const WidgetVisuals* w : {&dark.noninteractive, &dark.inactive, &dark.hovered, &dark.active, &dark.open}) {
    EXPECT_EQ(w->corner_radius, 8.0f);
    EXPECT_EQ(w->fg_stroke.color, DARK_PALETTE.text);
  }
  ThemeStyle t = theme_style_from(light);
  apply_text_styles(t);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(t.imgui.Colors[ImGuiCol_WindowBg]), to_imgui(LIGHT_PALETTE.bg));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(t.imgui.Colors[ImGuiCol_TextSelectedBg]), to_imgui(light.selection_fill));
  EXPECT_EQ(t.imgui.ItemSpacing.y, 8.0f);
  EXPECT_EQ(text_style_font(t, TextStyle::Heading).size, 22.0f);
  EXPECT_EQ(text_style_font(t, TextStyle::Button).family, FontFamily::Medium);
  EXPECT_EQ(text_style_font(t, TextStyle::Monospace).family, FontFamily::Monospace);
}

// Dear ImGui's own combo box and checkbox drawn on a card (fill `surface`): their frame
// has the raised fill and a 1-point stroke, so they stand out in both themes.
TEST(Visuals, StockControlsOnACardShowTheirFrameInBothThemes) {
  UiHarness ui;
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    set_theme_choice(dark ? ThemeChoice::Dark : ThemeChoice::Light);
    const Palette& p = palette_of(dark);
    ui.frame([&] {
      const ImGuiStyle& style = ImGui::GetStyle();
      const auto col = [&](ImGuiCol c) { return ImGui::ColorConvertFloat4ToU32(style.Colors[c]); };
      EXPECT_EQ(style.FrameBorderSize, 1.0f);
      EXPECT_EQ(col(ImGuiCol_FrameBg), to_imgui(p.raised));
      EXPECT_NE(col(ImGuiCol_FrameBg), to_imgui(p.surface));
      EXPECT_EQ(col(ImGuiCol_FrameBgHovered), to_imgui(lerp_color(p.raised, p.border, 0.5f)));
      EXPECT_EQ(col(ImGuiCol_FrameBgActive), to_imgui(p.border));
      EXPECT_EQ(col(ImGuiCol_Border), to_imgui(p.border));
      EXPECT_EQ(col(ImGuiCol_PopupBg), to_imgui(p.surface));
      EXPECT_EQ(col(ImGuiCol_CheckMark), to_imgui(p.text));
      EXPECT_EQ(col(ImGuiCol_Button), to_imgui(p.raised));

      FrameScope card(FrameStyle{p.surface, Stroke{1.0f, p.border}, 14.0f, 16.0f, 16.0f, 14.0f, 14.0f, Shadow{}, true});
      const char* items[] = {"English", "Deutsch"};
      int current = 0;
      bool checked = false;
      {
        testing::VertexProbe combo;
        ImGui::Combo("##language", &current, items, 2);
        EXPECT_TRUE(combo.has_color(to_imgui(p.raised)));
        EXPECT_TRUE(combo.has_color(to_imgui(p.border)));
      }
      {
        testing::VertexProbe box;
        ImGui::Checkbox("Keep me signed in", &checked);
        EXPECT_TRUE(box.has_color(to_imgui(p.raised)));
        EXPECT_TRUE(box.has_color(to_imgui(p.border)));
      }
    });
  }
}

// The open list of a combo box is a popup with the surface fill and the border stroke;
// its chosen entry has the selection fill.
TEST(Visuals, ComboListIsFramedAndShowsTheChosenEntry) {
  UiHarness ui;
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    set_theme_choice(dark ? ThemeChoice::Dark : ThemeChoice::Light);
    const Palette& p = palette_of(dark);
    const char* items[] = {"English", "Deutsch", "Ελληνικά"};
    int current = 0;
    ImRect combo;
    const auto draw = [&] {
      ImGui::Combo("##language", &current, items, 3);
      combo = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
    ui.frame(draw);
    ui.click(combo.GetCenter(), draw);
    ui.mouse_away();
    ui.frame(draw);
    std::set<ImU32> popup_colours;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
      const ImDrawList* list = data->CmdLists[i];
      if (std::string_view(list->_OwnerName).find("##Combo") == std::string_view::npos) continue;
      for (const ImDrawVert& v : list->VtxBuffer) popup_colours.insert(v.col);
    }
    EXPECT_EQ(popup_colours.count(to_imgui(p.surface)), 1u);
    EXPECT_EQ(popup_colours.count(to_imgui(p.border)), 1u);
    EXPECT_EQ(popup_colours.count(to_imgui(visuals_from_palette(p).selection_fill)), 1u);
    ui.frame([] { ImGui::CloseCurrentPopup(); });
  }
}

// A modal dialog's backdrop is drawn when the frame is rendered, in the colour of the
// style in force: black at alpha 100, which darkens the page in both themes (Dear
// ImGui's own dark style would lighten it with a grey wash).
TEST(Visuals, ModalBackdropDarkensThePageInBothThemes) {
  UiHarness ui;
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    set_theme_choice(dark ? ThemeChoice::Dark : ThemeChoice::Light);
    const auto draw = [] {
      if (!ImGui::IsPopupOpen("dialog")) ImGui::OpenPopup("dialog");
      if (ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_NoDecoration)) {
        ImGui::TextUnformatted("Delete 2 items?");
        ImGui::EndPopup();
      }
    };
    // The backdrop fades in over a few frames.
    for (int i = 0; i < 30; ++i) ui.frame(draw);
    const ImDrawData* data = ImGui::GetDrawData();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    std::optional<ImU32> backdrop;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      // The rectangle over the whole display: its first vertex at the top-left corner,
      // the third at the bottom-right.
      for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
        const ImDrawVert& a = list->VtxBuffer[v];
        const ImDrawVert& c = list->VtxBuffer[v + 2];
        if (a.pos.x == 0.0f && a.pos.y == 0.0f && c.pos.x == display.x && c.pos.y == display.y && a.col == c.col &&
            list != ImGui::GetBackgroundDrawList())
          if ((a.col >> IM_COL32_A_SHIFT) < 255) backdrop = a.col;
      }
    }
    ASSERT_TRUE(backdrop.has_value()) << "no backdrop over the display";
    EXPECT_EQ(*backdrop, to_imgui(black_alpha(100)));
    ui.frame([] {
      if (ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_NoDecoration)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    });
  }
}

TEST(Theme, ChoiceDecidesTheStyleInForceAtTheNextFrame) {
  UiHarness ui;
  const auto bg = [] { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]); };
  EXPECT_EQ(theme_choice_from_setting("dark"), ThemeChoice::Dark);
  EXPECT_EQ(theme_choice_from_setting("light"), ThemeChoice::Light);
  EXPECT_EQ(theme_choice_from_setting("Light"), ThemeChoice::System);
  const struct {
    ThemeChoice choice;
    std::optional<bool> system;
    bool dark;
  } cases[] = {{ThemeChoice::Light, std::nullopt, false}, {ThemeChoice::Dark, false, true},
               {ThemeChoice::System, std::nullopt, true}, {ThemeChoice::System, false, false},
               {ThemeChoice::System, true, true},         {ThemeChoice::Light, true, false}};
  for (const auto& c : cases) {
    set_theme_choice(c.choice);
    set_system_theme(c.system);
    ui.frame([&] {
      EXPECT_EQ(dark_in_force(), c.dark);
      EXPECT_EQ(palette_for().dark, c.dark);
      EXPECT_EQ(bg(), to_imgui(palette_of(c.dark).bg));
    });
  }
}

TEST(Fonts, AtlasOfLatinGreekAndCyrillicFitsAndHoldsEveryIcon) {
  UiHarness ui;
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ::testing::Test::RecordProperty("atlas", std::to_string(atlas.TexWidth) + "x" + std::to_string(atlas.TexHeight));
  EXPECT_LE(atlas.TexWidth, MAX_ATLAS_EDGE);
  // Room is left for characters learned later.
  EXPECT_LE(atlas.TexHeight, MAX_ATLAS_EDGE / 2);
  const FontSet& fonts = ui.kit().fonts;
  for (FontFamily text : {FontFamily::Proportional, FontFamily::Medium, FontFamily::SemiBold, FontFamily::Bold}) {
    for (const BakedFont& b : fonts.families[static_cast<std::size_t>(text)]) {
      // Vietnamese, Cyrillic (Ukrainian), Polish, Turkish and the punctuation the texts use.
      for (char32_t c : {U'ệ', U'ư', U'Ї', U'ґ', U'ł', U'ş', U'…', U'—', U'·', U'€', U'Ω', U'ά', U'ǅ', U'Ә'})
        EXPECT_NE(b.font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << family_name(text);
      // Inter maps glyphs of its own into the private-use area; none of them is loaded.
      EXPECT_EQ(b.font->FindGlyphNoFallback(0xE000), nullptr);
      EXPECT_EQ(b.font->FindGlyphNoFallback(0xF8FF), nullptr);
    }
  }
  for (std::size_t f = 0; f < FONT_FAMILY_COUNT; ++f) {
    const auto family = static_cast<FontFamily>(f);
    if (family == FontFamily::Monospace) continue;
    for (const BakedFont& b : fonts.families[f]) {
      for (const IconGlyph& g : icon_glyphs())
        EXPECT_NE(b.font->FindGlyphNoFallback(static_cast<ImWchar>(glyph_code_in(family, g.code))), nullptr) << g.name;
      // The icon-only families hold their icons below the private-use area, so that
      // their lookup tables stay small.
      if (family == FontFamily::Icons || family == FontFamily::IconsFill) {
        EXPECT_LT(b.font->IndexLookup.Size, 0x2000) << family_name(family);
        EXPECT_NE(glyph_code_in(family, 0xE24A), char32_t{0xE24A});
      } else {
        EXPECT_EQ(glyph_code_in(family, 0xE24A), char32_t{0xE24A});
      }
    }
  }
  // The monospace family is Dear ImGui's own font, not Inter.
  const ImFont* mono = fonts.families[static_cast<std::size_t>(FontFamily::Monospace)].front().font;
  EXPECT_EQ(mono->FindGlyphNoFallback(U'ệ'), nullptr);
  EXPECT_NE(mono->FindGlyphNoFallback(U'a'), nullptr);
}

TEST(Fonts, IconsInATextFamilyComeFromTheRegularIconFontWithTheTweak) {
  UiHarness ui;
  const FontPick text = font_for(FontRef{16.0f, FontFamily::Proportional});
  const FontPick icons = font_for(FontRef{16.0f, FontFamily::Icons});
  const FontPick fill = font_for(FontRef{16.0f, FontFamily::IconsFill});
  const char32_t folder = 0xE24A;
  const auto find = [folder](const FontPick& pick, FontFamily family) {
    return pick.font->FindGlyphNoFallback(static_cast<ImWchar>(glyph_code_in(family, folder)));
  };
  const ImFontGlyph* in_text = find(text, FontFamily::Proportional);
  const ImFontGlyph* in_icons = find(icons, FontFamily::Icons);
  const ImFontGlyph* in_fill = find(fill, FontFamily::IconsFill);
  ASSERT_TRUE(in_text && in_icons && in_fill);
  // Drawn at the same point size, the glyph is as wide in the text family as in the
  // "icons" family: 1.08 times the size (Phosphor's glyphs are one em wide).
  const float text_advance = in_text->AdvanceX * text.draw_size / text.font->FontSize;
  const float icon_advance = in_icons->AdvanceX * icons.draw_size / icons.font->FontSize;
  EXPECT_NEAR(text_advance, icon_advance, 0.2f);
  // The fill style draws other pixels for the same code point.
  EXPECT_FALSE(in_fill->U0 == in_icons->U0 && in_fill->V0 == in_icons->V0);
  // Every icon in the table is one three-byte character of the private-use area.
  for (const IconGlyph& g : icon_glyphs()) {
    EXPECT_EQ(g.text.size(), 3u);
    EXPECT_TRUE(is_private_use(g.code));
    EXPECT_EQ(icon_by_name(g.name), g.text);
  }
  EXPECT_EQ(icon_by_name("clock"), "\uE19A");
  EXPECT_TRUE(icon_by_name("no-such-icon").empty());
  EXPECT_TRUE(text_families_cover(U'ẫ'));
  EXPECT_FALSE(text_families_cover(0xE000));
}

TEST(Fonts, PickUsesTheNearestSizeAndScalesToThePointSize) {
  UiHarness ui;
  const FontPick small = font_for(FontRef{11.5f, FontFamily::SemiBold});
  const FontPick big = font_for(FontRef{23.0f, FontFamily::SemiBold});
  EXPECT_NE(small.font, big.font);
  EXPECT_FLOAT_EQ(small.draw_size, 11.5f);
  EXPECT_FLOAT_EQ(big.draw_size, 23.0f);
  EXPECT_GE(big.font->FontSize, 23.0f * 0.95f);
  const FontPick icon = font_for(FontRef{20.0f, FontFamily::IconsFill});
  EXPECT_NEAR(icon.draw_size, 20.0f * 1.08f, 0.01f);
  // The body font is the default, at 13.5 points.
  ui.frame([] { EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 13.5f); });
}

// Each size the screens use is drawn from glyphs rasterised at that very size, not
// scaled from another one; sizes in between come from the next larger size.
TEST(Fonts, EverySizeIsRasterisedForItself) {
  UiHarness ui;
  for (std::size_t f = 0; f < FONT_FAMILY_COUNT; ++f) {
    const auto family = static_cast<FontFamily>(f);
    const float tweak = family == FontFamily::Icons || family == FontFamily::IconsFill ? 1.08f : 1.0f;
    for (const float size : baked_sizes(family)) {
      const FontPick pick = font_for(FontRef{size, family});
      EXPECT_NEAR(pick.font->FontSize, size * tweak, 0.01f) << family_name(family) << " " << size;
      EXPECT_NEAR(pick.draw_size, pick.font->FontSize, 0.01f) << family_name(family) << " " << size;
    }
  }
  const struct {
    FontRef ref;
    float baked;
  } cases[] = {{{11.5f, FontFamily::SemiBold}, 11.5f}, {{12.0f, FontFamily::Proportional}, 12.0f},
               {{12.5f, FontFamily::Medium}, 12.5f},   {{13.5f, FontFamily::Proportional}, 13.5f},
               {{12.25f, FontFamily::Medium}, 12.5f},  {{22.0f, FontFamily::SemiBold}, 23.0f},
               {{40.0f, FontFamily::Bold}, 32.0f}};
  for (const auto& c : cases) EXPECT_NEAR(font_for(c.ref).font->FontSize, c.baked, 0.01f) << c.ref.size;
}

// An icon inside a text family sits with the middle of its design box on the middle of
// the capital letters, in every text font; the same holds for icon_text's icon section.
TEST(Fonts, IconsInTextSitOnTheMiddleOfTheCapitals) {
  UiHarness ui;
  for (const FontFamily text : {FontFamily::Proportional, FontFamily::Medium, FontFamily::SemiBold, FontFamily::Bold}) {
    for (const BakedFont& b : ui.kit().fonts.families[static_cast<std::size_t>(text)]) {
      const ImFontGlyph* capital = b.font->FindGlyphNoFallback('H');
      const ImFontGlyph* info = b.font->FindGlyphNoFallback(0xE2CE);
      ASSERT_TRUE(capital && info);
      EXPECT_LE(std::abs((capital->Y0 + capital->Y1) - (info->Y0 + info->Y1)) * 0.5f, 0.5f)
          << family_name(text) << " " << b.points;
    }
  }
}

TEST(Fonts, ExtraScriptIsMergedOnlyWhenAsked) {
  UiHarness ui;
  const FontPick before = font_for(FontRef{13.5f, FontFamily::Proportional});
  EXPECT_EQ(before.font->FindGlyphNoFallback(U'日'), nullptr);
  EXPECT_EQ(before.font->FindGlyphNoFallback(U'ἀ'), nullptr);  // Greek Extended: added when needed
  // Any font with the characters serves to show the merge; Inter itself is at hand.
  FontOptions options;
  options.extra_font = embedded_fonts()[0].bytes;
  options.extra_chars = {U'ἀ', U'Ἀ', 0xE001};
  rebuild_fonts(options);
  const FontPick after = font_for(FontRef{13.5f, FontFamily::Proportional});
  EXPECT_NE(after.font->FindGlyphNoFallback(U'ἀ'), nullptr);
  EXPECT_EQ(after.font->FindGlyphNoFallback(0xE001), nullptr);  // never Inter's private glyphs
}

}  // namespace
}  // namespace mireloft
