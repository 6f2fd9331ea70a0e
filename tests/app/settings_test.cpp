// The Settings page's logic: what putting a change in force does, in which order,
// and the texts of the language list.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/pages/settings/settings_page.h"
#include "app/pages/uploads/uploads_page.h"
#include "app/support/app_fixture.h"
#include "config/local_state.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;

// A change of every setting of the page.
SettingChanges every_setting() {
  SettingChanges changes;
  // Walking kSettingRows, not a hand-written key list, keeps StepsInOrder covering every row the
  // page has.
  for (const SettingRow& row : kSettingRows) changes.add(row.key);
  return changes;
}

// Builds a change set from the listed keys; an empty list gives a set with nothing changed, which
// must run no step at all, not even the save.
SettingChanges changes_of(std::initializer_list<SettingKey> keys) {
  SettingChanges changes;
  for (SettingKey key : keys) changes.add(key);
  return changes;
}

// 760 gives 460, while 520 and 100 both give 220: the column stops shrinking at 220 even when the
// whole width is below that floor.
TEST(SettingsLabels, LabelColumnKeepsAtLeast220) {
  EXPECT_FLOAT_EQ(settings_label_width(760.0f), 460.0f);
  EXPECT_FLOAT_EQ(settings_label_width(520.0f), 220.0f);
  EXPECT_FLOAT_EQ(settings_label_width(100.0f), 220.0f);
}

// Each row is the configured code, the system locale and the text expected. The locale matters
// only for system, where its language part picks the native name shown after the prefix. An
// unknown or empty locale falls back to English, and codes match exactly, so DE is unknown.
TEST(SettingsLanguageList, SelectedTextAndSystemEntry) {
  const struct {
    const char* lang;
    const char* locale;
    const char* shown;
  } cases[] = {
      {"de", "fr_FR", "Deutsch"},
      {"zh-TW", "", "繁體中文"},
      {"system", "pt_BR.UTF-8", "Linux language \u00b7 Portugu\u00eas"},
      {"system", "xx_YY", "Linux language \u00b7 English"},
      {"system", "", "Linux language \u00b7 English"},
      {"klingon", "de_DE", "English"},
      {"DE", "de_DE", "English"},  // codes match exactly
  };
  // The code is streamed on failure so a miss names its row, though three rows share the code
  // system.
  for (const auto& c : cases) EXPECT_EQ(language_selected_text(c.lang, ENGLISH, c.locale), c.shown) << c.lang;
  EXPECT_EQ(language_native_name("ja"), "日本語");
  // An unknown code has no native name of its own and yields English.
  EXPECT_EQ(language_native_name("xx"), "English");
}

// The arguments are the destination's folder id, its current label, the old root name and the new
// one. With no folder id, the label is replaced whole by the new root name, whatever it held.
TEST(SettingsDestination, RootTakesTheNewNameFoldersKeepTheirs) {
  EXPECT_EQ(relabel_destination(std::nullopt, "My Files", "My Files", "Mes fichiers"), "Mes fichiers");
  EXPECT_EQ(relabel_destination(std::nullopt, "anything", "My Files", "Mes fichiers"), "Mes fichiers");
  // With a folder, only a leading old root name is swapped, so the path after it, an ellipsis part
  // or a #5 suffix survive unchanged.
  EXPECT_EQ(relabel_destination(5, "My Files/Photos", "My Files", "Mes fichiers"), "Mes fichiers/Photos");
  EXPECT_EQ(relabel_destination(5, "My Files/\u2026/2024", "My Files", "Mes fichiers"), "Mes fichiers/\u2026/2024");
  EXPECT_EQ(relabel_destination(5, "My Files #5", "My Files", "Mes fichiers"), "Mes fichiers #5");
  // A label that does not start with the old root's name stays as it is.
  EXPECT_EQ(relabel_destination(5, "My FilesX/a", "My Files", "Mes fichiers"), "My FilesX/a");
  // A label that names another root keeps all of it.
  EXPECT_EQ(relabel_destination(5, "Other/a", "My Files", "Mes fichiers"), "Other/a");
}

