#pragma once

#include <string_view>
#include <vector>

namespace mireloft {

struct FontOptions;

// True for the languages whose texts Inter cannot draw: ja, ko, zh-CN and zh-TW.
bool needs_cjk(std::string_view lang);

// The embedded CJK font subset for a language: the face of that language (Japanese,
// Korean, Simplified or Traditional Chinese) for the four CJK languages, else the
// Simplified Chinese face, whose subset also holds the native names of the four CJK
// languages. The bytes live for the whole run.
std::string_view cjk_font_data(std::string_view lang);
// The same subset in the bold weight (for semibold and bold text).
std::string_view cjk_bold_font_data(std::string_view lang);

// The characters to load from cjk_font_data(lang), ascending: every character above
// U+007F of the language's document and of the native names of the CJK languages for a
// CJK language; only the characters of those names for any other language, so the
// language list reads right in every language at the cost of a dozen glyphs.
std::vector<char32_t> cjk_chars(std::string_view lang);

// Sets the extra font of `options` (merged into the text families, its bold weight
// into the semibold and bold ones) for `lang`.
void set_language_font(FontOptions& options, std::string_view lang);

}  // namespace mireloft
