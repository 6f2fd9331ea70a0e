// The My files page's logic against the stand-in service: navigation, paging,
// the selection's data, the actions and the name dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fstream>
#include <map>

#include "app/pages/files/files_page.h"
#include "app/pages/uploads/uploads_page.h"
#include "app/support/app_fixture.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;

// Runs frames until no listing is in flight.
bool listed(AppFixture& s) {
  // The wait reads only files_view.loading, so a listing that ended in an error also counts as
  // finished; callers assert the result, so a listing that never ends fails the test.
  return s.frame_until([](ClientApp& app) { return !app.files_view.loading; });
}

// The string id is "id" followed by the number, so entry(30, "c") gets id "id30" and numericId 30;
// the copied links below are built from that string id ("/id30/file"), so the two ids stay in
// step.
Entry entry(std::int64_t numeric_id, std::string name, std::string kind = "file", std::string extension = "") {
  Entry e;
  e.id = "id" + std::to_string(numeric_id);
  e.numericId = numeric_id;
  e.name = std::move(name);
  e.kind = std::move(kind);
  e.extension = std::move(extension);
  return e;
}

// The count rounds up: 101 items at 100 per page give 2 pages and 0 items give 0 pages. A per_page
// of 0 counts as 1, so 5 items give 5 pages instead of a division by zero.
TEST(FilesPageCount, RoundsUpAndTreatsZeroPerPageAsOne) {
  const struct {
    std::uint64_t total, per_page, pages;
  } cases[] = {{0, 100, 0}, {1, 100, 1}, {100, 100, 1}, {101, 100, 2}, {150, 100, 2}, {201, 100, 3}, {5, 0, 5}};
  // Streaming total/per_page names the failing row in the test output.
  for (const auto& c : cases) EXPECT_EQ(files_page_count(c.total, c.per_page), c.pages) << c.total << "/" << c.per_page;
}

// Trash beats the crumbs and the last crumb beats the root text: crumbs Photos then 2024 give the
// title "2024", and setting trash turns it into "Trash".
TEST(FilesTitle, TrashThenLastCrumbThenRoot) {
  FilesView v;
  EXPECT_EQ(files_title(v, ENGLISH), "My Files");
  v.crumbs = {Crumb{1, "h1", "Photos"}, Crumb{2, "h2", "2024"}};
  EXPECT_EQ(files_title(v, ENGLISH), "2024");
  v.trash = true;
  EXPECT_EQ(files_title(v, ENGLISH), "Trash");
}

// Outside the trash the text comes from createdAt and in the trash from purgeAt, so
// "2024-05-06T10:11:12Z" shows as "2024-05-06". A date that is not set gives an empty text.
TEST(FilesDateText, FirstTenCharactersOfTheViewsDate) {
  Entry e = entry(1, "a");
  // A fresh entry has no createdAt, so the normal view shows an empty date.
  EXPECT_EQ(files_date_text(e, false), "");
  e.createdAt = "2024-05-06T10:11:12Z";
  e.purgeAt = "2024-05-07T00:00:00Z";
  EXPECT_EQ(files_date_text(e, false), "2024-05-06");
  EXPECT_EQ(files_date_text(e, true), "2024-05-07");
  e.purgeAt.reset();
  EXPECT_EQ(files_date_text(e, true), "");
}

// An empty listing never counts as all selected. Extra ids that are not listed, such as 99,
// neither help nor hurt: only listed ids 1 and 2 must both be in the selection.
TEST(FilesSelection, AllSelectedNeedsEveryListedEntry) {
  FilesView v;
  EXPECT_FALSE(files_all_selected(v));
  v.entries = {entry(1, "a"), entry(2, "b")};
  EXPECT_FALSE(files_all_selected(v));
  v.selected = {1};
  EXPECT_FALSE(files_all_selected(v));
  v.selected = {1, 2, 99};
  EXPECT_TRUE(files_all_selected(v));
}

