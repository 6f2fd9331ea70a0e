// The download manager against the stand-in service: links and folders, the
// scheduler and its limits, pause, resume and remove while running, the saved
// list, thread names.

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "download/chunked.h"
#include "download/engine_fixture.h"

namespace mireloft::download {
namespace {

using namespace testing_support;
using Json = fake::Json;

RemoteFile remote(const fake::CreatedItem& item, std::string path = "") {
  return RemoteFile{item.id, item.name, std::move(path), item.size, false, std::nullopt};
}

// Reads each task's state once, at the moment of the call, so the count can move while runs go on.
// Tests either wait for it or take it after active_runs() has reached 0.
std::size_t count_in(const std::vector<std::shared_ptr<DownloadTask>>& tasks, TaskState s) {
  return static_cast<std::size_t>(
      std::count_if(tasks.begin(), tasks.end(), [&](const auto& t) { return t->state() == s; }));
}

// A folder link queues one task per file at any depth. A file link queues one. An unknown id
// queues nothing.
TEST_F(EngineTest, LinksOfFilesAndFoldersBecomeTasksUnderTheFolder) {
  auto top = svc.create_folder("alice", "Holiday");
  auto sub = svc.create_folder("alice", "day 1", top.numeric_id);
  fake::FileOptions in_top, in_sub;
  in_top.folder = top.numeric_id;
  in_sub.folder = sub.numeric_id;
  svc.create_file("alice", "notes.txt", "top notes", in_top);
  // Three bytes past one chunk, so this file takes two chunks while the others fit in one.
  svc.create_generated_file("alice", "beach.jpg", kChunkSize + 3, 21, in_sub);
  auto single = svc.create_file("alice", "single.txt", "just me");

  auto m = manager(2, 4);
  auto folder = m->add_link(svc.base_url() + "/" + top.id + "/folder", dir.path());
  ASSERT_TRUE(folder) << folder.error();
  // The folder's two files are notes.txt in Holiday and beach.jpg in day 1.
  EXPECT_EQ(*folder, (LinkAdded{2, false}));
  auto file = m->add_link(svc.base_url() + "/" + single.id + "/file", dir.path());
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, (LinkAdded{1, false}));
  // "nope" names no item of the service, so the add fails and the count below stays at 3.
  auto bad = m->add_link(svc.base_url() + "/nope/file", dir.path());
  EXPECT_FALSE(bad);

  auto tasks = m->snapshot();
  ASSERT_EQ(tasks.size(), 3u);
  std::set<std::string> rel_dirs;
  for (const auto& t : tasks) rel_dirs.insert(t->rel_dir);
  // Files at the folder's top get "Holiday/" with a trailing slash, the sub-folder's get
  // "Holiday/day 1", and the lone file gets an empty rel_dir.
  EXPECT_EQ(rel_dirs, (std::set<std::string>{"Holiday/", "Holiday/day 1", ""}));
  for (const auto& t : tasks) ASSERT_TRUE(settles(t, TaskState::Done)) << t->name << ": " << t->message();
  EXPECT_EQ(read_all(dir / "Holiday" / "notes.txt"), "top notes");
  EXPECT_TRUE(read_all(dir / "Holiday" / "day 1" / "beach.jpg") == fake::FakeService::pattern(21, kChunkSize + 3));
  EXPECT_EQ(read_all(dir / "single.txt"), "just me");

