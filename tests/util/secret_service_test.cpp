#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/local_state.h"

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

}  // namespace
}  // namespace mireloft
