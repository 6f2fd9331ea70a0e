#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/visuals.h"

namespace mireloft {

// Which of the two themes is in force: one of them, or the desktop's preference
// (dark when the desktop reports none).
enum class ThemeChoice : std::uint8_t { System = 0, Light = 1, Dark = 2 };

// The theme setting of the configuration: "dark", "light", anything else follows the system.
ThemeChoice theme_choice_from_setting(std::string_view setting);

// The interface kit's state for one Dear ImGui context: the fonts, the two theme
// styles, the theme choice, the per-Id animation values and the redraw deadline.
// Made by install_theme, which hangs it on the context (io.UserData); removed from
// the context when destroyed. GUI thread only.
class Kit {
 public:
  Kit() = default;
  ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  struct BoolAnim {
    float value = 0.0f;
    double last_time = 0.0;
  };
  struct ValueAnim {
    float from = 0.0f;
    float to = 0.0f;
    double toggle_time = 0.0;
    double last_time = 0.0;
  };

  ImGuiContext* context = nullptr;
  FontSet fonts;
  ThemeStyle dark_style;
  ThemeStyle light_style;
  ThemeChoice choice = ThemeChoice::System;
  std::optional<bool> system_prefers_dark;
  bool dark_in_force = true;
  std::unordered_map<ImGuiID, BoolAnim> bools;
  std::unordered_map<ImGuiID, ValueAnim> values;
  double last_sweep = 0.0;
  // Seconds after the start of the current frame by which another frame is due.
  double redraw_delay = -1.0;  // negative: none asked
};

// Installs the kit into the current Dear ImGui context: builds the font atlas (the
// caller's renderer uploads it), makes the 13.5-point proportional font the default,
// builds the light and the dark style and puts the dark one in force.
std::unique_ptr<Kit> install_theme(const FontOptions& fonts = {});

// The kit of the current context, or null when none is installed.
Kit* current_kit();

// Rebuilds the atlas with other options (another script's font merged in, another
// display scale). Call between frames; the renderer must upload the atlas again.
void rebuild_fonts(const FontOptions& fonts);

void set_theme_choice(ThemeChoice choice);
// What the desktop reports: dark, light, or nothing (then the dark theme is used).
void set_system_theme(std::optional<bool> prefers_dark);

// Call once per frame before ImGui::NewFrame(): puts the style of the chosen theme in
// force, forgets the previous frame's redraw deadline and sweeps stale animations.
void begin_kit_frame();

// Puts one theme's style in force at once (also inside a frame; the gallery draws both).
void use_theme_style(bool dark);

// The dark flag of the visuals in force; true when no kit is installed.
bool dark_in_force();
// The palette of the visuals in force.
const Palette& palette_for();
// The style (visuals and text styles) in force; null when no kit is installed.
const ThemeStyle* style_in_force();

// The font and draw size for a FontRef in the current context's kit.
FontPick font_for(FontRef ref);

// Asks for the next frame at once, or within `seconds`. The main loop reads
// redraw_delay() after rendering and sleeps at most that long.
void request_redraw();
void request_redraw_within(double seconds);
// Seconds after the start of this frame by which the next frame is due; negative when
// nothing asked for one (the loop may then sleep until an event arrives).
double redraw_delay();

// Wakes the GUI thread's event wait from any thread (a finished request, a new event).
void wake_gui_thread();
// Waits for window events, at most `seconds` (negative: until an event; 0: just polls).
void wait_for_events(double seconds);

}  // namespace mireloft
