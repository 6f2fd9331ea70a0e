/*
 * Picks the embedded CJK font face for a language and the code points to load from it, and stores
 * both in FontOptions. cjk_chars gathers the non-ASCII characters of the CJK native names in
 * LANGUAGES and, for a CJK language only, of every text in that language's parsed translation
 * document. It then sorts the list and drops duplicates. set_language_font is the single place
 * that ties the face, its bold weight and the character list together.
 */
#include "i18n/cjk_font.h"

#include <algorithm>

#include "i18n/strings.h"
#include "theme/fonts.h"
#include "util/embedded.h"
#include "util/text.h"

// Each declaration gives the matching `_view` accessor that returns the embedded font bytes used
// below.
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_cjk_jp)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_cjk_kr)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_cjk_sc)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_cjk_tc)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_cjk_jp_bold)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_cjk_kr_bold)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_cjk_sc_bold)
MIRELOFT_DECLARE_EMBEDDED(mireloft_font_cjk_tc_bold)

namespace mireloft {

namespace {

void add_chars_of(std::vector<char32_t>& out, std::string_view text) {
  for (const char32_t c : decode_utf8(text)) {
    // Code points U+0000 to U+007F are skipped, so ASCII never enters the list; repeats are kept
    // here and removed later by cjk_chars.
    if (c > 0x7F) out.push_back(c);
  }
}

}  // namespace

bool needs_cjk(std::string_view lang) { return lang == "ja" || lang == "ko" || lang == "zh-CN" || lang == "zh-TW"; }

std::string_view cjk_font_data(std::string_view lang) {
  if (lang == "ja") return mireloft_font_cjk_jp_view();
  if (lang == "ko") return mireloft_font_cjk_kr_view();
  if (lang == "zh-TW") return mireloft_font_cjk_tc_view();
  // zh-CN and every non-CJK code end up here.
  return mireloft_font_cjk_sc_view();
}

std::string_view cjk_bold_font_data(std::string_view lang) {
  if (lang == "ja") return mireloft_font_cjk_jp_bold_view();
  if (lang == "ko") return mireloft_font_cjk_kr_bold_view();
  if (lang == "zh-TW") return mireloft_font_cjk_tc_bold_view();
  return mireloft_font_cjk_sc_bold_view();
}

std::vector<char32_t> cjk_chars(std::string_view lang) {
  std::vector<char32_t> chars;
  for (const Language& language : LANGUAGES) {
    if (needs_cjk(language.code)) add_chars_of(chars, language.native_name);
  }
  // For a non-CJK language the list stops at the names, and its document is never parsed.
  if (needs_cjk(lang)) {
    for (const auto& [key, text] : parse_translation(translation_document(lang))) add_chars_of(chars, text);
  }
  std::sort(chars.begin(), chars.end());
  // Sorting first puts equal code points next to each other so unique can drop them; 中 and 文 occur
  // in both Chinese names yet remain once each.
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  return chars;
}

void set_language_font(FontOptions& options, std::string_view lang) {
  // All three fields are set for every language, including those that need no CJK text.
  options.extra_font = cjk_font_data(lang);
  options.extra_bold_font = cjk_bold_font_data(lang);
  options.extra_chars = cjk_chars(lang);
}

}  // namespace mireloft
