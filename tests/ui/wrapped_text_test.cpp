// Wrapped and cut texts: a wrapping is kept by the kit across frames (per text, font
// and width, in a bounded cache emptied when the atlas changes), a wrapped text can be
// held to a number of lines, and one-line texts cost the same however long they are.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "theme/kit.h"
#include "ui/ui_harness.h"
#include "widgets/clipped_text.h"
#include "widgets/view_parts.h"

namespace mireloft {
namespace {

using testing::UiHarness;

const FontRef kFont{12.5f, FontFamily::Proportional};

std::string words(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "word" + std::to_string(i) + " ";
  return out;
}

TEST(WrappedText, AWrappingIsKeptAcrossFramesPerTextFontAndWidth) {
  UiHarness ui;
  const std::string text = words(200);
  ImVec2 first;
  ui.frame([&] {
    first = wrapped_size(text, kFont, 300.0f);
    wrapped_label(text, kFont, Color{}, 300.0f);
  });
  EXPECT_EQ(ui.kit().wraps.size(), 1u) << "the size and the label share one wrapping";
  const FontPick pick = font_for(kFont);
  for (int i = 0; i < 5; ++i)
    ui.frame([&] {
      EXPECT_NE(ui.kit().wraps.find(text, pick.font, pick.draw_size, 300.0f, ImGui::GetFrameCount()), nullptr);
      const ImVec2 again = wrapped_size(text, kFont, 300.0f);
      EXPECT_EQ(again.x, first.x);
      EXPECT_EQ(again.y, first.y);
    });
  EXPECT_EQ(ui.kit().wraps.size(), 1u);
  EXPECT_GT(first.y, 10.0f * pick.draw_size);
  // Another width, font or text is another wrapping.
  ui.frame([&] {
    wrapped_size(text, kFont, 200.0f);
    wrapped_size(text, FontRef{14.0f, FontFamily::Medium}, 300.0f);
    wrapped_size(text + "!", kFont, 300.0f);
  });
  EXPECT_EQ(ui.kit().wraps.size(), 4u);
  // Glyph widths may change with the atlas: it starts afresh.
  rebuild_fonts(ui.kit().font_options);
  EXPECT_EQ(ui.kit().wraps.size(), 0u);
}

TEST(WrappedText, TheCacheStaysBounded) {
  UiHarness ui;
  for (int frame = 0; frame < 3; ++frame)
    ui.frame([&] {
      for (int i = 0; i < 200; ++i) wrapped_size("text " + std::to_string(frame) + "-" + std::to_string(i), kFont, 300);
    });
  EXPECT_LE(ui.kit().wraps.size(), WrapCache::kMaxEntries);
  // The wrappings of the last frame are all there.
  const FontPick pick = font_for(kFont);
  for (int i = 0; i < 200; ++i)
    EXPECT_NE(ui.kit().wraps.find("text 2-" + std::to_string(i), pick.font, pick.draw_size, 300.0f, 0), nullptr);
}

TEST(WrappedText, AtMostTheLinesAskedForTheLastCutWithAnEllipsis) {
  UiHarness ui;
  const std::string text = words(500);
  const float line = font_for(kFont).draw_size;
  ui.frame([&] {
    EXPECT_GT(wrapped_size(text, kFont, 300.0f).y, 6.0f * line);
    const ImVec2 held = wrapped_size(text, kFont, 300.0f, 6);
    EXPECT_EQ(held.y, 6.0f * line);
    EXPECT_LE(held.x, 300.0f);
    const Response r = wrapped_label(text, kFont, Color{}, 300.0f, false, 6);
    EXPECT_EQ(r.rect.GetHeight(), 6.0f * line);
    // A short text is not changed by the limit.
    EXPECT_EQ(wrapped_size("two words", kFont, 300.0f, 6).y, line);
  });
}

// What a label drew: its glyphs (a quad each), how many of them are the ellipsis, and
// the box of every vertex.
struct Drawn {
  int glyphs = 0;
  int ellipses = 0;
  float last_ellipsis_x = -1.0f;  // the left edge of the lowest, rightmost ellipsis
  ImVec2 min{FLT_MAX, FLT_MAX};
  ImVec2 max{-FLT_MAX, -FLT_MAX};
};

Drawn drawn_by(const testing::VertexProbe& probe) {
  const ImFontGlyph* ellipsis = font_for(kFont).font->FindGlyphNoFallback(0x2026);
  EXPECT_NE(ellipsis, nullptr);
  Drawn d;
  const std::vector<ImDrawVert> v = probe.vertices();
  d.glyphs = static_cast<int>(v.size() / 4);
  float lowest = -FLT_MAX;
  for (const ImDrawVert& p : v) {
    d.min = ImVec2(std::min(d.min.x, p.pos.x), std::min(d.min.y, p.pos.y));
    d.max = ImVec2(std::max(d.max.x, p.pos.x), std::max(d.max.y, p.pos.y));
    if (ellipsis != nullptr && p.uv.x == ellipsis->U0 && p.uv.y == ellipsis->V0) {
      ++d.ellipses;
      if (p.pos.y >= lowest) {
        lowest = p.pos.y;
        d.last_ellipsis_x = p.pos.x;
      }
    }
  }
  return d;
}

std::string numbered_lines(int n, std::string_view feed) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) out += feed;
    out += "L" + std::string(i < 10 ? "0" : "") + std::to_string(i);
  }
  return out;
}

