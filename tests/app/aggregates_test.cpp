// The counts and speed sums over the two transfer managers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/pages/transfers/transfer_list.h"
#include "app/state/aggregates.h"
#include "app/support/app_fixture.h"
#include "download/task.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
namespace fs = std::filesystem;
using DState = download::TaskState;
using UState = upload::TaskState;

// Builds an expected TransferCounts from its four fields in one call, so a test can write
// counts(running, queued, completed, failed); any other field keeps its default.
TransferCounts counts(std::uint64_t running, std::uint64_t queued, std::uint64_t completed, std::uint64_t failed) {
  TransferCounts c;
  c.running = running;
  c.queued = queued;
  c.completed = completed;
  c.failed = failed;
  return c;
}

// A fresh fixture has no tasks in either manager, so each count equals a default-constructed
// TransferCounts and both speed sums are exactly zero.
TEST(Aggregates, EmptyListsCountNothing) {
  AppFixture f;
  EXPECT_EQ(download_counts(*f.downloads), TransferCounts{});
  EXPECT_EQ(upload_counts(*f.uploads), TransferCounts{});
  EXPECT_EQ(total_download_speed(*f.downloads), 0.0);
  EXPECT_EQ(total_upload_speed(*f.uploads), 0.0);
}

TEST(Aggregates, DownloadStatesCountedOnce) {
  // The fixture is not started yet, so the saved list below is on disk before the download manager
  // first reads it.
  AppFixture f(AppFixture::Options{.start = false});
  // One download at a time: the task marked running holds the only place, so the
  // queued ones stay queued.
  f.config.max_downloads = 1;
  std::vector<download::SavedTask> saved;
  // Eight tasks with uid 1 to 8, each saved as Paused so that none of them starts by itself when
  // the manager loads the list.
  for (std::uint64_t i = 1; i <= 8; ++i) {
    download::SavedTask t;
    t.uid = i;
    t.file_id = "x" + std::to_string(i);
    t.name = "f" + std::to_string(i);
    t.dest = (f.temp / "d").string();
    t.state = DState::Paused;
    saved.push_back(t);
  }
  ASSERT_TRUE(download::write_task_list(f.data() / "downloads.json", saved));
  f.start();
  // Looks a task up by uid in the started manager.
  auto task = [&](std::uint64_t uid) { return f.downloads->find(uid); };
  task(1)->set_state(DState::Running);
  task(2)->set_state(DState::Running);
  task(3)->set_state(DState::Queued);
  // Waiting for a retry an hour away.
  task(4)->apply_outcome(download::DownloadOutcome::retry(3600, "busy"));
  task(5)->set_state(DState::Done);
  task(6)->set_state(DState::Failed);
  task(7)->set_state(DState::NeedPassword);
  // 8 stays paused.
  ASSERT_EQ(task(4)->state(), DState::Waiting);
  // Trace: tasks 1 and 2 give running 2; Queued task 3 and Waiting task 4 give queued 2; Done task
  // 5 gives completed 1; only one of Failed and NeedPassword adds to failed, and Paused task 8
  // adds to nothing.
  EXPECT_EQ(download_counts(*f.downloads), counts(2, 2, 1, 1));
}

