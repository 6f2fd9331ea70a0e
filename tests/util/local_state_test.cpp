#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "config/local_state.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace mireloft {
namespace {

namespace fs = std::filesystem;
using testing::kind_of;
using testing::Plant;
using testing::ScopedEnv;
using testing::TempDir;

class LocalStateTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv env_home{"HOME", home.path().string()};
  ScopedEnv env_config{"XDG_CONFIG_HOME", (home / "config").string()};
  ScopedEnv env_data{"XDG_DATA_HOME", (home / "data").string()};
  // No Secret Service: the key file road (no session bus, no user bus in the runtime folder).
  ScopedEnv env_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  ScopedEnv env_runtime{"XDG_RUNTIME_DIR", (home / "run").string()};

  // The keys are looked up once a run: each case looks up its own user's, and
  // leaves none behind for the cases after it.
  void SetUp() override { platform::forget_user_keys(); }
  void TearDown() override { platform::forget_user_keys(); }

  fs::path session_file() const { return home / "config" / "Mireloft" / "session.bin"; }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
};

TEST_F(LocalStateTest, SessionRoundTripIsPrivateAndNotInTheClear) {
  EXPECT_EQ(load_session(), std::nullopt);
  save_session("tok-\xC3\xA9-123");
  EXPECT_EQ(load_session(), "tok-\xC3\xA9-123");
  auto raw = platform::read_file(session_file());
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("tok-"), std::string::npos);
  EXPECT_EQ(mode_of(session_file()), 0600u);
  // The key sits outside the data folder, private to the user.
  const fs::path key = home / "data" / "mireloft-keys" / "master.key";
  EXPECT_TRUE(fs::exists(key));
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(key.parent_path()), 0700u);
  delete_session();
  EXPECT_EQ(load_session(), std::nullopt);
  delete_session();  // nothing to delete: no error
}

TEST_F(LocalStateTest, DamagedOrForeignSessionGivesNone) {
  save_session("token");
  auto good = *platform::read_file(session_file());
  const std::string damaged[] = {
      "",
      "not protected at all",
      good.substr(0, good.size() - 1),
      good.substr(0, 10),
  };
  for (const auto& bytes : damaged) {
    ASSERT_TRUE(platform::write_file(session_file(), bytes));
    EXPECT_EQ(load_session(), std::nullopt);
  }
  for (std::size_t i = 0; i < good.size(); i += 7) {
    std::string flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    ASSERT_TRUE(platform::write_file(session_file(), flipped));
    EXPECT_EQ(load_session(), std::nullopt) << "byte " << i;
  }
  // Protected under another context (another program's entropy) does not open.
  auto other = platform::protect_for_user("token", "another-application-text");
  ASSERT_TRUE(other);
  ASSERT_TRUE(platform::write_file(session_file(), *other));
  EXPECT_EQ(load_session(), std::nullopt);
  // The file is left as it is.
  EXPECT_EQ(platform::read_file(session_file()).value(), *other);
}

// Whatever is at session.bin (or at its temporary name), reading never waits on
// it nor reads without end, and a new session takes its place in a new private
// file: a link there is replaced, never written through.
TEST_F(LocalStateTest, SessionFileThatIsNotARegularFileIsReplacedNotWrittenThrough) {
  const fs::path victim = home / "victim";
  const fs::path tmp = session_file().string() + ".tmp";
  struct Case {
    const char* what;
    std::function<bool()> plant;
    bool replaced;  // else the save fails and leaves it
  };
  auto planted = [&](Plant p) { return [this, p] { return testing::plant(session_file(), p, kSessionFileLimit); }; };
  auto link_to_victim = [&](fs::path at) { return [=] { return ::symlink(victim.c_str(), at.c_str()) == 0; }; };
  const Case cases[] = {
      {"a FIFO", planted(Plant::Fifo), true},
      {"a link to /dev/zero", planted(Plant::LinkToDevZero), true},
      {"a file over the bound", planted(Plant::TooLarge), true},
      {"a folder", planted(Plant::Folder), false},
      {"a link to another file", link_to_victim(session_file()), true},
      {"a link at the temporary name", link_to_victim(tmp), true},
  };
  for (const Case& c : cases) {
    fs::remove_all(session_file());
    fs::remove(tmp);
    fs::create_directories(session_file().parent_path());
    std::ofstream(victim, std::ios::trunc) << "someone else's";
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    ASSERT_TRUE(c.plant()) << c.what;
    const std::string was = kind_of(session_file());
    std::optional<std::string> loaded = "not read";
    ASSERT_TRUE(testing::returns_without_waiting([&] { loaded = load_session(); }, {session_file()}))
        << c.what << ": reading session.bin waited on it";
    EXPECT_EQ(loaded, std::nullopt) << c.what;
    ASSERT_TRUE(testing::returns_without_waiting([&] { save_session("tok"); }, {session_file()})) << c.what;
    EXPECT_EQ(platform::read_file(victim).value(), "someone else's") << c.what;
    EXPECT_EQ(mode_of(victim), 0644u) << c.what;
    EXPECT_EQ(kind_of(tmp), "nothing") << c.what;
    if (c.replaced) {
      EXPECT_EQ(load_session(), "tok") << c.what;
      EXPECT_EQ(kind_of(session_file()).rfind("a file of ", 0), 0u) << c.what;
      EXPECT_EQ(mode_of(session_file()), 0600u) << c.what;
    } else {
      EXPECT_EQ(kind_of(session_file()), was) << c.what;
    }
  }
}

