// Every translation document: complete, with the English placeholders, and drawable
// with the fonts the interface loads for its language.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/cjk_font.h"
#include "i18n/strings.h"
#include "theme/fonts.h"
#include "util/json.h"
#include "util/text.h"

namespace mireloft {
namespace {

// The "{name}" placeholders of a text, sorted.
std::vector<std::string> placeholders_of(std::string_view text) {
  std::vector<std::string> found;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find_first_of("{}", open + 1);
    if (close == std::string_view::npos || text[close] != '}') continue;
    found.emplace_back(text.substr(open, close - open + 1));
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string_view> document_codes() {
  std::vector<std::string_view> codes;
  for (const Language& language : LANGUAGES) {
    if (language.code != "en") codes.push_back(language.code);
  }
  return codes;
}

TEST(TranslationDocuments, OnePerLanguageOtherThanEnglish) {
  EXPECT_EQ(document_codes().size(), 16u);
  EXPECT_TRUE(translation_document("en").empty());
  EXPECT_TRUE(translation_document("xx").empty());
}

TEST(TranslationDocuments, HoldEveryKeyWithTheEnglishPlaceholders) {
  for (const std::string_view code : document_codes()) {
    SCOPED_TRACE(code);
    const std::string_view document = translation_document(code);
    EXPECT_LT(document.size(), 11u * 1024u);
    // Strict reading: valid UTF-8 and no key given twice.
    const std::optional<Json> json = parse_json_strict(document, 1);
    ASSERT_TRUE(json.has_value());
    ASSERT_TRUE(json->is_object());
    EXPECT_EQ(json->size(), STRING_KEYS.size()) << "keys that no text uses, or missing keys";

    const TranslationMap map = parse_translation(document);
    for (const StringKey& k : STRING_KEYS) {
      SCOPED_TRACE(k.key);
      const auto it = map.find(k.key);
      ASSERT_NE(it, map.end()) << "missing";
      const std::string& text = it->second;
      EXPECT_EQ(trim_unicode(text), text) << "blank, or white space at an end";
      EXPECT_EQ(placeholders_of(text), placeholders_of(ENGLISH.*(k.field)));
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                std::count((ENGLISH.*(k.field)).begin(), (ENGLISH.*(k.field)).end(), '\n'));
    }

    // The built table takes every text from the document.
    const Strings& table = strings_for(code);
    for (const StringKey& k : STRING_KEYS) {
      EXPECT_NE((table.*(k.field)).data(), (ENGLISH.*(k.field)).data()) << k.key << " shows in English";
    }
  }
}

TEST(TranslationDocuments, PlaceholderScanner) {
  using V = std::vector<std::string>;
  EXPECT_EQ(placeholders_of("{n} downloading · {speed}"), (V{"{n}", "{speed}"}));
  EXPECT_EQ(placeholders_of("{{n}} {n"), (V{"{n}"}));
  EXPECT_EQ(placeholders_of("none"), V{});
}

// A font file read by stb_truetype, as Dear ImGui reads it.
struct FontFile {
  explicit FontFile(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    ok = !bytes.empty() && stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0)) != 0;
  }
  bool has(char32_t c) const { return ok && stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0; }
  stbtt_fontinfo info{};
  bool ok = false;
};

// What the four text families draw for one language: Inter within the text ranges,
// then the language's CJK subset for the characters it is loaded with.
struct TextFonts {
  explicit TextFonts(std::string_view lang) : cjk(cjk_font_data(lang)), cjk_loaded(cjk_chars(lang)) {
    for (const EmbeddedFont& f : embedded_fonts()) {
      if (f.key.starts_with("Inter-")) inter.emplace_back(f.bytes);
    }
  }
  // Whether every text family has a glyph for c.
  bool draws(char32_t c) const {
    if (c == '\n') return true;  // a line break, not a glyph
    const bool from_cjk = std::binary_search(cjk_loaded.begin(), cjk_loaded.end(), c) && cjk.has(c);
    return std::all_of(inter.begin(), inter.end(),
                       [&](const FontFile& f) { return (text_families_cover(c) && f.has(c)) || from_cjk; });
  }
  std::vector<FontFile> inter;
  FontFile cjk;
  std::vector<char32_t> cjk_loaded;
};

std::string missing_glyphs(const TextFonts& fonts, std::string_view text) {
  std::string missing;
  for (const char32_t c : decode_utf8(text)) {
    if (!fonts.draws(c)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X ", static_cast<unsigned>(c));
      missing += hex;
    }
  }
  return missing;
}

TEST(TranslationGlyphs, FontsAreReadable) {
  TextFonts fonts("ja");
  EXPECT_EQ(fonts.inter.size(), 4u);
  for (const FontFile& f : fonts.inter) EXPECT_TRUE(f.ok);
  for (const std::string_view lang : {"ja", "ko", "zh-CN", "zh-TW", "de"}) {
    EXPECT_TRUE(FontFile(cjk_font_data(lang)).ok) << lang;
  }
  EXPECT_TRUE(fonts.draws(U'A'));
  EXPECT_FALSE(TextFonts("de").draws(U'龘'));
}

