// Line breaking: Japanese, Chinese and Korean texts wrap where their typography allows
// (never inside a version number, never with closing punctuation at a line's start,
// Korean at spaces), Latin text at blanks, and line feeds always.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"
#include "widgets/line_break.h"

namespace mireloft {
namespace {

// A monospaced measure: one column per narrow character, two per wide one (Chinese,
// Japanese, Korean and full-width forms), as their fonts draw them.
float columns(std::string_view piece) {
  float w = 0.0f;
  for (const char32_t c : decode_utf8(piece)) {
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6);
    w += wide ? 2.0f : 1.0f;
  }
  return w;
}

std::vector<std::string> wrap(std::string_view text, float width) {
  std::vector<std::string> out;
  for (const LineSpan& l : break_lines(text, width, columns)) out.emplace_back(text.substr(l.begin, l.end - l.begin));
  return out;
}

using Lines = std::vector<std::string>;

TEST(LineBreak, WrapsEachScriptWhereItsTypographyAllows) {
  const struct {
    const char* what;
    std::string_view text;
    float width;
    Lines lines;
  } cases[] = {
      // Latin: at blanks, as before; a word wider than the line is cut.
      {"latin", "Where downloaded files are saved.", 15, {"Where", "downloaded", "files are", "saved."}},
      {"latin version", "Version 1.2.0 is available.", 12, {"Version", "1.2.0 is", "available."}},
      {"latin long word", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"latin hyphen stays", "re-use the e-mail", 8, {"re-use", "the", "e-mail"}},
      // Japanese: between characters, the version whole, no line opened by closing
      // punctuation.
      {"japanese version", "バージョン1.2.0の新機能", 12, {"バージョン", "1.2.0の新機", "能"}},
      {"japanese full stop", "設定を保存しました。", 18, {"設定を保存しまし", "た。"}},
      {"japanese comma", "ファイルを選んで、保存", 16, {"ファイルを選ん", "で、保存"}},
      {"japanese brackets", "「保存」を押してください", 8, {"「保存」", "を押して", "ください"}},
      {"japanese latin word", "Mireloftのファイル", 10, {"Mireloftの", "ファイル"}},
      // Chinese: the same rules.
      {"chinese", "正在下载文件，请稍候。", 10, {"正在下载文", "件，请稍", "候。"}},
      {"chinese parenthesis", "已添加（3个文件）", 12, {"已添加（3个", "文件）"}},
      // Korean: words stay whole, with their digits and Latin letters.
      {"korean", "파일을 다운로드하는 중입니다", 14, {"파일을", "다운로드하는", "중입니다"}},
      {"korean digits", "파일 3개를 추가했습니다", 12, {"파일 3개를", "추가했습니다"}},
      // Line feeds always end a line; blank lines stay.
      {"line feeds", "Download faster.\nShare smarter.", 100, {"Download faster.", "Share smarter."}},
      {"blank line", "a\n\nb", 100, {"a", "", "b"}},
      {"final line feed", "a\n", 100, {"a"}},
      {"empty", "", 10, {""}},
      // Bytes that are not UTF-8 are kept and cut like characters.
      {"not utf-8", "ab\xFF\xFE cd\xC3", 3, {"ab\xFF", "\xFE", "cd\xC3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wrap(c.text, c.width), c.lines);
  }
}

// At every width, a wrapped text keeps all its characters (blanks aside), no line is
// wider than asked, none starts with closing punctuation and no number is split.
TEST(LineBreak, NoLineStartsWithClosingPunctuationAtAnyWidth) {
  const std::string_view texts[] = {
      "新しいバージョン1.2.0が利用できます。今すぐダウンロードしますか？",
      "同時にダウンロードするファイルの数です。多すぎると遅くなります。",
      "大文件会分成多个部分上传；每个文件同时上传这么多部分。",
      "「マイファイル」フォルダーに保存されました（12件）。",
      "큰 파일은 여러 부분으로 나누어 업로드됩니다. 파일당 10개까지.",
  };
  const std::u32string closing = U"。、，．）」』】〕？！：；";
  const auto is_digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  // From the widest run that cannot be broken ("1.2.0が", "（12件）。") on.
  for (const std::string_view text : texts) {
    for (float width = 12.0f; width <= 40.0f; width += 1.0f) {
      SCOPED_TRACE(std::string(text) + " at " + std::to_string(width));
      std::string joined;
      char32_t last = 0;
      for (const std::string& line : wrap(text, width)) {
        const std::vector<char32_t> chars = decode_utf8(line);
        ASSERT_FALSE(chars.empty());
        EXPECT_LE(columns(line), width);
        EXPECT_EQ(closing.find(chars.front()), std::u32string::npos) << line;
        EXPECT_FALSE(is_digit(last) && is_digit(chars.front())) << "digits split before " << line;
        last = chars.back();
        joined += line;
      }
      std::string text_without_blanks(text);
      std::erase(text_without_blanks, ' ');
      std::erase(joined, ' ');
      EXPECT_EQ(joined, text_without_blanks);
    }
  }
}

}  // namespace
}  // namespace mireloft
