/*
 * Themes a Dear ImGui context through a Kit stored in its IO UserData, which every free function
 * reaches through kit_of_current and quietly skips, or answers neutrally, when no kit is
 * installed. install_theme builds the fonts and both styles, stores the kit and adds an
 * end-of-frame hook, and begin_kit_frame then applies the wanted theme each frame, resets the
 * redraw request and sweeps idle animations. Text drawing reports absent characters through
 * want_glyphs. add_missing_glyphs later finds fonts for them and rebuilds the atlas, undoing the
 * rebuild when the atlas would grow too large. Animation helpers keep asking for redraws until
 * their values settle.
 */
#include "theme/kit.h"

#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "theme/anim.h"
#include "theme/icons.h"

namespace mireloft {
namespace {

// Animation values of Ids not seen for this long are forgotten (and start at their
// target again when the Id comes back).
constexpr double ANIM_FORGET_SECONDS = 10.0;

// Null both without a current context and when its UserData holds no kit; callers treat null as
// "no theme installed".
Kit* kit_of_current() {
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  return static_cast<Kit*>(ImGui::GetIO().UserData);
}

bool wanted_dark(const Kit& kit) {
  switch (kit.choice) {
    case ThemeChoice::Dark:
      return true;
    case ThemeChoice::Light:
      return false;
    case ThemeChoice::System:
      // An unknown platform preference (nullopt) counts as dark.
      return kit.system_prefers_dark.value_or(true);
  }
  // Reached only for values outside the enum; dark then too.
  return true;
}

void put_in_force(Kit& kit, bool dark) {
  kit.dark_in_force = dark;
  // Copies the whole style over the context's, so direct edits to ImGui::GetStyle() last only
  // until the next call.
  ImGui::GetStyle() = dark ? kit.dark_style.imgui : kit.light_style.imgui;
}

ThemeStyle build_style(const Palette& p) { return theme_style_from(visuals_from_palette(p)); }

}  // namespace

Kit::~Kit() {
  // Detaches only when the current context is still the one it was installed on and still points
  // at this kit, so a kit installed later on the same context is left alone.
  if (context != nullptr && ImGui::GetCurrentContext() == context && ImGui::GetIO().UserData == this) {
    ImGui::GetIO().UserData = nullptr;
    if (frame_hook != 0) ImGui::RemoveContextHook(context, frame_hook);
  }
}

namespace {

// At the end of a frame: a window that was hidden in it to be measured (it appeared)
// shows in the next frame, which is asked for at once.
void ask_frame_for_appearing_windows(ImGuiContext* ctx, ImGuiContextHook*) {
  // Null once the kit's destructor has detached it.
  auto* kit = static_cast<Kit*>(ctx->IO.UserData);
  if (kit == nullptr) return;
  for (const ImGuiWindow* w : ctx->Windows) {
    // Dear ImGui hides a window for its first frame while it measures it; a zero delay asks the
    // host for the next frame at once instead of waiting for input.
    if (w->Active && w->HiddenFramesCannotSkipItems > 0) {
      kit->redraw_delay = 0.0;
      return;
    }
  }
}

}  // namespace

ThemeChoice theme_choice_from_setting(std::string_view setting) {
  if (setting == "dark") return ThemeChoice::Dark;
  if (setting == "light") return ThemeChoice::Light;
  // Anything else, including an empty string, "system" or another spelling, gives System.
  return ThemeChoice::System;
}

// The returned kit owns itself and io.UserData only points at it: the caller must keep it alive
// while the context is used. UserData is set before the hook is added because the hook reads it.
std::unique_ptr<Kit> install_theme(const FontOptions& fonts) {
  auto kit = std::make_unique<Kit>();
  kit->context = ImGui::GetCurrentContext();
  ImGuiIO& io = ImGui::GetIO();
  kit->font_options = fonts;
  // The first build has no learned glyphs.
  kit->fonts = build_fonts(*io.Fonts, fonts);
  // FontRef{} is 13.5-point proportional, and pick_font returns the 13.5 baked size, the font
  // build_fonts gives the body scale.
  io.FontDefault = pick_font(kit->fonts, FontRef{}).font;
  kit->light_style = build_style(LIGHT_PALETTE);
  kit->dark_style = build_style(DARK_PALETTE);
  apply_text_styles(kit->dark_style);
  apply_text_styles(kit->light_style);
  io.UserData = kit.get();
  // Dark until the first begin_kit_frame applies the wanted theme.
  put_in_force(*kit, true);
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_EndFramePost;
  hook.Callback = ask_frame_for_appearing_windows;
  kit->frame_hook = ImGui::AddContextHook(kit->context, &hook);
  return kit;
}

Kit* current_kit() { return kit_of_current(); }

std::size_t WrapCache::key(std::string_view text, const void* font, float size, float width) {
  std::size_t h = std::hash<std::string_view>{}(text);
  // Mixes in each further hash with shifts and an odd constant, so the same text at another font,
  // size or width gets another key.
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(std::hash<const void*>{}(font));
  mix(std::hash<float>{}(size));
  mix(std::hash<float>{}(width));
  return h;
}

const Wrapping* WrapCache::find(std::string_view text, const void* font, float size, float width, int frame) {
  const auto it = slots_.find(key(text, font, size, width));
  if (it == slots_.end()) return nullptr;
  Slot& s = it->second;
  // Different entries can share a hashed key, so every field is compared and a collision becomes a
  // miss rather than a wrong wrapping. Marking the frame keeps the entry through put's eviction.
  if (s.font != font || s.size != size || s.width != width || s.text != text) return nullptr;
  s.used = frame;
  return &s.wrapping;
}

void WrapCache::put(std::string_view text, const void* font, float size, float width, Wrapping wrapping, int frame) {
  const std::size_t k = key(text, font, size, width);
  // Eviction happens only when the map is full and the key is new: it drops every entry not used
  // in this frame, and if all were used this frame it clears everything.
  if (slots_.size() >= kMaxEntries && slots_.count(k) == 0) {
    std::erase_if(slots_, [frame](const auto& e) { return e.second.used != frame; });
    if (slots_.size() >= kMaxEntries) slots_.clear();
  }
  // Replaces whatever held the key, including a colliding entry for other text.
  slots_[k] = Slot{std::string(text), font, size, width, std::move(wrapping), frame};
}

void rebuild_fonts(const FontOptions& fonts) {
  Kit* kit = kit_of_current();
  if (kit == nullptr) return;
  ImGuiIO& io = ImGui::GetIO();
  kit->font_options = fonts;
  // Keeps the learned characters so the rebuilt atlas still holds them.
  kit->fonts = build_fonts(*io.Fonts, fonts, kit->learned);
  io.FontDefault = pick_font(kit->fonts, FontRef{}).font;
  // Cached wrappings are keyed by font pointer and measured with the old metrics, both stale after
  // a rebuild.
  kit->wraps.clear();
}

// Only records characters; the atlas itself changes only in add_missing_glyphs.
void want_glyphs(std::string_view text, const ImFont* font) {
  Kit* kit = kit_of_current();
  if (kit == nullptr) return;
  if (font == nullptr) font = ImGui::GetFont();
  if (font == nullptr) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {  // ASCII is always loaded
      ++p;
      continue;
    }
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
    // Advancing at least one byte keeps the loop moving when decoding consumes nothing.
    p += n > 0 ? n : 1;
    // The replacement character is always loaded; characters above the atlas's planes
    // draw it.
    if (c > MAX_ATLAS_CHAR || c == IM_UNICODE_CODEPOINT_INVALID) continue;
    // Checked in the given font only: a character it already draws is not asked for.
    if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
    // Characters already judged unplaceable are skipped so they don't set off a rebuild every
    // frame.
    if (kit->unavailable.count(c) != 0) continue;
    kit->missing.insert(c);
  }
}

