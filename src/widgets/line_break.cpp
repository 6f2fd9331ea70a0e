#include "widgets/line_break.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace mireloft {
namespace {

// ICU's line-break iterator, opened once per thread (opening it loads its rules).
struct IteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
using LineIterator = std::unique_ptr<UBreakIterator, IteratorCloser>;

UBreakIterator* line_iterator() {
  thread_local LineIterator it = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* opened = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (U_FAILURE(status)) {
      ubrk_close(opened);
      opened = nullptr;
    }
    return LineIterator(opened);
  }();
  return it.get();
}

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

// The code point that starts at byte i, and the one that ends at byte i.
UChar32 char_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return U_SENTINEL;
  UChar32 c = 0;
  auto at = static_cast<std::int32_t>(i);
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), at, static_cast<std::int32_t>(s.size()), c);
  return c;
}

UChar32 char_before(std::string_view s, std::size_t i) {
  if (i == 0) return U_SENTINEL;
  UChar32 c = 0;
  auto at = static_cast<std::int32_t>(i);
  U8_PREV(reinterpret_cast<const std::uint8_t*>(s.data()), 0, at, c);
  return c;
}

bool is_blank(UChar32 c) { return c == ' ' || c == '\t' || c == 0x3000; }

bool is_hangul(UChar32 c) {
  switch (u_getIntPropertyValue(c, UCHAR_LINE_BREAK)) {
    case U_LB_H2:
    case U_LB_H3:
    case U_LB_JL:
    case U_LB_JV:
    case U_LB_JT:
      return true;
    default:
      return false;
  }
}

// Letters and digits of any script: a Korean word runs through them.
bool is_word_char(UChar32 c) {
  return c >= 0 && (u_isalnum(c) || is_hangul(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC));
}

// Wide characters (Chinese, Japanese, their punctuation and full-width forms): text
// of them breaks between characters.
bool is_wide(UChar32 c) {
  if (c < 0) return false;
  const auto w = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
  return w == U_EA_WIDE || w == U_EA_FULLWIDTH;
}

// Whether a soft break opportunity that ICU found at byte i is taken.
bool keep_opportunity(std::string_view text, std::size_t i) {
  const UChar32 before = char_before(text, i);
  const UChar32 after = char_at(text, i);
  if (is_blank(before)) return true;
  // Korean keeps its words whole (and a word of Hangul with Latin letters or digits).
  if (is_word_char(before) && is_word_char(after) && (is_hangul(before) || is_hangul(after))) return false;
  // Elsewhere between characters only beside Chinese or Japanese text: Latin words,
  // numbers and versions are broken at blanks only, as they always were.
  return is_wide(before) || is_wide(after);
}

struct Opportunity {
  std::size_t at = 0;
  bool hard = false;  // after a line feed
};

