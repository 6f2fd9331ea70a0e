// Texts drawn on one line stay on that line: line feeds, carriage returns, tabs and the
// other control characters of a name or a status text are drawn as a space (one for
// each run of them), on every road a one-line text takes through the kit, and a text
// too long for its room ends with an ellipsis inside that room.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "theme/kit.h"
#include "ui/ui_harness.h"
#include "widgets/clipped_text.h"
#include "widgets/core.h"
#include "widgets/view_parts.h"

namespace mireloft {
namespace {

using testing::UiHarness;

const FontRef kNameFont{13.5f, FontFamily::Medium};

// What a one-line road drew: its glyphs (a quad each) in order.
struct LineInk {
  std::vector<ImDrawVert> vertices;
  int glyphs() const { return static_cast<int>(vertices.size() / 4); }
};

// Where the road was asked to draw: its top left and the right edge of its room.
struct LineRoom {
  ImVec2 pos;
  float max_x = 0.0f;
};

// One way of drawing a text on one line, given the room's top left and width; gives
// the room it drew in.
using LineRoad = std::function<LineRoom(std::string_view text, ImVec2 pos, float width)>;

struct NamedRoad {
  const char* what;
  LineRoad draw;
  bool cuts = true;  // cuts the text with an ellipsis when it does not fit
};

std::vector<NamedRoad> line_roads() {
  const Color white{255, 255, 255, 255};
  return {
      {"paint_clipped_text",
       [white](std::string_view text, ImVec2 pos, float width) {
         paint_clipped_text(painter(), pos, pos.x + width, text, kNameFont, white);
         return LineRoom{pos, pos.x + width};
       }},
      {"clipped_label",
       [white](std::string_view text, ImVec2 pos, float width) {
         ImGui::SetCursorScreenPos(pos);
         const Response r = clipped_label(text, kNameFont, white, width);
         return LineRoom{r.rect.Min, r.rect.Min.x + width};
       }},
      {"fit_with_ellipsis, then paint_text",
       [white](std::string_view text, ImVec2 pos, float width) {
         paint_text(painter(), pos, fit_with_ellipsis(text, kNameFont, width), kNameFont, white);
         return LineRoom{pos, pos.x + width};
       }},
      {"label",
       [white](std::string_view text, ImVec2 pos, float width) {
         ImGui::SetCursorScreenPos(pos);
         const Response r = label(text, kNameFont, white);
         return LineRoom{r.rect.Min, r.rect.Min.x + width};
       },
       false},
      {"a text job",
       [white](std::string_view text, ImVec2 pos, float width) {
         TextJob job;
         job.sections.push_back(TextSection{std::string(text), kNameFont, white});
         job.paint(painter(), pos);
         return LineRoom{pos, pos.x + width};
       },
       false},
  };
}

// The characters of a text that leave ink: all but the spaces.
int inked_characters(std::string_view text) {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != ' ' && (static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) ++n;
  return n;
}

bool same_ink(const LineInk& a, const LineInk& b) {
  if (a.vertices.size() != b.vertices.size()) return false;
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    const ImDrawVert& p = a.vertices[i];
    const ImDrawVert& q = b.vertices[i];
    if (p.pos.x != q.pos.x || p.pos.y != q.pos.y || p.uv.x != q.uv.x || p.uv.y != q.uv.y) return false;
  }
  return true;
}

std::string lines_joined(int n, std::string_view feed) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) out += feed;
    out += "Line " + std::to_string(i);
  }
  return out;
}