  // Adding the folder again while its tasks are done adds them again; while unfinished, not.
  m->pause_all();
  ASSERT_TRUE(m->add_link(svc.base_url() + "/" + top.id + "/folder", dir.path()));
  // The 3 earlier tasks plus the folder's 2 files queued afresh make 5.
  EXPECT_EQ(m->snapshot().size(), 5u);
}

// Both folder names and the file name carry ".." parts. Wherever the task's file lands, it must
// resolve to a path under dest.
TEST_F(EngineTest, FolderNamesCannotLeaveTheDownloadFolder) {
  auto evil = svc.create_folder("alice", "../../evil");
  auto inner = svc.create_folder("alice", "..", evil.numeric_id);
  fake::FileOptions options;
  options.folder = inner.numeric_id;
  svc.create_file("alice", "../x.txt", "contained", options);
  auto m = manager();
  const fs::path dest = dir / "dl";
  ASSERT_TRUE(m->add_link(svc.base_url() + "/" + evil.id + "/folder", dest));
  auto tasks = m->snapshot();
  ASSERT_EQ(tasks.size(), 1u);
  ASSERT_TRUE(settles(tasks[0], TaskState::Done)) << tasks[0]->message();
  const fs::path placed = fs::weakly_canonical(*tasks[0]->final_path());
  const fs::path root = fs::weakly_canonical(dest);
  // rfind starting at 0 can only match at the front, so this is a prefix test. The trailing "/"
  // keeps a sibling such as "dl2" from passing.
  EXPECT_EQ(placed.string().rfind(root.string() + "/", 0), 0u) << placed;
  EXPECT_EQ(read_all(placed), "contained");
}

TEST_F(EngineTest, AddFilesSkipsUnfinishedDuplicatesOnly) {
  auto a = svc.create_file("alice", "a.txt", "aaa");
  // Every /download/ API call now answers 404, so a run fails and takes the body's "gone" as its
  // message (checked below).
  svc.add_fault({{"scope", "api"}, {"match", "/download/*"}, {"status", 404}, {"body", R"({"error":"gone"})"}});
  auto m = manager(1, 1);
  // The same file twice in one call gives a single task.
  m->add_files({remote(a), remote(a)}, "", dir.path());
  EXPECT_EQ(m->snapshot().size(), 1u);
  // Whatever the first task's state by now (queued, running, or failed on the 404), the same file
  // into the same folder is skipped, even when the folder is spelled with empty trailing parts.
  m->add_files({remote(a)}, "", dir.path() / "" / "");  // the same folder, written otherwise
  EXPECT_EQ(m->snapshot().size(), 1u);
  m->add_files({remote(a)}, "", dir / "elsewhere");
  m->add_files({remote(a, "sub/")}, "", dir.path());
  // A different download folder and a different relative folder each count as a new task: 1 + 2 =
  // 3.
  EXPECT_EQ(m->snapshot().size(), 3u);
  auto first = m->snapshot()[0];
  ASSERT_TRUE(settles(first, TaskState::Failed));
  EXPECT_EQ(first->message(), "gone");
  svc.clear_faults();
  // With the faults gone, resuming the failed task lets it finish.
  m->resume(first->uid);
  ASSERT_TRUE(settles(first, TaskState::Done)) << first->message();
  m->add_files({remote(a)}, "", dir.path());
  // A Done task no longer blocks its duplicate, so the same file is queued a fourth time.
  EXPECT_EQ(m->snapshot().size(), 4u);
  // Uids keep counting up.
  std::set<std::uint64_t> uids;
  for (const auto& t : m->snapshot()) uids.insert(t->uid);
  // Four tasks with uids 1 to 4 shows that the skipped duplicates took no uid.
  EXPECT_EQ(uids, (std::set<std::uint64_t>{1, 2, 3, 4}));
}

TEST_F(EngineTest, SchedulerStartsQueuedTasksInOrderWithinTheLimit) {
  std::vector<RemoteFile> files;
  for (int i = 0; i < 5; ++i) files.push_back(remote(svc.create_file("alice", "f" + std::to_string(i), "x")));
  // Every storage answer takes a while, so runs overlap.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"delay_ms", 700}});
  // Up to 3 downloads at once, 2 connections each. The 700 ms delay keeps the first three running
  // while the other two wait.
  auto m = manager(3, 2);
  m->add_files(files, "", dir.path());
  auto tasks = m->snapshot();
  ASSERT_TRUE(wait_until([&] { return count_in(tasks, TaskState::Running) == 3; }));
  // The three running tasks are the first three added, so the queue starts tasks in the order they
  // were added.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tasks[static_cast<std::size_t>(i)]->state(), TaskState::Running);
  EXPECT_EQ(count_in(tasks, TaskState::Queued), 2u);
  // Lowering the limit stops nothing, and starts nothing until only one runs.
  m->set_limits(1, 1);
  // On a timeout, the last task's message shows why it did not finish.
  ASSERT_TRUE(wait_until([&] { return count_in(tasks, TaskState::Done) == 5; })) << tasks[4]->message();
}

TEST_F(EngineTest, LimitsAreClampedFromSettingsAndFromTheFile) {
  // max_downloads is clamped to 1..10 and connections to 1..16. Here 50 becomes 10 and 100 becomes
  // 16. Below, 0 becomes 1, 11 becomes 10, and 17 becomes 16.
  auto m = manager(50, 100);
  EXPECT_EQ(m->limits().max_downloads, 10u);
  EXPECT_EQ(m->limits().connections, 16u);
  m->set_limits(0, 0);
  EXPECT_EQ(m->limits().max_downloads, 1u);
  EXPECT_EQ(m->limits().connections, 1u);
  m->set_limits(11, 17);
  EXPECT_EQ(m->limits().max_downloads, 10u);
  EXPECT_EQ(m->limits().connections, 16u);
  // The constructor clamps the same way set_limits does.
  auto zero = manager(0, 0);
  EXPECT_EQ(zero->limits().max_downloads, 1u);
}

TEST_F(EngineTest, PauseKeepsFinishedChunksAndResumeFetchesOnlyTheRest) {
  // Four whole chunks plus 1000 bytes makes five chunks. The last one is 1000 bytes long.
  const std::uint64_t size = 4 * kChunkSize + 1000;
  auto file = svc.create_generated_file("alice", "film.mkv", size, 22);
  // At 24 MiB/s the run is still going when the wait below ends, so the pause lands mid-download.
  const auto slow = svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"rate", 24 << 20}});
  auto m = manager(1, 1);
  m->add_files({remote(file)}, "", dir.path());
  auto task = m->snapshot().at(0);
  // More than one chunk plus 1 MiB has arrived, so at least one chunk is complete before the
  // pause.
  ASSERT_TRUE(wait_until([&] { return task->done.load() > kChunkSize + (1 << 20); }));
  const auto asked = Clock::now();
  m->pause(task->uid);
  ASSERT_TRUE(settles(task, TaskState::Paused));
  // A pause must end the run within a second, even with a chunk half fetched.
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
  const auto record = load_progress_file(dir / "film.mkv.mlpart.json");
  ASSERT_TRUE(record);
  ASSERT_FALSE(record->done.empty());
  // The .mlpart file already has the file's full size while only some chunks are in it.
  EXPECT_EQ(fs::file_size(dir / "film.mkv.mlpart"), size);
  // After a pause, done counts only whole chunks recorded in the progress file. Bytes of a
  // half-fetched chunk are dropped.
  EXPECT_EQ(task->done.load(), record->done.size() * kChunkSize);

  svc.remove_fault(slow);
  // Sequence number of the last logged request, so storage_reads(mark) shows only what the resume
  // fetched.
  const std::uint64_t mark = svc.log().back().seq;
  m->resume(task->uid);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  EXPECT_TRUE(read_all(dir / "film.mkv") == fake::FakeService::pattern(22, size));
  const auto reads = storage_reads(mark);
  const std::set<std::string> fetched(reads.begin(), reads.end());
  EXPECT_EQ(chunks_among(fetched, record->done, size), std::vector<std::uint32_t>{}) << "chunks fetched again";
  // One probe plus each chunk not yet done. For example, with 2 chunks done the resume reads 1 + 5
  // - 2 = 4 distinct ranges.
  EXPECT_EQ(fetched.size(), 1u + 5u - record->done.size());
  // After the finish, neither the .mlpart file nor its .json record is left beside the file.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"film.mkv"});
}

