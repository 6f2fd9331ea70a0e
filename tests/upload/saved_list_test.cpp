/*
 * Checks how the upload list is saved to and loaded from its JSON file. Every field survives a
 * round trip, and passwords are written only in protected form. Unfinished runs come back queued
 * or paused. Any unreadable or odd file is moved aside under a free name, so the next save cannot
 * overwrite it. Each test builds tasks with make_task, or JSON records from full_record, then
 * saves or writes them and reads them back through load_upload_list or parse_upload_list. The
 * fixture points HOME and XDG_DATA_HOME into a temporary folder and clears the session bus
 * address, so nothing touches the user's own home or session bus.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/file.h"
#include "platform/system.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"
#include "upload/manager.h"
#include "upload/print.h"
#include "upload/run.h"
#include "upload/saved_list.h"
#include "util/list_saves.h"

namespace mireloft::upload {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Builds a task the way adding it with this password would: protect_password gives the plain text,
// the form written to the file, and whether it is usable. All three go into the task. The password
// defaults to empty.
std::shared_ptr<UploadTask> make_task(std::uint64_t uid, std::string password = {}) {
  StoredPassword pw = protect_password(password);
  return std::shared_ptr<UploadTask>(new UploadTask{
      .uid = uid,
      .path = "/data/Photos/a.jpg",
      .name = "a.jpg",
      .size = 100,
      .remote_dir = "Photos/",
      .target = std::nullopt,
      .target_label = "My files",
      .is_public = true,
      .password = pw.plain,
      .password_stored = pw.stored,
      .password_usable = pw.usable,
  });
}

// A missing or unreadable file makes value() throw, which fails the test at that point.
std::string read_text(const fs::path& path) { return platform::read_file(path).value(); }

void write_text(const fs::path& path, std::string_view text) { ASSERT_TRUE(platform::write_file(path, text)); }

// A record with every key, for tables that change one of them.
Json full_record() {
  // Every key of a saved record, with valid values. The session holds one finished part, keyed by
  // its number as a string, and a part size of 16 MiB (16777216 bytes).
  return Json::parse(R"({"uid":3,"path":"/d/a.bin","name":"a.bin","size":10,"remote_dir":"","target":-5,
    "target_label":"Work","public":false,"password":"","sent":4,"state":"Paused","message":"m",
    "link":null,"file_id":null,"session":{"start":{"simple":false,"putUrl":null,"uploadId":"u1","key":"k",
    "providerId":3,"metadata":"md"},"part_size":16777216,"parts":{"1":"e1"}}})");
}

class SavedListTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv env_home{"HOME", home.path().string()};
  ScopedEnv env_data{"XDG_DATA_HOME", (home / "data").string()};
  ScopedEnv env_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  // The list sits at the top of the temporary home, so the files moved aside next to it can be
  // counted there.
  fs::path list = home / "uploads.json";
};

TEST_F(SavedListTest, RoundTripKeepsEveryFieldAndWritesKeysInOrder) {
  // Task a has a password, progress, a waiting state, a message and a session whose parts are
  // given out of order. Task b is finished, with a link and neither password nor session.
  auto a = make_task(7, "s3cret-pw");
  a->sent.store(40);
  a->state_value = TaskState::Waiting;
  a->inner.message = "Upload interrupted, retrying soon.";
  a->inner.session = Session{UploadStart{false, std::nullopt, "up-1", "key-1", -12, "meta"},
                             16777216,
                             {{10, "e10"}, {2, "e2"}, {9, "e9"}},
                             1700000000123456789};
  auto b = make_task(3);
  b->state_value = TaskState::Done;
  b->inner.link = "https://x/abc/file";
  b->inner.file_id = "abc";
  ASSERT_TRUE(save_upload_list(list, {a, b}));

  const std::string text = read_text(list);
  EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << "password stored in the clear";
  // Parts are written in numeric order 2, 9, 10, whereas sorting the string keys would put "10"
  // before "2".
  EXPECT_NE(text.find(R"("parts":{"2":"e2","9":"e9","10":"e10"})"), std::string::npos) << text;
  // The finished task b has no session and is written with an explicit null.
  EXPECT_NE(text.find(R"("session":null)"), std::string::npos);
  // Reparsing with key order kept and dumping compactly reproduces the text exactly, so the file
  // is compact and its keys keep the order they were written in.
  EXPECT_EQ(OrderedJson::parse(text).dump(), text) << "compact output";
  EXPECT_EQ(text.substr(0, 16), R"([{"uid":7,"path")");
  // The save goes through uploads.json.tmp, which must be gone afterwards.
  EXPECT_FALSE(fs::exists(home / "uploads.json.tmp"));

  LoadedList loaded = load_upload_list(list);
  ASSERT_EQ(loaded.tasks.size(), 2u);
  // next_uid is one past the largest uid loaded: 7 + 1 = 8.
  EXPECT_EQ(loaded.next_uid, 8u);
  const UploadTask& la = *loaded.tasks[0];
  EXPECT_EQ(la.uid, 7u);
  EXPECT_EQ(la.password, "s3cret-pw");
  EXPECT_TRUE(la.password_usable);
  EXPECT_EQ(la.state(), TaskState::Queued) << "Waiting comes back queued";
  EXPECT_EQ(la.sent.load(), 40u);
  EXPECT_EQ(la.remote_dir, "Photos/");
  EXPECT_EQ(la.session(), a->session());
  EXPECT_EQ(la.message(), "Upload interrupted, retrying soon.");
  const UploadTask& lb = *loaded.tasks[1];
  EXPECT_EQ(lb.state(), TaskState::Done);
  EXPECT_EQ(lb.link(), "https://x/abc/file");
  // Without a password, nothing protected is stored.
  EXPECT_EQ(lb.password_stored, "");
}

TEST_F(SavedListTest, OptionalKeysDefaultAndStatesComeBackAsTheyShould) {
  Json r = full_record();
  // Drops every key a record may lack; the loop then checks the state each stored state loads as.
  for (const char* key : {"password", "target", "link", "file_id", "session"}) r.erase(key);
  Json list_json = Json::array({r});
  for (auto [stored, loaded] : {std::pair{"Running", TaskState::Queued}, std::pair{"Waiting", TaskState::Queued},
                                std::pair{"Queued", TaskState::Queued}, std::pair{"Paused", TaskState::Paused},
                                std::pair{"Failed", TaskState::Failed}, std::pair{"Done", TaskState::Done}}) {
    // Running and Waiting both load as Queued; Paused, Failed and Done come back unchanged.
    list_json[0]["state"] = stored;
    auto tasks = parse_upload_list(list_json.dump());
    ASSERT_TRUE(tasks) << tasks.error();
    EXPECT_EQ((*tasks)[0]->state(), loaded) << stored;
    EXPECT_EQ((*tasks)[0]->target, std::nullopt);
    EXPECT_EQ((*tasks)[0]->password, "");
    EXPECT_EQ((*tasks)[0]->session(), std::nullopt);
    // sent keeps the 4 from full_record whatever the state.
    EXPECT_EQ((*tasks)[0]->sent.load(), 4u);
  }
}

// A run whose pause was asked for is recorded paused, though its thread has not ended
// yet: a list saved at exit keeps it paused at the next start.
TEST_F(SavedListTest, RunAskedToPauseIsRecordedPaused) {
  const auto task = make_task(1);
  ASSERT_TRUE(task->try_start());
  ASSERT_TRUE(task->request_pause());
  // request_pause only asks, so the state stays Running, yet the text saved below already says
  // Paused.
  EXPECT_EQ(task->state(), TaskState::Running);
  auto tasks = parse_upload_list(upload_list_to_json({task}));
  ASSERT_TRUE(tasks) << tasks.error();
  EXPECT_EQ((*tasks)[0]->state(), TaskState::Paused);
  // A run going on is queued again at the next start, as ever.
  const auto running = make_task(2);
  ASSERT_TRUE(running->try_start());
  tasks = parse_upload_list(upload_list_to_json({running}));
  ASSERT_TRUE(tasks) << tasks.error();
  EXPECT_EQ((*tasks)[0]->state(), TaskState::Queued);
}

TEST_F(SavedListTest, OneBadRecordMakesTheFileUnreadableAndItIsKeptAside) {
  // with() puts a valid record first, so one bad record in an otherwise good list is enough to
  // fail the whole file.
  auto with = [](const char* key, Json value) {
    Json r = full_record();
    r[key] = std::move(value);
    return Json::array({full_record(), r}).dump();
  };
  auto without = [](const char* key) {
    Json r = full_record();
    r.erase(key);
    return Json::array({r}).dump();
  };
  // A null value removes the key from the session instead of setting it.
  auto session_with = [](const char* key, Json value) {
    Json r = full_record();
    if (value.is_null())
      r["session"].erase(key);
    else
      r["session"][key] = std::move(value);
    return Json::array({r}).dump();
  };
  // Each text fails one check: a missing key, a negative or fractional number, a state with a
  // trailing space, a state the list does not accept, or a value of the wrong type. Others use a
  // part number of 4294967296 (2^32), a part whose value is not a string, a duplicate key, a top
  // level that is not an array or not JSON at all, or a leading byte that is never valid UTF-8.
  const std::string bad[] = {
      without("message"),
      without("uid"),
      with("sent", -1),
      with("size", 1.5),
      with("state", "Paused "),
      with("state", "NeedPassword"),
      with("target", Json(18446744073709551615ull)),
      with("name", nullptr),
      with("public", 1),
      session_with("part_size", nullptr),
      session_with("parts", Json{{"x", "e"}}),
      session_with("parts", Json{{"4294967296", "e"}}),
      session_with("parts", Json{{"1", 5}}),
      session_with("start", Json{{"simple", "yes"}}),
      R"([{"uid":1,"uid":2}])",
      "{}",
      "",
      "[1]",
      "\xFF[]",
  };
  for (const std::string& text : bad) {
    write_text(list, text);
    LoadedList loaded = load_upload_list(list);
    EXPECT_TRUE(loaded.tasks.empty()) << text;
    EXPECT_EQ(loaded.next_uid, 1u) << text;
    EXPECT_TRUE(loaded.may_save);
    // The bad file must be moved away every time, so the next write in the loop starts at a free
    // path.
    EXPECT_FALSE(fs::exists(list)) << "unreadable list left where a save would overwrite it: " << text;
  }
  // Every unreadable file was kept, each under a free name.
  std::size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(home.path()))
    if (entry.path().filename().string().starts_with("uploads.unreadable")) ++kept;
  EXPECT_EQ(kept, std::size(bad));
  // The first file moved aside takes the plain name uploads.unreadable.json; later ones get other
  // free names.
  EXPECT_EQ(read_text(home / "uploads.unreadable.json"), bad[0]);
}

// Whatever is at uploads.json, loading never waits on it nor reads it without
// end: anything but a regular file within the bound is kept aside unopened, and
// the next save writes a file of its own, never through a link at the temporary name.
TEST_F(SavedListTest, ListThatIsNotARegularFileIsKeptAsideAndAFreshOneWritten) {
  using testing::Plant;
  const fs::path tmp = home / "uploads.json.tmp";
  // Plants a named pipe, a link to /dev/zero, a folder, or a regular file larger than
  // kTaskListFileLimit at the list path.
  for (Plant p : {Plant::Fifo, Plant::LinkToDevZero, Plant::Folder, Plant::TooLarge}) {
    // Clears whatever the previous plant left, so each round finds the list path, the temporary
    // name and uploads.unreadable.json free.
    fs::remove_all(list);
    fs::remove(tmp);
    for (const auto& entry : fs::directory_iterator(home.path()))
      if (entry.path().filename().string().starts_with("uploads.unreadable")) fs::remove_all(entry.path());
    ASSERT_TRUE(testing::plant(list, p, kTaskListFileLimit)) << testing::plant_name(p);
    const std::string was = testing::kind_of(list);
    LoadedList loaded;
    ASSERT_TRUE(testing::returns_without_waiting([&] { loaded = load_upload_list(list); }, {list}))
        << testing::plant_name(p) << ": reading the list waited on it";
    EXPECT_TRUE(loaded.tasks.empty());
    EXPECT_TRUE(loaded.may_save);
    // The planted thing is moved aside as it was: kind_of reports the same kind at the new name.
    EXPECT_EQ(testing::kind_of(home / "uploads.unreadable.json"), was) << testing::plant_name(p);

    write_text(home / "victim", "someone else's");
    // A link at the temporary name points at another file. The save must replace the link rather
    // than write into the file it points to.
    fs::create_symlink(home / "victim", tmp);
    ASSERT_TRUE(save_upload_list(list, {make_task(1)}));
    EXPECT_EQ(load_upload_list(list).tasks.size(), 1u) << testing::plant_name(p);
    EXPECT_EQ(read_text(home / "victim"), "someone else's") << testing::plant_name(p);
    // After the save nothing is left at the temporary name, not even the link.
    EXPECT_EQ(testing::kind_of(tmp), "nothing") << testing::plant_name(p);
  }
}

TEST_F(SavedListTest, NextUidFollowsTheLargestUidAndAnEmptyListStartsAtOne) {
  Json seven = full_record();
  seven["uid"] = 7;
  Json two = full_record();
  two["uid"] = 2;
  write_text(list, Json::array({seven, two}).dump());
  EXPECT_EQ(load_upload_list(list).next_uid, 8u);
  // The order of uids in the file does not matter: the largest, 7, sets next_uid either way.
  write_text(list, Json::array({two, seven}).dump());
  EXPECT_EQ(load_upload_list(list).next_uid, 8u);
  // Whitespace around an empty array is still a readable list.
  write_text(list, " [ ] \n");
  auto empty = load_upload_list(list);
  EXPECT_EQ(empty.next_uid, 1u);
  EXPECT_TRUE(fs::exists(list)) << "a readable empty list is not moved aside";
  // A list that does not exist also starts at 1.
  EXPECT_EQ(load_upload_list(home / "missing.json").next_uid, 1u);
}

TEST_F(SavedListTest, PlainPasswordOfAnOlderFileIsReadAndStoredProtected) {
  Json r = full_record();
  // A password in plain text, as an older file holds it.
  r["password"] = "old-plain";
  write_text(list, Json::array({r}).dump());
  LoadedList loaded = load_upload_list(list);
  ASSERT_EQ(loaded.tasks.size(), 1u);
  EXPECT_EQ(loaded.tasks[0]->password, "old-plain");
  EXPECT_TRUE(loaded.tasks[0]->password_usable);
  // A stale temporary file of an interrupted save is simply replaced.
  write_text(home / "uploads.json.tmp", "garbage");
  ASSERT_TRUE(save_upload_list(list, loaded.tasks));
  const std::string text = read_text(list);
  EXPECT_EQ(text.find("old-plain"), std::string::npos);
  // The password is written back with the "protected:" prefix and without its plain text, and it
  // still loads as the same password.
  EXPECT_NE(text.find(R"("password":"protected:)"), std::string::npos);
  EXPECT_EQ(load_upload_list(list).tasks[0]->password, "old-plain");
}

TEST_F(SavedListTest, ForeignOrDamagedProtectedPasswordIsNeverUsedOrLost) {
  auto task = make_task(1, "pw");
  std::string stored = task->password_stored;
  // Three damaged forms of a valid stored password: cut short by four characters, a body that
  // cannot be read, and the prefix alone.
  for (std::string damaged :
       {stored.substr(0, stored.size() - 4), std::string("protected:!!!!"), std::string("protected:")}) {
    StoredPassword read = read_stored_password(damaged);
    EXPECT_FALSE(read.usable) << damaged;
    EXPECT_EQ(read.plain, "");
    EXPECT_EQ(read.stored, damaged) << "kept as it was for the next save";
  }
  EXPECT_EQ(read_stored_password(stored).plain, "pw");
  // An empty stored value counts as usable.
  EXPECT_EQ(read_stored_password("").usable, true);
}

TEST(SavedListNoKey, PasswordThatCannotBeProtectedFailsTheTaskAndIsNotStored) {
  TempDir home;
  // No Secret Service, and no place for a key file.
  ScopedEnv env_home{"HOME", "/dev/null/none"};
  ScopedEnv env_data{"XDG_DATA_HOME", "/dev/null/none"};
  ScopedEnv env_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  // A key that earlier tests of this process looked up for their own user
  // does not answer for this one.
  platform::forget_user_keys();
  const fs::path file = home / "a.txt";
  write_text(file, "hello");
  auto api = ApiClient::create("http://127.0.0.1:9");
  // The manager has a real list path, so save() writes the file that the second half reads back.
  auto manager = UploadManager::create(api, 1, 1, home / "uploads.json", false);
  const fs::path paths[] = {file};
  AddResult added = manager->add(paths, UploadDestination{std::nullopt, "My files", "hunter22", true});
  ASSERT_EQ(added.added, 1u);
  auto task = manager->snapshot().at(0);
  // Protection fails while the task is added, so the task is marked Failed at once instead of
  // being left to run.
  EXPECT_EQ(task->state(), TaskState::Failed);
  EXPECT_EQ(task->message(), kPasswordNotProtected);
  manager->save();
  const std::string text = read_text(home / "uploads.json");
  // The save does not write the plain password either.
  EXPECT_EQ(text.find("hunter22"), std::string::npos);

  // Resumed, its run fails again before anything reaches the service.
  auto folder_cache = std::make_shared<FolderCache>();
  // The run gets the same task, whose password is still unusable. Per the outcome rules, a network
  // error would map to a retry, so this failure shows the run stopped before any request.
  RunContext context{api,
                     task,
                     folder_cache,
                     std::make_shared<std::atomic<bool>>(false),
                     std::make_shared<std::atomic<std::uint64_t>>(0),
                     1};
  EXPECT_EQ(upload_file(context), UploadOutcome::failed(std::string(kPasswordNotProtected)));
  auto loaded = load_upload_list(home / "uploads.json");
  ASSERT_EQ(loaded.tasks.size(), 1u);
  // The loaded task is still marked unusable, and password_problem_text gives the same message, so
  // the next start fails it again.
  EXPECT_FALSE(loaded.tasks[0]->password_usable);
  EXPECT_EQ(password_problem_text(*loaded.tasks[0]), kPasswordNotProtected);
}

}  // namespace
}  // namespace mireloft::upload
