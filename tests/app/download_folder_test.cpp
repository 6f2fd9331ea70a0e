// A download folder enters the settings only when the task list can keep its path.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/shell/client_app.h"
#include "app/support/app_fixture.h"
#include "config/config.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;

// A refused folder must leave the stored setting as it was and give exactly one error notice; a
// folder name that is valid text must then be accepted.
TEST(DownloadFolder, APathThatIsNotTextIsRefusedWithANoticeAndNothingChanges) {
  AppFixture f;
  const std::filesystem::path before = f.app->config.download_dir;
  // The test expects the raw bytes in this name to be refused as not valid UTF-8, so the path
  // cannot be kept as text.
  const std::filesystem::path bad = f.temp.path() / std::string("caf\xE9-\xFF");
  EXPECT_FALSE(f.app->set_download_dir(bad));
  EXPECT_EQ(f.app->config.download_dir, before);
  // The notice is checked by its kind and by part of its text, not by its whole wording.
  ASSERT_EQ(f.app->toasts.size(), 1u);
  EXPECT_EQ(f.app->toasts.back().kind, ToastKind::Error);
  EXPECT_NE(f.app->toasts.back().text.find("not valid UTF-8"), std::string::npos);

  // The accented letters here are valid UTF-8, so the earlier refusal is about the encoding and
  // not about letters outside ASCII.
  const std::filesystem::path good = f.temp.path() / "Téléchargements";
  EXPECT_TRUE(f.app->set_download_dir(good));
  EXPECT_EQ(f.app->config.download_dir, good);
}

}  // namespace
}  // namespace mireloft::app
