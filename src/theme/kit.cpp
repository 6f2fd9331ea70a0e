#include "theme/kit.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>

#include "theme/anim.h"

namespace mireloft {
namespace {

// Animation values of Ids not seen for this long are forgotten (and start at their
// target again when the Id comes back).
constexpr double ANIM_FORGET_SECONDS = 10.0;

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
      return kit.system_prefers_dark.value_or(true);
  }
  return true;
}

void put_in_force(Kit& kit, bool dark) {
  kit.dark_in_force = dark;
  ImGui::GetStyle() = dark ? kit.dark_style.imgui : kit.light_style.imgui;
}

ThemeStyle build_style(const Palette& p) { return theme_style_from(visuals_from_palette(p)); }

}  // namespace

Kit::~Kit() {
  if (context != nullptr && ImGui::GetCurrentContext() == context && ImGui::GetIO().UserData == this)
    ImGui::GetIO().UserData = nullptr;
}

ThemeChoice theme_choice_from_setting(std::string_view setting) {
  if (setting == "dark") return ThemeChoice::Dark;
  if (setting == "light") return ThemeChoice::Light;
  return ThemeChoice::System;
}

std::unique_ptr<Kit> install_theme(const FontOptions& fonts) {
  auto kit = std::make_unique<Kit>();
  kit->context = ImGui::GetCurrentContext();
  ImGuiIO& io = ImGui::GetIO();
  kit->fonts = build_fonts(*io.Fonts, fonts);
  io.FontDefault = kit->fonts.families[0].front().font;
  kit->light_style = build_style(LIGHT_PALETTE);
  kit->dark_style = build_style(DARK_PALETTE);
  apply_text_styles(kit->dark_style);
  apply_text_styles(kit->light_style);
  io.UserData = kit.get();
  put_in_force(*kit, true);
  return kit;
}

Kit* current_kit() { return kit_of_current(); }

void rebuild_fonts(const FontOptions& fonts) {
  Kit* kit = kit_of_current();
  if (kit == nullptr) return;
  ImGuiIO& io = ImGui::GetIO();
  kit->fonts = build_fonts(*io.Fonts, fonts);
  io.FontDefault = kit->fonts.families[0].front().font;
}

void set_theme_choice(ThemeChoice choice) {
  if (Kit* kit = kit_of_current()) kit->choice = choice;
}

void set_system_theme(std::optional<bool> prefers_dark) {
  if (Kit* kit = kit_of_current()) kit->system_prefers_dark = prefers_dark;
}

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
  if (kit->redraw_delay < 0.0 || seconds < kit->redraw_delay) kit->redraw_delay = seconds;
}

double redraw_delay() {
  const Kit* kit = kit_of_current();
  return kit == nullptr ? -1.0 : kit->redraw_delay;
}

void wake_gui_thread() { glfwPostEmptyEvent(); }

void wait_for_events(double seconds) {
  if (seconds < 0.0)
    glfwWaitEvents();
  else if (seconds == 0.0)
    glfwPollEvents();
  else
    glfwWaitEventsTimeout(seconds);
}

// ---- animations

ImGuiID id_with(ImGuiID base, std::string_view salt) { return ImHashStr(salt.data(), salt.size(), base); }

ImGuiID id_with(ImGuiID base, std::int64_t n) { return ImHashData(&n, sizeof n, base); }

ImGuiID id_of(std::string_view key) { return ImHashStr(key.data(), key.size(), 0); }

namespace {

float step_bool(Kit::BoolAnim& a, bool value, float seconds, double now) {
  const float target = value ? 1.0f : 0.0f;
  const double dt = std::clamp(now - a.last_time, 0.0, static_cast<double>(ImGui::GetIO().DeltaTime));
  a.last_time = now;
  if (a.value == target) return a.value;
  if (!(seconds > 0.0f)) {
    a.value = target;
    return a.value;
  }
  const float step = static_cast<float>(dt) / seconds;
  a.value = value ? std::min(1.0f, a.value + step) : std::max(0.0f, a.value - step);
  if (a.value != target) request_redraw();
  return a.value;
}

}  // namespace

float animate_bool(ImGuiID id, bool value, float seconds) { return animate_bool_from(id, value, seconds, value); }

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
