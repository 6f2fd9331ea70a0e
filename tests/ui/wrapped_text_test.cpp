// Wrapped and cut texts: a wrapping is kept by the kit across frames (per text, font
// and width, in a bounded cache emptied when the atlas changes), a wrapped text can be
// held to a number of lines, and one-line texts cost the same however long they are.

#include <gtest/gtest.h>

#include <string>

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