TEST(OneLineText, ControlCharactersAreDrawnAsASpaceOnTheTextsOwnLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;  // what one line shows of it
  };
  const std::vector<Case> cases = {
      {"a name with 12 line feeds", lines_joined(13, "\n") + ".pdf", lines_joined(13, " ") + ".pdf"},
      {"a plain-text error page in CR LF lines", "502 Bad Gateway\r\n\r\nnginx\r\n", "502 Bad Gateway nginx "},
      {"blank lines between", "top\n\n\n\n\nbottom", "top bottom"},
      {"a line feed first", "\nname.txt", " name.txt"},
      {"only line feeds", "\n\n\n", " "},
      {"tabs, other C0 controls and DEL", "col1\tcol2\x01\x1b[0m\x7f.txt", "col1 col2 [0m .txt"},
      {"C1 controls and the line and paragraph separators", "one\u0085two\u2028three\u2029four\u009b.txt",
       "one two three four .txt"},
      {"other scripts around a line feed", "Fichier \u00e9t\u00e9\n\u0444\u0430\u0439\u043b.txt",
       "Fichier \u00e9t\u00e9 \u0444\u0430\u0439\u043b.txt"},
      {"a text without any", "Quarterly report.pdf", "Quarterly report.pdf"},
  };
  UiHarness ui;
  const FontPick pick = font_for(kNameFont);
  ASSERT_NE(pick.font, nullptr);
  const ImFontGlyph* ellipsis = pick.font->FindGlyphNoFallback(0x2026);
  ASSERT_NE(ellipsis, nullptr);
  const float line = pick.draw_size;
  const ImVec2 pos(100.0f, 200.0f);
  for (const NamedRoad& road : line_roads()) {
    for (const Case& c : cases) {
      for (const float width : {2000.0f, 90.0f}) {
        SCOPED_TRACE(std::string(road.what) + ": " + c.what + ", " + std::to_string(static_cast<int>(width)) + " wide");
        ui.frame([&] {
          // The one-line text is laid out at the size of the text it shows.
          const Galley g = galley(c.text, kNameFont);
          const Galley shown_g = galley(c.shown, kNameFont);
          EXPECT_EQ(g.size.x, shown_g.size.x);
          EXPECT_EQ(g.size.y, shown_g.size.y);
          EXPECT_EQ(g.size.y, line);

          testing::VertexProbe probe;
          const LineRoom room = road.draw(c.text, pos, width);
          const LineInk ink{probe.vertices()};
          testing::VertexProbe shown_probe;
          road.draw(c.shown, pos, width);
          const LineInk shown_ink{shown_probe.vertices()};
          EXPECT_TRUE(same_ink(ink, shown_ink)) << "drawn differently from the text it shows: " << ink.glyphs()
                                                << " glyphs against " << shown_ink.glyphs();

          // Every glyph lies on the text's own line.
          float top = FLT_MAX;
          float bottom = -FLT_MAX;
          float right = -FLT_MAX;
          for (const ImDrawVert& v : ink.vertices) {
            top = std::min(top, v.pos.y);
            bottom = std::max(bottom, v.pos.y);
            right = std::max(right, v.pos.x);
          }
          if (!ink.vertices.empty()) {
            EXPECT_GE(top, room.pos.y - 1.0f) << "a glyph above the line";
            EXPECT_LE(bottom, room.pos.y + line + 1.0f) << "a glyph below the line";
          }
          const bool cut = road.cuts && shown_g.size.x > width;
          if (!road.cuts || !cut) {
            if (width > 1000.0f) {
              EXPECT_EQ(ink.glyphs(), inked_characters(c.shown)) << "a control character left ink";
            }
            return;
          }
          // Cut: inside the room, ending with its one ellipsis.
          int ellipses = 0;
          float rightmost_left = -FLT_MAX;
          bool ellipsis_last = false;
          for (std::size_t q = 0; q + 3 < ink.vertices.size(); q += 4) {
            const ImDrawVert& corner = ink.vertices[q];
            const bool is_ellipsis = corner.uv.x == ellipsis->U0 && corner.uv.y == ellipsis->V0;
            if (is_ellipsis) ++ellipses;
            if (corner.pos.x >= rightmost_left) {
              rightmost_left = corner.pos.x;
              ellipsis_last = is_ellipsis;
            }
          }
          EXPECT_EQ(ellipses, 1);
          EXPECT_TRUE(ellipsis_last) << "the ellipsis does not end the line";
          EXPECT_LE(right, room.max_x + 1.0f) << "a glyph past the room";
        });
      }
    }
  }
}

// Only the drawing changes: the laid-out copy shows the line, and the text given is
// left as it was.
TEST(OneLineText, TheTextGivenStaysWhole) {
  UiHarness ui;
  const std::string name = "a\nb\r\nc\td";
  const std::string kept = name;
  ui.frame([&] {
    const Galley g = galley(name, kNameFont);
    EXPECT_EQ(g.text, "a b c d");
    paint_clipped_text(painter(), ImVec2(10.0f, 10.0f), 30.0f, name, kNameFont, Color{255, 255, 255, 255});
    clipped_label(name, kNameFont, Color{255, 255, 255, 255}, 20.0f);
  });
  EXPECT_EQ(name, kept);
}

// Wrapped texts are meant to break lines: a line feed still starts a new line there.
TEST(OneLineText, AWrappedTextStillBreaksAtLineFeeds) {
  UiHarness ui;
  const FontPick pick = font_for(kNameFont);
  ui.frame([&] {
    EXPECT_EQ(wrapped_size("one\ntwo\nthree", kNameFont, 600.0f).y, 3.0f * pick.draw_size);
    const Response r = wrapped_label("one\ntwo\nthree", kNameFont, Color{255, 255, 255, 255}, 600.0f);
    EXPECT_EQ(r.rect.GetHeight(), 3.0f * pick.draw_size);
  });
}

}  // namespace
}  // namespace mireloft
