// Characters outside the fonts loaded at start: noted where text is laid out, added to
// the atlas between frames from Inter or from a system font, and never looked for twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/cjk_font.h"
#include "support/temp_dir.h"
#include "theme/fonts.h"
#include "theme/kit.h"
#include "theme/system_fonts.h"
#include "ui/ui_harness.h"
#include "util/text.h"
#include "widgets/core.h"

namespace mireloft {
namespace {

using testing::UiHarness;

// File and user names in scripts the embedded fonts do not cover (Japanese, Hebrew,
// Arabic, Thai, Devanagari) or cover only in part loaded at start (Greek Extended).
constexpr std::string_view NAMES[] = {
    "旅行写真.png", "Ελλάδα ἀρχή.txt", "שלום.png", "مرحبا.pdf", "สวัสดี.zip", "नमस्ते.doc", "Ünïcødé.mp3",
};

constexpr FontFamily TEXT_FAMILIES[] = {FontFamily::Proportional, FontFamily::Medium, FontFamily::SemiBold,
                                        FontFamily::Bold};

std::vector<char32_t> non_ascii(std::string_view text) {
  std::vector<char32_t> out;
  for (const char32_t c : decode_utf8(text))
    if (c > 0x7F) out.push_back(c);
  return out;
}

void draw_names() {
  for (const std::string_view name : NAMES) label(name, FontRef{13.5f, FontFamily::Medium}, WHITE);
}

TEST(FontFallback, NamesInAnyScriptAreDrawnAfterOneUpdate) {
  UiHarness ui;
  ui.frame(draw_names);
  EXPECT_FALSE(ui.kit().missing.empty());
  EXPECT_TRUE(add_missing_glyphs());
  EXPECT_TRUE(ui.kit().missing.empty());
  ::testing::Test::RecordProperty(
      "atlas", std::to_string(ImGui::GetIO().Fonts->TexWidth) + "x" + std::to_string(ImGui::GetIO().Fonts->TexHeight));
  EXPECT_LE(ImGui::GetIO().Fonts->TexHeight, MAX_ATLAS_EDGE);
  // Every character of every name is now in every text font at every size.
  for (const FontFamily family : TEXT_FAMILIES)
    for (const BakedFont& b : ui.kit().fonts.families[static_cast<std::size_t>(family)])
      for (const std::string_view name : NAMES)
        for (const char32_t c : non_ascii(name))
          EXPECT_NE(b.font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
              << family_name(family) << " " << b.points << " U+" << std::hex << static_cast<unsigned>(c);
  // Greek Extended comes from Inter itself, the rest from system fonts.
  EXPECT_EQ(ui.kit().learned.inter_chars.size(), 1u);  // ἀ
  EXPECT_FALSE(ui.kit().learned.fallbacks.empty());
  // Drawn again, nothing is missing and the atlas is not rebuilt.
  ui.frame(draw_names);
  EXPECT_TRUE(ui.kit().missing.empty());
  EXPECT_FALSE(add_missing_glyphs());
}

TEST(FontFallback, CharactersNoFontHasAreLookedForOnce) {
  UiHarness ui;
  // U+0378 is unassigned; U+E0041 (a tag) lies above the planes the atlas takes.
  ui.frame([] { label("\u0378 \U000E0041", FontRef{13.5f, FontFamily::Proportional}, WHITE); });
  EXPECT_EQ(ui.kit().missing.size(), 1u);
  EXPECT_FALSE(add_missing_glyphs());
  EXPECT_EQ(ui.kit().unavailable.count(0x0378), 1u);
  ui.frame([] { label("\u0378", FontRef{13.5f, FontFamily::Proportional}, WHITE); });
  EXPECT_TRUE(ui.kit().missing.empty());
  // Text in Dear ImGui's own widgets is noted through want_glyphs.
  ui.frame([] { want_glyphs("Ἑλλάς"); });
  EXPECT_EQ(ui.kit().missing.size(), 1u);  // Ἑ; the rest is always loaded
  // The learned characters stay through a rebuild with other options.
  EXPECT_TRUE(add_missing_glyphs());
  FontOptions options;
  set_language_font(options, "ja");
  rebuild_fonts(options);
  EXPECT_NE(font_for(FontRef{13.5f, FontFamily::SemiBold}).font->FindGlyphNoFallback(U'Ἑ'), nullptr);
}

// Characters above U+FFFF (emoji, mathematical letters, CJK Extension B) are looked for
// like any other and drawn from a face the atlas can draw; a colour font (bitmap emoji)
// is never loaded, and a character only it holds draws the missing-glyph mark.
TEST(FontFallback, CharactersAboveTheBasicPlaneComeOnlyFromFacesTheAtlasCanDraw) {
  UiHarness ui;
  // U+1F600 and U+1D40C are in monochrome faces Debian installs (DejaVu, Noto Sans
  // Math); U+1FAE8 (Emoji 15) only in the colour emoji font.
  constexpr char32_t drawable[] = {0x1F600, 0x1D40C};
  constexpr char32_t colour_only = 0x1FAE8;
  // U+FE0F (the emoji-style selector that follows many emoji) is drawn as nothing.
  ui.frame([] { label("\U0001F600\uFE0F \U0001D40C \U0001FAE8", FontRef{13.5f, FontFamily::Proportional}, WHITE); });
  EXPECT_EQ(ui.kit().missing.size(), 4u);
  EXPECT_TRUE(add_missing_glyphs());
  EXPECT_EQ(ui.kit().unavailable.count(colour_only), 1u);
  for (const FallbackFont& f : ui.kit().learned.fallbacks) {
    EXPECT_EQ(f.path.find("Color"), std::string::npos) << f.path;
    EXPECT_TRUE(face_has_char(f.file->bytes(), f.index, f.chars.front())) << f.path;
  }
  for (const FontFamily family : TEXT_FAMILIES)
    for (const BakedFont& b : ui.kit().fonts.families[static_cast<std::size_t>(family)]) {
      for (const char32_t c : drawable)
        EXPECT_NE(b.font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
            << family_name(family) << " " << b.points << " U+" << std::hex << static_cast<unsigned>(c);
      EXPECT_EQ(b.font->FindGlyph(static_cast<ImWchar>(colour_only)), b.font->FindGlyph(0xFFFD));
      const ImFontGlyph* selector = b.font->FindGlyphNoFallback(0xFE0F);
      ASSERT_NE(selector, nullptr);
      EXPECT_EQ(selector->Visible, 0u);
    }
  // The colour font's file itself: no glyph it holds counts as drawable.
  SystemFonts fonts;
  EXPECT_FALSE(fonts.face_for(colour_only));
  const auto emoji = FontFile::map("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 64u << 20);
  ASSERT_NE(emoji, nullptr) << "scripts/setup.sh installs fonts-noto-color-emoji";
  EXPECT_FALSE(face_has_char(emoji->bytes(), 0, 0x1F600));
  // Drawn again, nothing is looked for again.
  ui.frame([] { label("\U0001F600 \U0001FAE8", FontRef{13.5f, FontFamily::Proportional}, WHITE); });
  EXPECT_TRUE(ui.kit().missing.empty());
}

TEST(FontFallback, AtMostABoundedNumberOfCharactersPerUpdate) {
  UiHarness ui;
  std::string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + MAX_GLYPHS_PER_UPDATE + 100; ++c) append_utf8(many, c);
  ui.frame([&] { label(many, FontRef{13.5f, FontFamily::Proportional}, WHITE); });
  EXPECT_EQ(ui.kit().missing.size(), MAX_GLYPHS_PER_UPDATE + 100);
  EXPECT_TRUE(add_missing_glyphs());
  EXPECT_EQ(ui.kit().missing.size(), 100u);
  EXPECT_TRUE(add_missing_glyphs());
  EXPECT_TRUE(ui.kit().missing.empty());
  ::testing::Test::RecordProperty(
      "atlas", std::to_string(ImGui::GetIO().Fonts->TexWidth) + "x" + std::to_string(ImGui::GetIO().Fonts->TexHeight));
}

// CJK faces are merged at Inter's em, so an ideograph (one em wide) is as wide as
// Inter's em beside it, both for the embedded language subsets and for system fonts.
TEST(FontFallback, CjkGlyphsMatchInterEm) {
  UiHarness ui;
  FontOptions options;
  set_language_font(options, "ja");
  rebuild_fonts(options);
  ui.frame([] { label("写真", FontRef{13.5f, FontFamily::Proportional}, WHITE); });
  EXPECT_TRUE(add_missing_glyphs());
  const ImFont* font = font_for(FontRef{13.5f, FontFamily::Proportional}).font;
  // Inter's line is 1.21 em (its ascent minus descent): a 13.5-pixel font has an 11.16-pixel em.
  const float em = font->FontSize / 1.2099609f;
  // An ideograph of the Japanese document (from the embedded subset) and one from the
  // system's CJK font.
  const std::vector<char32_t> ja_chars = cjk_chars("ja");
  const auto ideograph = std::find_if(ja_chars.begin(), ja_chars.end(), [](char32_t c) { return c >= 0x4E00; });
  ASSERT_NE(ideograph, ja_chars.end());
  for (const char32_t c : {*ideograph, char32_t{U'写'}}) {
    const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
    ASSERT_NE(g, nullptr) << static_cast<unsigned>(c);
    EXPECT_NEAR(g->AdvanceX, em, 1.0f) << static_cast<unsigned>(c);
  }
}

// System font files are mapped, not read: the bytes are the file's, and a file that
// is missing, empty, not a regular file or too large is not used.
TEST(FontFallback, FontFilesAreMappedWhole) {
  testing::TempDir dir;
  const std::string bytes = std::string(embedded_fonts()[0].bytes);
  const auto font = dir.path() / "font.ttf";
  std::ofstream(font, std::ios::binary) << bytes;
  std::ofstream(dir.path() / "empty.ttf").close();
  const auto mapped = FontFile::map(font.string(), 64u << 20);
  ASSERT_NE(mapped, nullptr);
  EXPECT_TRUE(mapped->bytes() == bytes);
  EXPECT_TRUE(face_has_char(mapped->bytes(), 0, U'ệ'));
  EXPECT_EQ(FontFile::map((dir.path() / "missing.ttf").string(), 64u << 20), nullptr);
  EXPECT_EQ(FontFile::map((dir.path() / "empty.ttf").string(), 64u << 20), nullptr);
  EXPECT_EQ(FontFile::map(dir.path().string(), 64u << 20), nullptr);
  EXPECT_EQ(FontFile::map(font.string(), bytes.size() - 1), nullptr);
}

}  // namespace
}  // namespace mireloft
