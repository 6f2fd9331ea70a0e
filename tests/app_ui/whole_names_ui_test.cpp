// Names with characters beyond U+FFFF (emoji, mathematical letters, CJK extension
// ideographs) through the My files page's text fields, drawn frame by frame without a
// window, against the stand-in service: the rename dialog saved untouched, saved
// after text typed at its start and after a pasted name, and a pasted search. What
// reaches the service is the text, byte for byte: no character is replaced and no
// NUL byte is added.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/pages/files/files_page.h"
#include "app/pages/files/files_ui.h"
#include "app/support/app_fixture.h"
#include "app_ui/ui_windows.h"
#include "support/whole_text.h"
#include "ui/ui_harness.h"

namespace mireloft::app {
namespace whole_names {

using fakes::AppFixture;
using testing::form_value;
using testing::UiHarness;
using testing::whole_text;

// Dear ImGui key indexes, as the window gives them (GLFW's).
constexpr int kEnterKey = 257;
constexpr int kHomeKey = 268;
constexpr int kTabKey = 258;

class WholeNamesUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Home] = kHomeKey;
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.GetClipboardTextFn = [](void* text) -> const char* { return static_cast<std::string*>(text)->c_str(); };
    io.ClipboardUserData = &clipboard_;
  }

  FilesView& view() { return s.app->files_view; }

  void frame() {
    ui.frame([&] {
      logic(*s.app);
      files_page_ui(*s.app, s.app->files_view, s.app->uploads_view);
    });
  }
  bool frames_until(const std::function<bool()>& ready) {
    return fakes::frames_until([this] { frame(); }, ready);
  }
  void tap(int key) {
    ui.key(key, true);
    frame();
    ui.key(key, false);
    frame();
  }
  void ctrl_tap(int key) {
    ImGui::GetIO().KeyCtrl = true;
    ui.key(key, true);
    frame();
    ui.key(key, false);
    ImGui::GetIO().KeyCtrl = false;
    frame();
  }

  // The listed entry of a file made on the service, once the page lists it.
  Entry listed_file(const std::string& name) {
    const fake::CreatedItem made = s.service.create_file(fakes::kUser, name, "x");
    files_refresh(*s.app, view());
    Entry out;
    EXPECT_TRUE(frames_until([&] {
      if (view().loading) return false;
      for (const Entry& e : view().entries)
        if (e.numericId == made.numeric_id) out = e;
      return out.numericId == made.numeric_id;
    })) << name
        << " was never listed";
    return out;
  }

  // The row's Rename: the dialog opens and its field takes the focus.
  void open_rename(const Entry& row) {
    apply_files_action(*s.app, view(), files_action::Dialog{dialog::Rename{row, {}, {}}});
    frame();
    frame();
    ASSERT_NE(fakes::window_containing("files-dialog"), nullptr);
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the field did not take the focus";
  }

  // Enter in the field: the dialog closes, and the name the rename sent once the
  // service has answered.
  std::string save_with_enter() {
    const std::size_t before = renames().size();
    tap(kEnterKey);
    EXPECT_FALSE(view().dialog) << "Enter did not close the dialog";
    EXPECT_TRUE(frames_until([&] { return renames().size() > before; })) << "nothing was sent";
    const auto sent = renames();
    return sent.size() > before ? sent.back() : std::string();
  }

  // The names of the renames sent so far, as the request bodies carry them.
  std::vector<std::string> renames() const {
    std::vector<std::string> out;
    for (const auto& r : s.service.log_of("api"))
      if (r.path == "/api/desktop/files/update") out.push_back(fake::Json::parse(r.body).at("name"));
    return out;
  }

  std::string stored_name(std::int64_t numeric_id) const {
    for (const auto& item : s.service.items(fakes::kUser))
      if (item.at("numericId") == numeric_id) return item.at("name");
    return {};
  }

  AppFixture s{fakes::signed_in_on_threads()};
  UiHarness ui{ImVec2(1200.0f, 800.0f)};
  std::string clipboard_;
};

