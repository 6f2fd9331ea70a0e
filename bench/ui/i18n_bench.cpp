// Cost of the translation tables: building one language's table from its document
// (what the first strings_for of a language does), filling a placeholder text, and
// listing the characters a CJK language loads from its font, and the font atlas with
// each language's CJK font merged in.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "i18n/cjk_font.h"
#include "i18n/strings.h"
#include "theme/fonts.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main() {
  using namespace mireloft;
  // Every build leaks its texts, as the cache does once per language: keep rounds few.
  constexpr int rounds = 20;
  double worst = 0.0;
  double total = 0.0;
  int builds = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const Language& language : LANGUAGES) {
      const std::string_view document = translation_document(language.code);
      if (document.empty()) continue;
      const auto start = Clock::now();
      const Strings table = build_strings(parse_translation(document));
      const double us = micros_since(start);
      if (table.st_done.empty()) return 1;
      total += us;
      worst = us > worst ? us : worst;
      ++builds;
    }
  }
  std::printf("table build: %.1f us average, %.1f us worst (%d builds of 175 keys)\n", total / builds, worst, builds);

  constexpr int fills = 200000;
  std::size_t length = 0;
  auto start = Clock::now();
  for (int i = 0; i < fills; ++i) {
    length += fill_placeholders(ENGLISH.dl_sub_active, {{"n", "12"}, {"speed", "48.2 MB/s"}}).size();
  }
  std::printf("fill_placeholders (two pairs): %.3f us each (%zu bytes)\n", micros_since(start) / fills, length);

  start = Clock::now();
  std::size_t chars = 0;
  for (const char* lang : {"ja", "ko", "zh-CN", "zh-TW"}) chars += cjk_chars(lang).size();
  std::printf("cjk_chars of the four CJK languages: %.1f us (%zu characters)\n", micros_since(start), chars);

  for (const char* lang : {"", "en", "ja", "ko", "zh-CN", "zh-TW"}) {
    FontOptions options;
    if (*lang != '\0') set_language_font(options, lang);
    ImFontAtlas atlas;
    start = Clock::now();
    build_fonts(atlas, options);
    std::printf("atlas %-6s %4dx%-4d built in %.1f ms (%s)\n", lang, atlas.TexWidth, atlas.TexHeight,
                micros_since(start) / 1000.0, *lang == '\0' ? "no CJK font" : "with its CJK font");
  }
  return 0;
}