// A search starts when focus leaves the field with Enter pressed, or when an edit in this frame
// leaves the field empty. Plain typing does not start one, and neither does a field that was
// already empty with no edit now.
TEST(SearchRule, EnterOnLeavingOrAnEmptyingEdit) {
  EXPECT_TRUE(search_starts(true, true, false, false));
  EXPECT_FALSE(search_starts(true, false, false, false));  // focus left without Enter
  EXPECT_FALSE(search_starts(false, false, true, false));  // typing alone
  EXPECT_TRUE(search_starts(false, false, true, true));    // the field was emptied
  EXPECT_FALSE(search_starts(false, false, false, true));  // empty, but no edit now
}

// Blanks are trimmed first. A typed extension is cut only when it matches the file's own extension
// without regard to case, and that holds for Greek too ("σα" against "ΣΑ"). Only one extension is
// cut, so "a.pdf.pdf" becomes "a.pdf", and ".pdf" becomes empty. Folders and files with no
// extension keep the whole typed text.
TEST(RenameRule, CutsTheTypedExtensionOfFilesOnly) {
  const Entry pdf = entry(1, "Report", "file", "pdf");
  const Entry folder = entry(2, "Photos", "folder", "");
  const Entry greek = entry(3, "x", "file", "ΣΑ");
  const Entry none = entry(4, "README", "file", "");
  const struct {
    const Entry* entry;
    const char* typed;
    const char* sent;
  } cases[] = {
      {&pdf, "Summary.PDF", "Summary"},
      {&pdf, "Summary", "Summary"},
      {&pdf, "summary.txt", "summary.txt"},
      {&pdf, "  Notes.pdf  ", "Notes"},
      {&pdf, ".pdf", ""},
      {&folder, "Photos.pdf", "Photos.pdf"},
      {&greek, "Λόγος.σα", "Λόγος"},
      {&none, "README.md", "README.md"},
      {&pdf, "a.pdf.pdf", "a.pdf"},
  };
  // The typed text is streamed so a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(rename_target_name(*c.entry, c.typed), c.sent) << c.typed;
}

// A name longer than the rename field opens cut with an ellipsis. Whatever is typed
// around the cut text (an extension, blanks, words before it) and whether the
// ellipsis is taken out, Save never sends the cut; a name typed in its place is sent.
TEST(RenameRule, ATextOfTheCutNameIsNeverSent) {
  // The mixed one-, two- and four-byte UTF-8 phrase is repeated past 20,000 bytes, so the cut
  // point falls among multi-byte characters.
  std::string stem;  // Latin, Greek and emoji, 20,000 bytes and more
  while (stem.size() < 20000) stem += "Quarterly \u03a9mega notes \U0001F600 ";
  // The name is far longer than the field, so rename_dialog fills opened_cut with the shortened
  // text the field opens with.
  const dialog::Rename opened = rename_dialog(entry(7, stem + ".bin", "file", "bin"));
  ASSERT_TRUE(opened.opened_cut);
  const std::string& cut = *opened.opened_cut;
  ASSERT_TRUE(cut.ends_with("\u2026"));
  // U+2026 takes three bytes in UTF-8, so dropping the last three bytes removes exactly the
  // ellipsis.
  const std::string body = cut.substr(0, cut.size() - 3);
  // The stem starts with the one-byte "Q", so dropping one byte still leaves valid UTF-8.
  const std::string no_first = body.substr(1) + "\u2026";
  const struct {
    const char* what;
    std::string typed;
    // True means rename_keeps_cut_text finds the cut name still in the typed text, so Save sends
    // nothing.
    bool kept;  // nothing is sent
  } cases[] = {
      {"as it opened", cut, true},
      {"the extension typed after it", cut + ".bin", true},
      {"the extension in capitals and blanks", " " + cut + ".BIN  ", true},
      {"another extension typed after it", cut + ".txt", true},
      {"text typed before it", "Copy of " + cut, true},
      {"text before and after it", "new " + cut + " old.bin", true},
      {"blanks around it", "  \t" + cut + " \u3000", true},
      {"the ellipsis taken out", body, true},
      {"the ellipsis taken out, the extension typed", body + ".bin", true},
      {"its first character taken out", no_first, true},
      {"the ellipsis and its last word taken out", body.substr(0, body.rfind(' ')) + ".bin", true},
      {"a name typed in its place", "Report.bin", false},
      {"a name that starts as the cut did", stem.substr(0, 40) + ".bin", false},
  };
  for (const auto& c : cases) {
    // Each case copies the opened dialog, so opened_cut stays set and only the typed name differs.
    dialog::Rename d = opened;
    d.name = c.typed;
    EXPECT_EQ(rename_keeps_cut_text(d), c.kept) << c.what;
  }
  // A field that opened with the whole name sends any name, that one too.
  dialog::Rename whole = rename_dialog(entry(8, "Quarterly notes.bin", "file", "bin"));
  // This name fits the field, so opened_cut stays empty. With no cut text to find, any typed name
  // is sent, even one that holds an ellipsis.
  ASSERT_FALSE(whole.opened_cut);
  for (const std::string typed : {"Quarterly notes.bin", "Quarterly notes", " Quarterly notes \u2026.bin"}) {
    whole.name = typed;
    EXPECT_FALSE(rename_keeps_cut_text(whole)) << typed;
  }
}

