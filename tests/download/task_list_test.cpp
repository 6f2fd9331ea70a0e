#include <gtest/gtest.h>

#include <fstream>

#include "api/api_client.h"
#include "download/manager.h"
#include "download/task.h"
#include "platform/file.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"
#include "util/file_names.h"
#include "util/list_saves.h"

namespace mireloft::download {
namespace {

namespace fs = std::filesystem;

SavedTask sample(std::uint64_t uid) {
  SavedTask t;
  t.uid = uid;
  t.file_id = "f" + std::to_string(uid);
  t.name = "report \"Q1\".pdf";
  t.rel_dir = "Folder/sub/";
  t.dest = "/home/me/Downloads";
  t.size = 20000000;
  t.done = 5000000;
  t.state = TaskState::Running;
  t.message = "Storage answered 503";
  return t;
}

TEST(TaskList, WritesRecordsInFixedOrderAndReadsThemBack) {
  SavedTask done = sample(3);
  done.state = TaskState::Done;
  done.final_path = "/home/me/Downloads/Folder/sub/report.pdf";
  EXPECT_EQ(saved_task_to_json(sample(9)),
            R"({"uid":9,"file_id":"f9","name":"report \"Q1\".pdf","rel_dir":"Folder/sub/","dest":"/home/me/Downloads",)"
            R"("size":20000000,"done":5000000,"state":"Running","message":"Storage answered 503","final_path":null})");
  // The storage's version of the file follows the other keys, only when known,
  // and so does a finish record still beside a done task's file.
  SavedTask versioned = sample(4);
  versioned.validator = "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT";
  done.finish_record = "report.pdf.mlpart.json";
  auto text = task_list_to_json({sample(9), done, versioned});
  EXPECT_EQ(text.front(), '[');
  EXPECT_NE(text.find(R"("final_path":"/home/me/Downloads/Folder/sub/report.pdf",)"
                      R"("finish_record":"report.pdf.mlpart.json"},)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("final_path":null,"validator":"Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT"}])"),
            std::string::npos);
  auto back = task_list_from_json(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0], sample(9));
  EXPECT_EQ((*back)[1], done);
  EXPECT_EQ((*back)[2], versioned);
}

TEST(TaskList, OneBadRecordMakesTheWholeListUnreadable) {
  const std::string good =
      R"({"uid":1,"file_id":"a","name":"n","rel_dir":"","dest":"/d","size":1,"done":0,"state":"Paused","message":""})";
  auto with = [&](const std::string& key, const std::string& value) {
    Json j = Json::parse(good);
    j[key] = Json::parse(value);
    return "[" + j.dump() + "]";
  };
  auto without = [&](const std::string& key) {
    Json j = Json::parse(good);
    j.erase(key);
    return "[" + j.dump() + "]";
  };
  // Readable: any key order, extra keys of any kind, final_path missing or null, white space around.
  for (const std::string& text :
       std::vector<std::string>{"[" + good + "]", with("extra", R"({"x":[1,{"y":null}]})"), with("final_path", "null"),
                                without("final_path"), " \n[]\t"}) {
    EXPECT_TRUE(task_list_from_json(text)) << text;
  }
  const std::string repeated = "[" + good.substr(0, good.size() - 1) + R"(,"uid":2})" + "]";
  for (const std::string& text : std::vector<std::string>{
           without("message"), with("size", "-1"), with("size", "1.5"), with("uid", "\"7\""), with("done", "1e3"),
           with("size", "18446744073709551616"), with("state", "\"paused\""), with("state", "2"), with("name", "null"),
           with("final_path", "3"), with("validator", "[]"), with("finish_record", "1"), repeated, std::string("{}"),
           std::string("[] x"), std::string("")}) {
    EXPECT_FALSE(task_list_from_json(text)) << text;
  }
}

TEST(TaskList, FileRoundTripThroughTemporarySibling) {
  testing::TempDir dir;
  const fs::path list = dir / "downloads.json";
  EXPECT_EQ(task_list_tmp_path(list), dir / "downloads.json.tmp");
  EXPECT_EQ(read_task_list(list).status, LoadedList::Status::Missing);
  ASSERT_TRUE(write_task_list(list, {sample(1)}));
  EXPECT_FALSE(fs::exists(dir / "downloads.json.tmp"));
  LoadedList loaded = read_task_list(list);
  EXPECT_EQ(loaded.status, LoadedList::Status::Loaded);
  ASSERT_EQ(loaded.tasks.size(), 1u);

  ASSERT_TRUE(platform::write_file(list, "[{\"uid\":"));
  EXPECT_EQ(read_task_list(list).status, LoadedList::Status::Unreadable);
  ASSERT_TRUE(platform::write_file(list, "  \n"));
  EXPECT_EQ(read_task_list(list).status, LoadedList::Status::Missing);
  // A path that is not UTF-8 cannot be written as JSON text: that record is
  // left out and named, the others are still saved.
  SavedTask bad = sample(2);
  bad.dest = "/tmp/\xff";
  std::vector<std::uint64_t> left_out;
  ASSERT_TRUE(write_task_list(list, {sample(1), bad, sample(3)}, &left_out));
  EXPECT_EQ(left_out, std::vector<std::uint64_t>{2});
  loaded = read_task_list(list);
  ASSERT_EQ(loaded.status, LoadedList::Status::Loaded);
  ASSERT_EQ(loaded.tasks.size(), 2u);
  EXPECT_EQ(loaded.tasks[0], sample(1));
  EXPECT_EQ(loaded.tasks[1], sample(3));

  // A list whose place is taken by a folder is not written, and its temporary
  // file does not stay behind.
  fs::create_directories(dir / "taken.json");
  EXPECT_FALSE(write_task_list(dir / "taken.json", {sample(1)}));
  EXPECT_FALSE(fs::exists(dir / "taken.json.tmp"));
}

