/*
 * Tests the downloads page in two layers. The first is pure helpers that split pasted link text,
 * filter and count tasks by state, and turn a row snapshot into its percent, rate, status line,
 * local path and buttons, plus the entrance animation and the subtitle. The second is page actions
 * run against an AppFixture with a fake service on threads: adding links, actions applied in
 * collected order, and choosing or opening the download folder. Those tests poll with frame_until
 * until a condition holds before they assert, because adds and transfers finish in the background.
 */
#include "app/pages/downloads/downloads_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/shell/router.h"
#include "app/support/app_fixture.h"

namespace mireloft::app {
namespace {

using download::TaskState;
using fakes::AppFixture;

TEST(SplitLinks, SplitsAtTabsLineEndsSpacesAndCommas) {
  struct Case {
    std::string text;
    std::vector<std::string> links;
  };
  // Runs of tabs, CR/LF, spaces and commas count as one break and leave no empty links. Duplicates
  // are kept, and input made only of separators gives an empty list.
  const std::vector<Case> cases{
      {"a, b\tc\n\nd ,,", {"a", "b", "c", "d"}},
      {"https://x/1/file\r\nhttps://x/2/folder", {"https://x/1/file", "https://x/2/folder"}},
      {"a a", {"a", "a"}},
      {" ,, \t\n", {}},
      {"", {}},
  };
  // The input text is streamed into the failure message so a failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(split_links(c.text), c.links) << c.text;
}

TEST(SplitLinks, StartNeedsMoreThanWhiteSpace) {
  // Whitespace alone is not link text, but commas are, even though split_links yields no links
  // from them. Start therefore also relies on the split being non-empty (see the separators-only
  // case below).
  EXPECT_FALSE(has_link_text(" \t\r\n"));
  EXPECT_TRUE(has_link_text(" ,, "));
}

// Only the state and the uid matter to the filter tests; the file id is derived from the uid so
// each task differs.
std::shared_ptr<download::DownloadTask> task_in(TaskState state, std::uint64_t uid) {
  auto t = std::make_shared<download::DownloadTask>(
      download::DownloadTask::Fixed{"f" + std::to_string(uid), "n.bin", "", "/tmp", uid}, 10);
  t->set_state(state);
  return t;
}

TEST(FilterDownloads, KeepsListOrderAndCountsEachState) {
  const DownloadList all{task_in(TaskState::Done, 1),    task_in(TaskState::Paused, 2),
                         task_in(TaskState::Failed, 3),  task_in(TaskState::NeedPassword, 4),
                         task_in(TaskState::Running, 5), task_in(TaskState::Done, 6)};
  auto uids = [](const DownloadList& l) {
    std::vector<std::uint64_t> out;
    for (const auto& t : l) out.push_back(t->uid);
    return out;
  };
  // InProgress keeps Paused, NeedPassword and Running, so a task waiting for a password still
  // counts as in progress. Each filter keeps the list order.
  EXPECT_EQ(uids(filter_transfers(all, TransferFilter::All)), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(uids(filter_transfers(all, TransferFilter::InProgress)), (std::vector<std::uint64_t>{2, 4, 5}));
  EXPECT_EQ(uids(filter_transfers(all, TransferFilter::Done)), (std::vector<std::uint64_t>{1, 6}));
  EXPECT_EQ(uids(filter_transfers(all, TransferFilter::Failed)), (std::vector<std::uint64_t>{3}));
  // A filter value outside the enum falls back to keeping every task.
  EXPECT_EQ(uids(filter_transfers(all, static_cast<TransferFilter>(9))).size(), 6u);
  // The counts read as all, in progress, done and failed, and match the lengths of the lists
  // above: 6, 3, 2, 1.
  EXPECT_EQ(transfer_filter_counts(all), (FilterCounts{6, 3, 2, 1}));
  EXPECT_TRUE(filter_transfers(DownloadList{task_in(TaskState::Done, 1)}, TransferFilter::Failed).empty());
}

// Identity fields are fixed so that only the state, the size and the bytes done vary between
// cases.
DownloadRowView row_of(TaskState state, std::uint64_t size, std::uint64_t done) {
  DownloadRowView r;
  r.uid = 7;
  r.file_id = "abc";
  r.name = "movie.mkv";
  r.dest = "/home/u/Downloads";
  r.state = state;
  r.size = size;
  r.done = done;
  return r;
}

TEST(DownloadRowTexts, PercentAndFigures) {
  // Worked example: 100 MiB with 80 MiB done leaves 20 MiB, which at 2 MiB/s takes 10s. The MB
  // unit is 1024-based, and the connection count is shown as "8×".
  constexpr std::uint64_t MiB = 1024 * 1024;
  DownloadRowView running = row_of(TaskState::Running, 100 * MiB, 80 * MiB);
  running.speed = 2.0 * MiB;
  running.connections = 8;
  const std::string rate = download_rate_text(running);
  EXPECT_EQ(rate, "2.00 MB/s  \u00b7  10s  \u00b7  8\u00d7");
  EXPECT_EQ(percent_text(download_fraction(running)), "80%");

  // With an unknown size of zero, a running row shows 0%, and both the speed and the time left are
  // shown as dashes.
  DownloadRowView unknown = row_of(TaskState::Running, 0, 0);
  EXPECT_EQ(percent_text(download_fraction(unknown)), "0%");
  EXPECT_EQ(download_rate_text(unknown), "\u2014  \u00b7  \u2014  \u00b7  0\u00d7");

  // Bytes done beyond the size clamp to 100%, and nothing left means no time estimate. A speed
  // under one KB is shown as whole bytes.
  DownloadRowView over = row_of(TaskState::Running, 10, 12);
  over.speed = 100;
  EXPECT_EQ(percent_text(download_fraction(over)), "100%");
  EXPECT_EQ(download_rate_text(over), "100 B/s  \u00b7  \u2014  \u00b7  0\u00d7");  // nothing left

  // A Done row is full even at size zero and shows only its total. Paused and queued rows show
  // done over size instead of a rate.
  EXPECT_EQ(percent_text(download_fraction(row_of(TaskState::Done, 0, 0))), "100%");
  EXPECT_EQ(download_rate_text(row_of(TaskState::Done, 2048, 2048)), "2.00 KB");
  EXPECT_EQ(download_rate_text(row_of(TaskState::Paused, 2048, 1024)), "1.00 KB / 2.00 KB");
  EXPECT_EQ(download_rate_text(row_of(TaskState::Queued, 0, 0)), "0 B / 0 B");
}

// Failed rows show their message in the Danger tone and NeedPassword rows in the Warning tone. A
// Done row ignores its message and shows its size muted.
TEST(DownloadRowTexts, StatusLineByStateAndMessage) {
  DownloadRowView failed = row_of(TaskState::Failed, 2048, 0);
  failed.message = "File not found.";
  EXPECT_EQ(download_status_text(failed), (ToneText{"File not found.", Tone::Danger}));
  DownloadRowView wrong = row_of(TaskState::NeedPassword, 2048, 0);
  wrong.message = "Wrong password.";
  EXPECT_EQ(download_status_text(wrong), (ToneText{"Wrong password.", Tone::Warning}));
  DownloadRowView done = row_of(TaskState::Done, 2048, 2048);
  done.message = "ignored";
  EXPECT_EQ(download_status_text(done), (ToneText{"2.00 KB", Tone::Muted}));
  DownloadRowView nested = row_of(TaskState::Queued, 2048, 0);
  nested.rel_dir = "Album/Disc 1/";
  // The relative folder is appended to the size with its trailing slash dropped.
  EXPECT_EQ(download_status_text(nested), (ToneText{"2.00 KB  \u00b7  Album/Disc 1", Tone::Muted}));
  // Before the row finishes, the local path is the destination, then the relative folder, then the
  // name.
  EXPECT_EQ(download_local_path(nested), std::filesystem::path("/home/u/Downloads/Album/Disc 1/movie.mkv"));
  // Once finished, the path is where the file went, under a free name if it took one.
  DownloadRowView placed = nested;
  placed.state = TaskState::Done;
  placed.final_path = "/home/u/Downloads/Album/Disc 1 (1)/movie (1).mkv";
  EXPECT_EQ(download_local_path(placed), *placed.final_path);
}

// Running and Waiting rows can be paused and Failed rows resumed. NeedPassword rows get only
// Remove, since they are unlocked through the password input.
TEST(DownloadRowButtons, ByState) {
  using B = RowButton;
  EXPECT_EQ(download_row_buttons(row_of(TaskState::Running, 1, 0)), (std::vector<B>{B::Remove, B::Pause}));
  EXPECT_EQ(download_row_buttons(row_of(TaskState::Waiting, 1, 0)), (std::vector<B>{B::Remove, B::Pause}));
  EXPECT_EQ(download_row_buttons(row_of(TaskState::Failed, 1, 0)), (std::vector<B>{B::Remove, B::Resume}));
  EXPECT_EQ(download_row_buttons(row_of(TaskState::NeedPassword, 1, 0)), (std::vector<B>{B::Remove}));
  EXPECT_EQ(download_row_buttons(row_of(TaskState::Done, 1, 1)), (std::vector<B>{B::Remove, B::CopyLink}));
  DownloadRowView finished = row_of(TaskState::Done, 1, 1);
  finished.final_path = "/home/u/Downloads/movie.mkv";
  // Show in folder and Open file appear only once a Done row has a final path.
  EXPECT_EQ(download_row_buttons(finished), (std::vector<B>{B::Remove, B::CopyLink, B::ShowInFolder, B::OpenFile}));
}

// Worked numbers: at 0.16 s, halfway through 0.32 s, opacity is 1-(1-0.5)^3 = 0.875 and the offset
// is 18 x 0.125 = 2.25. The motion stops at 0.32 s, and a negative time still counts as moving.
TEST(PageEntrance, FadesAndRisesOverAThirdOfASecond) {
  const Entrance first = entrance_at(0.0f);
  EXPECT_TRUE(first.moving);
  EXPECT_FLOAT_EQ(first.opacity, 0.0f);
  EXPECT_FLOAT_EQ(first.offset, 18.0f);
  const Entrance mid = entrance_at(0.16f);
  EXPECT_NEAR(mid.opacity, 0.875f, 1e-4);
  EXPECT_FLOAT_EQ(mid.offset, 2.25f);
  EXPECT_FALSE(entrance_at(0.32f).moving);
  EXPECT_FALSE(entrance_at(5.0f).moving);
  EXPECT_TRUE(entrance_at(-1.0f).moving);
}

TEST(DownloadsSubtitle, IdleUnlessOneRuns) {
  // With nothing running, the idle text is shown whatever the speed.
  EXPECT_EQ(downloads_subtitle(ENGLISH, 0, 5000.0), ENGLISH.dl_sub_idle);
  // A rate of 0.2 is shown as a dash rather than a figure.
  EXPECT_EQ(downloads_subtitle(ENGLISH, 1, 0.2), "1 downloading \u00b7 \u2014");
}

TEST(DownloadsPage, StartEmptiesBoxAndNotesAtOnceAndAddsTheFiles) {
  AppFixture c(fakes::signed_in_on_threads());
  const auto file = c.service.create_file("alice", "one.txt", "hello");
  const auto folder = c.service.create_folder("alice", "pack");
  c.service.create_file("alice", "two.txt", "world", fake::FileOptions().in(folder.numeric_id));
  // An old note is set so the test can show that start clears notes at once.
  c.app->downloads_view.notes = {"old"};
  c.app->downloads_view.links = c.api->file_web_link(file.id) + "\t" + c.api->folder_web_link(folder.id);
  // start_adding_links returns as soon as the work is queued: busy is set and both the link box
  // and the notes are emptied before any link is resolved.
  ASSERT_TRUE(start_adding_links(*c.app, c.app->downloads_view));
  EXPECT_TRUE(c.app->downloads_view.busy);
  EXPECT_TRUE(c.app->downloads_view.links.empty());
  EXPECT_TRUE(c.app->downloads_view.notes.empty());
  ASSERT_TRUE(c.frame_until([&] { return !c.app->downloads_view.busy; }));
  // One file link and one folder holding one file give two tasks.
  EXPECT_EQ(c.downloads->snapshot().size(), 2u);
  ASSERT_TRUE(c.frame_until([&] {
    const auto all = c.downloads->snapshot();
    return std::all_of(all.begin(), all.end(), [](const auto& t) { return t->state() == TaskState::Done; });
  }));
  EXPECT_TRUE(std::filesystem::exists(c.temp / "downloads/one.txt"));
  // A folder's files are written under a subfolder named after the folder.
  EXPECT_TRUE(std::filesystem::exists(c.temp / "downloads/pack/two.txt"));

  // Only separators: nothing starts and nothing changes.
  c.app->downloads_view.links = " ,, ";
  c.app->downloads_view.notes = {"kept"};
  // Separators alone yield no links, so start refuses and leaves the text, the notes and busy as
  // they were.
  EXPECT_FALSE(start_adding_links(*c.app, c.app->downloads_view));
  EXPECT_EQ(c.app->downloads_view.links, " ,, ");
  EXPECT_EQ(c.app->downloads_view.notes, std::vector<std::string>{"kept"});
  EXPECT_FALSE(c.app->downloads_view.busy);
}

// A file of a folder whose name a file already takes on disk is written in the first
// free folder name: its row names that folder while the file is written, after a
// pause, and once it is finished.
TEST(DownloadsPage, ARowNamesTheFolderItsFileIsWrittenIn) {
  AppFixture c(fakes::signed_in_on_threads());
  const std::filesystem::path dest = c.temp / "downloads";
  std::filesystem::create_directories(dest / "Pack");
  // A plain file named docs takes the folder's name on disk, so the task must write into docs (1).
  std::ofstream(dest / "Pack" / "docs") << "a file where the folder would go";
  const auto file = c.service.create_file("alice", "a.bin", "bytes");
  // The held storage fault keeps the file request open, so the task stays Running while its path
  // is checked.
  const std::uint64_t held = c.service.add_fault({{"scope", "storage"}, {"match", "file:" + file.id}, {"hold", true}});
  ASSERT_TRUE(c.downloads->add_files({fakes::remote_file(file.id, "a.bin", 5)}, "Pack/docs/", dest));
  const auto task = c.downloads->snapshot().back();
  const auto shown = [&] { return download_local_path(read_download_row(*task)); };
  const std::filesystem::path written = dest / "Pack" / "docs (1)" / "a.bin";

  // Waiting until the fault is seen proves the request reached storage before the running path is
  // read.
  ASSERT_TRUE(c.frame_until([&] { return c.service.fault_seen(held) > 0; })) << "the file was never asked for";
  EXPECT_EQ(task->state(), TaskState::Running);
  EXPECT_EQ(shown(), written) << "while the file is written";
  c.downloads->pause(task->uid);
  ASSERT_TRUE(c.frame_until([&] { return task->state() == TaskState::Paused; }));
  EXPECT_EQ(shown(), written) << "paused";
  // The hold is removed before resuming; otherwise the resumed transfer would stall on the same
  // fault.
  c.service.remove_fault(held);
  c.downloads->resume(task->uid);
  ASSERT_TRUE(c.frame_until([&] { return task->state() == TaskState::Done; })) << task->message();
  EXPECT_EQ(shown(), written) << "finished";
  EXPECT_TRUE(std::filesystem::is_regular_file(written));
}

TEST(DownloadsPage, ActionsApplyInTheOrderCollected) {
  AppFixture c(fakes::signed_in_on_threads());
  // The password ends in a space so that trimming it would make the unlock fail.
  const auto locked = c.service.create_file("alice", "locked.bin", "secret", fake::FileOptions().with_password("pw "));
  const auto other = c.service.create_file("alice", "other.bin", "x");
  c.downloads->add_files(
      {fakes::remote_file(locked.id, "locked.bin", locked.size), fakes::remote_file(other.id, "other.bin", 1)}, "",
      c.temp / "downloads");
  const auto tasks = c.downloads->snapshot();
  ASSERT_EQ(tasks.size(), 2u);
  const std::uint64_t a = tasks[0]->uid;
  const std::uint64_t b = tasks[1]->uid;
  // Unlock only makes sense once the task has reached NeedPassword.
  ASSERT_TRUE(c.frame_until([&] { return tasks[0]->state() == TaskState::NeedPassword; }));
  c.app->downloads_view.password_inputs[a] = "pw ";

  std::vector<DownloadRowAction> actions{transfer_action::CopyText{"first"}, transfer_action::Remove{b},
                                         download_action::Unlock{"pw ", a}, transfer_action::CopyText{"second"}};
  // Copies reach the clipboard in collected order around the Remove and Unlock. The applied
  // actions are taken out of the vector, and the unlock clears the typed password for that task.
  apply_download_actions(*c.app, c.app->downloads_view, actions);
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(c.host.clipboard, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(c.downloads->find(b), nullptr);
  EXPECT_FALSE(c.app->downloads_view.password_inputs.contains(a));
  // The password is sent as typed, not trimmed.
  ASSERT_TRUE(c.frame_until([&] { return tasks[0]->state() == TaskState::Done; }));
  std::ifstream in(c.temp / "downloads/locked.bin");
  std::string body((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(body, "secret");

  // Pause then resume leaves the task queued again; the other order leaves it paused.
  c.downloads->add_files({fakes::remote_file(other.id, "again.bin", 1)}, "", c.temp / "elsewhere");
  const std::uint64_t d = c.downloads->snapshot().back()->uid;
  std::vector<DownloadRowAction> pause_resume{transfer_action::Pause{d}, transfer_action::Resume{d}};
  std::vector<DownloadRowAction> resume_pause{transfer_action::Resume{d}, transfer_action::Pause{d}};
  apply_download_actions(*c.app, c.app->downloads_view, pause_resume);
  // Pause then Resume ends not paused.
  EXPECT_NE(c.downloads->find(d)->state(), TaskState::Paused);
  apply_download_actions(*c.app, c.app->downloads_view, resume_pause);
  // Resume then Pause ends paused, unless the one-byte file finished first, so Done is also
  // accepted.
  ASSERT_TRUE(c.frame_until([&] {
    const TaskState s = c.downloads->find(d)->state();
    return s == TaskState::Paused || s == TaskState::Done;
  }));
}

TEST(DownloadsPage, FolderChoiceIsSavedAndCancelChangesNothing) {
  AppFixture c(fakes::signed_in_on_threads());
  const std::filesystem::path before = c.app->config.download_dir;
  // A pick with no path is treated as cancel: the setting stays the same and the folder dialog
  // opens at the current folder.
  c.host.picks.push_back(Picked{});
  choose_download_folder(*c.app);
  EXPECT_EQ(c.app->config.download_dir, before);
  EXPECT_EQ(c.host.folder_starts, std::vector<std::filesystem::path>{before});
  // The saved config still lacks the in-memory folder, so cancel wrote nothing.
  EXPECT_NE(load_config().download_dir, before);

  // The trailing space in the picked name is kept as is, both in memory and in the saved config.
  c.host.picks.push_back(Picked{{c.temp / "picked dir "}, false});
  choose_download_folder(*c.app);
  EXPECT_EQ(c.app->config.download_dir, c.temp / "picked dir ");
  EXPECT_EQ(load_config().download_dir, c.temp / "picked dir ");

  // A pick with no path and the flag set ends in an error toast and keeps the folder.
  c.host.picks.push_back(Picked{{}, true});
  choose_download_folder(*c.app);
  EXPECT_EQ(c.app->config.download_dir, c.temp / "picked dir ");
  ASSERT_EQ(c.app->toasts.size(), 1u);
  EXPECT_EQ(c.app->toasts[0].kind, ToastKind::Error);
  c.host.picks.push_back(Picked{{}, true});
  choose_download_folder(*c.app);
  // A second identical failure does not add another toast.
  EXPECT_EQ(c.app->toasts.size(), 1u);

  // Open folder creates the folder first.
  open_download_folder(*c.app);
  EXPECT_TRUE(std::filesystem::is_directory(c.temp / "picked dir "));
  EXPECT_EQ(c.host.opened, std::vector<std::string>{(c.temp / "picked dir ").string()});
}

}  // namespace
}  // namespace mireloft::app