// Names are checked after trimming tabs and the ideographic space U+3000 as well as plain spaces.
// A Delete can always be confirmed, even with an empty id list.
TEST(DialogRule, NamesMustNotBeBlankDeletesAlwaysConfirm) {
  EXPECT_FALSE(dialog_can_confirm(dialog::NewFolder{""}));
  EXPECT_FALSE(dialog_can_confirm(dialog::NewFolder{" \t\u3000"}));
  EXPECT_TRUE(dialog_can_confirm(dialog::NewFolder{"  Docs "}));
  // The empty third member means the field opened with the whole name, so only the blank check
  // applies.
  EXPECT_FALSE(dialog_can_confirm(dialog::Rename{entry(1, "a"), "   ", {}}));
  EXPECT_TRUE(dialog_can_confirm(dialog::Rename{entry(1, "a"), "b", {}}));
  EXPECT_TRUE(dialog_can_confirm(dialog::Delete{{}, true}));
}

// The first argument is the time of the last open, or none before any open. An open is refused
// while now lies within folder_open_quiet_seconds of it. That span is longer than the 0.3 s
// double-click time, since 10.3 is still refused. A now earlier than the last open is allowed.
TEST(FolderOpenGuard, QuietForTheDoubleClickAfterAnOpen) {
  EXPECT_TRUE(folder_open_allowed(std::nullopt, 10.0, 0.3));
  EXPECT_FALSE(folder_open_allowed(10.0, 10.0, 0.3));
  EXPECT_FALSE(folder_open_allowed(10.0, 10.3, 0.3));  // the double-click's second press and release
  EXPECT_TRUE(folder_open_allowed(10.0, 10.0 + folder_open_quiet_seconds(0.3) + 0.01, 0.3));
  EXPECT_TRUE(folder_open_allowed(10.0, 9.0, 0.3));  // a clock that went back never locks the page
}

// ---- against the stand-in service

class FilesPageTest : public ::testing::Test {
 protected:
  // Each test gets a fresh signed-in fixture whose jobs run on threads.
  AppFixture s{fakes::signed_in_on_threads()};
  ClientApp& app() { return *s.app; }
  FilesView& view() { return s.app->files_view; }
};