TEST_F(EngineTest, RemoveDeletesPartialFilesOnEveryRoad) {
  const std::uint64_t size = 3 * kChunkSize;
  auto chunked = svc.create_generated_file("alice", "c.bin", size, 23);
  auto whole = svc.create_generated_file("alice", "w.bin", size, 24);
  auto done = svc.create_file("alice", "keep.txt", "keep me");
  // w.bin's storage ignores ranges, so its task takes the whole-file road. c.bin is fetched by
  // chunks. Both are slowed to 8 MiB/s so they are still running when removed.
  svc.add_fault({{"scope", "storage"}, {"match", "file:" + whole.id}, {"ignore_range", true}, {"rate", 8 << 20}});
  svc.add_fault({{"scope", "storage"}, {"match", "file:" + chunked.id}, {"rate", 8 << 20}});
  auto m = manager(3, 2);
  m->add_files({remote(chunked), remote(whole), remote(done)}, "", dir.path());
  auto tasks = m->snapshot();
  // keep.txt finishes before the removals, which shows that removing a Done task leaves its file.
  ASSERT_TRUE(settles(tasks[2], TaskState::Done));
  ASSERT_TRUE(wait_until([&] { return tasks[0]->done.load() > 0 && tasks[1]->done.load() > 0; }));
  ASSERT_TRUE(fs::exists(dir / "c.bin.mlpart"));
  ASSERT_TRUE(fs::exists(dir / "w.bin.mlpart"));
  for (const auto& t : tasks) m->remove(t->uid);
  EXPECT_TRUE(m->snapshot().empty());
  // Removal must stop the slow runs promptly. Two seconds is far less than either file needs at 8
  // MiB/s.
  ASSERT_TRUE(wait_until([&] { return m->active_runs() == 0; }, std::chrono::seconds(2)));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keep.txt"});

  // A paused chunked task: removing it deletes its files at once.
  svc.clear_faults();
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"rate", 8 << 20}});
  m->add_files({remote(chunked)}, "", dir.path());
  auto again = m->snapshot().at(0);
  ASSERT_TRUE(wait_until([&] { return again->done.load() > 0; }));
  m->pause(again->uid);
  ASSERT_TRUE(settles(again, TaskState::Paused));
  ASSERT_TRUE(fs::exists(dir / "c.bin.mlpart.json"));
  m->remove(again->uid);
  // Checked without waiting: a paused task has no run, so remove deletes its .mlpart and .json at
  // once.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keep.txt"});
}

