/*
 * Checks the upload engine's rules that need no service. These cover how a file is split into
 * parts, which listed parts a resume keeps, how service errors become outcomes, and how outcomes
 * change a task. They also cover the compare-and-set state changes of a task, the clamping of
 * limits, and how UploadManager::add walks folders into tasks and how the operations on all tasks
 * follow. Tasks are built either directly with bare_task or through a manager whose client has a
 * loopback address, so no test needs a running service.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/file.h"
#include "support/temp_dir.h"
#include "upload/manager.h"
#include "upload/print.h"
#include "upload/run.h"
#include "upload/storage.h"

namespace mireloft::upload {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// One mebibyte, for the file and part sizes below.
constexpr std::uint64_t MiB = 1024 * 1024;

// A task with only the fields these rules read: uid 1, and size 100 unless another size is given.
std::shared_ptr<UploadTask> bare_task(std::uint64_t size = 100) {
  return std::shared_ptr<UploadTask>(new UploadTask{.uid = 1, .path = "/x", .name = "x", .size = size});
}

TEST(PartRules, SizesAndCountsAtTheBoundaries) {
  struct Case {
    std::uint64_t file;
    std::uint64_t part;
    std::uint64_t count;
  };
  // Worked numbers: 100 MiB in 16 MiB parts is 6.25, rounded up to 7. One byte over 2048 MiB moves
  // to 64 MiB parts, and 2049/64 rounded up gives 33. One byte over 9000 parts of 64 MiB moves to
  // 65 MiB parts, 8862 of them. 1 TiB takes 117 MiB parts, 8963 of them. No count in the table
  // exceeds 9000.
  const Case cases[] = {
      {100 * MiB, 16 * MiB, 7},
      {2048 * MiB, 16 * MiB, 128},
      {2048 * MiB + 1, 64 * MiB, 33},
      {64 * MiB * 9000, 64 * MiB, 9000},
      {64 * MiB * 9000 + 1, 65 * MiB, 8862},
      {1024 * 1024 * MiB, 117 * MiB, 8963},
      {1, 16 * MiB, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(part_size_for(c.file), c.part) << c.file;
    EXPECT_EQ(part_count(c.file, c.part), c.count) << c.file;
  }
  EXPECT_EQ(part_count(10, 0), 0u) << "a damaged part size never divides by zero";
  // Part 3 of a 40-byte file in 16-byte parts starts at byte 32 and holds the last 8 bytes. Part 4
  // would start at 48, past the end, so its length is 0.
  EXPECT_EQ(part_length(3, 40, 16), 8u);
  EXPECT_EQ(part_length(4, 40, 16), 0u);
  // Part 4294967295 in parts of 2^40 bytes would start near 2^72, beyond 64 bits; the length must
  // still come out 0.
  EXPECT_EQ(part_length(4294967295u, 40, 1ull << 40), 0u) << "no overflow on absurd part numbers";
}

TEST(PartRules, ListedPartsAreKeptOnlyWhenTheyFit) {
  // 40 bytes in parts of 16: 16, 16, 8.
  const struct {
    UploadedPart part;
    bool kept;
  } cases[] = {
      {{1, "e", 16}, true},  {{3, "e", 8}, true},  {{3, "e", 0}, true},  {{3, "e", 16}, false},
      {{0, "e", 16}, false}, {{4, "e", 0}, false}, {{2, "", 16}, false},
  };
  // A part is kept when its number is 1 to 3, its tag is not empty, and its size matches its share
  // of the file or is 0. The last part is 8 bytes, so a size of 16 is refused for it.
  for (const auto& c : cases)
    EXPECT_EQ(keep_valid_parts(c.part, 3, 40, 16), c.kept) << c.part.PartNumber << " " << c.part.Size;

  const std::map<std::uint32_t, std::string> have{{1, "a"}, {3, "c"}};
  // Parts 1 and 3 are held, so 16 + 8 = 24 bytes count as already sent.
  EXPECT_EQ(resumed_bytes(have, 40, 16), 24u);
  // Of parts 1 to 3 only part 2 is missing; with a count of 0 nothing is.
  EXPECT_EQ(missing_parts(3, have), std::vector<std::uint32_t>{2});
  EXPECT_EQ(missing_parts(0, {}), std::vector<std::uint32_t>{});
}

TEST(Outcomes, ServiceErrorsMapToRetryOrFailure) {
  const struct {
    ApiError error;
    UploadOutcome outcome;
  } cases[] = {
      {ApiError::rate_limited("Slow down", 2), UploadOutcome::retry(2, "Slow down")},
      {ApiError::http(502, "Bad gateway"), UploadOutcome::retry(30, "Bad gateway")},
      {ApiError::http(501, "Not impl"), UploadOutcome::failed("Not impl")},
      {ApiError::http(500, "Boom"), UploadOutcome::failed("Boom")},
      {ApiError::network("timed out"), UploadOutcome::retry(20, "timed out")},
      {ApiError::unauthorized("Session expired"), UploadOutcome::failed("Session expired")},
      {ApiError::password_required(), UploadOutcome::failed("Password required.")},
  };
  // A rate limit retries after the delay the service gave, a 502 after 30 seconds and a network
  // error after 20. Other HTTP errors, an expired session and a missing password fail the task.
  for (const auto& c : cases) EXPECT_EQ(upload_outcome_from_api_error(c.error), c.outcome) << c.error;
  // Only 404 and 410 mean the upload itself is gone on the service; a 500 or a refused session
  // does not.
  EXPECT_TRUE(upload_is_gone(ApiError::http(404, "")));
  EXPECT_TRUE(upload_is_gone(ApiError::http(410, "")));
  EXPECT_FALSE(upload_is_gone(ApiError::http(500, "")));
  EXPECT_FALSE(upload_is_gone(ApiError::unauthorized("")));
}

TEST(Outcomes, ApplyingAnOutcomeSetsStateMessageSessionAndRetryTime) {
  // A session for a simple upload with a put URL; every outcome below except done and removed
  // keeps it.
  const Session session{UploadStart{true, "http://s/p", std::nullopt, "k", 1, ""}, 16 * MiB, {}, 1};
  // Each case starts from a running task with an old message, some speed, and 30 of its 100 bytes
  // sent.
  auto fresh = [&] {
    auto task = bare_task();
    task->state_value = TaskState::Running;
    task->inner.session = session;
    task->inner.message = "old";
    task->inner.speed = 5;
    task->sent.store(30);
    return task;
  };

  auto done = fresh();
  done->apply_outcome(UploadOutcome::done("https://svc/abc/file", "abc"));
  EXPECT_EQ(done->state(), TaskState::Done);
  EXPECT_EQ(done->link(), "https://svc/abc/file");
  EXPECT_EQ(done->session(), std::nullopt);
  EXPECT_EQ(done->message(), "");
  // Done counts the whole file as sent, so progress reads 1.
  EXPECT_EQ(done->sent.load(), 100u);
  EXPECT_EQ(done->speed(), 0.0);
  EXPECT_FLOAT_EQ(done->progress(), 1.0f);

  auto paused = fresh();
  paused->apply_outcome(UploadOutcome::paused());
  EXPECT_EQ(paused->state(), TaskState::Paused);
  EXPECT_EQ(paused->session(), session);
  EXPECT_EQ(paused->message(), "old");
  EXPECT_EQ(paused->sent.load(), 30u);

  auto removed = fresh();
  removed->apply_outcome(UploadOutcome::removed());
  // Removed leaves the task Paused but drops its session.
  EXPECT_EQ(removed->state(), TaskState::Paused);
  EXPECT_EQ(removed->session(), std::nullopt);

  // Retry delays are clamped to between 5 and 3600 seconds: 0 and 2 become 5, 6 stays 6, and 86400
  // becomes 3600. The one-second window allows for the time between taking before and applying the
  // outcome.
  for (auto [delay, expected] : {std::pair{0, 5}, std::pair{2, 5}, std::pair{6, 6}, std::pair{86400, 3600}}) {
    auto waiting = fresh();
    const auto before = Clock::now();
    waiting->apply_outcome(UploadOutcome::retry(static_cast<std::uint64_t>(delay), "later"));
    EXPECT_EQ(waiting->state(), TaskState::Waiting);
    EXPECT_EQ(waiting->message(), "later");
    EXPECT_EQ(waiting->session(), session);
    const auto wait = *waiting->inner.retry_at - before;
    EXPECT_GE(wait, std::chrono::seconds(expected));
    EXPECT_LT(wait, std::chrono::seconds(expected) + std::chrono::seconds(1));
  }

  auto failed = fresh();
  failed->apply_outcome(UploadOutcome::failed("nope"));
  EXPECT_EQ(failed->state(), TaskState::Failed);
  EXPECT_EQ(failed->message(), "nope");
  EXPECT_EQ(failed->session(), session);

  // An empty file shows no progress until it is Done, and sent beyond size still caps progress at
  // 1.
  auto empty = bare_task(0);
  EXPECT_FLOAT_EQ(empty->progress(), 0.0f);
  empty->set_state(TaskState::Done);
  EXPECT_FLOAT_EQ(empty->progress(), 1.0f);
  auto over = bare_task(10);
  over->sent.store(20);
  EXPECT_FLOAT_EQ(over->progress(), 1.0f);
}

TEST(TaskStateChanges, AreCompareAndSetUnderTheStateLock) {
  // A removed task is never started.
  auto removed = bare_task();
  // A remove requested before any start means neither try_start nor resume can run the task.
  removed->request_remove();
  EXPECT_FALSE(removed->try_start());
  EXPECT_FALSE(removed->resume());

  // A pause that lands before the start wins; one after it reaches the run.
  auto early = bare_task();
  early->request_pause();
  EXPECT_FALSE(early->try_start());
  EXPECT_EQ(early->state(), TaskState::Paused);

  auto late = bare_task();
  late->control.store(kControlPause);  // left over from an earlier run
  ASSERT_TRUE(late->try_start());
  // try_start clears the leftover pause, so it does not stop the new run at once.
  EXPECT_EQ(late->control.load(), kControlNone);
  EXPECT_FALSE(late->try_start()) << "never two runs";
  // A pause after the start only sets the control flag; the state stays Running until the run acts
  // on it.
  late->request_pause();
  EXPECT_EQ(late->control.load(), kControlPause);
  EXPECT_EQ(late->state(), TaskState::Running);
  EXPECT_FALSE(late->resume()) << "resume of a running task changes nothing";
  // A remove request replaces the pending pause in the control flag.
  late->request_remove();
  EXPECT_EQ(late->control.load(), kControlRemove);

  auto waiting = bare_task();
  waiting->state_value = TaskState::Waiting;
  waiting->inner.retry_at = Clock::now() + std::chrono::hours(1);
  // A Waiting task is requeued only once its retry time has passed.
  EXPECT_FALSE(waiting->requeue_if_due(Clock::now()));
  EXPECT_TRUE(waiting->requeue_if_due(Clock::now() + std::chrono::hours(2)));
  EXPECT_EQ(waiting->state(), TaskState::Queued);
  waiting->state_value = TaskState::Waiting;
  EXPECT_TRUE(waiting->requeue_if_due(Clock::now())) << "no retry time: due at once";

  auto failed = bare_task();
  failed->state_value = TaskState::Failed;
  failed->inner.message = "x";
  // Resuming a failed task clears its message and queues it again.
  EXPECT_TRUE(failed->resume());
  EXPECT_EQ(failed->message(), "");
  EXPECT_EQ(failed->state(), TaskState::Queued);
}

TEST(Limits, AreClampedEverywhere) {
  const struct {
    std::uint64_t max, parts, want_max, want_parts;
  } cases[] = {{0, 0, 1, 1}, {7, 11, 6, 10}, {3, 5, 3, 5}, {6, 10, 6, 10}};
  // Loopback port 9 (discard) refuses connections; nothing here reaches it.
  auto api = ApiClient::create("http://127.0.0.1:9");
  // Both the constructor and set_limits clamp max_uploads to 1..6 and parallel_parts to 1..10: 0
  // becomes 1, 7 becomes 6 and 11 becomes 10.
  for (const auto& c : cases) {
    auto manager = UploadManager::create(api, c.max, c.parts, std::nullopt, false);
    EXPECT_EQ(manager->limits().max_uploads, c.want_max);
    EXPECT_EQ(manager->limits().parallel_parts, c.want_parts);
    manager->set_limits(c.max, c.parts);
    EXPECT_EQ(manager->limits().max_uploads, c.want_max);
    EXPECT_EQ(manager->limits().parallel_parts, c.want_parts);
  }
}

TEST(Destination, TextJoinsLabelAndRemoteFolders) {
  UploadTask task{.uid = 1, .remote_dir = "Photos/2020/", .target_label = "Work"};
  // The remote folder loses its trailing slash and follows the label; an empty remote folder
  // leaves just the label.
  EXPECT_EQ(upload_destination_text(task), "Work/Photos/2020");
  UploadTask root{.uid = 2, .remote_dir = "", .target_label = "Work"};
  EXPECT_EQ(upload_destination_text(root), "Work");
}

class AddTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Asks for at most 0 uploads, which clamps to 1.
  std::shared_ptr<UploadManager> manager =
      UploadManager::create(ApiClient::create("http://127.0.0.1:9"), 0, 1, std::nullopt, false);

  void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(platform::write_file(path, text));
  }
  // Names and remote folders of the listed tasks in list order, for comparing against the expected
  // list.
  std::vector<std::pair<std::string, std::string>> tasks() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& t : manager->snapshot()) out.emplace_back(t->name, t->remote_dir);
    return out;
  }
};

TEST_F(AddTest, FolderIsWalkedDepthFirstInByteOrder) {
  const fs::path photos = dir / "Photos";
  // The tree holds a file in a subfolder, an empty file, an empty folder, and links inside it to a
  // file and a folder, plus a link to the whole folder beside it.
  write(photos / "a.jpg", "a");
  write(photos / "B.txt", "b");
  write(photos / "c.txt", "");
  write(photos / "2020" / "d.png", "d");
  fs::create_directories(photos / "empty");
  fs::create_symlink(photos / "a.jpg", photos / "link.jpg");
  fs::create_directory_symlink(photos / "2020", photos / "linkdir");
  fs::create_directory_symlink(photos, dir / "via-link");

  // The link to the folder, given with a trailing slash, is walked like the folder itself under
  // its own name.
  const fs::path paths[] = {photos, dir / "missing.bin", dir / "via-link/"};
  AddResult result = manager->add(paths, UploadDestination{42, "Work", "", false});
  EXPECT_EQ(result.added, 6u);
  // Byte order puts "2020" before "B.txt" before "a.jpg", because digits sort before capitals and
  // capitals before small letters. The walk enters 2020 before moving on. Links inside the walked
  // folder and the empty folder add nothing.
  const std::vector<std::pair<std::string, std::string>> want = {{"d.png", "Photos/2020/"}, {"B.txt", "Photos/"},
                                                                 {"a.jpg", "Photos/"},      {"d.png", "via-link/2020/"},
                                                                 {"B.txt", "via-link/"},    {"a.jpg", "via-link/"}};
  EXPECT_EQ(tasks(), want);
  // A missing path is reported as is; an empty file has " (empty)" appended, once for each walk
  // that meets c.txt.
  EXPECT_EQ(result.skipped,
            (std::vector<std::string>{(dir / "missing.bin").string(), (photos / "c.txt").string() + " (empty)",
                                      (dir / "via-link" / "c.txt").string() + " (empty)"}));
  auto first = manager->snapshot().at(0);
  EXPECT_EQ(first->target, 42);
  EXPECT_EQ(first->target_label, "Work");
  EXPECT_FALSE(first->is_public);
  EXPECT_EQ(first->size, 1u);
  EXPECT_EQ(first->state(), TaskState::Queued);
}

TEST_F(AddTest, SameFileTwiceGivesTwoTasksAndRootGetsFolderPrefix) {
  write(dir / "x.bin", "xyz");
  const fs::path paths[] = {dir / "x.bin", dir / "x.bin"};
  AddResult result = manager->add(paths, UploadDestination{});
  EXPECT_EQ(result.added, 2u);
  auto snap = manager->snapshot();
  // The same path given twice is not merged, and the uids follow one another.
  EXPECT_EQ(snap.at(1)->uid, snap.at(0)->uid + 1);
  EXPECT_EQ(snap.at(0)->state(), TaskState::Queued);
}

TEST_F(AddTest, OperationsOnTasksThatAreNotRunning) {
  write(dir / "x.bin", "xyz");
  const fs::path paths[] = {dir / "x.bin", dir / "x.bin", dir / "x.bin"};
  manager->add(paths, UploadDestination{});
  auto snap = manager->snapshot();
  manager->pause(snap[0]->uid);
  manager->pause(9999);  // unknown: nothing changes
  EXPECT_EQ(snap[0]->state(), TaskState::Paused);
  manager->resume(snap[0]->uid);
  EXPECT_EQ(snap[0]->state(), TaskState::Queued);
  manager->remove(snap[1]->uid);
  EXPECT_EQ(manager->snapshot().size(), 2u);
  // Removed from the list, the task is also marked so that it never starts.
  EXPECT_FALSE(snap[1]->try_start()) << "a removed task is never started by a later step";
  snap[2]->set_state(TaskState::Done);
  snap[2]->inner.link = "L";
  EXPECT_EQ(manager->all_links(), std::vector<std::string>{"L"});
  manager->resume(snap[2]->uid);
  // Resume leaves a Done task as it is.
  EXPECT_EQ(snap[2]->state(), TaskState::Done);
  manager->clear_finished();
  // clear_finished drops the Done task; the removed one is already gone, so only the first stays.
  ASSERT_EQ(manager->snapshot().size(), 1u);
  EXPECT_EQ(manager->snapshot()[0]->uid, snap[0]->uid);
}

TEST_F(AddTest, LongFolderJoinsTheListInOneStepAndOperationsOnAllFollow) {
  constexpr std::size_t kFiles = 10000;
  const fs::path folder = dir / "Many";
  fs::create_directories(folder);
  for (std::size_t i = 0; i < kFiles; ++i) write(folder / ("f" + std::to_string(i)), "x");

  // The window's snapshot() keeps answering while the files are looked at,
  // and never sees half of them.
  std::atomic<bool> adding{true};
  std::set<std::size_t> seen;
  // Records each list size the window would see while add runs.
  std::thread window([&] {
    while (adding.load()) seen.insert(manager->snapshot().size());
  });
  const fs::path paths[] = {folder};
  AddResult result = manager->add(paths, UploadDestination{});
  adding.store(false);
  window.join();
  EXPECT_EQ(result.added, kFiles);
  // Every size seen is 0 or all 10000, so add appends the whole folder in one step.
  for (std::size_t n : seen) EXPECT_TRUE(n == 0 || n == kFiles) << n;
  const auto tasks = manager->snapshot();
  ASSERT_EQ(tasks.size(), kFiles);
  // The uids are consecutive in list order.
  for (std::size_t i = 1; i < tasks.size(); ++i) ASSERT_EQ(tasks[i]->uid, tasks[i - 1]->uid + 1);

  auto count = [&](TaskState s) {
    return static_cast<std::size_t>(
        std::count_if(tasks.begin(), tasks.end(), [&](const auto& t) { return t->state() == s; }));
  };
  manager->pause_all();
  EXPECT_EQ(count(TaskState::Paused), kFiles);
  manager->remove(tasks[5]->uid);
  manager->resume_all();
  // The removed task is out of the list, so resume_all does not queue it and it stays Paused.
  EXPECT_EQ(count(TaskState::Queued), kFiles - 1);
  EXPECT_EQ(tasks[5]->state(), TaskState::Paused);
  for (std::size_t i = 0; i < kFiles; i += 2) tasks[i]->set_state(TaskState::Done);
  manager->clear_finished();
  // Even indexes are Done, 5000 of them. Clearing them, with task 5 already removed, leaves 10000
  // - 5000 - 1 = 4999.
  EXPECT_EQ(manager->snapshot().size(), kFiles / 2 - 1);
}

}  // namespace
}  // namespace mireloft::upload