// The table checks which parts of the view each navigation call resets, starting from the same
// prepared state every time.
TEST_F(FilesPageTest, NavigationTable) {
  const auto photos = s.service.create_folder("alice", "Photos");
  const auto inner = s.service.create_folder("alice", "2024", photos.numeric_id);
  s.service.create_file("alice", "a.txt", "aaa", fake::FileOptions().in(photos.numeric_id));

  // Prepared state: inside Photos, page 3, a search, one selected, rows and crumbs.
  auto prepare = [&] {
    // Any listing in flight is waited out first, so no answer arrives later and overwrites the
    // hand-set fields below.
    ASSERT_TRUE(listed(s));
    view().folder = photos.numeric_id;
    view().page = 3;
    view().search = "x";
    view().trash = false;
    view().selected = {7};
    view().entries = {entry(7, "seven")};
    view().crumbs = {Crumb{photos.numeric_id, "", "Photos"}};
  };
  enum class Kept { No, Yes };
  // Fields hold the expected values after the act. The three *_kept flags mean that container must
  // still be non-empty.
  struct Case {
    const char* name;
    std::function<void()> act;
    std::optional<std::int64_t> folder;
    std::uint64_t page;
    const char* search;
    bool trash;
    bool selected_kept;
    bool entries_kept;
    bool crumbs_kept;
  };
  // Opening a folder or the root resets page and search and drops rows and selection; only the
  // root also drops the crumbs. Search and refresh keep rows, selection and crumbs, and so do next
  // and previous, which move by one page from 3.
  const std::vector<Case> cases = {
      {"root crumb", [&] { files_open_root(app(), view()); }, std::nullopt, 1, "", false, false, false, false},
      {"crumb", [&] { files_open_folder(app(), view(), inner.numeric_id); }, inner.numeric_id, 1, "", false, false,
       false, true},
      {"folder action", [&] { apply_files_action(app(), view(), files_action::OpenFolder{inner.numeric_id}); },
       inner.numeric_id, 1, "", false, false, false, true},
      // The trash switches drop the rows at once (they would show the other view's buttons).
      {"trash", [&] { files_set_trash(app(), view(), true); }, photos.numeric_id, 1, "x", true, false, false, true},
      {"search", [&] { files_start_search(app(), view()); }, photos.numeric_id, 1, "x", false, true, true, true},
      {"refresh", [&] { files_refresh(app(), view()); }, photos.numeric_id, 3, "x", false, true, true, true},
      {"next", [&] { files_next_page(app(), view()); }, photos.numeric_id, 4, "x", false, true, true, true},
      {"previous", [&] { files_previous_page(app(), view()); }, photos.numeric_id, 2, "x", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare();
    // Every act must set loading and raise generation by exactly one.
    const std::uint64_t generation = view().generation;
    c.act();
    EXPECT_EQ(view().folder, c.folder);
    EXPECT_EQ(view().page, c.page);
    EXPECT_EQ(view().search, c.search);
    EXPECT_EQ(view().trash, c.trash);
    EXPECT_EQ(view().selected.empty(), !c.selected_kept);
    EXPECT_EQ(view().entries.empty(), !c.entries_kept);
    EXPECT_EQ(view().crumbs.empty(), !c.crumbs_kept);
    EXPECT_TRUE(view().loading);
    EXPECT_EQ(view().generation, generation + 1);
  }
  // Back from the trash keeps folder and search, drops the trashed rows.
  prepare();
  // The reverse switch is checked apart from the table because it starts from the trash view.
  view().trash = true;
  files_set_trash(app(), view(), false);
  EXPECT_FALSE(view().trash);
  EXPECT_EQ(view().folder, photos.numeric_id);
  EXPECT_EQ(view().search, "x");
  EXPECT_TRUE(view().entries.empty());
  EXPECT_TRUE(view().selected.empty());
  // The test waits for the reload so nothing is left in flight when the fixture ends.
  ASSERT_TRUE(listed(s));
}

TEST_F(FilesPageTest, BrowsesIntoAFolderAndBack) {
  const auto photos = s.service.create_folder("alice", "Photos");
  s.service.create_file("alice", "inside.jpg", "x", fake::FileOptions().in(photos.numeric_id));
  s.service.create_file("alice", "top.txt", "y");
  load_files(app(), view());
  ASSERT_TRUE(listed(s));
  ASSERT_EQ(view().entries.size(), 2u);
  // Photos comes first even though its file count is lower, because folders sort before files.
  EXPECT_EQ(view().entries[0].name, "Photos");  // folders first
  files_open_folder(app(), view(), photos.numeric_id);
  ASSERT_TRUE(listed(s));
  ASSERT_EQ(view().entries.size(), 1u);
  EXPECT_EQ(view().entries[0].display_name(), "inside.jpg");
  // Inside Photos there is one crumb, and the title comes from that last crumb.
  ASSERT_EQ(view().crumbs.size(), 1u);
  EXPECT_EQ(files_title(view(), *app().strings), "Photos");
  files_open_root(app(), view());
  ASSERT_TRUE(listed(s));
  EXPECT_EQ(view().entries.size(), 2u);
  EXPECT_EQ(files_title(view(), *app().strings), "My Files");
}

TEST_F(FilesPageTest, SearchListsMatchesFromPageOne) {
  s.service.create_file("alice", "holiday.jpg", "x");
  s.service.create_file("alice", "invoice.pdf", "y");
  // Page 2 is set before the search to show that starting a search goes back to page 1.
  view().search = "holi";
  view().page = 2;
  files_start_search(app(), view());
  ASSERT_TRUE(listed(s));
  ASSERT_EQ(view().entries.size(), 1u);
  EXPECT_EQ(view().entries[0].display_name(), "holiday.jpg");
  EXPECT_EQ(view().page, 1u);
}

TEST_F(FilesPageTest, PagesThroughAFolderOf150) {
  const auto big = s.service.create_folder("alice", "Big");
  // The 150 files get three-digit zero-padded names, so name order matches number order.
  for (int i = 0; i < 150; ++i) {
    std::string name = std::to_string(i);
    // The padding adds 3 − min(3, length) zeros: "42" becomes "f042.bin" and "7" becomes
    // "f007.bin".
    name = "f" + std::string(3 - std::min<std::size_t>(3, name.size()), '0') + name + ".bin";
    s.service.create_file("alice", name, "z", fake::FileOptions().in(big.numeric_id));
  }
  files_open_folder(app(), view(), big.numeric_id);
  ASSERT_TRUE(listed(s));
  EXPECT_EQ(view().entries.size(), 100u);
  // 150 items at the service's 100 per page make 2 pages.
  EXPECT_EQ(files_page_count(view().total, view().per_page), 2u);
  files_next_page(app(), view());
  ASSERT_TRUE(listed(s));
  ASSERT_EQ(view().entries.size(), 50u);
  EXPECT_EQ(view().entries.front().display_name(), "f100.bin");
  files_previous_page(app(), view());
  ASSERT_TRUE(listed(s));
  EXPECT_EQ(view().entries.front().display_name(), "f000.bin");
}

// Deleting the only item of the last page used to leave "This folder is empty" on
// a folder with 100 items and no way back; the page moves to the last one there is.
TEST_F(FilesPageTest, APagePastTheLastMovesBack) {
  // 101 files put exactly one item on page 2. The names f1000..f1100 all have the same width, so
  // name order stays numeric.
  const auto big = s.service.create_folder("alice", "Big");
  for (int i = 0; i < 101; ++i)
    s.service.create_file("alice", "f" + std::to_string(1000 + i) + ".bin", "z",
                          fake::FileOptions().in(big.numeric_id));
  files_open_folder(app(), view(), big.numeric_id);
  ASSERT_TRUE(listed(s));
  files_next_page(app(), view());
  ASSERT_TRUE(listed(s));
  ASSERT_EQ(view().entries.size(), 1u);
  view().selected = {view().entries[0].numericId};
  confirm_files_dialog(app(), view(), dialog::Delete{{view().entries[0].numericId}, false});
  // Confirming the delete clears the selection at once, before the service answers.
  EXPECT_TRUE(view().selected.empty());
  // The reload after the delete finds page 2 empty; the page settles on page 1.
  ASSERT_TRUE(s.frame_until([&] {
    settle_files_page(app(), view());
    return !view().loading && view().page == 1 && !view().entries.empty();
  }));
  EXPECT_EQ(view().entries.size(), 100u);
  EXPECT_EQ(view().total, 100u);
  // Once the page is at rest, a further call changes nothing and returns false.
  EXPECT_FALSE(settle_files_page(app(), view()));  // at rest: nothing more
}

// The page moves only when an answer came back with no rows, no error and nothing loading, for a
// page past the last one. It moves to the last page, with a minimum of 1: total 250 goes to 3 and
// total 0 goes to 1. Page 2 of 150 already exists, so it stays.
TEST(FilesSettle, OnlyAnEmptyAnswerForAPagePastTheLast) {
  AppFixture s{fakes::signed_in_on_threads()};
  FilesView& v = s.app->files_view;
  ASSERT_TRUE(listed(s));
  const struct {
    std::uint64_t page, total;
    bool entries, loading, error;
    bool moves;
    std::uint64_t to;
  } cases[] = {
      {2, 100, false, false, false, true, 1}, {5, 250, false, false, false, true, 3},
      {3, 0, false, false, false, true, 1},   {2, 150, false, false, false, false, 2},
      {1, 0, false, false, false, false, 1},  {2, 100, true, false, false, false, 2},
      {2, 100, false, true, false, false, 2}, {2, 100, false, false, true, false, 2},
  };
  for (const auto& c : cases) {
    // Each row first waits out any reload the previous row's move started, so that answer cannot
    // overwrite the fields set next.
    ASSERT_TRUE(listed(s));
    v.page = c.page;
    v.total = c.total;
    v.per_page = 100;
    v.entries.clear();
    if (c.entries) v.entries.push_back(entry(1, "a"));
    v.loading = c.loading;
    v.loaded = true;
    v.error.reset();
    if (c.error) v.error = "boom";
    EXPECT_EQ(settle_files_page(*s.app, s.app->files_view), c.moves) << c.page << " " << c.total;
    EXPECT_EQ(v.page, c.to);
    v.loading = false;
    if (c.moves) {
      ASSERT_TRUE(listed(s));
    }
  }
}

TEST_F(FilesPageTest, SelectionOrderAndCopiedLinks) {
  // The listing order is 30, 10, 20.
  view().entries = {entry(30, "c"), entry(10, "a", "folder"), entry(20, "b")};
  view().selected = {20, 30, 99};
  // selected_ids follows the set's ascending order and keeps the unlisted 99.
  EXPECT_EQ(selected_ids(view()), (std::vector<std::int64_t>{20, 30, 99}));
  // selected_entries follows the listing order, 30 before 20, and drops ids that are not listed.
  const auto chosen = selected_entries(view());
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].numericId, 30);
  EXPECT_EQ(chosen[1].numericId, 20);
  const std::string base = s.service.base_url();
  EXPECT_EQ(selected_links(*app().api, view()), base + "/id30/file\n" + base + "/id20/file");
  view().selected = {10};
  EXPECT_EQ(selected_links(*app().api, view()), base + "/id10/folder");

  // Copying: one link reads "Copied", several carry the count.
  apply_files_action(app(), view(), files_action::CopyLinks{selected_links(*app().api, view())});
  ASSERT_EQ(s.host.clipboard.size(), 1u);
  EXPECT_EQ(s.host.clipboard[0], base + "/id10/folder");
  EXPECT_EQ(app().toasts.back().text, "Copied");
  view().selected = {10, 20, 30};
  apply_files_action(app(), view(), files_action::CopyLinks{selected_links(*app().api, view())});
  EXPECT_EQ(s.host.clipboard.back(), base + "/id30/file\n" + base + "/id10/folder\n" + base + "/id20/file");
  EXPECT_EQ(app().toasts.back().text, "Copied (3)");
}

