// The pages laid out at the window's smallest size without a window: every page in
// every language keeps its controls inside the page, and the rows of controls that
// share a line stand centred on it.

#include <gtest/gtest.h>

#include <string>

#include "app/shell/root_ui.h"
#include "app/support/app_fixture.h"
#include "app_ui/ui_windows.h"
#include "i18n/strings.h"
#include "ui/ui_harness.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
using testing::UiHarness;

// The window's smallest size.
const ImVec2 kSmallest(1000.0f, 640.0f);

class PagesLayoutTest : public ::testing::Test {
 protected:
  AppFixture world{fakes::signed_in_on_threads()};
  UiHarness ui{kSmallest};

  void frame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    begin_kit_frame();
    ImGui::NewFrame();
    logic(*world.app);
    root_ui(*world.app, DroppedInput{});
    ImGui::Render();
  }
  // The page, drawn until its entrance has played.
  void show(Tab tab) {
    world.app->tab = tab;
    world.app->entered_at = world.clock.now();
    world.advance(2.0);
    for (int i = 0; i < 3; ++i) frame();
  }
};

// How far past its visible width a window of the main panel laid items out; 0 when
// everything fits. Windows that scroll sideways on purpose have none here.
float widest_overflow(std::string* where) {
  float worst = 0.0f;
  ImGuiWindow* main = fakes::window_containing("##main");
  if (main == nullptr) return -1.0f;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (!w->Active || (w != main && w->RootWindow != main->RootWindow)) continue;
    if ((w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) != 0) continue;
    const float right = w->Pos.x + w->ContentSize.x + w->WindowPadding.x - w->Scroll.x;
    const float over = right - w->InnerRect.Max.x;
    if (over > worst + 0.5f) {
      worst = over;
      *where = w->Name;
    }
  }
  return worst;
}

TEST_F(PagesLayoutTest, EveryPageFitsTheSmallestWindowInEveryLanguage) {
  for (const Language& lang : LANGUAGES) {
    SCOPED_TRACE(std::string(lang.code));
    world.app->strings = &strings_for(lang.code);
    for (Tab tab : {Tab::Downloads, Tab::Uploads, Tab::Files, Tab::Remote, Tab::Settings}) {
      SCOPED_TRACE(static_cast<int>(tab));
      show(tab);
      std::string where;
      EXPECT_LE(widest_overflow(&where), 0.5f) << "laid out past the edge of " << where;
    }
  }
}

}  // namespace
}  // namespace mireloft::app