TEST_F(EngineTest, PausedWholeFileStartsOver) {
  auto file = svc.create_generated_file("alice", "w.bin", 2 * kChunkSize, 25);
  // Whole-file storage at 8 MiB/s. With 4 connections allowed, the task still has a single stream
  // with nothing to resume from.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"ignore_range", true}, {"rate", 8 << 20}});
  auto m = manager(1, 4);
  m->add_files({remote(file)}, "", dir.path());
  auto task = m->snapshot().at(0);
  // About 1 MB into the whole read, so the pause interrupts it.
  ASSERT_TRUE(wait_until([&] { return task->done.load() > 1000000; }));
  m->pause(task->uid);
  ASSERT_TRUE(settles(task, TaskState::Paused));
  // A whole-file pause drops what arrived: done goes back to 0 and no partial file stays.
  EXPECT_EQ(task->done.load(), 0u);
  EXPECT_TRUE(entries(dir.path()).empty());
  svc.clear_faults();
  // The resumed run must again read the whole file, now at full speed, and still come out byte
  // exact.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"ignore_range", true}});
  m->resume(task->uid);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  EXPECT_TRUE(read_all(dir / "w.bin") == fake::FakeService::pattern(25, 2 * kChunkSize));
}

TEST_F(EngineTest, ListIsSavedAndLoadedAcrossRestarts) {
  const fs::path list = dir / "data" / "downloads.json";
  fs::create_directories(list.parent_path());
  auto a = svc.create_file("alice", "a.txt", "aaa");
  auto b = svc.create_file("alice", "b.txt", "bbb");
  {
    // This manager goes before the next one reads the list.
    auto m = DownloadManager::create(api, 1, 1, list);
    // "times" 1 makes only the first /download/ call fail. That call belongs to a, the first task
    // queued with a limit of 1.
    svc.add_fault(
        {{"scope", "api"}, {"match", "/download/*"}, {"status", 404}, {"body", R"({"error":"gone"})"}, {"times", 1}});
    // b may start as soon as a has failed; its storage is slow, so the pause
    // below ends it paused either way.
    svc.add_fault({{"scope", "storage"}, {"match", "file:" + b.id}, {"delay_ms", 3000}});
    m->add_files({remote(a), remote(b)}, "", dir / "out");
    auto tasks = m->snapshot();
    // The run's message "gone" must reach the list and come back after the restart.
    ASSERT_TRUE(settles(tasks[0], TaskState::Failed));
    m->pause(tasks[1]->uid);
    // The request is saved within one pass of the scheduler.
    ASSERT_TRUE(wait_until([&] {
      auto loaded = read_task_list(list);
      return loaded.tasks.size() == 2 && loaded.tasks[0].state == TaskState::Failed &&
             loaded.tasks[1].state == TaskState::Paused;
    }));
    // A save's temporary file is gone once the save has ended.
    EXPECT_FALSE(fs::exists(dir / "data" / "downloads.json.tmp"));
    m->pause_all();
    ASSERT_TRUE(wait_until([&] { return m->active_runs() == 0; }));
  }
  svc.clear_faults();
  auto m = manager(1, 1, list);
  auto tasks = m->snapshot();
  ASSERT_EQ(tasks.size(), 2u);
  // The loaded tasks keep their state and message.
  EXPECT_EQ(tasks[0]->state(), TaskState::Failed);
  EXPECT_EQ(tasks[0]->message(), "gone");
  EXPECT_EQ(tasks[1]->state(), TaskState::Paused);
  // resume_all takes the failed task back too, which is why tasks[0] reaches Done.
  m->resume_all();
  for (const auto& t : tasks) ASSERT_TRUE(settles(t, TaskState::Done)) << t->message();
  // clear_finished drops every Done task, here both of them.
  m->clear_finished();
  EXPECT_TRUE(m->snapshot().empty());
  m->add_files({remote(a)}, "", dir / "out");
  // Uids go on from the loaded tasks' 1 and 2 even after those tasks are cleared.
  EXPECT_EQ(m->snapshot().at(0)->uid, 3u);
  m->save();
  EXPECT_EQ(read_task_list(list).tasks.size(), 1u);
}