TEST_F(FilesPageTest, SelectionActions) {
  view().entries = {entry(1, "a"), entry(2, "b"), entry(3, "c"), entry(4, "d"), entry(5, "e")};
  std::vector<FilesAction> actions = {files_action::SetSelected{1, true}, files_action::SetSelected{3, true},
                                      files_action::SetSelected{4, true}, files_action::SetSelected{4, false},
                                      files_action::SetSelected{2, true}};
  // The vector is drained and applied in order, so the later SetSelected{4, false} undoes the
  // earlier select of 4.
  apply_files_actions(app(), view(), actions);
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(view().selected, (std::set<std::int64_t>{1, 2, 3}));
  apply_files_action(app(), view(), files_action::SelectAll{true});
  EXPECT_EQ(view().selected, (std::set<std::int64_t>{1, 2, 3, 4, 5}));
  view().selected.insert(42);  // not listed
  // Clearing drops the whole selection, unlisted 42 included, not only the listed ids.
  apply_files_action(app(), view(), files_action::SelectAll{false});
  EXPECT_TRUE(view().selected.empty());
  // A new dialog replaces the open one.
  view().dialog = dialog::NewFolder{"typed"};
  apply_files_action(app(), view(), files_action::Dialog{dialog::Delete{{1, 2}, true}});
  ASSERT_TRUE(view().dialog);
  EXPECT_EQ(std::get<dialog::Delete>(*view().dialog), (dialog::Delete{{1, 2}, true}));
}