TEST(WrappedText, HeldToSixLinesItDrawsSixTheLastEndingInAnEllipsis) {
  struct Case {
    const char* what;
    std::string text;
    bool centred = false;
    int glyphs = -1;  // the glyphs drawn, where the text makes them easy to count
    bool cut = true;
  };
  const std::string wide_line(400, 'm');  // wider than the wrap: every line full
  const std::vector<Case> cases = {
      {"twenty short lines (a proxy's error page)", numbered_lines(20, "\n"), false, 6 * 3 + 1},
      {"twenty short lines, centred", numbered_lines(20, "\n"), true, 6 * 3 + 1},
      {"twenty lines ending in CR LF", numbered_lines(20, "\r\n"), true, 6 * 3 + 1},
      {"empty lines among them", "\n\n\n\n\nL06\nL07\nL08", false, 3 + 1},
      {"a paragraph of words", words(500)},
      {"full lines: the last cut further to end in its ellipsis", wide_line, true},
      {"six lines: nothing left out", numbered_lines(6, "\n"), false, 6 * 3, false},
  };
  UiHarness ui;
  const float line = font_for(kFont).draw_size;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.frame([&] {
      const ImVec2 size = wrapped_size(c.text, kFont, 300.0f, 6);
      testing::VertexProbe probe;
      const Response r = wrapped_label(c.text, kFont, Color{255, 255, 255, 255}, 300.0f, c.centred, 6);
      const Drawn d = drawn_by(probe);
      EXPECT_EQ(r.rect.GetHeight(), 6.0f * line);
      EXPECT_EQ(size.y, 6.0f * line);
      EXPECT_LE(size.x, 300.0f);
      if (c.glyphs >= 0) {
        EXPECT_EQ(d.glyphs, c.glyphs);
      }
      EXPECT_EQ(d.ellipses, c.cut ? 1 : 0);
      // Everything drawn lies in the label's room: nothing below its last line and
      // nothing past the wrap.
      EXPECT_GE(d.min.y, r.rect.Min.y - 1.0f);
      EXPECT_LE(d.max.y, r.rect.Max.y + 1.0f);
      EXPECT_GE(d.min.x, r.rect.Min.x - 1.0f);
      EXPECT_LE(d.max.x, r.rect.Min.x + std::max(r.rect.GetWidth(), 300.0f) + 1.0f);
      // The ellipsis ends the last line.
      if (c.cut) {
        EXPECT_GE(d.last_ellipsis_x, d.max.x - 2.0f * line);
        EXPECT_GE(d.max.y, r.rect.Max.y - line);
      }
    });
  }
}

TEST(WrappedText, AOneLineTextOfMegabytesIsCutAsItsFirstKilobytes) {
  UiHarness ui;
  const std::string huge(10u << 20, 'x');
  const std::string start(kMaxLineBytes + 10, 'x');
  ui.frame([&] {
    const std::string fitted = fit_with_ellipsis(huge, kFont, 200.0f);
    EXPECT_EQ(fitted, fit_with_ellipsis(start, kFont, 200.0f));
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "\u2026");
    EXPECT_LE(galley(fitted, kFont).size.x, 200.0f);
    const Response r = clipped_label(huge, kFont, Color{}, 200.0f);
    EXPECT_LE(r.rect.GetWidth(), 200.0f);
    // Wide enough for the line's every byte, it still shows no more than a line holds.
    EXPECT_LE(fit_with_ellipsis(huge, kFont, 1e9f).size(), kMaxLineBytes);
  });
}

}  // namespace
}  // namespace mireloft