TEST_F(EngineTest, UnreadableListIsKeptAside) {
  const fs::path list = dir / "downloads.json";
  // This record lacks fields the loader needs, so the whole list is refused.
  ASSERT_TRUE(platform::write_file(list, R"([{"uid":1,"file_id":"x"}])"));
  ASSERT_TRUE(platform::write_file(dir / "downloads.json.bad", "older"));
  auto m = manager(1, 1, list);
  EXPECT_TRUE(m->snapshot().empty());
  // "downloads.json.bad" is taken, so the refused list is kept aside under the next numbered name,
  // and the older file keeps its bytes.
  EXPECT_EQ(read_all(dir / "downloads.json (1).bad"), R"([{"uid":1,"file_id":"x"}])");
  EXPECT_EQ(read_all(dir / "downloads.json.bad"), "older");
  m->save();
  // A save after the refusal writes the empty list over the refused one.
  EXPECT_EQ(read_all(list), "[]");
}

TEST_F(EngineTest, ThreadsCarryTheirNames) {
  auto file = svc.create_generated_file("alice", "n.bin", kChunkSize, 26);
  // 4 MiB/s keeps the single chunk's run alive while the names are read.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"rate", 4 << 20}});
  auto m = manager(1, 1);
  m->add_files({remote(file)}, "", dir.path());
  auto task = m->snapshot().at(0);
  ASSERT_TRUE(wait_until([&] { return task->done.load() > 0; }));
  std::set<std::string> names;
  // Linux gives each thread of this process a directory holding its name in "comm".
  for (const auto& t : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  EXPECT_TRUE(names.count("download-schedu")) << "the system keeps 15 bytes of a name";
  // Each run's thread is named after its task's uid.
  EXPECT_TRUE(names.count("download-" + std::to_string(task->uid)));
}

TEST_F(EngineTest, FinishedRunReachesTheListAtTheNextPass) {
  const fs::path list = dir / "downloads.json";
  auto file = svc.create_file("alice", "quick.txt", "quick");
  auto m = manager(1, 1, list);
  ASSERT_TRUE(m->add_files({remote(file)}, "", dir / "out"));
  auto task = m->snapshot().at(0);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  // Well before the idle save interval (30 s): a kill now must not fetch the file again.
  ASSERT_TRUE(wait_until(
      [&] {
        auto loaded = read_task_list(list);
        return loaded.tasks.size() == 1 && loaded.tasks[0].state == TaskState::Done;
      },
      std::chrono::seconds(10)));
  const SavedTask saved = read_task_list(list).tasks.at(0);
  EXPECT_EQ(saved.final_path, (dir / "out" / "quick.txt").string());
  // done counts bytes: "quick" is 5.
  EXPECT_EQ(saved.done, 5u);
  // Once the list says so, the record that kept the file from being fetched again goes.
  EXPECT_TRUE(wait_until([&] { return entries(dir / "out") == std::vector<std::string>{"quick.txt"}; }))
      << entries(dir / "out").size();
}

TEST_F(EngineTest, FinishRecordStaysUntilTheListNoLongerNeedsIt) {
  const fs::path list = dir / "downloads.json";
  // Saves fail while the list's temporary file cannot be made.
  fs::create_directories(dir / "downloads.json.tmp");
  auto file = svc.create_file("alice", "kept.txt", "kept");
  auto m = manager(1, 1, list);
  ASSERT_TRUE(m->add_files({remote(file)}, "", dir / "out"));
  auto task = m->snapshot().at(0);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  const fs::path record = dir / "out" / "kept.txt.mlpart.json";
  auto finish = load_progress_file(record);
  // Saves fail here, so the finish record is still beside the file.
  ASSERT_TRUE(finish) << "no list says the task is done yet";
  EXPECT_EQ(finish->final_name, "kept.txt");
  EXPECT_EQ(finish->uid, task->uid);
  // finish_record() gives the record's file name only, relative to the task's folder.
  EXPECT_EQ(task->finish_record(), "kept.txt.mlpart.json");

  // Cleared before any save: a kill now would bring the task back from the old
  // list, so the record stays until a save no longer holds the task.
  m->clear_finished();
  m->save();
  // This save failed too, so the record stays.
  EXPECT_TRUE(fs::exists(record));
  // With the empty directory gone, the next save can make its temporary file and succeed.
  fs::remove(dir / "downloads.json.tmp");
  m->save();
  EXPECT_TRUE(read_task_list(list).tasks.empty());
  // Once a saved list no longer holds the task, its finish record goes, and the finished file
  // stays.
  EXPECT_EQ(entries(dir / "out"), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(read_all(dir / "out" / "kept.txt"), "kept");
}

TEST_F(EngineTest, MalformedLinkAnswersQueueNothing) {
  auto m = manager(1, 1);
  // In order: no kind; a file that is not an object; no id; a negative size; an empty id; and a
  // folder whose files lack a size or an id.
  const std::vector<std::string> answers = {
      R"({"ok":true})",
      R"({"ok":true,"kind":"file","file":"abc"})",
      R"({"ok":true,"kind":"file","file":{"name":"a.bin","size":5}})",
      R"({"ok":true,"kind":"file","file":{"id":"abc","name":"a.bin","size":-5}})",
      R"({"ok":true,"kind":"file","file":{"id":"","name":"a.bin","size":5}})",
      R"({"ok":true,"kind":"folder","folder":{"name":"F"},"files":[{"id":"x","name":"a"},{"name":"b","size":1}]})",
  };
  for (const std::string& answer : answers) {
    // Each answer is served for a single add and removed before the next, so the answers do not
    // pile up.
    const auto rule = svc.add_fault({{"scope", "api"}, {"match", "/resolve"}, {"status", 200}, {"body", answer}});
    auto added = m->add_link(svc.base_url() + "/abc/file", dir.path());
    svc.remove_fault(rule);
    ASSERT_FALSE(added) << answer;
    // Every malformed answer gives the same text, marked as not coming from the service.
    EXPECT_EQ(added.error().text, kFileWithoutId) << answer;
    EXPECT_FALSE(added.error().api) << answer;
    EXPECT_TRUE(m->snapshot().empty()) << answer;
  }
  // A service error keeps its kind, for the caller to tell a lost session apart.
  svc.add_fault({{"scope", "api"}, {"match", "/resolve"}, {"status", 401}, {"body", R"({"error":"Session expired"})"}});
  auto refused = m->add_link(svc.base_url() + "/abc/file", dir.path());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().unauthorized());
  EXPECT_EQ(refused.error().text, "Session expired");
  // No run ever started: none of the refused adds queued anything.
  EXPECT_EQ(api_calls("/download/"), 0u);
}

TEST_F(EngineTest, NamesAndFoldersFromTheListStayInsideTheDownloadFolder) {
  auto file = svc.create_file("alice", "real.bin", "payload");
  const fs::path dest = dir / "dl" / "deep";
  const fs::path list = dir / "downloads.json";
  // A hand-written list record. Its name and rel_dir try to climb out of dest with "..".
  Json record = {{"uid", 4},
                 {"file_id", file.id},
                 {"name", "../../escaped.bin"},
                 {"rel_dir", "../../up/"},
                 {"dest", dest.string()},
                 {"size", 7},
                 {"done", 0},
                 {"state", "Queued"},
                 {"message", ""}};
  ASSERT_TRUE(platform::write_file(list, Json::array({record}).dump()));
  auto m = manager(1, 1, list);
  auto task = m->snapshot().at(0);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  ASSERT_TRUE(task->final_path());
  const fs::path final_path = *task->final_path();
  // The ".." parts of rel_dir do not climb: the file lands in dest/up.
  EXPECT_EQ(final_path.parent_path(), dest / "up");
  EXPECT_EQ(read_all(final_path), "payload");
  EXPECT_FALSE(fs::exists(dir / "escaped.bin"));
  EXPECT_FALSE(fs::exists(dir / "dl" / "escaped.bin"));
  // Nothing was written beside dest or outside it.
  EXPECT_EQ(entries(dir / "dl"), std::vector<std::string>{"deep"});
  EXPECT_EQ(entries(dest), std::vector<std::string>{"up"});
}

TEST_F(EngineTest, ListThatCannotBeKeptAsideIsNeverOverwritten) {
  const fs::path list = dir / "downloads.json";
  const std::string unreadable = R"([{"uid":1,"file_id":"x"}])";
  ASSERT_TRUE(platform::write_file(list, unreadable));
  // Every name the list could be kept under is taken.
  ASSERT_TRUE(platform::write_file(dir / "downloads.json.bad", ""));
  // Together with ".bad" above, these take every name the list could be set aside under, as
  // saves_list() below expects.
  for (int n = 1; n <= 9999; ++n) {
    ASSERT_TRUE(platform::write_file(dir / ("downloads.json (" + std::to_string(n) + ").bad"), ""));
  }
  auto file = svc.create_file("alice", "f.txt", "fff");
  auto m = manager(1, 1, list);
  EXPECT_FALSE(m->saves_list());
  // Downloads still work while the list cannot be saved.
  ASSERT_TRUE(m->add_files({remote(file)}, "", dir / "out"));
  ASSERT_TRUE(settles(m->snapshot().at(0), TaskState::Done));
  m->save();
  // The save leaves the unreadable list byte for byte as it was.
  EXPECT_EQ(read_all(list), unreadable);
  EXPECT_FALSE(fs::exists(dir / "downloads.json.tmp"));
  // No list keeps the task: its run leaves no record beside the file.
  EXPECT_TRUE(wait_until([&] { return entries(dir / "out") == std::vector<std::string>{"f.txt"}; }));
}

TEST_F(EngineTest, DownloadFolderThatIsNotTextIsRefusedWhereItEnters) {
  const fs::path list = dir / "downloads.json";
  auto file = svc.create_file("alice", "t.txt", "ttt");
  // A byte that is not valid UTF-8 in the folder name.
  const fs::path bad = dir / "caf\xe9";  // Latin-1, not UTF-8
  auto m = manager(1, 1, list);
  auto added = m->add_files({remote(file)}, "", bad);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), kFolderNotText);
  auto linked = m->add_link(svc.base_url() + "/" + file.id + "/file", bad);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text, kFolderNotText);
  EXPECT_FALSE(linked.error().api);
  EXPECT_TRUE(m->snapshot().empty());
  // add_link refuses the folder before asking the service to resolve the link.
  EXPECT_EQ(api_calls("/resolve"), 0u);

  // The list stays saveable: a good folder afterwards is saved as usual.
  ASSERT_TRUE(m->add_files({remote(file)}, "", dir / "good"));
  m->save();
  EXPECT_EQ(read_task_list(list).tasks.size(), 1u);
}

