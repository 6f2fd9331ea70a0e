// End-to-end runs of the upload engine against the stand-in service.

#include <set>

#include "upload/engine_support.h"
#include "util/thread.h"

namespace mireloft::upload::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(EngineTest, StoredObjectsAreByteExactAroundThePartBoundary) {
  const std::uint64_t sizes[] = {1, 16 * MiB - 1, 16 * MiB, 16 * MiB + 1, 32 * MiB, 32 * MiB + 1};
  std::vector<fs::path> paths;
  for (std::uint64_t size : sizes) paths.push_back(make_file("f" + std::to_string(size) + ".bin", size, size));
  auto manager = UploadManager::create(api, 6, 4, dir / "uploads.json");
  AddResult added = manager->add(paths, UploadDestination{std::nullopt, "My files", "", true});
  ASSERT_EQ(added.added, std::size(sizes));
  auto tasks = manager->snapshot();
  ASSERT_TRUE(wait_until(
      [&] {
        return std::all_of(tasks.begin(), tasks.end(), [](const auto& t) {
          const TaskState s = t->state();
          return s == TaskState::Done || s == TaskState::Failed || s == TaskState::Waiting;
        });
      },
      120s));
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    const UploadTask& task = *tasks[i];
    ASSERT_EQ(task.state(), TaskState::Done) << task.message();
    const std::string want = fake::pattern_bytes(sizes[i], sizes[i]);
    const std::string got = stored(task);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "stored object differs";
    EXPECT_EQ(task.sent.load(), sizes[i]);
    EXPECT_TRUE(task.link()->starts_with(service.base_url() + "/"));
    EXPECT_TRUE(task.link()->ends_with("/file"));
    EXPECT_EQ(task.session(), std::nullopt);
  }
  // Simple uploads up to the service's threshold, parts of 16 MiB above it.
  EXPECT_EQ(stored_puts(), 1u + 1u + 1u + 2u + 2u + 3u);
  EXPECT_EQ(count_api("POST", "/upload/complete"), std::size(sizes));
  for (const auto& put : service.log_of("storage")) {
    EXPECT_FALSE(put.header("Authorization")) << "storage requests carry no sign-in token";
    EXPECT_EQ(put.header("User-Agent"), "MireloftDesktop/1.0.0 (windows)");
  }
  EXPECT_EQ(manager->completed(), std::size(sizes));
  EXPECT_EQ(manager->all_links().size(), std::size(sizes));
  // The list on disk knows the results.
  manager->save();
  auto loaded = load_upload_list(dir / "uploads.json");
  ASSERT_EQ(loaded.tasks.size(), std::size(sizes));
  EXPECT_EQ(loaded.tasks[3]->state(), TaskState::Done);
  EXPECT_EQ(loaded.tasks[3]->link(), tasks[3]->link());
}

TEST_F(EngineTest, FolderDroppedTwiceCreatesEachRemoteFolderOnce) {
  const auto dest = service.create_folder("ann", "Dest");
  make_file("Photos/a.txt", 10, 1);
  make_file("Photos/B.txt", 11, 2);
  make_file("Photos/2020/c.txt", 12, 3);
  make_file("Photos/2021/d.txt", 13, 4);
  auto manager = UploadManager::create(api, 6, 2, dir / "uploads.json");
  const fs::path drop[] = {dir / "Photos"};
  const UploadDestination destination{dest.numeric_id, "Dest", "", false};
  EXPECT_EQ(manager->add(drop, destination).added, 4u);
  EXPECT_EQ(manager->add(drop, destination).added, 4u);
  auto tasks = manager->snapshot();
  ASSERT_TRUE(wait_until(
      [&] { return std::all_of(tasks.begin(), tasks.end(), [](auto& t) { return t->state() == TaskState::Done; }); },
      60s));
  EXPECT_EQ(count_api("POST", "/folders"), 3u);

  std::map<std::int64_t, std::string> folders;  // id -> name
  std::multiset<std::string> placed;            // "parent name/file name"
  const Json items = service.items("ann");
  for (const Json& item : items)
    if (item["kind"] == "folder") folders[item["numericId"].get<std::int64_t>()] = item["name"];
  for (const Json& item : items) {
    const std::int64_t parent = item.value("parentId", Json(0)).is_number() ? item["parentId"].get<std::int64_t>() : 0;
    const std::string parent_name = folders.contains(parent) ? folders[parent] : "(root)";
    placed.insert(parent_name + "/" + item["name"].get<std::string>() + (item["kind"] == "folder" ? "/" : ""));
  }
  const std::multiset<std::string> want = {"(root)/Dest/", "Dest/Photos/", "Photos/2020/", "Photos/2021/",
                                           "Photos/a.txt", "Photos/a.txt", "Photos/B.txt", "Photos/B.txt",
                                           "2020/c.txt",   "2020/c.txt",   "2021/d.txt",   "2021/d.txt"};
  EXPECT_EQ(placed, want);
  for (const auto& t : tasks) EXPECT_EQ(upload_destination_text(*t).substr(0, 11), "Dest/Photos");
}

