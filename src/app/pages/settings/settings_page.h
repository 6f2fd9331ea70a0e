#pragma once

// The Settings page's logic, apart from its drawing: the table of the settings it
// edits (where each sits, its control and bounds, and what a change of it puts in
// force), the language list's texts, and the step that puts the changes of a frame
// in force.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/pages/uploads/uploads_view.h"
#include "app/state/core.h"
#include "download/manager.h"
#include "i18n/strings.h"

namespace mireloft::app {

// The settings of the page.
enum class SettingKey : std::uint8_t {
  DownloadDir,
  MaxDownloads,
  Connections,
  MaxUploads,
  ParallelParts,
  UploadPublic,
  Language,
  Theme,
};
// The cards that hold them.
enum class SettingsCard : std::uint8_t { Downloads, Uploads, Appearance };
enum class SettingControl : std::uint8_t { Folder, Stepper, Switch, Language, Theme };
// What putting a change of the setting in force touches, besides config.json.
enum class SettingEffect : std::uint8_t { None, DownloadLimits, UploadLimits, Texts, Theme };

// The most files uploading at once, and parts in parallel per file, that the upload
// manager takes (as it caps them).
inline constexpr std::uint64_t kMaxUploadsLimit = 6;
inline constexpr std::uint64_t kPartsLimit = 10;

// One row of the page.
struct SettingRow {
  SettingKey key;
  SettingsCard card;
  std::string_view Strings::*label;
  std::string_view Strings::*description;
  SettingControl control;
  std::uint64_t Config::*count = nullptr;  // a stepper's setting; its lower bound is 1
  std::uint64_t upper = 0;                 // and its upper bound
  bool Config::*flag = nullptr;            // a switch's setting
  SettingEffect effect = SettingEffect::None;
};

// The rows in the order the page shows them.
inline constexpr std::array<SettingRow, 8> kSettingRows{{
    {.key = SettingKey::DownloadDir,
     .card = SettingsCard::Downloads,
     .label = &Strings::set_folder,
     .description = &Strings::set_folder_desc,
     .control = SettingControl::Folder},
    {.key = SettingKey::MaxDownloads,
     .card = SettingsCard::Downloads,
     .label = &Strings::set_max_downloads,
     .description = &Strings::set_max_downloads_desc,
     .control = SettingControl::Stepper,
     .count = &Config::max_downloads,
     .upper = download::kMaxDownloadsLimit,
     .effect = SettingEffect::DownloadLimits},
    {.key = SettingKey::Connections,
     .card = SettingsCard::Downloads,
     .label = &Strings::set_connections,
     .description = &Strings::set_connections_desc,
     .control = SettingControl::Stepper,
     .count = &Config::connections,
     .upper = download::kConnectionsLimit,
     .effect = SettingEffect::DownloadLimits},
    {.key = SettingKey::MaxUploads,
     .card = SettingsCard::Uploads,
     .label = &Strings::set_max_uploads,
     .description = &Strings::set_max_uploads_desc,
     .control = SettingControl::Stepper,
     .count = &Config::max_uploads,
     .upper = kMaxUploadsLimit,
     .effect = SettingEffect::UploadLimits},
    {.key = SettingKey::ParallelParts,
     .card = SettingsCard::Uploads,
     .label = &Strings::set_parts,
     .description = &Strings::set_parts_desc,
     .control = SettingControl::Stepper,
     .count = &Config::parallel_parts,
     .upper = kPartsLimit,
     .effect = SettingEffect::UploadLimits},
    {.key = SettingKey::UploadPublic,
     .card = SettingsCard::Uploads,
     .label = &Strings::set_public_default,
     .description = &Strings::set_public_desc,
     .control = SettingControl::Switch,
     .flag = &Config::upload_public},
    {.key = SettingKey::Language,
     .card = SettingsCard::Appearance,
     .label = &Strings::set_language,
     .description = &Strings::set_language_desc,
     .control = SettingControl::Language,
     .effect = SettingEffect::Texts},
    {.key = SettingKey::Theme,
     .card = SettingsCard::Appearance,
     .label = &Strings::set_theme,
     .description = &Strings::set_theme_desc,
     .control = SettingControl::Theme,
     .effect = SettingEffect::Theme},
}};

// The settings changed in one frame.
struct SettingChanges {
  std::uint16_t bits = 0;
  void add(SettingKey key) { bits = static_cast<std::uint16_t>(bits | (1u << static_cast<unsigned>(key))); }
  bool has(SettingKey key) const { return (bits >> static_cast<unsigned>(key)) & 1u; }
  bool empty() const { return bits == 0; }
};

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

// Puts the changes of `core.config` in force, in this order and each only when a
// setting it depends on changed: the download manager's limits, the upload
// manager's, the texts of the language with the upload destination's shown name,
// the theme; then config.json. Nothing when nothing changed.
void apply_settings(AppCore& core, UploadsView& uploads, const SettingChanges& changes);
void apply_settings(AppCore& core, UploadsView& uploads, const SettingChanges& changes, const SettingsEffects& effects);

}  // namespace mireloft::app
