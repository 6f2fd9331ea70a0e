// The program in a real window against a service whose texts hold line breaks: a file
// name that My files draws on its own row, on one line, and nothing of it over the rows
// above and below (the service keeps the name whole); and a plain-text error page that
// a download row's status line shows on one line, nothing of it under the row.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app_window/signed_in_program.h"

namespace mireloft::testing {
namespace {

// The light text colour of a listed row's name in the dark theme.
constexpr Rgb kDarkText{0xE1, 0xE6, 0xED};

class OneLineTest : public SignedInProgramTest {
 protected:
  // Selects a page in the sidebar and waits for its entry's accent stripe.
  void open_page(int y) {
    ASSERT_TRUE(mouse_.click(100, y));
    ASSERT_TRUE(wait_until([&] { return x_.capture().count_near(14, y - 5, 17, y + 5, kDarkStripe, 12) >= 20; }))
        << "the page at " << y << " was not selected";
  }

  void save_shot(const Screenshot& shot, const std::string& name) {
    SignedInProgramTest::save_shot(shot, "one_line", name);
  }
};

// Thirteen lines of one name, each wide enough to reach well into the name column.
std::string name_of_thirteen_lines() {
  std::string out;
  for (int i = 1; i <= 13; ++i) {
    if (i > 1) out += '\n';
    out += "Middle line " + std::to_string(i) + " WWWWWWWWWWWWWW";
  }
  return out + ".bin";
}

TEST_F(OneLineTest, MyFilesDrawsANameWithLineBreaksOnItsOwnRow) {
  // Listed by name: two rows above the broken name, two below it.
  const std::string broken = name_of_thirteen_lines();
  svc_.create_file("alice", "Above 1.bin", "x");
  svc_.create_file("alice", "Above 2.bin", "x");
  const auto middle = svc_.rename_item(svc_.create_file("alice", "m.bin", "x").id, broken);
  svc_.create_file("alice", "Under 1.bin", "x");
  svc_.create_file("alice", "Under 2.bin", "x");
  start();
  open_page(209);  // My files

  // The rows are 52 apart from 178 down; a row's name is drawn from 370 across, and
  // the short names end before 480.
  const auto centre = [](int row) { return 178 + 52 * row; };
  const auto name_start_shows = [&](const Screenshot& shot, int row) {
    return shot.count_near(370, centre(row) - 8, 440, centre(row) + 8, kDarkText, 40) > 20;
  };
  Screenshot shot;
  ASSERT_TRUE(wait_until([&] {
    shot = x_.capture();
    for (int row = 0; row < 5; ++row)
      if (!name_start_shows(shot, row)) return false;
    return true;
  })) << "the five rows were never listed";
  shot = wait_settled(x_);
  save_shot(shot, "files-name-with-line-breaks");

  // The broken name shows on its own row, right across its name cell.
  EXPECT_GT(shot.count_near(480, centre(2) - 8, 790, centre(2) + 8, kDarkText, 40), 100)
      << "the name is not drawn on its row";
  // Beside the short names of the other rows, and between the rows, there is no text.
  for (const int row : {0, 1, 3, 4}) {
    EXPECT_EQ(shot.count_near(480, centre(row) - 26, 790, centre(row) + 26, kDarkText, 60), 0)
        << "text drawn over row " << row;
  }
  EXPECT_EQ(shot.count_near(370, centre(2) - 26, 790, centre(2) - 12, kDarkText, 60), 0) << "text above the line";
  EXPECT_EQ(shot.count_near(370, centre(2) + 12, 790, centre(2) + 26, kDarkText, 60), 0) << "text below the line";

  // Only the drawing changed: the service holds the name as it was given, and the
  // client asked for nothing to change.
  for (const auto& item : svc_.items("alice")) {
    if (item.at("numericId") == middle.numeric_id) {
      EXPECT_EQ(item.at("name").get<std::string>(), broken);
    }
  }
  const auto api = svc_.log_of("api");
  EXPECT_EQ(std::count_if(api.begin(), api.end(), [](const fake::LoggedRequest& r) { return r.method == "POST"; }), 0);

  close_and_expect_exit_0();
}

// A proxy's plain-text error page, of short lines in CR LF, answers every request for
// the file's storage address: the download row shows it in its status line, on one
// line, and nothing under the row.
TEST_F(OneLineTest, ADownloadRowShowsAPlainTextErrorPageOnItsStatusLine) {
  std::string page;
  for (int i = 1; i <= 8; ++i) page += "Bad gateway " + std::to_string(i) + " WWWW\r\n";
  const auto file = svc_.create_file("alice", "report.bin", "x");
  svc_.add_fault(
      {{"scope", "api"}, {"match", "/download/*"}, {"status", 502}, {"body", page}, {"content_type", "text/plain"}});
  start();
  ASSERT_TRUE(mouse_.click(700, 140));  // the link box of Downloads
  type_text(svc_.base_url() + "/" + file.id + "/file");
  ASSERT_TRUE(mouse_.click(1163, 209));  // Download
  const auto downloads_asked = [&] {
    const auto api = svc_.log_of("api");
    return std::count_if(api.begin(), api.end(),
                         [](const fake::LoggedRequest& r) { return r.path.starts_with("/api/desktop/download/"); });
  };
  // Every attempt at the address fails; the task waits with the page as its message.
  ASSERT_TRUE(wait_until([&] { return downloads_asked() >= 4; })) << "the download never asked for its address";
  // The row lies from 438 to 506 down. Its chip (from 335 across) says the task waits
  // to try again; its status line, centred at 479, shows the message in the warning
  // colour from 440 across.
  constexpr Rgb kDarkWarning{0xF0, 0xA3, 0x3A};
  ASSERT_TRUE(wait_until([&] { return x_.capture().count_near(335, 471, 425, 488, kDarkWarning, 40) > 30; }))
      << "the task never waited to try again";
  const Screenshot shot = wait_settled(x_);
  save_shot(shot, "download-status-error-page");
  EXPECT_GT(shot.count_near(440, 471, 800, 488, kDarkWarning, 40), 100) << "the page is not drawn on the status line";
  // Under the row there is only the window's background.
  EXPECT_EQ(shot.count_near(266, 512, 1250, 760, kDarkBg, 6), (760 - 512) * (1250 - 266)) << "text drawn under the row";
  // Between the status line and the row's edges, no more of the page.
  EXPECT_EQ(shot.count_near(440, 490, 800, 504, kDarkWarning, 60), 0) << "text below the status line";
  close_and_expect_exit_0();
}

}  // namespace
}  // namespace mireloft::testing