namespace {

// Keeps v ascending without repeats, which the binary searches in learn rely on.
void insert_sorted(std::vector<char32_t>& v, char32_t c) {
  const auto it = std::lower_bound(v.begin(), v.end(), c);
  if (it == v.end() || *it != c) v.insert(it, c);
}

// Looks for fonts for up to MAX_GLYPHS_PER_UPDATE missing characters and records them
// in `learned`; returns the characters added.
std::vector<char32_t> learn(Kit& kit, LearnedGlyphs& learned) {
  std::vector<char32_t> added;
  // At most MAX_GLYPHS_PER_UPDATE per call; the rest stay in missing for later calls.
  while (!kit.missing.empty() && added.size() < MAX_GLYPHS_PER_UPDATE) {
    const char32_t c = *kit.missing.begin();
    kit.missing.erase(kit.missing.begin());
    // Icons, characters always loaded and characters learned before are in every text
    // font: asked for again, they were asked for in another family (monospace, icons).
    const bool learned_before =
        std::binary_search(learned.inter_chars.begin(), learned.inter_chars.end(), c) ||
        std::any_of(learned.fallbacks.begin(), learned.fallbacks.end(),
                    [c](const FallbackFont& f) { return std::binary_search(f.chars.begin(), f.chars.end(), c); });
    if (is_private_use(c) || always_loaded(c) || learned_before) {
      // Marked unavailable so want_glyphs stops reporting them.
      kit.unavailable.insert(c);
      continue;
    }
    // Inter or the icon font has it: it joins inter_chars, loaded into all four text families.
    if (text_families_cover(c)) {
      insert_sorted(learned.inter_chars, c);
      added.push_back(c);
      continue;
    }
    bool placed = false;
    // Faces already merged are tried first, in the order they were learned, so a script's
    // characters gather in one face instead of pulling in a new system font each.
    for (FallbackFont& f : learned.fallbacks) {
      if (f.file != nullptr && face_has_char(f.file->bytes(), f.index, c)) {
        insert_sorted(f.chars, c);
        placed = true;
        break;
      }
    }
    if (!placed) {
      // Created on first need only: when no known face has the character.
      if (kit.system_fonts == nullptr) kit.system_fonts = std::make_unique<SystemFonts>();
      if (std::optional<SystemFace> face = kit.system_fonts->face_for(c)) {
        // Reuses the entry for the same file and face index, so a face is merged once however many
        // characters it serves.
        auto same = std::find_if(learned.fallbacks.begin(), learned.fallbacks.end(),
                                 [&](const FallbackFont& f) { return f.path == face->path && f.index == face->index; });
        if (same == learned.fallbacks.end()) {
          learned.fallbacks.push_back(FallbackFont{face->path, face->index, face->file, {}});
          same = std::prev(learned.fallbacks.end());
        }
        insert_sorted(same->chars, c);
        placed = true;
      }
    }
    // Found in no face: unavailable, never looked up again.
    if (placed)
      added.push_back(c);
    else
      kit.unavailable.insert(c);
  }
  return added;
}

bool atlas_fits(const ImFontAtlas& atlas) {
  // At a display scale above 1 the atlas is made wider (build_fonts), and may grow as tall.
  const int edge = std::max(MAX_ATLAS_EDGE, atlas.TexDesiredWidth);
  // An atlas with no fonts counts as not fitting too.
  return atlas.TexWidth <= edge && atlas.TexHeight <= edge && atlas.Fonts.Size > 0;
}

}  // namespace

