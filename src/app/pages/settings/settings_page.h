#pragma once

// The Settings page's logic, apart from its drawing: the bounds of its steppers,
// the language list's texts, and the step that puts a change in force.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/pages/uploads/uploads_view.h"
#include "app/state/core.h"

namespace mireloft::app {

// Upper bounds of the four steppers (the lower bound is 1).
inline constexpr std::uint64_t kMaxDownloadsUpper = 10;
inline constexpr std::uint64_t kConnectionsUpper = 16;
inline constexpr std::uint64_t kMaxUploadsUpper = 6;
inline constexpr std::uint64_t kPartsUpper = 10;

// The width of a row's label column: the row's width less 300, at least 220.
float settings_label_width(float available);

// The native name of a language code; "English" for a code not in the list.
std::string_view language_native_name(std::string_view code);
// The list's first entry: "{system text} · {native name of the system's language}".
std::string system_language_entry(const Strings& strings, std::string_view locale_name);
// What the closed language list shows for a setting: a code's native name, the
// system entry for "system", "English" for anything else.
std::string language_selected_text(std::string_view lang, const Strings& strings, std::string_view locale_name);

// The shown name of the upload destination in a new language: the root's name for
// the root; for a folder, the old root name at its front is replaced by the new one.
std::string relabel_destination(const std::optional<std::int64_t>& target, const std::string& label,
                                std::string_view old_root, std::string_view new_root);

// What putting the settings in force does outside the application state; the real
// one reaches the managers, the window and config.json, tests record.
struct SettingsEffects {
  std::function<void(std::uint64_t max_downloads, std::uint64_t connections)> download_limits;
  std::function<void(std::uint64_t max_uploads, std::uint64_t parallel_parts)> upload_limits;
  std::function<void(ThemeChoice)> theme;
  std::function<void(const Config&)> save;
};
SettingsEffects real_settings_effects(AppCore& core);

// Puts the settings of `core.config` in force, in this order: both managers'
// limits, the texts of the language, the upload destination's shown name, the
// theme, and config.json.
void apply_settings(AppCore& core, UploadsView& uploads);
void apply_settings(AppCore& core, UploadsView& uploads, const SettingsEffects& effects);

}  // namespace mireloft::app
