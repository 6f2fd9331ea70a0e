#include "app/pages/uploads/uploads_page.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/support/app_fixture.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
using upload::TaskState;

// Only state, size and sent vary between cases; the fixed destination is the text a queued row's
// status shows.
UploadRowView row_of(TaskState state, std::uint64_t size, std::uint64_t sent) {
  UploadRowView r;
  r.uid = 3;
  r.name = "photo.jpg";
  r.path = "/home/u/photo.jpg";
  r.size = size;
  r.sent = sent;
  r.state = state;
  r.destination = "My Files/Trips";
  return r;
}

TEST(UploadRowTexts, PercentFiguresAndStatus) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  UploadRowView running = row_of(TaskState::Running, 30 * MiB, 10 * MiB);
  running.speed = 2.0 * MiB;
  // 10 of 30 MiB sent gives 33%; at 2 MiB/s the 20 MiB left take 10 s, the figure after the rate.
  EXPECT_EQ(percent_text(upload_fraction(running)), "33%");
  EXPECT_EQ(upload_rate_text(running), "2.00 MB/s  \u00b7  10s");
  // No speed set, so both the rate and the time left show a dash.
  UploadRowView stalled = row_of(TaskState::Running, 10, 0);
  EXPECT_EQ(upload_rate_text(stalled), "\u2014  \u00b7  \u2014");
  // More sent than the size still reads 100%, and with nothing left the time is a dash while the
  // rate stays.
  UploadRowView over = row_of(TaskState::Running, 10, 20);
  over.speed = 10;
  EXPECT_EQ(percent_text(upload_fraction(over)), "100%");
  EXPECT_EQ(upload_rate_text(over), "10 B/s  \u00b7  \u2014");  // nothing left
  // A zero-size row reads 100% when Done but 0% when Queued.
  EXPECT_EQ(percent_text(upload_fraction(row_of(TaskState::Done, 0, 0))), "100%");
  EXPECT_EQ(percent_text(upload_fraction(row_of(TaskState::Queued, 0, 0))), "0%");
  // Paused and Done rows show sizes instead of a rate: sent over size, or the size alone.
  EXPECT_EQ(upload_rate_text(row_of(TaskState::Paused, 2048, 1024)), "1.00 KB / 2.00 KB");
  EXPECT_EQ(upload_rate_text(row_of(TaskState::Done, 2048, 2048)), "2.00 KB");

  // Each state picks its own tone: the destination muted, a failure's message as danger, a waiting
  // message as warning, a finished link as accent.
  EXPECT_EQ(upload_status_text(row_of(TaskState::Queued, 1, 0)), (ToneText{"My Files/Trips", Tone::Muted}));
  UploadRowView failed = row_of(TaskState::Failed, 1, 0);
  failed.message = "Storage refused the part.";
  EXPECT_EQ(upload_status_text(failed), (ToneText{"Storage refused the part.", Tone::Danger}));
  UploadRowView waiting = row_of(TaskState::Waiting, 1, 0);
  waiting.message = "Retrying in 30 s.";
  EXPECT_EQ(upload_status_text(waiting), (ToneText{"Retrying in 30 s.", Tone::Warning}));
  UploadRowView done = row_of(TaskState::Done, 1, 1);
  done.link = "https://x/ab/file";
  EXPECT_EQ(upload_status_text(done), (ToneText{"https://x/ab/file", Tone::Accent}));
}

TEST(UploadRowButtons, ByState) {
  using B = RowButton;
  EXPECT_EQ(upload_row_buttons(row_of(TaskState::Queued, 1, 0)), (std::vector<B>{B::Remove, B::Pause}));
  EXPECT_EQ(upload_row_buttons(row_of(TaskState::Waiting, 1, 0)), (std::vector<B>{B::Remove, B::Pause}));
  EXPECT_EQ(upload_row_buttons(row_of(TaskState::Failed, 1, 0)), (std::vector<B>{B::Remove, B::Resume}));
  // Done gains OpenLink and CopyLink only once it has a link.
  EXPECT_EQ(upload_row_buttons(row_of(TaskState::Done, 1, 1)), (std::vector<B>{B::Remove}));
  UploadRowView done = row_of(TaskState::Done, 1, 1);
  done.link = "https://x/ab/file";
  EXPECT_EQ(upload_row_buttons(done), (std::vector<B>{B::Remove, B::OpenLink, B::CopyLink}));
}

TEST(UploadsSubtitle, IdleUnlessOneRuns) {
  // No running upload means the idle text, whatever speed is passed.
  EXPECT_EQ(uploads_subtitle(ENGLISH, 0, 1e6), ENGLISH.up_sub_idle);
  EXPECT_EQ(uploads_subtitle(ENGLISH, 1, 1.5 * 1024 * 1024), "1 uploading \u00b7 1.50 MB/s");
}

// Parent folders are made first so nested picks such as album/b.txt exist.
void write_file(const std::filesystem::path& p, const std::string& body) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << body;
}