// Learns into a copy so a too-large build can be undone. Returns true whenever the atlas was
// rebuilt, and the caller then uploads its texture again. A false return can still have moved
// characters from missing to unavailable.
bool add_missing_glyphs() {
  Kit* kit = kit_of_current();
  if (kit == nullptr || kit->missing.empty()) return false;
  LearnedGlyphs learned = kit->learned;
  const std::vector<char32_t> added = learn(*kit, learned);
  if (added.empty()) return false;
  ImGuiIO& io = ImGui::GetIO();
  kit->fonts = build_fonts(*io.Fonts, kit->font_options, learned);
  if (atlas_fits(*io.Fonts)) {
    kit->learned = std::move(learned);
  } else {
    // The atlas would grow past what a texture may hold: these characters stay unshown.
    for (char32_t c : added) kit->unavailable.insert(c);
    // Builds again from the old learned set, restoring the previous atlas contents.
    kit->fonts = build_fonts(*io.Fonts, kit->font_options, kit->learned);
  }
  // Clearing the atlas invalidated the old font pointers, hence the new default font and the
  // emptied wrap cache.
  io.FontDefault = pick_font(kit->fonts, FontRef{}).font;
  kit->wraps.clear();
  return true;
}

void set_theme_choice(ThemeChoice choice) {
  if (Kit* kit = kit_of_current()) kit->choice = choice;
}

void set_system_theme(std::optional<bool> prefers_dark) {
  if (Kit* kit = kit_of_current()) kit->system_prefers_dark = prefers_dark;
}

// Called once per frame before drawing. A redraw_delay of -1 means no redraw asked for yet. Idle
// animations are swept at most once a second.
void begin_kit_frame() {
  Kit* kit = kit_of_current();
  if (kit == nullptr) return;
  put_in_force(*kit, wanted_dark(*kit));
  kit->redraw_delay = -1.0;
  const double now = ImGui::GetTime();
  if (now - kit->last_sweep >= 1.0) {
    kit->last_sweep = now;
    std::erase_if(kit->bools, [now](const auto& e) { return now - e.second.last_time > ANIM_FORGET_SECONDS; });
    std::erase_if(kit->values, [now](const auto& e) { return now - e.second.last_time > ANIM_FORGET_SECONDS; });
  }
}

void use_theme_style(bool dark) {
  if (Kit* kit = kit_of_current()) put_in_force(*kit, dark);
}

bool dark_in_force() {
  const Kit* kit = kit_of_current();
  // With no kit, reports dark, like wanted_dark's default.
  return kit == nullptr || kit->dark_in_force;
}

const Palette& palette_for() { return palette_of(dark_in_force()); }