TEST_F(EngineTest, FolderOfAHundredThousandFilesNeverHoldsTheList) {
  constexpr std::uint64_t kFiles = 100000;
  auto folder = svc.create_folder("alice", "Huge");
  // The service sends all 100000 files in a single folder listing only because of the listing
  // limit set below.
  svc.create_bulk_files("alice", folder.numeric_id, kFiles);
  svc.settings({{"folder_list_limit", kFiles}});
  // Runs wait for their link until they are paused: the states below are the operations' alone.
  // The hold outlasts the slowest add (a sanitizer build takes minutes).
  svc.add_fault({{"scope", "api"}, {"match", "/download/*"}, {"hold", true}, {"delay_ms", 1800000}});
  const fs::path list = dir / "downloads.json";
  auto m = manager(1, 1, list);
  const std::string link = svc.base_url() + "/" + folder.id + "/folder";

  // The window's snapshot() keeps answering while the folder is added, and
  // never sees half of it.
  std::atomic<bool> adding{true};
  std::set<std::size_t> seen;
  std::thread window([&] {
    while (adding.load()) seen.insert(m->snapshot().size());
  });
  auto added = m->add_link(link, dir.path());
  adding.store(false);
  window.join();
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, (LinkAdded{kFiles, false}));
  // The add appears all at once: every size seen is either 0 or all of the files.
  for (std::size_t n : seen) EXPECT_TRUE(n == 0 || n == kFiles) << n;
  const auto tasks = m->snapshot();
  ASSERT_EQ(tasks.size(), kFiles);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    // Uids follow the folder's listing order, from 1 to kFiles.
    ASSERT_EQ(tasks[i]->uid, i + 1) << "in the folder's order";
    ASSERT_EQ(tasks[i]->rel_dir, "Huge/");
  }

  // Every file of the folder has an unfinished task: adding it again adds nothing.
  ASSERT_TRUE(m->add_link(link, dir.path()));
  // Every file of the folder has an unfinished task, so the second add adds nothing.
  EXPECT_EQ(m->snapshot().size(), kFiles);

  // Pause all (as signing out and leaving do), resume all, pause all again:
  // every task follows, none is lost.
  m->pause_all();
  ASSERT_TRUE(wait_until([&] { return m->active_runs() == 0; }));
  EXPECT_EQ(count_in(tasks, TaskState::Paused), kFiles);
  m->resume_all();
  // Counted right after resume_all returns, so each task was already queued or running by then.
  EXPECT_EQ(count_in(tasks, TaskState::Queued) + count_in(tasks, TaskState::Running), kFiles);
  m->pause_all();
  ASSERT_TRUE(wait_until([&] { return m->active_runs() == 0; }));
  EXPECT_EQ(count_in(tasks, TaskState::Paused), kFiles);
  m->clear_finished();
  // No task is Done, so clear_finished removes nothing.
  EXPECT_EQ(m->snapshot().size(), kFiles);

  m->save();
  const LoadedList loaded = read_task_list(list);
  ASSERT_EQ(loaded.tasks.size(), kFiles);
  EXPECT_EQ(loaded.tasks.front().name, tasks.front()->name);
  EXPECT_EQ(loaded.tasks.back().uid, kFiles);
  // The saved list holds every task, each one paused.
  EXPECT_TRUE(std::all_of(loaded.tasks.begin(), loaded.tasks.end(),
                          [](const SavedTask& t) { return t.state == TaskState::Paused; }));
}

