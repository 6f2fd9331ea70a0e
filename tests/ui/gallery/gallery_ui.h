#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fx/fx.h"
#include "theme/fonts.h"

namespace mireloft::gallery {

// What the gallery's widgets edit, kept between frames.
struct GalleryState {
  bool switch_on = true;
  bool switch_off = false;
  bool check_on = true;
  bool check_off = false;
  bool password_shown = false;
  std::uint64_t connections = 8;
  std::uint64_t at_lower = 1;
  int filter = 0;
  std::string search;
  std::string password = "secret";
  std::string links;
  int language = 0;
  bool stock_check = false;
  // Shows the tooltip of the light half's Pause button without the pointer over it.
  bool pin_tooltip = false;
  Fx fx{[] { return 0.0f; }, 1};
};

// An icon drawn beside text: where the icon and the text (capitals only) lie.
struct InkPair {
  ImRect icon;
  ImRect text;
};
// The icon-and-text pairs of the alignment row: a label with an icon in a text family,
// a breadcrumb step with an icon, a chip, a button.
inline constexpr std::size_t INK_PAIRS = 4;
inline constexpr const char* INK_PAIR_NAMES[INK_PAIRS] = {"icon in a label", "breadcrumb step", "chip", "button"};

// Where the window test looks, for each half (0 dark, 1 light).
struct Probes {
  std::array<ImRect, 2> window{};    // the half's whole window
  std::array<ImRect, 2> sidebar{};   // the mock sidebar panel
  std::array<ImRect, 2> primary{};   // a Primary button, not hovered
  std::array<ImRect, 2> tile{};      // a folder tile, its glyph drawn from the fill icon font
  std::array<ImRect, 2> blank{};     // a stretch of window background with nothing on it
  std::array<ImRect, 2> card{};      // a card holding Dear ImGui's own controls
  std::array<ImRect, 2> combo{};     // Dear ImGui's combo box on it, closed
  std::array<ImRect, 2> checkbox{};  // Dear ImGui's checkbox square on it, unchecked
  std::array<ImRect, 2> names{};     // the row of names in several scripts
  std::array<std::array<InkPair, INK_PAIRS>, 2> ink{};
  std::array<ImRect, 2> crumb_neighbour{};  // the text of the breadcrumb step after the one with an icon
  std::array<ImRect, 2> tip_owner{};        // an icon button whose tooltip is pinned (light half)
  std::array<ImRect, 2> tip_neighbour{};    // the tinted icon button beside it
};

// File and user names in scripts the embedded fonts do not hold, drawn on the card.
inline constexpr std::string_view NAMES[] = {
    "旅行写真 Ελλάδα שלום.png", "مرحبا.pdf", "สวัสดี.zip", "नमस्ते.txt", "Ἀθῆναι 한국어.mp4",
};
inline constexpr FontRef NAME_FONT{13.5f, FontFamily::Medium};
// The combo box's entries, as the Settings page's language list shows native names.
inline constexpr const char* COMBO_ITEMS[] = {"English", "Ελληνικά", "日本語", "עברית", "हिन्दी"};

// Draws every widget of the kit twice in one frame: the dark theme in the left half of
// `display`, the light theme in the right half. Call between NewFrame and Render.
void draw_gallery(GalleryState& state, ImVec2 display, Probes* probes = nullptr);

}  // namespace mireloft::gallery