TEST_F(EngineTest, FolderCacheIsClearedWithoutWaitingForAWalk) {
  make_file("Sub/x.txt", 5);
  auto task = task_for(dir / "Sub" / "x.txt", "Sub/");
  const auto slow = service.add_fault({{"scope", "api"}, {"method", "GET"}, {"match", "/files"}, {"hold", true}});
  std::thread runner([&] { run(task); });
  // The walk now waits on the service.
  ASSERT_TRUE(wait_until([&] { return service.fault_seen(slow) > 0; }, 5s));
  const auto before = std::chrono::steady_clock::now();
  folder_cache->clear();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "clearing waited behind the walk";
  service.remove_fault(slow);
  runner.join();
  EXPECT_EQ(task->state(), TaskState::Done) << task->message();
  // A walk that began before the clear leaves nothing behind in the cache.
  std::lock_guard lock(folder_cache->mutex);
  EXPECT_TRUE(folder_cache->ids.empty());
}

TEST_F(EngineTest, PauseResumeAndRemoveWhileRunning) {
  const fs::path big = make_file("big.bin", 32 * MiB + 1, 7);
  const fs::path other = make_file("other.bin", 16 * MiB + 5, 8);
  // After the first, every part is held by the storage until the test lets it
  // go, so the uploads are still running when the user acts. A part whose
  // sender has gone by the time it would be stored is not stored: what the
  // storage holds once both runs have ended stays as it is, and the counts
  // below are exact however late the storage gets to a request.
  const auto held_parts = service.add_fault({{"scope", "storage"},
                                             {"method", "PUT"},
                                             {"match", "part:*"},
                                             {"skip", 1},
                                             {"hold", true},
                                             {"discard_if_gone", true}});
  auto rule_seen = [&] { return service.fault_seen(held_parts); };
  auto manager = UploadManager::create(api, 2, 1, dir / "uploads.json");
  const fs::path first[] = {big};
  manager->add(first, UploadDestination{std::nullopt, "My files", "", true});
  auto task = manager->snapshot().at(0);
  // Its first part stored and recorded, its second held.
  ASSERT_TRUE(wait_until(
      [&] {
        auto s = task->session();
        return s && !s->parts.empty() && rule_seen() == 2;
      },
      30s));
  const fs::path second[] = {other};
  manager->add(second, UploadDestination{std::nullopt, "My files", "", true});
  auto doomed = manager->snapshot().at(1);

  manager->pause(task->uid);
  const auto paused_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return task->state() == TaskState::Paused; }, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - paused_at, 2s);
  const auto kept = task->session();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->parts.empty());
  EXPECT_LT(kept->parts.size(), 3u);

  // Its first part held too.
  ASSERT_TRUE(wait_until([&] { return doomed->state() == TaskState::Running && rule_seen() == 3; }, 10s));
  manager->remove(doomed->uid);
  EXPECT_EQ(manager->find(doomed->uid), nullptr) << "left the list at once";
  ASSERT_TRUE(wait_until([&] { return doomed->state() == TaskState::Paused; }, 2s));
  EXPECT_EQ(doomed->session(), std::nullopt) << "a removed upload drops its session";

  // Let the storage finish what it was sent before the pause, then go on.
  service.remove_fault(held_parts);
  ASSERT_TRUE(wait_until([&] { return service.log_of("storage").size() == 3; }, 20s));
  std::size_t held = 0;  // parts the storage holds when the upload resumes
  for (const Json& upload : service.uploads())
    if (upload["name"] == "big.bin") held = upload["parts"].size();
  // The part in flight at the pause is held only when the storage answered it
  // just as the run let go of it.
  EXPECT_GE(held, kept->parts.size());
  EXPECT_LE(held, kept->parts.size() + 1);
  const std::size_t puts_before = stored_puts();
  const std::size_t chunk_urls_before = count_api("GET", "/upload/chunk-url");
  manager->resume(task->uid);
  ASSERT_TRUE(wait_until([&] { return task->state() == TaskState::Done; }, 60s)) << task->message();
  EXPECT_TRUE(stored(*task) == fake::pattern_bytes(7, 32 * MiB + 1));
  // Only the parts the storage did not hold were sent again.
  EXPECT_EQ(stored_puts() - puts_before + held, 3u);
  EXPECT_EQ(count_api("GET", "/upload/chunk-url") - chunk_urls_before + held, 3u);
  EXPECT_EQ(count_api("GET", "/upload/parts"), 1u);
  EXPECT_EQ(count_api("POST", "/upload/complete"), 1u);
  EXPECT_EQ(manager->completed(), 1u);
}

