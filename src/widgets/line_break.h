#pragma once

// Breaking a text into lines that fit a width: where a line may end (ICU's line-break
// rules, kept to spaces in Latin and Korean text), filled greedily, with a word wider
// than the line cut between characters. Pure: the caller measures text.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace mireloft {

// One line of a text: bytes [begin, end). The blanks and the line feed that end a
// line are not part of it; the next line starts after them.
struct LineSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// The width of a piece of text laid out on one line. Pieces side by side measure the
// sum of their widths (no kerning across them), as Dear ImGui lays text out.
using TextMeasure = std::function<float(std::string_view)>;

// The lines of `text` at most `width` wide. A line may end:
// - at a line feed (always);
// - after blanks (Latin, Cyrillic, Korean and every text that separates words by
//   spaces);
// - between Chinese or Japanese characters, but never inside a run of Latin letters or
//   digits ("1.2.0" stays whole) and never before closing punctuation (。、」）) or
//   after opening punctuation, by the Unicode line-breaking rules;
// - inside a word only when the word alone is wider than the line.
// Korean words stay whole: Hangul breaks at spaces only. Every line holds at least
// one character; an empty text is one empty line.
std::vector<LineSpan> break_lines(std::string_view text, float width, const TextMeasure& measure);

}  // namespace mireloft