// Whatever is at downloads.json, loading never waits on it nor reads it without
// end: anything but a regular file within the bound is unreadable, and the
// manager keeps it aside, unopened, and starts with an empty list that it saves
// as a file of its own; a link at the temporary name is never written through.
TEST(TaskList, ListThatIsNotARegularFileIsKeptAsideAndAFreshOneWritten) {
  using testing::Plant;
  for (Plant p : {Plant::Fifo, Plant::LinkToDevZero, Plant::Folder, Plant::TooLarge}) {
    testing::TempDir dir;
    const fs::path list = dir / "downloads.json";
    ASSERT_TRUE(testing::plant(list, p, kTaskListFileLimit)) << testing::plant_name(p);
    const std::string was = testing::kind_of(list);
    LoadedList loaded;
    ASSERT_TRUE(testing::returns_without_waiting([&] { loaded = read_task_list(list); }, {list}))
        << testing::plant_name(p) << ": reading the list waited on it";
    EXPECT_EQ(loaded.status, LoadedList::Status::Unreadable) << testing::plant_name(p);

    std::ofstream(dir / "victim") << "someone else's";
    fs::create_symlink(dir / "victim", task_list_tmp_path(list));
    std::shared_ptr<DownloadManager> m;
    ASSERT_TRUE(testing::returns_without_waiting(
        [&] { m = DownloadManager::create(ApiClient::create("http://127.0.0.1:9"), 1, 1, list); }, {list}))
        << testing::plant_name(p) << ": the manager waited on the list";
    EXPECT_TRUE(m->snapshot().empty());
    EXPECT_EQ(testing::kind_of(dir / "downloads.json.bad"), was) << testing::plant_name(p);
    m->save();
    EXPECT_EQ(platform::read_file(list).value(), "[]") << testing::plant_name(p);
    EXPECT_EQ(platform::read_file(dir / "victim").value(), "someone else's") << testing::plant_name(p);
    EXPECT_EQ(testing::kind_of(task_list_tmp_path(list)), "nothing") << testing::plant_name(p);
  }
}

// 100,000 tasks load even when every one has the longest name, deep in folders
// of long names (a typical record is a quarter of this one).
TEST(TaskList, BoundHoldsAHundredThousandTasksWithTheLongestNames) {
  SavedTask t = sample(100000);
  t.file_id = std::string(40, 'f');
  t.name = std::string(kMaxNameBytes, 'n');
  t.rel_dir = std::string(120, 'r') + "/" + std::string(120, 'r') + "/";
  t.dest = "/home/someone/Downloads/Mireloft";
  t.final_path = t.dest + "/" + t.rel_dir + t.name;
  t.validator = "ETag: \"" + std::string(64, 'e') + "\"";
  const std::size_t record = saved_task_to_json(t)->size() + 1;
  EXPECT_LE(100000 * record, kTaskListFileLimit) << record << " bytes a record";
}

TEST(DownloadTaskState, LoadedTaskComesBackQueuedWithoutPassword) {
  SavedTask saved = sample(4);
  DownloadTask task(saved);
  EXPECT_EQ(task.state(), TaskState::Queued);
  EXPECT_EQ(task.done.load(), 5000000u);
  EXPECT_EQ(task.message(), "Storage answered 503");
  saved.state = TaskState::NeedPassword;
  EXPECT_EQ(DownloadTask(saved).state(), TaskState::NeedPassword);
  // A finish record belongs with a done task only.
  saved.finish_record = "report.pdf.mlpart.json";
  EXPECT_FALSE(DownloadTask(saved).finish_record());
  saved.state = TaskState::Done;
  EXPECT_EQ(DownloadTask(saved).finish_record(), "report.pdf.mlpart.json");
  saved.finish_record.reset();
  saved.state = TaskState::NeedPassword;
  // The password given to a task never reaches the saved record.
  task.give_password("secret");
  auto text = saved_task_to_json(saved_task_from_download(task));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("secret"), std::string::npos);

  // A name from the file is made safe as one from the service is: it never
  // leads out of the task's folder.
  saved.name = "../../escaped.bin";
  DownloadTask edited(saved);
  EXPECT_EQ(edited.name, sanitize_file_name("../../escaped.bin"));
  EXPECT_EQ(edited.name.find('/'), std::string::npos);
}