TEST(TranslationGlyphs, EveryTextOfEveryLanguageIsDrawable) {
  for (const Language& language : LANGUAGES) {
    SCOPED_TRACE(language.code);
    const TextFonts fonts(language.code);
    const Strings& table = strings_for(language.code);
    for (const StringKey& k : STRING_KEYS) {
      EXPECT_EQ(missing_glyphs(fonts, table.*(k.field)), "") << k.key;
    }
    // The language list shows every language's own name in every language.
    for (const Language& other : LANGUAGES) {
      EXPECT_EQ(missing_glyphs(fonts, other.native_name), "") << other.code;
    }
  }
}

TEST(TranslationGlyphs, OnlyCjkLanguagesLoadTheirWholeDocument) {
  EXPECT_TRUE(needs_cjk("ja"));
  EXPECT_TRUE(needs_cjk("zh-TW"));
  EXPECT_FALSE(needs_cjk("en"));
  EXPECT_FALSE(needs_cjk("zh"));
  const std::vector<char32_t> names = cjk_chars("de");
  EXPECT_EQ(cjk_chars("en"), names);
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), U'語'));
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), U'한'));
  EXPECT_LT(names.size(), 16u);
  for (const std::string_view lang : {"ja", "ko", "zh-CN", "zh-TW"}) {
    const std::vector<char32_t> chars = cjk_chars(lang);
    EXPECT_TRUE(std::is_sorted(chars.begin(), chars.end()));
    EXPECT_TRUE(std::includes(chars.begin(), chars.end(), names.begin(), names.end())) << lang;
    EXPECT_GT(chars.size(), 200u) << lang;
  }
  EXPECT_NE(cjk_font_data("ja").data(), cjk_font_data("zh-CN").data());
}

// The real atlas of a CJK language: every character of its texts has a drawn glyph in
// each text family (not the fallback box, not an empty outline).
TEST(TranslationGlyphs, CjkAtlasDrawsTheDocument) {
  for (const std::string_view lang : {"ja", "ko", "zh-CN", "zh-TW"}) {
    SCOPED_TRACE(lang);
    FontOptions options;
    set_language_font(options, lang);
    ImFontAtlas atlas;
    const FontSet set = build_fonts(atlas, options);
    const Strings& table = strings_for(lang);
    for (const FontFamily family :
         {FontFamily::Proportional, FontFamily::Medium, FontFamily::SemiBold, FontFamily::Bold}) {
      for (const BakedFont& baked : set.families[static_cast<std::size_t>(family)]) {
        std::string missing;
        for (const StringKey& k : STRING_KEYS) {
          for (const char32_t c : decode_utf8(table.*(k.field))) {
            if (c == '\n' || c == ' ') continue;
            const ImFontGlyph* glyph = baked.font->FindGlyphNoFallback(static_cast<ImWchar>(c));
            if (glyph == nullptr || !glyph->Visible) {
              missing += std::string(k.key) + " ";
              break;
            }
          }
        }
        EXPECT_EQ(missing, "") << family_name(family) << " " << baked.points;
      }
    }
  }
}

// Headings keep their weight in every script: a CJK character of the semibold and bold
// families is drawn from the bold face, with clearly more ink than the same character
// at the same size in the regular family.
TEST(TranslationGlyphs, CjkSemiboldAndBoldTextUsesTheBoldFace) {
  for (const std::string_view lang : {"ja", "ko", "zh-CN", "zh-TW"}) {
    SCOPED_TRACE(lang);
    FontOptions options;
    set_language_font(options, lang);
    EXPECT_NE(options.extra_bold_font.data(), options.extra_font.data());
    ImFontAtlas atlas;
    const FontSet set = build_fonts(atlas, options);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    const auto ink = [&](FontFamily family, float points, char32_t c) {
      const ImFont* font = pick_font(set, FontRef{points, family}).font;
      const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
      if (g == nullptr) return 0.0;
      double sum = 0.0;
      for (auto y = static_cast<int>(g->V0 * static_cast<float>(height));
           y < static_cast<int>(g->V1 * static_cast<float>(height)); ++y)
        for (auto x = static_cast<int>(g->U0 * static_cast<float>(width));
             x < static_cast<int>(g->U1 * static_cast<float>(width)); ++x)
          sum += pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
      return sum;
    };
    // The language's own name, in its script: 日本語, 한국어, 简体中文, 繁體中文.
    const std::string_view name = std::find_if(LANGUAGES.begin(), LANGUAGES.end(), [&](const Language& l) {
                                    return l.code == lang;
                                  })->native_name;
    for (const char32_t c : decode_utf8(name)) {
      for (const float points : {14.0f, 16.0f}) {
        const double regular = ink(FontFamily::Proportional, points, c);
        ASSERT_GT(regular, 0.0);
        EXPECT_GT(ink(FontFamily::SemiBold, points, c), regular * 1.2) << static_cast<unsigned>(c) << " at " << points;
      }
      EXPECT_GT(ink(FontFamily::Bold, 21.0f, c), ink(FontFamily::Proportional, 18.0f, c) * 1.2);
    }
  }
}

}  // namespace
}  // namespace mireloft