TEST_F(EngineTest, PauseAndRemoveEndAStalledPutWithinASecond) {
  const fs::path file = make_file("stall.bin", 3 * MiB, 9);
  // The storage takes the body and then does not answer for a minute.
  const auto stall = service.add_fault({{"scope", "storage"}, {"method", "PUT"}, {"delay_ms", 60000}});
  auto manager = UploadManager::create(api, 2, 1, std::nullopt);
  const fs::path paths[] = {file, file};
  manager->add(paths, UploadDestination{});
  auto tasks = manager->snapshot();
  // Both bodies sent and taken by the storage, which now holds back its answers.
  ASSERT_TRUE(wait_until([&] { return service.fault_seen(stall) == 2; }, 20s));
  ASSERT_EQ(tasks[0]->sent.load(), 3 * MiB);
  ASSERT_EQ(tasks[1]->sent.load(), 3 * MiB);
  const auto asked = std::chrono::steady_clock::now();
  manager->pause(tasks[0]->uid);
  manager->remove(tasks[1]->uid);
  ASSERT_TRUE(
      wait_until([&] { return tasks[0]->state() == TaskState::Paused && tasks[1]->state() == TaskState::Paused; }, 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_EQ(tasks[0]->sent.load(), 0u) << "the bytes of the abandoned request are taken back";
  EXPECT_TRUE(tasks[0]->session().has_value());
  EXPECT_FALSE(tasks[1]->session().has_value());
}

// A run thread that the system cannot start sends its task to wait, as a
// passing failure, instead of ending the program or leaving it Running.
TEST_F(EngineTest, RunThreadThatCannotStartLeavesTheTaskWaiting) {
  const fs::path file = make_file("threadless.bin", 1000, 31);
  auto manager = UploadManager::create(api, 2, 2, dir / "uploads.json");
  std::atomic<int> refused{0};
  manager->set_thread_starter([&](std::string, std::function<void()>) -> Status<std::string> {
    ++refused;
    return err(std::string("Resource temporarily unavailable"));
  });
  const auto before = Clock::now();
  const fs::path paths[] = {file};
  manager->add(paths, UploadDestination{});
  auto task = manager->snapshot().at(0);
  ASSERT_TRUE(wait_until([&] { return task->state() == TaskState::Waiting; }, 10s)) << state_name(task->state());
  EXPECT_EQ(refused.load(), 1);
  EXPECT_TRUE(task->message().starts_with("upload thread: ")) << task->message();
  {
    std::lock_guard lock(task->mutex);
    ASSERT_TRUE(task->inner.retry_at);
    EXPECT_GE(*task->inner.retry_at - before, 10s);
    EXPECT_LT(*task->inner.retry_at - before, 20s);
  }
  // Threads are to be had again: the task runs when it is due or resumed.
  manager->set_thread_starter(start_detached);
  manager->resume(task->uid);
  ASSERT_TRUE(wait_until([&] { return task->state() == TaskState::Done; }, 30s)) << task->message();
  EXPECT_TRUE(stored(*task) == fake::pattern_bytes(31, 1000));
}

}  // namespace
}  // namespace mireloft::upload::testing
