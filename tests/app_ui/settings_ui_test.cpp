// The Settings page drawn frame by frame without a window: every card in both
// themes, a stepper whose change is in force in the same frame, and the language
// list's rows.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/pages/settings/settings_ui.h"
#include "app/support/app_fixture.h"
#include "app_ui/ui_windows.h"
#include "config/local_state.h"
#include "i18n/strings.h"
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

// The language list's rows stand at the kit's item height; the list is at most 420
// high and scrolls to its last entry.
TEST(SettingsUi, LanguageListRowsAtTheItemHeightAndTheLastReachable) {
  AppFixture s(fakes::signed_in_on_threads());
  UiHarness ui{ImVec2(1000.0f, 1600.0f)};
  auto body = [&] { settings_branch_ui(*s.app, s.app->uploads_view); };
  for (int i = 0; i < 3; ++i) ui.frame(body);
  ImGuiWindow* scroll = fakes::window_containing("settings-scroll");
  ASSERT_NE(scroll, nullptr);
  // Down the combo's column (left of the steppers and switches) until the list opens.
  const float x = scroll->Pos.x + std::min(scroll->Size.x, 760.0f) - 200.0f;
  ImGuiWindow* list = nullptr;
  for (float y = scroll->Pos.y; y < scroll->Pos.y + 1400.0f && list == nullptr; y += 6.0f) {
    ui.click(ImVec2(x, y), body);
    list = fakes::window_containing("##Combo_");
  }
  ASSERT_NE(list, nullptr) << "the language list never opened";
  ui.mouse_away();
  ui.frame(body);
  const float item = ImGui::GetFrameHeight();
  EXPECT_NEAR(list->ContentSize.y, item * static_cast<float>(LANGUAGES.size() + 1), 1.0f);
  EXPECT_LE(list->Size.y, 420.0f);
  // Scrolled to its end, the last row lies wholly inside the list.
  ImGui::SetScrollY(list, list->ScrollMax.y);
  ui.frame(body);
  const float last_bottom = list->InnerRect.Min.y - list->Scroll.y + list->ContentSize.y;
  EXPECT_LE(last_bottom, list->InnerRect.Max.y + 0.5f);
  EXPECT_FALSE(std::filesystem::exists(s.data() / "config.json")) << "opening the list changed a setting";
}

}  // namespace
}  // namespace mireloft::app