// Saved untouched with Enter, each name reaches the service as it was listed; the
// file's own extension is not sent with it, as for any rename.
TEST_F(WholeNamesUiTest, RenameSavedUntouchedKeepsEveryCharacter) {
  ASSERT_TRUE(frames_until([&] { return view().loaded && !view().loading; }));
  const struct {
    const char* listed;
    const char* sent;
  } cases[] = {
      {"beach \U0001F600 day.jpg", "beach \U0001F600 day"},
      {"\U0001D40C\U0001D41A\U0001D42D\U0001D421 notes.pdf", "\U0001D40C\U0001D41A\U0001D42D\U0001D421 notes"},
      {"\U00020000 file.txt", "\U00020000 file"},
      {"party.\U0001F389", "party"},                             // an extension beyond U+FFFF
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467 family.png",  // a joined emoji sequence
       "\U0001F468\u200D\U0001F469\u200D\U0001F467 family"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    const Entry row = listed_file(c.listed);
    ASSERT_EQ(row.display_name(), c.listed);
    open_rename(row);
    EXPECT_EQ(std::get<dialog::Rename>(*view().dialog).name, c.listed);
    const std::string sent = save_with_enter();
    EXPECT_TRUE(whole_text(sent));
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(stored_name(row.numericId), c.sent);
  }
}

// Text typed at the field's start joins the name as it was, and a name pasted over
// the whole field arrives as pasted.
TEST_F(WholeNamesUiTest, RenameEditedAtItsStartOrPastedKeepsEveryCharacter) {
  ASSERT_TRUE(frames_until([&] { return view().loaded && !view().loading; }));
  const Entry beach = listed_file("beach \U0001F600 day.jpg");
  open_rename(beach);
  tap(kHomeKey);
  ImGui::GetIO().AddInputCharactersUTF8("new ");
  frame();
  ASSERT_TRUE(view().dialog);
  EXPECT_EQ(std::get<dialog::Rename>(*view().dialog).name, "new beach \U0001F600 day.jpg");
  std::string sent = save_with_enter();
  EXPECT_TRUE(whole_text(sent));
  EXPECT_EQ(sent, "new beach \U0001F600 day");
  EXPECT_EQ(stored_name(beach.numericId), "new beach \U0001F600 day");

  // An emoji typed in the middle of a name of them.
  const Entry math = listed_file("\U0001D40C\U0001D41A\U0001D42D\U0001D421 notes.pdf");
  open_rename(math);
  tap(kHomeKey);
  ImGui::GetIO().AddInputCharactersUTF8("\U0001F4D8 ");
  frame();
  sent = save_with_enter();
  EXPECT_TRUE(whole_text(sent));
  EXPECT_EQ(sent, "\U0001F4D8 \U0001D40C\U0001D41A\U0001D42D\U0001D421 notes");

  // A pasted name replaces the whole field.
  const Entry plain = listed_file("plain.txt");
  open_rename(plain);
  clipboard_ = "Trip \U0001F3D6\uFE0F \U00020000.txt";
  ctrl_tap('A');
  ctrl_tap('V');
  ASSERT_TRUE(view().dialog);
  EXPECT_EQ(std::get<dialog::Rename>(*view().dialog).name, clipboard_);
  sent = save_with_enter();
  EXPECT_TRUE(whole_text(sent));
  EXPECT_EQ(sent, "Trip \U0001F3D6\uFE0F \U00020000");
  EXPECT_EQ(stored_name(plain.numericId), "Trip \U0001F3D6\uFE0F \U00020000");
}

// A name with an emoji pasted into the search box is searched for as it was pasted.
TEST_F(WholeNamesUiTest, APastedSearchReachesTheServiceWhole) {
  const std::string name = "beach \U0001F600 day";
  s.service.create_file(fakes::kUser, name + ".jpg", "x");
  s.service.create_file(fakes::kUser, "other.txt", "x");
  ASSERT_TRUE(frames_until([&] { return view().loaded && !view().loading && view().entries.size() == 2; }));
  // Tab takes the keyboard to the page's first field, the search box.
  tap(kTabKey);
  clipboard_ = name;
  ctrl_tap('V');
  EXPECT_EQ(view().search, name);
  const auto searches = [&] {
    std::vector<std::string> out;
    for (const auto& r : s.service.log_of("api"))
      if (r.path == "/api/desktop/files" && r.query.find("search=") != std::string::npos)
        out.push_back(form_value(r.query, "search"));
    return out;
  };
  EXPECT_TRUE(searches().empty()) << "typing alone started a search";
  tap(kEnterKey);
  ASSERT_TRUE(frames_until([&] { return !searches().empty() && !view().loading; })) << "Enter started no search";
  EXPECT_TRUE(whole_text(searches().back()));
  EXPECT_EQ(searches().back(), name);
  ASSERT_EQ(view().entries.size(), 1u) << "the service found no match for the name";
  EXPECT_EQ(view().entries[0].display_name(), name + ".jpg");
}

}  // namespace whole_names
}  // namespace mireloft::app