// A key file that cannot be read is left as it is (what it sealed may still be
// opened once it is repaired) and nothing is sealed meanwhile; reading it never waits.
TEST_F(LocalStateTest, KeyFileThatIsNotARegularFileIsKeptAndNothingIsSealed) {
  const fs::path key = home / "data" / "mireloft-keys" / "master.key";
  for (Plant p : {Plant::Fifo, Plant::LinkToDevZero, Plant::Folder, Plant::TooLarge}) {
    platform::forget_user_keys();
    fs::remove_all(key);
    ASSERT_TRUE(testing::plant(key, p, 64 * 1024)) << testing::plant_name(p);
    const std::string was = kind_of(key);
    std::optional<std::string> sealed = "not tried";
    ASSERT_TRUE(testing::returns_without_waiting([&] { sealed = protect_data("secret"); }, {key}))
        << testing::plant_name(p) << ": reading the key waited on it";
    EXPECT_EQ(sealed, std::nullopt) << testing::plant_name(p);
    EXPECT_EQ(kind_of(key), was) << testing::plant_name(p);
  }
}

// The key's folder is made private, but a link in its place keeps the rights of
// the folder it names.
TEST_F(LocalStateTest, KeyFolderRightsAreNeverSetThroughALink) {
  const fs::path theirs = home / "shared";
  fs::create_directories(theirs);
  ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
  fs::create_directories(home / "data");
  fs::create_directory_symlink(theirs, home / "data" / "mireloft-keys");
  save_session("tok");
  EXPECT_EQ(mode_of(theirs), 0755u);
  EXPECT_EQ(load_session(), "tok");
}

TEST_F(LocalStateTest, EmptyOrNonUtf8TokenCountsAsNone) {
  (void)data_dir();
  auto empty = protect_data("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(unprotect_data(*empty), "");
  ASSERT_TRUE(platform::write_file(session_file(), *empty));
  EXPECT_EQ(load_session(), std::nullopt);
  auto latin1 = protect_data("caf\xE9");
  ASSERT_TRUE(platform::write_file(session_file(), *latin1));
  EXPECT_EQ(load_session(), std::nullopt);
}

TEST_F(LocalStateTest, ProtectRoundTripsBinaryData) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7));
  auto p1 = protect_data(data), p2 = protect_data(data);
  ASSERT_TRUE(p1 && p2);
  EXPECT_NE(*p1, *p2);  // a fresh nonce each time
  EXPECT_EQ(unprotect_data(*p1), data);
  EXPECT_EQ(unprotect_data(*p2), data);
}

TEST(ApiBaseUrl, OnlyHttpValuesReplaceTheBuiltInAddress) {
  const std::string builtin(kBuiltInBaseUrl);
  EXPECT_EQ(builtin.rfind("https://", 0), 0u);
  struct Case {
    std::optional<std::string> env;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, builtin},
      {"https://example.test/", "https://example.test/"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http", "http"},
      {"HTTPS://example.test", builtin},
      {"ftp://example.test", builtin},
      {"htt", builtin},
      {"", builtin},
      {"http\xFF", builtin},
  };
  for (const auto& c : cases) {
    ScopedEnv env("MIRELOFT_API", c.env);
    EXPECT_EQ(api_base_url(), c.expected) << c.env.value_or("(unset)");
  }
}

TEST(SystemLanguage, FromTheLocaleVariables) {
  struct Case {
    std::optional<std::string> all, messages, lang;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "pt_BR.UTF-8", "pt_BR"}, {std::nullopt, "de_DE@euro", "pt_BR.UTF-8", "de_DE"},
      {"ja_JP.eucJP", "de_DE", "pt_BR", "ja_JP"},           {"", "", "zh_TW.UTF-8@x", "zh_TW"},
      {std::nullopt, std::nullopt, "C.UTF-8", ""},          {"POSIX", std::nullopt, "fr_FR", ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv a("LC_ALL", c.all), m("LC_MESSAGES", c.messages), l("LANG", c.lang);
    EXPECT_EQ(system_language(), c.expected) << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace mireloft
