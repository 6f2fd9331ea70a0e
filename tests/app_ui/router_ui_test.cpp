// The page router drawn frame by frame without a window: every page in both themes,
// and the entrance after a page switch.

#include <gtest/gtest.h>

#include "app/pages/remote/remote_page.h"
#include "app/shell/router_ui.h"
#include "app/support/app_fixture.h"
#include "theme/kit.h"
#include "ui/ui_harness.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
using testing::UiHarness;

TEST(PagesUi, RouterDrawsEveryPageInBothThemesAndTheEntranceFadesIn) {
  UiHarness ui(ImVec2(1100.0f, 800.0f));
  AppFixture c(fakes::signed_in_on_threads());
  // Two rows the service refused: no job ids, each its own bar.
  for (const char* name : {"x.zip", "y.zip"}) {
    RemoteJobRow row;
    row.url = std::string("http://a/") + name;
    row.name = name;
    row.state = "error";
    row.error = "refused";
    row.key = next_row_key(c.app->remote_view);
    c.app->remote_view.jobs.push_back(row);
  }
  for (bool dark : {true, false}) {
    use_theme_style(dark);
    for (Tab tab : {Tab::Downloads, Tab::Uploads, Tab::Remote}) {
      c.app->tab = tab;
      c.app->entered_at = c.clock.now();
      ui.frame([&] { pages_ui(*c.app); });
      EXPECT_GE(redraw_delay(), 0.0);  // the entrance asks for frames
      c.advance(0.4);
      ui.frame([&] { pages_ui(*c.app, tab == Tab::Uploads); });
    }
  }
}

}  // namespace
}  // namespace mireloft::app
