#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "config/local_state.h"
#include "platform/file.h"

namespace mireloft {
namespace {

namespace fs = std::filesystem;

// Runs only inside tests/util/with_keyring.sh, which starts a keyring on a
// private session bus.
TEST(SecretService, KeyIsKeptInTheKeyringWhenOneAnswers) {
  if (std::getenv("MIRELOFT_SECRET_SERVICE_TEST") == nullptr) GTEST_SKIP() << "needs a keyring on a session bus";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  save_session("secret-token");
  EXPECT_EQ(load_session(), "secret-token");
  auto p = protect_data("abc");
  ASSERT_TRUE(p);
  EXPECT_EQ(unprotect_data(*p), "abc");
  // The keyring holds the key: no key file was written.
  const fs::path key_file = fs::path(std::getenv("XDG_DATA_HOME")) / "mireloft-keys" / "master.key";
  EXPECT_FALSE(fs::exists(key_file));
}

// One step of a user's move between sessions, each in a process of its own so the
// key is looked up afresh; tests/util/key_store_moves.sh runs the steps in order.
//   MIRELOFT_KEY_STEP=seal: signs in and protects one password per name.
//   MIRELOFT_KEY_STEP=open: the last sign-in and every named password come back.
//   MIRELOFT_KEY_FILE=present|absent: whether a key file must exist afterwards.
TEST(KeyStoreMove, Step) {
  const char* step = std::getenv("MIRELOFT_KEY_STEP");
  if (step == nullptr) GTEST_SKIP() << "one step of tests/util/key_store_moves.sh";
  const fs::path home = std::getenv("HOME");
  const fs::path last_token = home / "last-token.txt";
  std::stringstream names(std::getenv("MIRELOFT_KEY_NAMES"));
  for (std::string name; std::getline(names, name, ',');) {
    const fs::path sealed = home / (name + ".sealed");
    const std::string password = "password of " + name;
    if (std::string(step) == "seal") {
      auto p = protect_data(password);
      ASSERT_TRUE(p) << name;
      ASSERT_TRUE(platform::write_file(sealed, *p));
      save_session("token of " + name);
      ASSERT_TRUE(platform::write_file(last_token, "token of " + name));
    } else {
      auto bytes = platform::read_file(sealed);
      ASSERT_TRUE(bytes) << name;
      EXPECT_EQ(unprotect_data(*bytes), password) << name;
    }
  }
  if (std::string(step) == "open") {
    auto token = platform::read_file(last_token);
    ASSERT_TRUE(token);
    EXPECT_EQ(load_session(), *token) << "the user was signed out";
  }
  const char* key_file_env = std::getenv("MIRELOFT_KEY_FILE");
  const std::string key_file = key_file_env != nullptr ? key_file_env : "";
  const bool exists = fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "mireloft-keys" / "master.key");
  if (!key_file.empty()) {
    EXPECT_EQ(exists, key_file == "present") << "key file";
  }
}

}  // namespace
}  // namespace mireloft