// A change of every setting runs all steps, in order: both managers, the texts,
// the destination's name, the theme, config.json.
TEST(ApplySettings, StepsInOrder) {
  // Each callback records its step as text and checks the state it sees, so the order is proved
  // both by the list and by those checks.
  AppFixture s{fakes::signed_in_on_threads()};
  ClientApp& app = *s.app;
  app.config.lang = "fr";
  app.config.theme = "light";
  // The root is set as the destination so the label is the root name, which the language step must
  // then rename.
  set_upload_destination(app, app.uploads_view, std::nullopt);
  // The texts in force before the call; the manager callbacks compare against this to show they
  // run before the texts switch.
  const Strings* before = app.strings;
  std::vector<std::string> steps;
  SettingsEffects effects;
  effects.download_limits = [&](std::uint64_t a, std::uint64_t b) {
    EXPECT_EQ(app.strings, before);
    steps.push_back("downloads " + std::to_string(a) + " " + std::to_string(b));
  };
  effects.upload_limits = [&](std::uint64_t a, std::uint64_t b) {
    EXPECT_EQ(app.strings, before);
    steps.push_back("uploads " + std::to_string(a) + " " + std::to_string(b));
  };
  // By the theme step the texts are French and the root label is renamed, so the language work
  // falls between the managers and the theme.
  effects.theme = [&](ThemeChoice c) {
    EXPECT_EQ(app.strings, &strings_for("fr"));
    EXPECT_EQ(app.uploads_view.target_label, strings_for("fr").up_root);
    steps.push_back("theme " + std::to_string(static_cast<int>(c)));
  };
  // Save gets the config after the edits above, so the stored language is the new one.
  effects.save = [&](const Config& c) {
    EXPECT_EQ(c.lang, "fr");
    steps.push_back("save");
  };
  apply_settings(app, app.uploads_view, every_setting(), effects);
  // The limit numbers are the fixture config's values, passed through; theme 1 is the integer of
  // the ThemeChoice for the light setting set above.
  EXPECT_EQ(steps, (std::vector<std::string>{"downloads 3 8", "uploads 2 4", "theme 1", "save"}));
}

// A change puts in force only what depends on it, in the same order, and always
// writes config.json; a frame without a change writes nothing.
TEST(ApplySettings, OnlyWhatChangedIsPutInForce) {
  AppFixture s{fakes::signed_in_on_threads()};
  ClientApp& app = *s.app;
  app.config.lang = "fr";
  // Each case lists the changed keys, the steps expected and whether the texts move to French. Two
  // upload keys still give one uploads step, and Theme listed before Connections still runs
  // downloads first. A download folder or public flag change only saves.
  const struct {
    std::initializer_list<SettingKey> keys;
    std::vector<std::string> steps;
    bool texts;
  } cases[] = {
      {{SettingKey::MaxDownloads}, {"downloads", "save"}, false},
      {{SettingKey::Connections}, {"downloads", "save"}, false},
      {{SettingKey::MaxUploads, SettingKey::ParallelParts}, {"uploads", "save"}, false},
      {{SettingKey::Theme}, {"theme", "save"}, false},
      {{SettingKey::DownloadDir}, {"save"}, false},
      {{SettingKey::UploadPublic}, {"save"}, false},
      {{SettingKey::Theme, SettingKey::Connections}, {"downloads", "theme", "save"}, false},
      {{SettingKey::Language}, {"save"}, true},
      {{}, {}, false},
  };
  for (const auto& c : cases) {
    // Texts are reset to English before each case, so only the Language case shows the switch to
    // French and no case's switch leaks into the next.
    app.strings = &strings_for("en");
    std::vector<std::string> steps;
    SettingsEffects effects;
    effects.download_limits = [&](std::uint64_t, std::uint64_t) { steps.push_back("downloads"); };
    effects.upload_limits = [&](std::uint64_t, std::uint64_t) { steps.push_back("uploads"); };
    effects.theme = [&](ThemeChoice) { steps.push_back("theme"); };
    effects.save = [&](const Config&) { steps.push_back("save"); };
    apply_settings(app, app.uploads_view, changes_of(c.keys), effects);
    EXPECT_EQ(steps, c.steps) << steps.size();
    EXPECT_EQ(app.strings, c.texts ? &strings_for("fr") : &strings_for("en"));
  }
}