const ThemeStyle* style_in_force() {
  const Kit* kit = kit_of_current();
  if (kit == nullptr) return nullptr;
  return kit->dark_in_force ? &kit->dark_style : &kit->light_style;
}

FontPick font_for(FontRef ref) {
  const Kit* kit = kit_of_current();
  // Without a kit, or when the family has no sizes, the current ImGui font at the asked size.
  if (kit == nullptr) return FontPick{ImGui::GetFont(), ref.size};
  FontPick pick = pick_font(kit->fonts, ref);
  if (pick.font == nullptr) return FontPick{ImGui::GetFont(), ref.size};
  return pick;
}

void request_redraw() { request_redraw_within(0.0); }

void request_redraw_within(double seconds) {
  Kit* kit = kit_of_current();
  if (kit == nullptr) return;
  seconds = std::max(seconds, 0.0);
  // Keeps the earliest request: -1 is none, and negative seconds count as 0. Requests of 0.5 then
  // 0.2 leave 0.2; a later 1.0 still leaves 0.2.
  if (kit->redraw_delay < 0.0 || seconds < kit->redraw_delay) kit->redraw_delay = seconds;
}

double redraw_delay() {
  const Kit* kit = kit_of_current();
  return kit == nullptr ? -1.0 : kit->redraw_delay;
}

// ---- animations

ImGuiID id_with(ImGuiID base, std::string_view salt) { return ImHashStr(salt.data(), salt.size(), base); }

// Hashes the integer's bytes: the same n and base always give the same id.
ImGuiID id_with(ImGuiID base, std::int64_t n) { return ImHashData(&n, sizeof n, base); }

ImGuiID id_of(std::string_view key) { return ImHashStr(key.data(), key.size(), 0); }

namespace {

float step_bool(Kit::BoolAnim& a, bool value, float seconds, double now) {
  const float target = value ? 1.0f : 0.0f;
  // dt is clamped to one frame's DeltaTime, so a value not updated for a while resumes moving
  // rather than jumping ahead.
  const double dt = std::clamp(now - a.last_time, 0.0, static_cast<double>(ImGui::GetIO().DeltaTime));
  a.last_time = now;
  if (a.value == target) return a.value;
  // A zero, negative or NaN duration snaps to the target.
  if (!(seconds > 0.0f)) {
    a.value = target;
    return a.value;
  }
  // Linear: at seconds 0.2 and dt 0.016 each frame moves 0.08, so 0 reaches 1 in about 13 frames.
  const float step = static_cast<float>(dt) / seconds;
  a.value = value ? std::min(1.0f, a.value + step) : std::max(0.0f, a.value - step);
  if (a.value != target) request_redraw();
  return a.value;
}

}  // namespace

float animate_bool(ImGuiID id, bool value, float seconds) { return animate_bool_from(id, value, seconds, value); }

// A new Id starts at initial and returns it this frame; when that differs from value, another
// frame is asked for so the motion begins.
float animate_bool_from(ImGuiID id, bool value, float seconds, bool initial) {
  Kit* kit = kit_of_current();
  if (kit == nullptr) return value ? 1.0f : 0.0f;
  const double now = ImGui::GetTime();
  auto [it, inserted] = kit->bools.try_emplace(id);
  if (inserted) {
    it->second.value = initial ? 1.0f : 0.0f;
    it->second.last_time = now;
    if (initial != value) request_redraw();
    return it->second.value;
  }
  return step_bool(it->second, value, seconds, now);
}

// Interpolates linearly from `from` to `to` over `seconds` since the target last changed. A change
// halfway starts from the value reached: going 0 to 10 over 1 s and switching to 0 at 0.5 s gives
// from 5, to 0.
float animate_value(ImGuiID id, float target, float seconds) {
  Kit* kit = kit_of_current();
  if (kit == nullptr) return target;
  const double now = ImGui::GetTime();
  auto [it, inserted] = kit->values.try_emplace(id);
  Kit::ValueAnim& a = it->second;
  a.last_time = now;
  if (inserted) {
    a.from = a.to = target;
    a.toggle_time = now;
    return target;
  }
  auto current = [&a, seconds](double t) {
    const double age = t - a.toggle_time;
    if (!(seconds > 0.0f) || age >= seconds) return a.to;
    const float k = static_cast<float>(std::max(age, 0.0) / seconds);
    return a.from + (a.to - a.from) * k;
  };
  // Exact comparison: any change of target restarts the timing.
  if (a.to != target) {
    a.from = current(now);
    a.to = target;
    a.toggle_time = now;
  }
  const float v = current(now);
  if (v != a.to) request_redraw();
  return v;
}

}  // namespace mireloft
