#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "config/local_state.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace mireloft {
namespace {

namespace fs = std::filesystem;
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
