/*
 * Checks how settings are loaded, saved and recovered when the settings file is missing,
 * malformed, damaged or a link. The fixture points HOME and the XDG folders into a fresh temporary
 * folder and unsets the session bus address, so each test sees only files it made itself. Each
 * test then writes or plants something at config.json or user-dirs.dirs, calls load_config,
 * save_config or data_dir, and compares the result with Config::defaults() or with the exact bytes
 * on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "config/config.h"
#include "config/local_state.h"
#include "platform/file.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace mireloft {
namespace {

namespace fs = std::filesystem;
using testing::kind_of;
using testing::Plant;
using testing::ScopedEnv;
using testing::TempDir;

// Points the data folder and the user's folders into a temporary folder.
class ConfigTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv env_home{"HOME", home.path().string()};
  ScopedEnv env_config{"XDG_CONFIG_HOME", (home / "config").string()};
  ScopedEnv env_data{"XDG_DATA_HOME", (home / "data").string()};
  // std::nullopt leaves the variable unset, not empty, while the fixture lives.
  ScopedEnv env_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};

  // Derived from XDG_CONFIG_HOME above; DataFolderIsPrivateAndComesBack confirms that
  // home/config/Mireloft is the data folder.
  fs::path config_file() const { return home / "config" / "Mireloft" / "config.json"; }
  void write_config(const std::string& text) {
    fs::create_directories(config_file().parent_path());
    // Binary mode writes the text byte for byte, so cases such as a leading BOM or a bare \r reach
    // load_config unchanged.
    std::ofstream(config_file(), std::ios::binary) << text;
  }
};

TEST_F(ConfigTest, DefaultsWithoutAFile) {
  Config c = load_config();
  EXPECT_EQ(c, Config::defaults());
  // With no user-dirs.dirs present, the download folder falls back to Downloads under HOME, plus
  // the program's own subfolder.
  EXPECT_EQ(c.download_dir, home / "Downloads" / "Mireloft");
  EXPECT_EQ(c.max_downloads, 3u);
  EXPECT_EQ(c.connections, 8u);
  EXPECT_EQ(c.max_uploads, 2u);
  EXPECT_EQ(c.parallel_parts, 4u);
  EXPECT_EQ(c.lang, "system");
  EXPECT_EQ(c.theme, "system");
  EXPECT_TRUE(c.upload_public);
  EXPECT_TRUE(c.remember);
}

TEST_F(ConfigTest, DownloadsFolderFromUserDirs) {
  fs::create_directories(home / "config");
  // The # line must be skipped, and $HOME must expand to the HOME set by the fixture.
  std::ofstream(home / "config" / "user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  EXPECT_EQ(Config::defaults().download_dir, home / "Fetched" / "Mireloft");
}

// The desktop's user-dirs.dirs is read on the way to the first frame: one that is
// not a small regular file is passed over, never waited on nor read without end.
TEST_F(ConfigTest, DownloadsFolderPassesOverAUserDirsFileItCannotRead) {
  const fs::path user_dirs = home / "config" / "user-dirs.dirs";
  for (const Plant p : {Plant::Fifo, Plant::LinkToDevZero, Plant::Folder, Plant::TooLarge}) {
    // remove_all rather than remove, because the previous round may have planted a folder.
    fs::remove_all(user_dirs);
    ASSERT_TRUE(testing::plant(user_dirs, p, 64 * 1024)) << plant_name(p);
    fs::path dir;
    // The helper is given the path it watches, so a read that blocks on the FIFO or reads
    // /dev/zero without end fails the test instead of hanging it.
    ASSERT_TRUE(testing::returns_without_waiting([&] { dir = Config::defaults().download_dir; }, {user_dirs}))
        << plant_name(p) << ": reading user-dirs.dirs waited on it";
    EXPECT_EQ(dir, home / "Downloads" / "Mireloft") << plant_name(p);
  }
}

TEST_F(ConfigTest, SavedTextIsPrettyOrderedAndHasNoFinalLineBreak) {
  Config c = Config::defaults();
  c.download_dir = "/x/\"q\"/\xC3\xA9";
  save_config(c);
  auto text = platform::read_file(config_file());
  ASSERT_TRUE(text);
  // Key order is fixed, the indent is two spaces, empty strings are still written, and the text
  // ends at the closing brace.
  EXPECT_EQ(*text,
            "{\n"
            "  \"download_dir\": \"/x/\\\"q\\\"/\xC3\xA9\",\n"
            "  \"max_downloads\": 3,\n"
            "  \"connections\": 8,\n"
            "  \"max_uploads\": 2,\n"
            "  \"parallel_parts\": 4,\n"
            "  \"lang\": \"system\",\n"
            "  \"theme\": \"system\",\n"
            "  \"upload_public\": true,\n"
            "  \"remember\": true,\n"
            "  \"last_username\": \"\",\n"
            "  \"skipped_version\": \"\"\n"
            "}");
  // The save must not leave its temporary file behind.
  EXPECT_FALSE(fs::exists(config_file().string() + ".tmp"));
  EXPECT_EQ(load_config(), c);
}

TEST_F(ConfigTest, RoundTripOfEveryField) {
  Config c;
  c.download_dir = "/data/dl";
  // Edge values: zero, the largest uint64, an unknown theme and a name with surrounding spaces
  // must all come back unchanged.
  c.max_downloads = 0;
  c.connections = 1000;
  c.max_uploads = 18446744073709551615u;
  c.parallel_parts = 7;
  c.lang = "pt";
  c.theme = "weird";
  c.upload_public = false;
  c.remember = false;
  c.last_username = "  bob  ";
  c.skipped_version = "2.0.1";
  save_config(c);
  EXPECT_EQ(load_config(), c);
}

TEST_F(ConfigTest, MalformedInputGivesTheDefaultsWhole) {
  // One bad value throws away the whole file, including the valid "light" theme. The cases cover a
  // negative number, a fraction, negative zero, a string, null, 2^64 (one past the uint64 range),
  // 1 for a bool, a duplicate key, a BOM, trailing text, a second object and invalid UTF-8.
  const std::string bad[] = {
      "",
      "[]",
      "{\"theme\": \"light\", \"max_downloads\": -1}",
      "{\"theme\": \"light\", \"max_downloads\": 2.5}",
      "{\"theme\": \"light\", \"max_downloads\": -0}",
      "{\"theme\": \"light\", \"max_downloads\": \"4\"}",
      "{\"theme\": \"light\", \"max_downloads\": null}",
      "{\"theme\": \"light\", \"max_downloads\": 18446744073709551616}",
      "{\"theme\": \"light\", \"remember\": 1}",
      "{\"theme\": \"light\", \"theme\": \"dark\"}",
      "\xEF\xBB\xBF{\"theme\": \"light\"}",
      "{\"theme\": \"light\"} x",
      "{\"theme\": \"light\"}{}",
      "{\"theme\": \"li\xFFght\"}",
  };
  for (const auto& text : bad) {
    write_config(text);
    EXPECT_EQ(load_config(), Config::defaults()) << text;
  }
}

TEST_F(ConfigTest, PartialAndUnknownKeys) {
  // Surrounding whitespace and unknown keys with nested values are ignored, while the known key is
  // still applied.
  write_config(" \t\r\n{\"theme\": \"light\", \"extra\": {\"a\": [1, {\"b\": null}]}, \"other\": [true]}\n ");
  Config expected = Config::defaults();
  expected.theme = "light";
  EXPECT_EQ(load_config(), expected);
  write_config("{}");
  EXPECT_EQ(load_config(), Config::defaults());
}

// A config.json that cannot be read as settings is kept aside, unopened where it
// is not a regular file, before the defaults are written in its place; the
// program never waits on it nor reads it without end.
TEST_F(ConfigTest, DamagedFileIsKeptAsideBeforeNewSettingsAreWritten) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> plant;
  };
  // The size passed is kConfigFileLimit, so the TooLarge plant is measured against the loader's
  // own bound.
  auto planted = [](Plant p) {
    return [p](const fs::path& file) { return testing::plant(file, p, kConfigFileLimit); };
  };
  auto text = [](std::string t) {
    return [t](const fs::path& file) { return static_cast<bool>(platform::write_file(file, t)); };
  };
  const Case cases[] = {
      {"a FIFO", planted(Plant::Fifo)},
      {"a link to /dev/zero", planted(Plant::LinkToDevZero)},
      {"a folder", planted(Plant::Folder)},
      {"a file over the bound", planted(Plant::TooLarge)},
      {"cut short", text("{\"theme\": \"light\", \"max_dow")},
      {"a field of the wrong kind", text("{\"theme\": \"light\", \"max_downloads\": \"4\"}")},
  };
  for (const Case& c : cases) {
    fs::remove_all(config_file().parent_path());
    fs::create_directories(config_file().parent_path());
    ASSERT_TRUE(c.plant(config_file())) << c.what;
    // The kind is recorded before anything touches the file, so that after the save the .bad copy
    // can be checked to be the same kind of thing.
    const std::string was = kind_of(config_file());
    Config loaded;
    ASSERT_TRUE(testing::returns_without_waiting([&] { loaded = load_config(); }, {config_file()}))
        << c.what << ": reading config.json waited on it";
    EXPECT_EQ(loaded, Config::defaults()) << c.what;
    // Loading alone is not what the test checks; the damaged file must be found moved aside only
    // after this save.
    Config changed = loaded;
    changed.theme = "light";
    ASSERT_TRUE(testing::returns_without_waiting([&] { save_config(changed); }, {config_file()})) << c.what;
    EXPECT_EQ(kind_of(config_file().string() + ".bad"), was) << c.what << " was not kept";
    EXPECT_EQ(load_config(), changed) << c.what;
  }
  // A file damaged while the program runs is kept at the next save as well, under a free name.
  write_config("{\"theme\": \"dark\"");
  save_config(Config::defaults());
  EXPECT_EQ(platform::read_file(config_file().string() + " (1).bad").value(), "{\"theme\": \"dark\"");
  EXPECT_EQ(load_config(), Config::defaults());
  // Nothing in the file: nothing to keep.
  write_config(" \n");
  EXPECT_EQ(load_config(), Config::defaults());
  EXPECT_FALSE(fs::exists(config_file().string() + " (2).bad"));
}

// Settings kept elsewhere through a link are read through it; saving puts a file
// of the program's own in the link's place and never writes through a link.
TEST_F(ConfigTest, LinksAreReadThroughButNeverWrittenThrough) {
  const fs::path kept = home / "dotfiles" / "mireloft.json";
  fs::create_directories(kept.parent_path());
  std::ofstream(kept) << "{\"theme\": \"light\"}";
  fs::create_directories(config_file().parent_path());
  // config.json is a symlink to a file elsewhere, and load_config must follow it.
  fs::create_symlink(kept, config_file());
  EXPECT_EQ(load_config().theme, "light");
  const fs::path victim = home / "victim";
  std::ofstream(victim) << "someone else's";
  // A link at the temporary name: a save that opened the .tmp name through the link would
  // overwrite the victim file.
  fs::create_symlink(victim, config_file().string() + ".tmp");
  Config c = Config::defaults();
  c.theme = "dark";
  save_config(c);
  EXPECT_EQ(load_config(), c);
  // rfind with position 0 is a starts-with test: config.json must now be a file of its own, no
  // longer a link.
  EXPECT_EQ(kind_of(config_file()).rfind("a file of ", 0), 0u);
  EXPECT_EQ(platform::read_file(kept).value(), "{\"theme\": \"light\"}");
  EXPECT_EQ(platform::read_file(victim).value(), "someone else's");
}

TEST_F(ConfigTest, DataFolderIsPrivateAndComesBack) {
  fs::path dir = data_dir();
  EXPECT_EQ(dir, home / "config" / "Mireloft");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // Only the permission bits are compared: owner-only access.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(dir);
  // After the folder is deleted, the next call must make it again at the same path.
  EXPECT_EQ(data_dir(), dir);
  EXPECT_TRUE(fs::is_directory(dir));
}

}  // namespace
}  // namespace mireloft
