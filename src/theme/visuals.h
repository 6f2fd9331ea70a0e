#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>

#include "theme/color.h"
#include "theme/fonts.h"
#include "theme/palette.h"

namespace mireloft {

struct Stroke {
  float width = 0.0f;
  Color color;
};

// A soft shadow under a rounded rectangle (see draw_shadow in widgets/paint.h).
struct Shadow {
  ImVec2 offset{0.0f, 0.0f};
  float blur = 0.0f;
  float spread = 0.0f;
  Color color;
};

// The look of widgets in one interaction state.
struct WidgetVisuals {
  Color bg_fill;
  Color weak_bg_fill;
  Stroke bg_stroke;
  Stroke fg_stroke;
  float corner_radius = 8.0f;
  float expansion = 0.0f;
};

// Everything a theme decides about colours, before it is turned into Dear ImGui's style.
struct Visuals {
  bool dark = true;
  Color panel_fill;
  Color window_fill;
  Stroke window_stroke;
  float window_corner_radius = 0.0f;
  Shadow window_shadow;
  Shadow popup_shadow;
  float menu_corner_radius = 0.0f;
  Color faint_bg_color;
  Color extreme_bg_color;
  Color text_edit_bg_color;
  Color code_bg_color;
  Color hyperlink_color;
  Color warn_fg_color;
  Color error_fg_color;
  Color weak_text_color;
  Color selection_fill;
  Stroke selection_stroke;
  // The backdrop laid over the window behind a modal dialog.
  Color modal_backdrop;
  bool striped = false;
  bool slider_trailing_fill = true;
  bool round_slider_handle = true;
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
};

// The text styles shared by every screen.
enum class TextStyle : std::uint8_t { Body = 0, Button = 1, Heading = 2, Small = 3, Monospace = 4 };

// One theme: its visuals, its text styles and the Dear ImGui style built from them.
struct ThemeStyle {
  Visuals visuals;
  std::array<FontRef, 5> text_styles{};
  float combo_width = 100.0f;
  ImGuiStyle imgui;
};

// The visuals of one theme.
Visuals visuals_from_palette(const Palette& p);
// A theme style from visuals: Dear ImGui's default colours of the matching theme,
// overwritten with the visuals' colours, radii and strokes.
ThemeStyle theme_style_from(const Visuals& v);
// The text styles, spacing and scroll-bar style, set in one theme style.
void apply_text_styles(ThemeStyle& style);

inline FontRef text_style_font(const ThemeStyle& style, TextStyle t) {
  return style.text_styles[static_cast<std::size_t>(t)];
}

}  // namespace mireloft