TEST(DownloadTaskState, ProgressOfEmptyAndOverfullTasks) {
  DownloadTask task({"id", "a", "", "/d", 1}, 0);
  EXPECT_EQ(task.progress(), 0.0f);
  task.set_state(TaskState::Done);
  EXPECT_EQ(task.progress(), 1.0f);
  task.size = 10;
  task.done = 25;
  EXPECT_EQ(task.progress(), 1.0f);
}

TEST(DownloadTaskState, ChangesAreCompareAndSet) {
  DownloadTask task({"id", "a", "", "/d", 1}, 10);
  // Pause before the start wins; the scheduler then cannot start the task.
  task.request_pause();
  EXPECT_EQ(task.state(), TaskState::Paused);
  EXPECT_FALSE(task.try_start());
  task.request_resume();
  ASSERT_TRUE(task.try_start());
  EXPECT_FALSE(task.try_start());  // never two runs
  EXPECT_EQ(saved_task_from_download(task).state, TaskState::Running);
  // A pause during the run is a request; resume and a password leave the run alone.
  task.request_pause();
  EXPECT_EQ(task.control.load(), kControlPause);
  // The list records it paused already: saved before the run winds down (at exit),
  // the task stays paused at the next start.
  EXPECT_EQ(saved_task_from_download(task).state, TaskState::Paused);
  task.request_resume();
  task.give_password("pw");
  EXPECT_EQ(task.state(), TaskState::Running);
  // A timed retry that ends a run whose pause was asked for ends paused.
  EXPECT_FALSE(task.apply_outcome(DownloadOutcome::retry(30, "Storage answered 503")));
  EXPECT_EQ(task.state(), TaskState::Paused);
  EXPECT_EQ(task.message(), "Storage answered 503");

  task.request_resume();
  EXPECT_EQ(task.message(), "");
  ASSERT_TRUE(task.try_start());
  EXPECT_EQ(task.control.load(), kControlNone);
  EXPECT_TRUE(task.request_remove());
  EXPECT_EQ(task.control.load(), kControlRemove);
  // Whatever the run reports, a removed task tells its thread to delete the files.
  EXPECT_TRUE(task.apply_outcome(DownloadOutcome::failed("x")));
  task.request_resume();
  EXPECT_FALSE(task.try_start());

  DownloadTask idle({"id", "b", "", "/d", 2}, 10);
  EXPECT_FALSE(idle.request_remove());
  EXPECT_FALSE(idle.try_start());
}

TEST(DownloadTaskState, OutcomesBecomeStatesAndMessages) {
  DownloadTask task({"id", "a", "", "/d", 1}, 10);
  ASSERT_TRUE(task.try_start());
  task.connections = 3;
  const auto before = Clock::now();
  task.apply_outcome(DownloadOutcome::retry(1, "slow down"));
  EXPECT_EQ(task.state(), TaskState::Waiting);
  EXPECT_EQ(task.connections.load(), 0u);
  ASSERT_TRUE(task.retry_at());
  EXPECT_GE(*task.retry_at() - before, std::chrono::seconds(5));
  EXPECT_LT(*task.retry_at() - before, std::chrono::seconds(6));
  // Not yet due: stays waiting; due: queued again by the scheduler step.
  task.scheduler_step(Clock::now());
  EXPECT_EQ(task.state(), TaskState::Waiting);
  task.scheduler_step(*task.retry_at());
  EXPECT_EQ(task.state(), TaskState::Queued);
  EXPECT_FALSE(task.retry_at());

  ASSERT_TRUE(task.try_start());
  task.apply_outcome(DownloadOutcome::retry(86400, "rate"));
  EXPECT_GT(*task.retry_at() - Clock::now(), std::chrono::seconds(3590));
  EXPECT_LE(*task.retry_at() - Clock::now(), std::chrono::seconds(3600));

  task.request_resume();
  ASSERT_TRUE(task.try_start());
  task.apply_outcome(DownloadOutcome::need_password());
  EXPECT_EQ(task.state(), TaskState::NeedPassword);
  EXPECT_EQ(task.message(), "");
  task.request_resume();  // resume passes a task that waits for a password by
  EXPECT_EQ(task.state(), TaskState::NeedPassword);
  task.give_password("");
  EXPECT_EQ(task.state(), TaskState::Queued);
  ASSERT_TRUE(task.try_start());
  task.apply_outcome(DownloadOutcome::need_password());
  EXPECT_EQ(task.message(), "Wrong password.");
  EXPECT_FALSE(task.password());

  task.give_password("right");
  ASSERT_TRUE(task.try_start());
  task.apply_outcome(DownloadOutcome::done("/d/a"));
  EXPECT_EQ(task.state(), TaskState::Done);
  EXPECT_EQ(task.done.load(), 10u);
  EXPECT_EQ(task.final_path(), fs::path("/d/a"));
  EXPECT_EQ(task.message(), "");
}

}  // namespace
}  // namespace mireloft::download