// Each confirm starts a service job followed by a reload; frame_until waits until the reload shows
// the expected rows.
TEST_F(FilesPageTest, DialogsConfirmAgainstTheService) {
  const auto docs = s.service.create_folder("alice", "Docs");
  files_open_folder(app(), view(), docs.numeric_id);
  ASSERT_TRUE(listed(s));

  // New folder: sent with the open folder as parent, trimmed by the job.
  confirm_files_dialog(app(), view(), dialog::NewFolder{"  Letters  "});
  ASSERT_TRUE(s.frame_until([&] { return !view().loading && view().entries.size() == 1; }));
  const Entry letters = view().entries[0];
  EXPECT_EQ(letters.name, "Letters");
  EXPECT_TRUE(letters.is_folder());
  EXPECT_EQ(letters.parentId, docs.numeric_id);

  // Rename.
  confirm_files_dialog(app(), view(), dialog::Rename{letters, " Mail ", {}});
  ASSERT_TRUE(
      s.frame_until([&] { return !view().loading && view().entries.size() == 1 && view().entries[0].name == "Mail"; }));
  const auto file = s.service.create_file("alice", "Report.pdf", "pdf!", fake::FileOptions().in(docs.numeric_id));
  files_refresh(app(), view());
  ASSERT_TRUE(s.frame_until([&] { return !view().loading && view().entries.size() == 2; }));
  // Index 1 because folders sort first: Mail is row 0 and Report.pdf is row 1.
  const Entry report = view().entries[1];
  // "Summary.PDF" matches the file's extension without regard to case, so "Summary" is sent and
  // the service keeps ".pdf", giving "Summary.pdf".
  confirm_files_dialog(app(), view(), dialog::Rename{report, "Summary.PDF", {}});
  ASSERT_TRUE(s.frame_until([&] {
    return !view().loading && view().entries.size() == 2 && view().entries[1].display_name() == "Summary.pdf";
  }));

  // Delete to the trash, restore, delete for good.
  view().selected = {report.numericId};
  // The false flag sends the item to the trash; the selection is cleared at once.
  confirm_files_dialog(app(), view(), dialog::Delete{{report.numericId}, false});
  EXPECT_TRUE(view().selected.empty());
  ASSERT_TRUE(s.frame_until([&] { return !view().loading && view().entries.size() == 1; }));
  files_set_trash(app(), view(), true);
  ASSERT_TRUE(s.frame_until([&] { return !view().loading && view().entries.size() == 1; }));
  EXPECT_EQ(view().entries[0].numericId, report.numericId);
  // Entries in the trash carry a purgeAt date.
  EXPECT_TRUE(view().entries[0].purgeAt.has_value());
  view().selected = {report.numericId};
  apply_files_action(app(), view(), files_action::Restore{{report.numericId}});
  EXPECT_TRUE(view().selected.empty());
  ASSERT_TRUE(s.frame_until([&] { return !view().loading && view().entries.empty(); }));
  files_set_trash(app(), view(), false);
  ASSERT_TRUE(s.frame_until([&] { return !view().loading && view().entries.size() == 2; }));
  confirm_files_dialog(app(), view(), dialog::Delete{{report.numericId}, false});
  ASSERT_TRUE(s.frame_until([&] { return !view().loading && view().entries.size() == 1; }));
  files_set_trash(app(), view(), true);
  ASSERT_TRUE(s.frame_until([&] { return !view().loading && view().entries.size() == 1; }));
  // The true flag deletes the item for good, so the service no longer lists it at all.
  confirm_files_dialog(app(), view(), dialog::Delete{{report.numericId}, true});
  ASSERT_TRUE(s.frame_until([&] { return !view().loading && view().entries.empty(); }));
  for (const auto& item : s.service.items("alice")) {
    EXPECT_NE(item["numericId"].get<std::int64_t>(), report.numericId) << "deleted for good";
  }
  (void)file;
}

