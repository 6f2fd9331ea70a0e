// The Remote upload page drawn frame by frame without a window: a row's button acts
// on the job it was drawn for; the address box cleared by a start while it has the
// keyboard shows the cleared text.

#include <gtest/gtest.h>

#include "app/pages/remote/remote_ui.h"
#include "app/support/app_fixture.h"
#include "app_ui/ui_windows.h"
#include "ui/ui_harness.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
using testing::UiHarness;

RemoteJobRow running_job(ClientApp& app, const std::string& id) {
  RemoteJobRow row;
  row.url = "http://files.example/" + id;
  row.name = id + ".zip";
  row.state = "running";
  row.job_id = id;
  row.key = next_row_key(app.remote_view);
  return row;
}

TEST(RemoteRowsUi, CancelActsOnTheJobItWasDrawnForWhenNewJobsArriveOnTop) {
  UiHarness ui;
  AppFixture c(fakes::signed_in_on_threads());
  std::vector<RemoteJobRow> jobs{running_job(*c.app, "j1"), running_job(*c.app, "j2")};
  RemoteSlots slots;
  auto body = [&] { remote_jobs_ui(*c.app, jobs, slots); };
  ui.frame(body);
  const ImVec2 start = ImGui::GetCurrentContext()->Windows.back()->DC.CursorStartPos;
  const ImVec2 second(1200.0f - 8.0f - 12.0f - 15.0f, start.y + 78.0f + 35.0f);
  ui.click(second, body);
  ASSERT_TRUE(slots.cancel);
  EXPECT_EQ(*slots.cancel, "j2");

  // A start puts its rows at the top while the button is held: the row under the
  // pointer is then another job, which must not be cancelled.
  slots = RemoteSlots{};
  ui.mouse_to(second);
  ui.frame(body);
  ui.mouse_down(true);
  ui.frame(body);
  jobs.insert(jobs.begin(), running_job(*c.app, "j3"));
  ui.mouse_down(false);
  ui.frame(body);
  EXPECT_FALSE(slots.cancel);
}

// The edit keeps its own copy of the text while it has the keyboard: a start's answer
// that clears the box must clear that copy too, or the old addresses come back with
// the next keystroke.
TEST(RemotePageUi, AnAddressBoxClearedWhileFocusedStaysCleared) {
  UiHarness ui;
  AppFixture c(fakes::signed_in_on_threads());
  RemoteView& v = c.app->remote_view;
  auto body = [&] { remote_page_ui(*c.app, v, c.app->uploads_view); };
  ui.frame(body);
  ImGuiWindow* box = fakes::window_containing("remote-urls");
  ASSERT_NE(box, nullptr);
  ui.click(box->Rect().GetCenter(), body);
  ImGui::GetIO().AddInputCharactersUTF8("http://a.example/1");
  ui.frame(body);
  ASSERT_EQ(v.urls, "http://a.example/1");
  ASSERT_TRUE(ImGui::GetActiveID() != 0);
  v.urls.clear();  // as the start's answer does
  ui.frame(body);
  ImGui::GetIO().AddInputCharactersUTF8("b");
  ui.frame(body);
  EXPECT_EQ(v.urls, "") << "the edit's old copy came back";
  ui.click(box->Rect().GetCenter(), body);
  ImGui::GetIO().AddInputCharactersUTF8("http://b.example/2");
  ui.frame(body);
  EXPECT_EQ(v.urls, "http://b.example/2");
}

}  // namespace
}  // namespace mireloft::app
