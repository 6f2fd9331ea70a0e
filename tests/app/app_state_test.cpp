// The application state: start-up, the operations of the state, and how each
// request result changes it.

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/shell/logic.h"
#include "config/local_state.h"
#include "support/fake_host.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;

TEST(AppStart, WithoutSessionShowsSignInPrefilledAndChecksForUpdates) {
  AppFixture f;
  EXPECT_EQ(f.app->screen, Screen::login());
  EXPECT_EQ(f.app->login_form.username, fakes::kUser);
  EXPECT_EQ(f.api->token(), std::nullopt);
  ASSERT_EQ(f.jobs.pending(), 1u);  // the silent update check, nothing else
  f.service.settings({{"release", {{"version", "2.0.0"}, {"notes", "n"}, {"url", "https://example.com/r"}}}});
  f.settle();
  ASSERT_TRUE(f.app->update);
  EXPECT_EQ(f.app->update->version, "2.0.0");
  EXPECT_EQ(f.app->update_status, std::nullopt);
}

}  // namespace
}  // namespace mireloft::app
