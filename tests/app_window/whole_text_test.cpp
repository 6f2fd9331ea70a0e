// The program in a real window against the stand-in service, with names that hold
// characters beyond U+FFFF (an emoji, mathematical letters, a CJK extension
// ideograph): Rename saved untouched with Enter, saved after text typed at the
// field's start, and saved after a pasted name, and a pasted search. The service
// gets each text byte for byte: no character replaced, no NUL byte added.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_window/signed_in_program.h"
#include "support/whole_text.h"

namespace mireloft::testing {
namespace {

class WholeTextTest : public SignedInProgramTest {
 protected:
  // Starts the program signed in, drawing a frame every 20 ms at most.
  void start() { SignedInProgramTest::start({{"MIRELOFT_TEST_IDLE_SECONDS", "0.02"}}); }

  // The API requests of `method` to `path` (under /api/desktop) so far.
  std::vector<fake::LoggedRequest> requests_to(const std::string& method, const std::string& path) const {
    std::vector<fake::LoggedRequest> out;
    for (auto& r : svc_.log_of("api"))
      if (r.method == method && r.path == "/api/desktop" + path) out.push_back(std::move(r));
    return out;
  }
  std::size_t listings() const { return requests_to("GET", "/files").size(); }
  // The names the renames sent so far, as their request bodies carry them.
  std::vector<std::string> renames() const {
    std::vector<std::string> out;
    for (const auto& r : requests_to("POST", "/files/update")) out.push_back(fake::Json::parse(r.body).at("name"));
    return out;
  }

  std::string stored_name(std::int64_t numeric_id) const {
    for (const auto& item : svc_.items("alice"))
      if (item.at("numericId") == numeric_id) return item.at("name").get<std::string>();
    return {};
  }

  // The rows are 52 apart from 178 down; a listed row's name is drawn in the light
  // text colour from 370 across.
  bool row_listed(int row) {
    const int y = 178 + 52 * row;
    return x_.capture().count_near(370, y - 8, 790, y + 8, Rgb{0xE1, 0xE6, 0xED}, 40) > 40;
  }

  // The dialog's backdrop darkens the sidebar while it is open.
  bool dialog_open() {
    return wait_until([&] { return x_.capture().count_near(10, 300, 40, 400, kDarkSidebar, 3) == 0; });
  }
  bool dialog_closed() {
    return wait_until([&] { return main_screen_shows(); });
  }

  // The dialog's name field (440 to 840 across, 390 to 427 down) with the focus: its
  // border in the accent colour.
  int field_focus_pixels() { return x_.capture().count_near(436, 386, 844, 431, kDarkStripe, 40); }

  // A row's Rename button: 1187 across. True once the dialog is open and its field
  // has the focus, so that keys go to it.
  bool open_rename(int row) {
    EXPECT_TRUE(mouse_.click(1187, 178 + 52 * row));
    if (!dialog_open()) return false;
    const bool focused = wait_until([&] { return field_focus_pixels() > 300; });
    EXPECT_TRUE(focused) << "the field took no focus: " << field_focus_pixels() << " pixels of its ring";
    return focused;
  }

  // Enter in the dialog's field: the name the rename sent, once it is sent and the
  // listing has been read again.
  std::string save_with_enter() {
    const std::size_t before = renames().size();
    const std::size_t listed = listings();
    press_keys("Return");
    EXPECT_TRUE(wait_until([&] { return renames().size() > before; })) << "Enter did not rename\n" << stderr_text();
    EXPECT_TRUE(dialog_closed()) << "the dialog stayed open";
    EXPECT_TRUE(wait_until([&] { return listings() > listed; })) << "the listing was not read again";
    const auto sent = renames();
    return sent.size() > before ? sent.back() : std::string();
  }

  void save_shot(const std::string& name) { SignedInProgramTest::save_shot(x_.capture(), "whole_text", name); }
};

TEST_F(WholeTextTest, RenameAndSearchKeepNamesBeyondTheBasicPlane) {
  const std::string beach = "beach \U0001F600 day";
  const std::string math = "\U0001D40C\U0001D41A\U0001D42D\U0001D421 notes";
  const auto first = svc_.create_file("alice", beach + ".jpg", "x");
  const auto second = svc_.create_file("alice", math + ".pdf", "x");
  start();
  ASSERT_TRUE(mouse_.click(100, 209));  // My files: the beach row first, then the other
  ASSERT_TRUE(wait_until([&] { return listings() > 0 && row_listed(0) && row_listed(1); }))
      << "the rows were never listed";

  // Saved untouched with Enter: the name as listed (its extension is not sent, as
  // for any rename).
  ASSERT_TRUE(open_rename(0)) << "the row's Rename opened no dialog";
  save_shot("rename-emoji");
  std::string sent = save_with_enter();
  EXPECT_TRUE(whole_text(sent));
  EXPECT_EQ(sent, beach);
  EXPECT_EQ(stored_name(first.numeric_id), beach);

  // Text typed at the field's start joins the name as it was.
  ASSERT_TRUE(open_rename(1));
  press_keys("Home");
  type_text("new ");
  sent = save_with_enter();
  EXPECT_TRUE(whole_text(sent));
  EXPECT_EQ(sent, "new " + math);
  EXPECT_EQ(stored_name(second.numeric_id), "new " + math);

  // A name pasted over the whole field arrives as pasted.
  const std::string trip = "Trip \U0001F3D6\uFE0F \U00020000";
  {
    ClipboardOwner clipboard(trip + ".jpg");
    ASSERT_TRUE(clipboard.owns());
    ASSERT_TRUE(open_rename(0));
    press_keys("ctrl+a");
    press_keys("ctrl+v");
    sent = save_with_enter();
    EXPECT_TRUE(whole_text(sent)) << "the clipboard was asked for: " << clipboard.requests();
    EXPECT_EQ(sent, trip);
    EXPECT_EQ(stored_name(first.numeric_id), trip);
  }

  // A name pasted into the search box is searched for as it was pasted.
  {
    ClipboardOwner clipboard(trip);
    ASSERT_TRUE(clipboard.owns());
    ASSERT_TRUE(mouse_.click(880, 45));
    press_keys("ctrl+v");
    press_keys("Return");
    std::optional<std::string> searched;
    EXPECT_TRUE(wait_until([&] {
      for (const auto& r : requests_to("GET", "/files"))
        if (r.query.find("search=") != std::string::npos) searched = form_value(r.query, "search");
      return searched.has_value();
    })) << "no search was asked for; the clipboard was asked for: "
        << clipboard.requests() << "\n"
        << stderr_text();
    EXPECT_TRUE(whole_text(searched.value_or("")));
    EXPECT_EQ(searched.value_or(""), trip);
  }
  save_shot("search-emoji");
  close_and_expect_exit_0();
}

}  // namespace
}  // namespace mireloft::testing
