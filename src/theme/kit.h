#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/system_fonts.h"
#include "theme/visuals.h"

namespace mireloft {

// Which of the two themes is in force: one of them, or the desktop's preference
// (dark when the desktop reports none).
enum class ThemeChoice : std::uint8_t { System = 0, Light = 1, Dark = 2 };

// The theme setting of the configuration: "dark", "light", anything else follows the system.
ThemeChoice theme_choice_from_setting(std::string_view setting);

// A text broken into lines at a width in one font: each line's bytes (without the
// blanks and the line feed that end it) and its width, and the widest line's width.
struct WrappedLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  float width = 0.0f;
};
struct Wrapping {
  std::vector<WrappedLine> lines;
  float widest = 0.0f;
};

// The wrappings of earlier frames, by text, font, draw size and width, so that a text
// shown wrapped is broken into lines once and not in every frame. It holds at most
// kMaxEntries: when full, those not used in the current frame go (all of them when
// every one was). Emptied when the atlas is rebuilt, since glyph widths change then.
class WrapCache {
 public:
  static constexpr std::size_t kMaxEntries = 256;

  // The wrapping kept for these, or null; a found one counts as used in `frame`.
  const Wrapping* find(std::string_view text, const void* font, float size, float width, int frame);
  // Keeps a wrapping computed in `frame`.
  void put(std::string_view text, const void* font, float size, float width, Wrapping wrapping, int frame);
  void clear() { slots_.clear(); }
  std::size_t size() const { return slots_.size(); }

 private:
  struct Slot {
    std::string text;
    const void* font = nullptr;
    float size = 0.0f;
    float width = 0.0f;
    Wrapping wrapping;
    int used = 0;  // the frame it was last used in
  };
  static std::size_t key(std::string_view text, const void* font, float size, float width);
  std::unordered_map<std::size_t, Slot> slots_;
};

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
  FontOptions font_options;
  // Characters added to the atlas since start-up because text needed them.
  LearnedGlyphs learned;
  // Characters text asked for that the atlas lacks, not yet looked for.
  std::set<char32_t> missing;
  // Characters no font could give (or that did not fit into the atlas): not asked again.
  std::unordered_set<char32_t> unavailable;
  std::unique_ptr<SystemFonts> system_fonts;  // made when first needed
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
  // The hook that asks for the next frame while a window shows up (see install_theme).
  ImGuiID frame_hook = 0;
  // Wrapped texts of earlier frames (see wrap_text in widgets/view_parts.h).
  WrapCache wraps;
};

// Installs the kit into the current Dear ImGui context: builds the font atlas (the
// caller's renderer uploads it), makes the 13.5-point proportional font the default,
// builds the light and the dark style and puts the dark one in force. From then on a
// frame in which a window first appears (a popup, a dialog, a tooltip, a combo box's
// list: Dear ImGui keeps them hidden for that frame while it measures them) asks for
// the next frame at once, so it shows without waiting for other input.
std::unique_ptr<Kit> install_theme(const FontOptions& fonts = {});

// The kit of the current context, or null when none is installed.
Kit* current_kit();

// Rebuilds the atlas with other options (another script's font merged in, another
// display scale), keeping the characters learned so far. Call between frames; the
// renderer must upload the atlas again.
void rebuild_fonts(const FontOptions& fonts);

// Notes the characters of `text` that `font` (the current font when null) cannot draw,
// so that add_missing_glyphs() looks for them. The kit's own text (galley, paint_text,
// label, text fields) does this itself; call it for text handed to Dear ImGui's own
// widgets (combo box items, selectables, ImGui::Text) that may hold any script, such
// as file and user names or the service's messages.
void want_glyphs(std::string_view text, const ImFont* font = nullptr);

// At most this many new characters are looked up and added per call of
// add_missing_glyphs(); the rest wait for the next call.
inline constexpr std::size_t MAX_GLYPHS_PER_UPDATE = 512;
// Learned characters stop being added once the atlas would exceed this edge (at a
// display scale above 1, the atlas's own wider width).
inline constexpr int MAX_ATLAS_EDGE = 4096;
// The highest character the atlas takes glyphs for: the first four planes (every
// script, emoji and symbol, CJK ideographs of every extension). Each font's lookup
// table is as long as its highest character, so the planes above (tags, variation
// selectors, private use), which would make it several times longer, draw the
// missing-glyph mark.
inline constexpr char32_t MAX_ATLAS_CHAR = 0x3FFFF;

// Adds the characters noted since the last call to the font atlas: from Inter when it
// has them, else from a system font found through fontconfig (merged at Inter's em).
// Call after rendering a frame and before the next ImGui::NewFrame(). Returns true when
// the atlas was rebuilt: the renderer must then upload the font texture again, e.g.
// ImGui_ImplOpenGL3_DestroyFontsTexture() and ImGui_ImplOpenGL3_CreateFontsTexture()
// (or the OpenGL 2 pair), and should draw another frame. Characters are looked for
// once: one that no font has keeps showing the replacement glyph without further cost.
// Characters above U+FFFF cannot be drawn (Dear ImGui's 16-bit characters).
bool add_missing_glyphs();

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

}  // namespace mireloft
