/*
 * Checks the remote-upload page's helpers: line splitting, badge and button choice, progress
 * fraction and size text, and the one-to-ten address limit. One test starts a real import through
 * AppFixture and reads both the page state and the requests the fake service logged.
 */
#include "app/pages/remote/remote_page.h"

#include <gtest/gtest.h>

#include "app/support/app_fixture.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;

TEST(NonblankLines, TrimsAndDropsBlankLines) {
  // Spaces, tabs and carriage returns are trimmed from each line, and lines left empty are
  // dropped.
  EXPECT_EQ(nonblank_lines("  http://a/1 \n\n\t\r\nhttp://b/2\r\n   http://c/3"),
            (std::vector<std::string>{"http://a/1", "http://b/2", "http://c/3"}));
  EXPECT_TRUE(nonblank_lines(" \n \r\n").empty());
  EXPECT_TRUE(nonblank_lines("").empty());
}

TEST(RemoteRows, BadgeFractionSizesAndButton) {
  EXPECT_EQ(remote_badge("done"), RemoteBadge::Done);
  for (const char* s : {"error", "unknown", "cancelled"}) EXPECT_EQ(remote_badge(s), RemoteBadge::Failed) << s;
  // Only the exact lowercase "done" counts as done; empty and unknown states show as running.
  for (const char* s : {"running", "queued", "", "Done"}) EXPECT_EQ(remote_badge(s), RemoteBadge::Running) << s;

  RemoteJobRow row;
  row.state = "running";
  // With a total of zero, the fraction stays 0 and no size text is shown.
  EXPECT_EQ(remote_fraction(row), 0.0f);
  EXPECT_EQ(remote_size_text(row), "");
  row.copied = 512;
  row.total = 1024;
  EXPECT_FLOAT_EQ(remote_fraction(row), 0.5f);
  EXPECT_EQ(remote_size_text(row), "512 B / 1.00 KB");
  EXPECT_EQ(remote_row_button(row), RemoteButton::None);  // no job id
  row.job_id = "j1";
  EXPECT_EQ(remote_row_button(row), RemoteButton::Cancel);
  row.state = "done";
  // Done shows as full even though copied is only half of total.
  EXPECT_FLOAT_EQ(remote_fraction(row), 1.0f);
  EXPECT_EQ(remote_row_button(row), RemoteButton::None);  // no link
  row.link = "https://x/f/file";
  EXPECT_EQ(remote_row_button(row), RemoteButton::Copy);
  row.state = "cancelled";
  EXPECT_EQ(remote_row_button(row), RemoteButton::None);
}

TEST(RemotePage, StartNeedsOneToTenAddresses) {
  RemoteView v;
  // Zero addresses and more than ten are refused, and busy blocks any count.
  EXPECT_FALSE(can_start_remote(v, 0));
  EXPECT_TRUE(can_start_remote(v, 1));
  EXPECT_TRUE(can_start_remote(v, 10));
  EXPECT_FALSE(can_start_remote(v, 11));
  v.busy = true;
  EXPECT_FALSE(can_start_remote(v, 3));
}

TEST(RemotePage, StartSendsTrimmedAddressesAndRowsGetTheirOwnKeys) {
  AppFixture c(fakes::signed_in_on_threads());
  c.app->remote_view.urls = "  http://files.example/a.zip \n\n http://files.example/b.iso\n\nnot a link\n";
  c.app->remote_view.error = "old";
  const auto lines = nonblank_lines(c.app->remote_view.urls);
  // "not a link" still counts as a line, since nonblank_lines does not check addresses.
  ASSERT_EQ(lines.size(), 3u);
  start_remote(*c.app, c.app->remote_view, lines, c.app->uploads_view.target);
  EXPECT_TRUE(c.app->remote_view.busy);
  EXPECT_FALSE(c.app->remote_view.error);
  ASSERT_TRUE(c.frame_until([&] { return !c.app->remote_view.busy; }));
  ASSERT_EQ(c.app->remote_view.jobs.size(), 3u);
  std::set<std::uint64_t> keys;
  for (const RemoteJobRow& r : c.app->remote_view.jobs) keys.insert(r.key);
  EXPECT_EQ(keys.size(), 3u);
  bool sent = false;
  for (const auto& req : c.service.log_of("api"))
    if (req.path.ends_with("/upload/remote")) {
      sent = true;
      EXPECT_NE(req.body.find("\"http://files.example/a.zip\""), std::string::npos) << req.body;
      EXPECT_EQ(req.body.find(" http"), std::string::npos) << req.body;
    }
  EXPECT_TRUE(sent);

  // One copy and one cancel per frame, applied after the list.
  RemoteSlots slots;
  slots.copy = "https://x/f/file";
  apply_remote_slots(*c.app, slots);
  EXPECT_FALSE(slots.copy);
  EXPECT_EQ(c.host.clipboard, std::vector<std::string>{"https://x/f/file"});
}

}  // namespace
}  // namespace mireloft::app