TEST_F(FilesPageTest, DownloadSelectionFetchesFilesAndFolders) {
  const auto album = s.service.create_folder("alice", "Album");
  s.service.create_file("alice", "one.txt", "first file", fake::FileOptions().in(album.numeric_id));
  s.service.create_file("alice", "two.txt", "second file");
  load_files(app(), view());
  ASSERT_TRUE(listed(s));
  ASSERT_EQ(view().entries.size(), 2u);
  view().selected = {view().entries[0].numericId, view().entries[1].numericId};
  // A selected folder downloads as a directory holding its files.
  apply_files_action(app(), view(), files_action::Download{selected_entries(view())});
  const auto dir = app().config.download_dir;
  ASSERT_TRUE(s.frame_until([&] {
    auto done = [](const std::filesystem::path& p, std::string_view text) {
      std::error_code ec;
      // The error_code overload of file_size does not throw while a file is still missing. The
      // size must equal the text's length before that file counts as done.
      return std::filesystem::file_size(p, ec) == text.size() && !ec;
    };
    return done(dir / "two.txt", "second file") && done(dir / "Album" / "one.txt", "first file");
  }));
}
}  // namespace
}  // namespace mireloft::app

namespace mireloft::app {
namespace {

// After a folder is deleted, an upload of a folder with the same name must not go
// on using the deleted folder's id from the uploads' folder cache.
TEST(FilesDeleteFolder, UploadsLookTheirFoldersUpAgain) {
  AppFixture s(fakes::signed_in_on_threads());
  ClientApp& app = *s.app;
  const auto tree = s.temp / "tree";
  std::filesystem::create_directories(tree);
  { std::ofstream(tree / "a.txt") << "first"; }
  // The count covers every upload task ever added, so the second upload's task makes it 2.
  auto uploads_done = [&](std::size_t n) {
    return s.frame_until([&] {
      std::size_t done = 0;
      for (const auto& t : app.uploads->snapshot()) done += t->state() == upload::TaskState::Done ? 1u : 0u;
      return done == n;
    });
  };
  // Maps each folder named "tree" to whether the service marks it trashed.
  auto folder_ids = [&] {
    std::map<std::int64_t, bool> out;  // id -> trashed
    for (const auto& item : s.service.items("alice"))
      if (item["kind"] == "folder" && item["name"] == "tree")
        out[item["numericId"].get<std::int64_t>()] = item["trashed"].get<bool>();
    return out;
  };
  enqueue_uploads(app, app.uploads_view, {tree});
  ASSERT_TRUE(uploads_done(1));
  const auto first = folder_ids();
  ASSERT_EQ(first.size(), 1u);
  const std::int64_t old_id = first.begin()->first;

  confirm_files_dialog(app, app.files_view, dialog::Delete{{old_id}, false});
  // operator[] yields false for an id that is not there yet, so the wait simply continues until
  // the old folder shows as trashed.
  ASSERT_TRUE(s.frame_until([&] { return folder_ids()[old_id]; }));

  { std::ofstream(tree / "b.txt") << "second"; }
  std::filesystem::remove(tree / "a.txt");
  enqueue_uploads(app, app.uploads_view, {tree});
  ASSERT_TRUE(uploads_done(2));
  const auto second = folder_ids();
  // A second "tree" folder shows that the upload created a fresh folder rather than reusing the
  // cached id.
  ASSERT_EQ(second.size(), 2u) << "the second upload went into the deleted folder";
  for (const auto& item : s.service.items("alice")) {
    if (item["name"] == "b.txt") {
      EXPECT_NE(item["parentId"].get<std::int64_t>(), old_id);
      // at() throws unless b.txt's parent is one of the tree folders, and that folder must not be
      // trashed.
      EXPECT_FALSE(second.at(item["parentId"].get<std::int64_t>()));
    }
  }
}

}  // namespace
}  // namespace mireloft::app