TEST_F(EngineTest, TasksSettledOutsideTheSchedulerComeBackThroughEveryOperation) {
  // The scheduler lets go of paused, failed, password-waiting and removed
  // tasks; whatever queues one again hands it back.
  std::vector<RemoteFile> files;
  for (int i = 0; i < 4; ++i) files.push_back(remote(svc.create_file("alice", "s" + std::to_string(i), "s")));
  auto locked = svc.create_file("alice", "locked.txt", "secret", fake::FileOptions().with_password("pw"));
  files.push_back(remote(locked));
  // Runs wait at /download/ while the gate holds, so pause_all catches all five before any
  // finishes.
  auto gate = svc.add_fault({{"scope", "api"}, {"match", "/download/*"}, {"hold", true}});
  // A limit of 5 lets all five tasks start at once.
  auto m = manager(5, 1);
  ASSERT_TRUE(m->add_files(files, "", dir.path()));
  auto tasks = m->snapshot();
  m->pause_all();
  ASSERT_TRUE(wait_until([&] { return count_in(tasks, TaskState::Paused) == 5; }));
  svc.remove_fault(gate);

  m->resume(tasks[0]->uid);
  ASSERT_TRUE(settles(tasks[0], TaskState::Done)) << tasks[0]->message();
  // tasks[1] leaves the manager while paused. The test's pointer still sees its state.
  m->remove(tasks[1]->uid);
  m->resume_all();
  ASSERT_TRUE(settles(tasks[2], TaskState::Done)) << tasks[2]->message();
  ASSERT_TRUE(settles(tasks[3], TaskState::Done)) << tasks[3]->message();
  // locked.txt has a password and none was given, so its run stops in NeedPassword instead of
  // failing.
  ASSERT_TRUE(settles(tasks[4], TaskState::NeedPassword)) << tasks[4]->message();
  // resume_all only touches tasks the manager still holds.
  EXPECT_EQ(tasks[1]->state(), TaskState::Paused) << "a removed task never starts again";
  m->set_password(tasks[4]->uid, "pw");
  ASSERT_TRUE(settles(tasks[4], TaskState::Done)) << tasks[4]->message();
  EXPECT_EQ(read_all(dir / "locked.txt"), "secret");
  // The removed task never ran, so its file was never written.
  EXPECT_FALSE(fs::exists(dir / "s1"));
}

}  // namespace
}  // namespace mireloft::download