// The three-argument apply_settings uses the default effects, which here reach the real managers,
// the fixture's host and config.json.
TEST(ApplySettings, ManagersClampAndConfigJsonFollows) {
  AppFixture s{fakes::signed_in_on_threads()};
  ClientApp& app = *s.app;
  const struct {
    std::uint64_t downloads, connections, uploads, parts;
    std::uint64_t want_downloads, want_connections, want_uploads, want_parts;
  } cases[] = {{10, 16, 6, 10, 10, 16, 6, 10}, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}};
  for (const auto& c : cases) {
    app.config.max_downloads = c.downloads;
    app.config.connections = c.connections;
    app.config.max_uploads = c.uploads;
    app.config.parallel_parts = c.parts;
    apply_settings(app, app.uploads_view,
                   changes_of({SettingKey::MaxDownloads, SettingKey::Connections, SettingKey::MaxUploads,
                               SettingKey::ParallelParts}));
    EXPECT_EQ(app.downloads->limits().max_downloads, c.want_downloads);
    EXPECT_EQ(app.downloads->limits().connections, c.want_connections);
    EXPECT_EQ(app.uploads->limits().max_uploads, c.want_uploads);
    EXPECT_EQ(app.uploads->limits().parallel_parts, c.want_parts);
    const Config saved = load_config();
    EXPECT_EQ(saved.max_downloads, c.downloads);
    EXPECT_EQ(saved.parallel_parts, c.parts);
  }
  // Theme and public flag travel too.
  const struct {
    const char* setting;
    ThemeChoice choice;
  } themes[] = {{"dark", ThemeChoice::Dark},
                {"light", ThemeChoice::Light},
                {"system", ThemeChoice::System},
                {"Dark", ThemeChoice::System}};
  for (const auto& t : themes) {
    app.config.theme = t.setting;
    // Flipping the flag on each pass makes every save hold a value that differs from the previous
    // one, so a missed write would show.
    app.config.upload_public = !app.config.upload_public;
    apply_settings(app, app.uploads_view, changes_of({SettingKey::Theme, SettingKey::UploadPublic}));
    EXPECT_EQ(s.host.themes.back(), t.choice) << t.setting;
    EXPECT_EQ(load_config().theme, t.setting);
    EXPECT_EQ(load_config().upload_public, app.config.upload_public);
  }
  EXPECT_TRUE(std::filesystem::exists(s.data() / "config.json"));
}

TEST(ApplySettings, LanguageSwitchRelabelsTheDestination) {
  AppFixture s{fakes::signed_in_on_threads()};
  ClientApp& app = *s.app;
  // The root destination takes the new language's name.
  set_upload_destination(app, app.uploads_view, std::nullopt);
  app.config.lang = "ja";
  apply_settings(app, app.uploads_view, changes_of({SettingKey::Language}));
  EXPECT_EQ(app.strings, &strings_for("ja"));
  EXPECT_EQ(app.uploads_view.target_label, strings_for("ja").up_root);
  // Guards against a vacuous pass: if Japanese had the English root name, the label check above
  // would prove nothing.
  EXPECT_NE(strings_for("ja").up_root, ENGLISH.up_root);

  // A folder destination keeps its folder and follows the language in its root part.
  app.folders = {FolderRef{41, "h", "Photos"}};
  set_upload_destination(app, app.uploads_view, 41);
  EXPECT_EQ(app.uploads_view.target_label, std::string(strings_for("ja").up_root) + "/Photos");
  app.config.lang = "de";
  apply_settings(app, app.uploads_view, changes_of({SettingKey::Language}));
  // The folder id survives the relabel; only the root part of the label changes.
  EXPECT_EQ(app.uploads_view.target, 41);
  EXPECT_EQ(app.uploads_view.target_label, std::string(strings_for("de").up_root) + "/Photos");
  app.config.lang = "en";
  apply_settings(app, app.uploads_view, changes_of({SettingKey::Language}));
  // Back in English, the root part reads My Files again.
  EXPECT_EQ(app.uploads_view.target_label, "My Files/Photos");
}

}  // namespace
}  // namespace mireloft::app
