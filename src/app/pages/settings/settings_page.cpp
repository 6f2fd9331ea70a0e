/*
 * Holds the Settings page logic that needs no drawing: the label column width, the language list's
 * texts, renaming the upload destination when the language changes, and putting a frame's changes
 * in force. apply_settings uses kSettingRows to find which effects the changed keys touch, then
 * runs them through a SettingsEffects bundle. The three-argument overload builds the real bundle,
 * and the other accepts any bundle. core.config must already hold the new values when it runs.
 */
#include "app/pages/settings/settings_page.h"

#include <algorithm>

#include "theme/kit.h"
#include "upload/manager.h"

namespace mireloft::app {

// For example, 700 available gives 400, and 450 gives 220 because 150 is below the floor.
float settings_label_width(float available) { return std::max(available - 300.0f, 220.0f); }

std::string_view language_native_name(std::string_view code) {
  for (const Language& l : LANGUAGES)
    if (l.code == code) return l.native_name;
  // Any code not in LANGUAGES falls back to "English", an empty code included.
  return "English";
}

std::string system_language_entry(const Strings& strings, std::string_view locale_name) {
  const std::string code = language_from_locale(locale_name);
  return std::string(strings.set_language_system) + " \u00b7 " + std::string(language_native_name(code));
}

std::string language_selected_text(std::string_view lang, const Strings& strings, std::string_view locale_name) {
  // "system" is checked before the list, so it never resolves through a language code.
  if (lang == "system") return system_language_entry(strings, locale_name);
  for (const Language& l : LANGUAGES)
    if (l.code == lang) return std::string(l.native_name);
  return "English";
}

std::string relabel_destination(const std::optional<std::int64_t>& target, const std::string& label,
                                std::string_view old_root, std::string_view new_root) {
  // No target means the root is chosen, so the label becomes the new root's name whatever it was.
  if (!target) return std::string(new_root);
  // Folder labels are "{root}/{name}", "{root}/…/{name}" or "{root} #{id}".
  if (!old_root.empty() && label.size() > old_root.size() && label.compare(0, old_root.size(), old_root) == 0) {
    const char next = label[old_root.size()];
    if (next == '/' || next == ' ') return std::string(new_root) + label.substr(old_root.size());
  }
  return label;
}

SettingsEffects real_settings_effects(AppCore& core) {
  SettingsEffects e;
  // Every lambda captures core by reference, so the bundle must not outlive core.
  e.download_limits = [&core](std::uint64_t a, std::uint64_t b) { core.downloads->set_limits(a, b); };
  e.upload_limits = [&core](std::uint64_t a, std::uint64_t b) { core.uploads->set_limits(a, b); };
  e.theme = [&core](ThemeChoice choice) { core.host().set_theme(choice); };
  e.save = [](const Config& config) { save_config(config); };
  return e;
}

void apply_settings(AppCore& core, UploadsView& uploads, const SettingChanges& changes) {
  apply_settings(core, uploads, changes, real_settings_effects(core));
}

void apply_settings(AppCore& core, UploadsView& uploads, const SettingChanges& changes,
                    const SettingsEffects& effects) {
  // An empty change set returns at once, so config.json is not written.
  if (changes.empty()) return;
  auto touches = [&changes](SettingEffect effect) {
    return std::any_of(kSettingRows.begin(), kSettingRows.end(),
                       [&](const SettingRow& row) { return row.effect == effect && changes.has(row.key); });
  };
  const Config& c = core.config;
  if (touches(SettingEffect::DownloadLimits)) effects.download_limits(c.max_downloads, c.connections);
  if (touches(SettingEffect::UploadLimits)) effects.upload_limits(c.max_uploads, c.parallel_parts);
  if (touches(SettingEffect::Texts)) {
    // The old root name is read before the swap; afterwards core.strings points at the new
    // language's table.
    const std::string_view old_root = core.strings->up_root;
    core.strings = &strings_for(resolve_language(c.lang));
    uploads.target_label = relabel_destination(uploads.target, uploads.target_label, old_root, core.strings->up_root);
  }
  if (touches(SettingEffect::Theme)) effects.theme(theme_choice_from_setting(c.theme));
  // The save always runs last, once per call, after every effect it needed.
  effects.save(c);
}

}  // namespace mireloft::app
