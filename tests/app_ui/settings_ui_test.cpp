// The Settings page drawn frame by frame without a window: every card in both
// themes, and a stepper whose change is in force in the same frame.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/pages/settings/settings_ui.h"
#include "app/support/app_fixture.h"
#include "app_ui/ui_windows.h"
#include "config/local_state.h"
#include "ui/ui_harness.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
using testing::UiHarness;

TEST(SettingsUi, DrawsEveryCardInBothThemesAndWritesNothingUnchanged) {
  AppFixture s(fakes::signed_in_on_threads());
  UiHarness ui{ImVec2(1000.0f, 760.0f)};
  s.app->update = Release{"1.2.0", "1.0.0", "Faster uploads", "https://example.com/r", 0};
  s.app->update_status = "You have the latest version.";
  s.app->user.maxFileSizeLabel = "";
  for (bool dark : {true, false}) {
    ui.kit().choice = dark ? ThemeChoice::Dark : ThemeChoice::Light;
    for (int i = 0; i < 5; ++i) ui.frame([&] { settings_branch_ui(*s.app, s.app->uploads_view); });
    ImGuiWindow* scroll = fakes::window_containing("settings-scroll");
    ASSERT_NE(scroll, nullptr);
    // Five cards of at most 760 points: the content is taller than the window.
    EXPECT_GT(scroll->ContentSize.y, 700.0f);
    EXPECT_LE(scroll->ContentSize.x, 761.0f);
  }
  EXPECT_FALSE(std::filesystem::exists(s.data() / "config.json"));
}

// A click on the first stepper's increase button puts the new limit in force in
// the same frame: the download manager's limit and config.json follow.
TEST(SettingsUi, StepperChangeReachesTheManagerAndConfigJson) {
  AppFixture s(fakes::signed_in_on_threads());
  UiHarness ui{ImVec2(1000.0f, 900.0f)};
  auto body = [&] { settings_branch_ui(*s.app, s.app->uploads_view); };
  for (int i = 0; i < 3; ++i) ui.frame(body);
  ImGuiWindow* scroll = fakes::window_containing("settings-scroll");
  ASSERT_NE(scroll, nullptr);
  // The increase button sits at the right end of the card's content.
  const float x = scroll->Pos.x + std::min(scroll->Size.x, 760.0f) - 20.0f - 10.0f;
  const std::uint64_t before = s.app->config.max_downloads;
  for (float y = scroll->Pos.y; y < scroll->Pos.y + 400.0f && s.app->config.max_downloads == before; y += 4.0f)
    ui.click(ImVec2(x, y), body);
  ASSERT_EQ(s.app->config.max_downloads, before + 1);
  EXPECT_EQ(s.app->downloads->limits().max_downloads, before + 1);
  EXPECT_EQ(load_config().max_downloads, before + 1);
  // The folder button on the way was cancelled: nothing else changed.
  EXPECT_EQ(s.app->config.download_dir, load_config().download_dir);
  EXPECT_FALSE(s.host.folder_starts.empty());
  EXPECT_EQ(s.host.folder_starts.front(), s.app->config.download_dir);
}

}  // namespace
}  // namespace mireloft::app