// One reading of a list serves a whole frame: every state once, in list order, with
// the counts, the running tasks' speed and what the filter needs; tasks that change
// afterwards show in the next reading, not in this one.
TEST(Aggregates, OneReadingServesCountsSpeedAndFilter) {
  AppFixture f(AppFixture::Options{.start = false});
  f.config.max_downloads = 1;
  std::vector<download::SavedTask> saved;
  for (std::uint64_t i = 1; i <= 8; ++i) {
    download::SavedTask t;
    t.uid = i;
    t.file_id = "x" + std::to_string(i);
    t.name = "f" + std::to_string(i);
    t.dest = (f.temp / "d").string();
    t.state = DState::Paused;
    saved.push_back(t);
  }
  ASSERT_TRUE(download::write_task_list(f.data() / "downloads.json", saved));
  f.start();
  const DState states[] = {DState::Running, DState::Done,   DState::Failed, DState::Queued,
                           DState::Running, DState::Paused, DState::Done,   DState::NeedPassword};
  // The snapshot is in list order, so states[i] goes to the task at place i.
  const auto list = f.downloads->snapshot();
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i]->set_state(states[i]);
    // A speed left on a task that does not run is not counted.
    const double speed = states[i] == DState::Running ? 100.0 * static_cast<double>(i + 1) : 7.0;
    list[i]->with_inner([speed](download::DownloadTaskInner& inner) { inner.speed = speed; });
  }
  const DownloadSnapshot r = read_downloads(*f.downloads);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r.states, std::vector<DState>(std::begin(states), std::end(states)));
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r.task(i).uid, list[i]->uid);
  // Trace: two Running give 2, one Queued gives 1, two Done give 2, and one of Failed and
  // NeedPassword gives 1.
  EXPECT_EQ(r.counts, counts(2, 1, 2, 1));
  EXPECT_EQ(r.speed, 100.0 + 500.0);
  // Counts derived from the reading must equal those worked out again from the live task list.
  EXPECT_EQ(filter_counts_of(r.counts, r.size()), transfer_filter_counts(list));
  for (const TransferFilter filter : {TransferFilter::All, TransferFilter::InProgress, TransferFilter::Done,
                                      TransferFilter::Failed, static_cast<TransferFilter>(9)}) {
    std::vector<std::uint64_t> kept;
    // filtered_places yields places in the reading, which are mapped back to uids through r.task.
    for (const std::uint32_t place : filtered_places(r.states, filter)) kept.push_back(r.task(place).uid);
    std::vector<std::uint64_t> expected;
    for (const auto& t : filter_transfers(list, filter)) expected.push_back(t->uid);
    EXPECT_EQ(kept, expected) << static_cast<int>(filter);
  }

  // The change comes after the reading, so r keeps Paused and completed 2 while a fresh reading
  // sees 3.
  list[5]->set_state(DState::Done);
  EXPECT_EQ(r.states[5], DState::Paused);
  EXPECT_EQ(r.counts.completed, 2u);
  EXPECT_EQ(read_downloads(*f.downloads).counts.completed, 3u);
}

TEST(Aggregates, UploadStatesAndSpeeds) {
  AppFixture f;
  std::vector<fs::path> paths;
  for (int i = 1; i <= 7; ++i) {
    paths.push_back(f.temp / ("u" + std::to_string(i)));
    // Each file gets one byte so that it exists when add is called; all seven must be accepted.
    std::ofstream(paths.back()) << "x";
  }
  ASSERT_EQ(f.uploads->add(paths, upload::UploadDestination{}).added, 7u);
  const auto tasks = f.uploads->snapshot();
  const UState states[] = {UState::Running, UState::Running, UState::Queued, UState::Waiting,
                           UState::Done,    UState::Failed,  UState::Paused};
  // Only the two Running tasks carry a speed, so the sum is 1000.5 + 250.0 = 1250.5.
  const double speeds[] = {1000.5, 250.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    tasks[i]->set_state(states[i]);
    // The task's inner state is written under its own mutex.
    std::lock_guard lock(tasks[i]->mutex);
    tasks[i]->inner.speed = speeds[i];
  }
  EXPECT_EQ(upload_counts(*f.uploads), counts(2, 2, 1, 1));
  EXPECT_EQ(total_upload_speed(*f.uploads), 1250.5);
}

TEST(Aggregates, AStoppedDownloadAddsNoSpeed) {
  AppFixture f;
  f.sign_in();
  const auto file = f.service.create_generated_file(fakes::kUser, "slow.bin", 400'000, 2);
  // The fault on storage requests for any file slows the 400'000-byte download, so it is still
  // running when the test first sees a speed.
  f.service.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"rate", 100'000}});
  RemoteFile rf;
  rf.id = file.id;
  rf.name = "slow.bin";
  rf.size = 400'000;
  f.downloads->add_files({rf}, "", f.temp / "d");
  // Waits until the running download reports a speed above zero.
  ASSERT_TRUE(AppFixture::wait_until([&] { return total_download_speed(*f.downloads) > 0.0; }));
  EXPECT_EQ(download_counts(*f.downloads).running, 1u);
  // After pausing, both the counts and the speed must fall back to zero, yet the paused task stays
  // in the list.
  f.downloads->pause_all();
  ASSERT_TRUE(AppFixture::wait_until(
      [&] { return download_counts(*f.downloads) == TransferCounts{} && total_download_speed(*f.downloads) == 0.0; }));
  EXPECT_EQ(f.downloads->snapshot().size(), 1u);
}

}  // namespace
}  // namespace mireloft::app