std::vector<Opportunity> opportunities(std::string_view text) {
  std::vector<Opportunity> out;
  UBreakIterator* it = line_iterator();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> ut(
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
  if (it != nullptr && U_SUCCESS(status)) ubrk_setUText(it, ut.get(), &status);
  if (it == nullptr || U_FAILURE(status)) {
    // Without ICU's rules: blanks and line feeds only.
    for (std::size_t i = 1; i < text.size(); ++i)
      if (text[i - 1] == '\n' || ((text[i - 1] == ' ' || text[i - 1] == '\t') && text[i] != ' ' && text[i] != '\t'))
        out.push_back(Opportunity{i, text[i - 1] == '\n'});
    out.push_back(Opportunity{text.size(), true});
    return out;
  }
  // Positions over UTF-8 text are byte offsets.
  for (std::int32_t b = ubrk_following(it, 0); b != UBRK_DONE; b = ubrk_next(it)) {
    const auto at = static_cast<std::size_t>(b);
    const std::int32_t rule = ubrk_getRuleStatus(it);
    const bool hard = rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT;
    if (at >= text.size() || hard || keep_opportunity(text, at)) out.push_back(Opportunity{at, hard});
  }
  // Detached from the text before the text goes away.
  ubrk_setText(it, nullptr, 0, &status);
  if (out.empty() || out.back().at != text.size()) out.push_back(Opportunity{text.size(), true});
  return out;
}

// The end of [begin, end) without the blanks and the line feed that close it.
std::size_t trimmed_end(std::string_view text, std::size_t begin, std::size_t end) {
  while (end > begin) {
    const UChar32 c = char_before(text, end);
    if (!is_blank(c) && c != '\n' && c != '\r') break;
    end -= static_cast<std::size_t>(U8_LENGTH(c));
  }
  return end;
}

// The longest start of [begin, end) that fits `room` when cut between characters (not
// before a combining mark), at least one character.
std::size_t fit_characters(std::string_view text, std::size_t begin, std::size_t end, float room,
                           const TextMeasure& measure) {
  std::size_t cut = begin;
  float used = 0.0f;
  std::size_t i = begin;
  while (i < end) {
    std::size_t next = i;
    UChar32 c = char_at(text, i);
    next += static_cast<std::size_t>(c >= 0 ? U8_LENGTH(c) : 1);
    // A character with the marks that follow it.
    while (next < end) {
      const UChar32 m = char_at(text, next);
      if (m < 0 || (U_GET_GC_MASK(m) & U_GC_M_MASK) == 0) break;
      next += static_cast<std::size_t>(U8_LENGTH(m));
    }
    used += measure(text.substr(i, next - i));
    if (used > room && cut > begin) break;
    cut = next;
    i = next;
  }
  return cut;
}

}  // namespace

std::vector<LineSpan> break_lines(std::string_view text, float width, const TextMeasure& measure) {
  std::vector<LineSpan> lines;
  if (text.empty()) {
    lines.push_back(LineSpan{0, 0});
    return lines;
  }
  const std::vector<Opportunity> ops = opportunities(text);
  std::size_t start = 0;       // the current line's first byte
  std::size_t fitted = start;  // the last opportunity at which the line still fits
  float fitted_width = 0.0f;   // the line's width up to there, blanks included
  std::size_t k = 0;
  while (k < ops.size()) {
    const Opportunity& op = ops[k];
    if (op.at <= start) {
      ++k;
      continue;
    }
    // The line up to this opportunity, without the blanks that would end it.
    const std::size_t end = trimmed_end(text, start, op.at);
    const float piece = measure(text.substr(fitted, end - std::min(end, fitted)));
    const float w = fitted_width + (end > fitted ? piece : 0.0f);
    if (w <= width || (fitted == start && end == start)) {
      if (op.hard) {
        lines.push_back(LineSpan{start, end});
        start = fitted = op.at;
        fitted_width = 0.0f;
      } else {
        fitted_width += measure(text.substr(fitted, op.at - fitted));
        fitted = op.at;
      }
      ++k;
      continue;
    }
    if (fitted > start) {
      // End the line at the last opportunity that fitted; look at this one again.
      lines.push_back(LineSpan{start, trimmed_end(text, start, fitted)});
      start = fitted;
      fitted_width = 0.0f;
      continue;
    }
    // A word wider than the line: as much of it as fits, cut between characters.
    const std::size_t cut = fit_characters(text, start, end, width, measure);
    if (cut >= end) {
      // What is left of the word fits (or is one character): it ends here.
      fitted_width = measure(text.substr(start, op.at - start));
      fitted = op.at;
      if (op.hard) {
        lines.push_back(LineSpan{start, end});
        start = fitted = op.at;
        fitted_width = 0.0f;
      }
      ++k;
      continue;
    }
    lines.push_back(LineSpan{start, cut});
    start = fitted = cut;
    fitted_width = 0.0f;
  }
  if (start < text.size()) lines.push_back(LineSpan{start, trimmed_end(text, start, text.size())});
  if (lines.empty()) lines.push_back(LineSpan{0, 0});
  return lines;
}

}  // namespace mireloft