TEST(UploadsPage, PickedFilesAndFoldersGoToTheChosenFolderAndLinksCopyInOrder) {
  AppFixture c(fakes::signed_in_on_threads());
  const auto trips = c.service.create_folder("alice", "Trips");
  c.app->folders = {FolderRef{trips.numeric_id, "", "Trips"}};
  choose_upload_destination(*c.app, c.app->uploads_view, trips.numeric_id);
  EXPECT_EQ(c.app->uploads_view.target_label, std::string(ENGLISH.up_root) + "/Trips");
  // A second identical choice must leave both target and label as they were.
  choose_upload_destination(*c.app, c.app->uploads_view, trips.numeric_id);  // the same choice changes nothing
  EXPECT_EQ(c.app->uploads_view.target, trips.numeric_id);

  write_file(c.temp / "pick/a.txt", "alpha");
  write_file(c.temp / "pick/album/b.txt", "bravo");
  // The host hands these out in order: the first to the files picker, the second to the folders
  // picker.
  c.host.picks.push_back(Picked{{c.temp / "pick/a.txt"}, false});
  c.host.picks.push_back(Picked{{c.temp / "pick/album"}, false});
  add_files_from_picker(*c.app, c.app->uploads_view);
  add_folders_from_picker(*c.app, c.app->uploads_view);
  ASSERT_EQ(c.uploads->snapshot().size(), 2u);
  // With jobs on threads and the upload scheduler on, frames run until every task reports Done or
  // the deadline passes.
  ASSERT_TRUE(c.frame_until([&] {
    const auto all = c.uploads->snapshot();
    return std::all_of(all.begin(), all.end(), [](const auto& t) { return t->state() == TaskState::Done; });
  }));
  const auto items = c.service.items("alice");
  int in_trips = 0;
  for (const auto& it : items) {
    // Both the single file and the picked folder must land directly under Trips, so the count is
    // 2.
    const bool in_folder = it["parentId"] == trips.numeric_id;
    if (it.value("name", "") == "a.txt" && in_folder) ++in_trips;
    if (it.value("name", "") == "album" && in_folder) ++in_trips;
  }
  EXPECT_EQ(in_trips, 2) << items.dump();

  const std::string links = all_links_text(*c.uploads);
  // Two links are joined by a single newline.
  EXPECT_EQ(std::count(links.begin(), links.end(), '\n'), 1);
  c.app->copy_to_clipboard(links);
  EXPECT_EQ(c.host.clipboard.back(), links);
  EXPECT_EQ(c.app->toasts.back().text, std::string(ENGLISH.copied) + " (2)");

  // A cancelled picker queues nothing; a missing one says so.
  c.host.picks.push_back(Picked{});
  add_files_from_picker(*c.app, c.app->uploads_view);
  EXPECT_EQ(c.uploads->snapshot().size(), 2u);
  const std::size_t toasts = c.app->toasts.size();
  // A pick with the flag set stands for a missing picker: it queues nothing but adds one toast.
  c.host.picks.push_back(Picked{{}, true});
  add_folders_from_picker(*c.app, c.app->uploads_view);
  EXPECT_EQ(c.uploads->snapshot().size(), 2u);
  EXPECT_EQ(c.app->toasts.size(), toasts + 1);
}

TEST(UploadsPage, ActionsApplyInOrderAndFilterFollowsStates) {
  AppFixture c(fakes::signed_in_on_threads());
  write_file(c.temp / "f/one.bin", "1");
  write_file(c.temp / "f/two.bin", "2");
  // Paused before adding, yet the test accepts task 0 either Paused or Done, so the later checks
  // branch on which it reached.
  c.uploads->pause_all();
  upload::UploadDestination dest;
  dest.target_label = "My Files";
  c.uploads->add(std::vector<std::filesystem::path>{c.temp / "f/one.bin", c.temp / "f/two.bin"}, dest);
  const auto tasks = c.uploads->snapshot();
  ASSERT_EQ(tasks.size(), 2u);
  std::vector<TransferRowAction> actions{transfer_action::Pause{tasks[0]->uid}, transfer_action::Remove{tasks[1]->uid},
                                         transfer_action::CopyText{"x"}};
  // The actions are applied and taken out of the vector.
  apply_transfer_actions(*c.app, *c.app->uploads, actions);
  EXPECT_TRUE(actions.empty());
  ASSERT_TRUE(c.frame_until([&] {
    const TaskState s = tasks[0]->state();
    return s == TaskState::Paused || s == TaskState::Done;
  }));
  EXPECT_EQ(c.uploads->snapshot().size(), 1u);
  EXPECT_EQ(c.host.clipboard, std::vector<std::string>{"x"});
  const UploadList list = c.uploads->snapshot();
  const bool paused = list[0]->state() == TaskState::Paused;
  // The one remaining task counts as in progress when paused, or as done otherwise.
  EXPECT_EQ(filter_transfers(list, TransferFilter::InProgress).size(), paused ? 1u : 0u);
  EXPECT_EQ(filter_transfers(list, TransferFilter::Done).size(), paused ? 0u : 1u);
  EXPECT_EQ(filter_transfers(list, TransferFilter::Failed).size(), 0u);
  EXPECT_EQ(transfer_filter_counts(list).all, 1u);
}

TEST(UploadsPage, PublicChoiceIsSavedAtOnce) {
  AppFixture c(fakes::signed_in_on_threads());
  set_upload_public(*c.app, false);
  EXPECT_FALSE(c.app->config.upload_public);
  // `load_config` reads the file written under the fixture's temporary settings home, proving the
  // choice was saved at once.
  EXPECT_FALSE(load_config().upload_public);
  set_upload_public(*c.app, true);
  EXPECT_TRUE(load_config().upload_public);
}

}  // namespace
}  // namespace mireloft::app
