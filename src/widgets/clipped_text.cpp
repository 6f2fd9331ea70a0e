#include "widgets/clipped_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "util/text.h"

namespace mireloft {

std::string line_start(std::string_view text) {
  return cut_with_ellipsis(text.substr(0, kMaxLineBytes + 1), kMaxLineBytes);
}

void paint_clipped_text(ImDrawList* dl, ImVec2 pos, float max_x, std::string_view whole_text, FontRef font,
                        Color color) {
  if (whole_text.empty() || max_x <= pos.x) return;
  const std::string line = line_start(whole_text);
  const std::string_view text = line;
  // Half a point of slack: the room often comes from a rectangle as wide as the text.
  const float room = max_x - pos.x + 0.5f;
  const Galley whole = galley(text, font);
  if (whole.size.x <= room) {
    paint_galley(dl, pos, whole, color);
    return;
  }
  // The longest start of the text (whole characters) that fits with the ellipsis.
  static constexpr std::string_view kEllipsis = "\u2026";
  std::vector<std::size_t> cuts;  // byte offsets of character starts
  for (std::size_t i = 1; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) cuts.push_back(i);
  std::size_t lo = 0;
  std::size_t hi = cuts.size();
  std::string best(kEllipsis);
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    std::string candidate(text.substr(0, cuts[mid - 1]));
    candidate += kEllipsis;
    if (galley(candidate, font).size.x <= room) {
      best = std::move(candidate);
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  const Galley cut = galley(best, font);
  if (cut.size.x <= room) paint_galley(dl, pos, cut, color);
}

Response clipped_label(std::string_view whole_text, FontRef font, Color color, float max_width) {
  const std::string text = line_start(whole_text);
  const Galley g = galley(text, font);
  const Response r = allocate(ImVec2(std::min(g.size.x, std::max(max_width, 0.0f)), g.size.y), Sense::Hover, 0);
  if (r.visible) paint_clipped_text(painter(), r.rect.Min, r.rect.Max.x, text, font, color);
  return r;
}

}  // namespace mireloft
