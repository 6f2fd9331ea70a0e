#pragma once

#include "theme/color.h"

namespace mireloft {

// The 25 colours of one theme, then whether it is the dark one.
struct Palette {
  Color bg;              // window and central panel background
  Color surface;         // cards, windows, popups, text-entry background
  Color raised;          // slightly raised fill: idle widgets, faint backgrounds
  Color border;          // 1 px strokes; fill of a widget being pressed
  Color border_strong;   // stroke of a hovered widget, off-state tracks and boxes
  Color text;            // primary text and widget foreground
  Color text_muted;      // secondary text, idle icons
  Color text_faint;      // faint captions and disabled signs
  Color accent;          // primary action colour
  Color accent_hover;    // primary button under the pointer
  Color accent_pressed;  // primary button while pressed
  Color accent_soft;     // accent-tinted background
  Color accent_text;     // accent-coloured text and links
  Color success;
  Color success_soft;
  Color warning;
  Color warning_soft;
  Color danger;
  Color danger_soft;
  Color violet;      // second accent
  Color sidebar_bg;  // the sidebar stays dark in both themes
  Color sidebar_item;
  Color sidebar_text;
  Color sidebar_muted;
  Color sidebar_border;
  bool dark = false;

  friend constexpr bool operator==(const Palette&, const Palette&) = default;
};

inline constexpr Palette DARK_PALETTE{
    rgb_hex(0x0B1020), rgb_hex(0x121A2C),
    rgb_hex(0x172238), rgb_hex(0x1F2B42),
    rgb_hex(0x2C3A55), rgb_hex(0xE7ECF4),
    rgb_hex(0x98A3B8), rgb_hex(0x67738A),
    rgb_hex(0x3B8DF0), rgb_hex(0x509BF3),
    rgb_hex(0x2F7BD8), rgb_hex(0x16294A),
    rgb_hex(0x7DB6F7), rgb_hex(0x34C072),
    rgb_hex(0x123325), rgb_hex(0xF0A33A),
    rgb_hex(0x3A2A12), rgb_hex(0xF06464),
    rgb_hex(0x3B1A1F), rgb_hex(0x9B85FF),
    rgb_hex(0x080D1A), rgb_hex(0x141D31),
    rgb_hex(0xE6EBF4), rgb_hex(0x7F8BA2),
    rgb_hex(0x1A2338), true,
};

inline constexpr Palette LIGHT_PALETTE{
    rgb_hex(0xF3F5F9), rgb_hex(0xFFFFFF),
    rgb_hex(0xF7F9FC), rgb_hex(0xE3E8EF),
    rgb_hex(0xCBD3DF), rgb_hex(0x0F172A),
    rgb_hex(0x5B6678), rgb_hex(0x94A0B2),
    rgb_hex(0x2479E0), rgb_hex(0x1C6CD0),
    rgb_hex(0x165DB5), rgb_hex(0xE6F0FC),
    rgb_hex(0x1A64C2), rgb_hex(0x16A34A),
    rgb_hex(0xE3F6EA), rgb_hex(0xD97706),
    rgb_hex(0xFDF1DC), rgb_hex(0xDC2626),
    rgb_hex(0xFDE7E7), rgb_hex(0x7C5CFC),
    rgb_hex(0x0E1628), rgb_hex(0x18233A),
    rgb_hex(0xE6EBF4), rgb_hex(0x8C98AE),
    rgb_hex(0x0E1628), false,
};

// The palette of a dark flag.
constexpr const Palette& palette_of(bool dark) { return dark ? DARK_PALETTE : LIGHT_PALETTE; }

}  // namespace mireloft
