// The request-thread work against the stand-in service: adding links, folder
// downloads, listings and file actions, and the remote-upload poller with a
// clock the test controls.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/pages/downloads/downloads_page.h"
#include "app/pages/remote/remote_page.h"
#include "app/shell/client_app.h"
#include "app/shell/logic.h"
#include "app/state/jobs.h"
#include "app/support/app_fixture.h"
#include "i18n/strings.h"

namespace mireloft::app {
namespace {

using fake::Json;
using fakes::AppFixture;

// Every job below gets the English strings, so the expected messages and notes are compared as
// English text.
const Strings& english() { return strings_for("en"); }

// Counts the requests in the service's api log whose path is exactly /api/desktop followed by
// `path`. Callers clear the log first when the expected total should cover only one step.
std::size_t requests_to(const AppFixture& f, const std::string& path) {
  std::size_t n = 0;
  for (const auto& r : f.service.log_of("api"))
    if (r.path == "/api/desktop" + path) ++n;
  return n;
}

// A successful progress answer in the given state, with one of two items copied and id, name and
// error left null.
Json progress_body(const std::string& state) {
  return Json{{"ok", true},    {"state", state},  {"copied", 1},     {"total", 2},
              {"id", nullptr}, {"name", nullptr}, {"error", nullptr}};
}

// Makes the next `times` progress requests answer 200 with that state. The tests queue several of
// these in order, and pass -1 where the answer should keep coming until the poller stops on its
// own.
void answer_progress(AppFixture& f, const std::string& state, int times) {
  f.service.add_fault({{"scope", "api"},
                       {"match", "/upload/remote/progress"},
                       {"status", 200},
                       {"body", progress_body(state).dump()},
                       {"times", times}});
}

// Makes progress requests fail with status 500. The error text busy is what the poller later gives
// as its end reason.
void fail_progress(AppFixture& f, int times) {
  f.service.add_fault({{"scope", "api"},
                       {"match", "/upload/remote/progress"},
                       {"status", 500},
                       {"body", R"({"error":"busy"})"},
                       {"times", times}});
}

// ---- links

TEST(AddLinksJob, ThreeLinksTheSecondInvalid) {
  // Three links: one file, one path the service does not know, and a folder holding two files. The
  // count 3 is the one file plus the folder's two. The unknown link only adds a note and leaves
  // the error empty, so the links after it are still handled.
  AppFixture f;
  const auto file = f.service.create_file(fakes::kUser, "one.txt", "1");
  const auto folder = f.service.create_folder(fakes::kUser, "Pack");
  f.service.create_file(fakes::kUser, "a.txt", "a", fake::FileOptions().in(folder.numeric_id));
  f.service.create_file(fakes::kUser, "b.txt", "b", fake::FileOptions().in(folder.numeric_id));
  const std::string bad = f.service.base_url() + "/missing/file";
  const std::vector<std::string> links = {f.service.base_url() + "/" + file.id + "/file", bad,
                                          f.service.base_url() + "/" + folder.id + "/folder"};
  const auto e = add_links_job(*f.downloads, links, f.temp / "downloads", english());
  EXPECT_EQ(e.added, 3u);
  EXPECT_EQ(e.error, std::nullopt);
  ASSERT_EQ(e.notes.size(), 1u);
  EXPECT_EQ(e.notes[0], bad + ": This link does not exist or was removed.");
  EXPECT_EQ(f.downloads->snapshot().size(), 3u);
}

// The fault answers 401 to the first resolve only. The single request counted at the end shows
// that the job itself stops on an expired session, not that the later links failed too.
TEST(AddLinksJob, ExpiredSessionOnTheFirstStopsTheWork) {
  AppFixture f;
  const auto file = f.service.create_file(fakes::kUser, "one.txt", "1");
  const std::string link = f.service.base_url() + "/" + file.id + "/file";
  f.service.add_fault(
      {{"scope", "api"}, {"match", "/resolve"}, {"status", 401}, {"body", R"({"error":"Expired."})"}, {"times", 1}});
  f.service.clear_log();
  const auto e = add_links_job(*f.downloads, {link, link, link}, f.temp / "downloads", english());
  ASSERT_TRUE(e.error);
  EXPECT_EQ(e.error->kind, ApiError::Kind::Unauthorized);
  EXPECT_EQ(e.added, 0u);
  EXPECT_TRUE(e.notes.empty());
  EXPECT_EQ(requests_to(f, "/resolve"), 1u);
  EXPECT_TRUE(f.downloads->snapshot().empty());
}

TEST(AddLinksJob, FolderCutShortIsNoted) {
  AppFixture f;
  // The service lists only one item per folder here, so one of the two files is added and the job
  // notes the cut. The note keeps its fixed 10,000 text even though the cut came at 1.
  f.service.settings({{"folder_list_limit", 1}});
  const auto folder = f.service.create_folder(fakes::kUser, "Big");
  f.service.create_file(fakes::kUser, "a.txt", "a", fake::FileOptions().in(folder.numeric_id));
  f.service.create_file(fakes::kUser, "b.txt", "b", fake::FileOptions().in(folder.numeric_id));
  const auto e =
      add_links_job(*f.downloads, {f.service.base_url() + "/" + folder.id + "/folder"}, f.temp / "d", english());
  EXPECT_EQ(e.added, 1u);
  EXPECT_EQ(e.notes, std::vector<std::string>{"Only the first 10,000 files of a folder are added."});
}

TEST(AddLinksJob, ThroughTheAppTheNotesShowUnderTheBox) {
  AppFixture f;
  f.jobs.discard();
  f.sign_in();
  f.settle();
  const auto file = f.service.create_file(fakes::kUser, "one.txt", "1");
  // Starting busy shows that the finished request clears the flag. The first note is the count of
  // added files and each failed link follows with its own note, while no toast appears.
  f.app->downloads_view.busy = true;
  request_add_links(*f.app, {f.service.base_url() + "/" + file.id + "/file", "nonsense"});
  f.settle();
  EXPECT_FALSE(f.app->downloads_view.busy);
  ASSERT_EQ(f.app->downloads_view.notes.size(), 2u);
  EXPECT_EQ(f.app->downloads_view.notes[0], "Added 1 file(s).");
  // rfind from position 0 returns 0 only when the note starts with that text.
  EXPECT_EQ(f.app->downloads_view.notes[1].rfind("nonsense: ", 0), 0u);
  EXPECT_TRUE(f.app->toasts.empty());
  // The task lands in the download folder of the settings.
  ASSERT_EQ(f.downloads->snapshot().size(), 1u);
  EXPECT_EQ(f.downloads->snapshot()[0]->dest, f.config.download_dir);
}

// ---- folders

TEST(DownloadFoldersJob, BothFailingKeepsTheLastErrorAndStillSaysAdded) {
  AppFixture f;
  f.service.add_fault(
      {{"scope", "api"}, {"match", "/resolve"}, {"status", 404}, {"body", R"({"error":"first gone"})"}, {"times", 1}});
  f.service.add_fault(
      {{"scope", "api"}, {"match", "/resolve"}, {"status", 500}, {"body", R"({"error":"second broke"})"}});
  const auto e = download_folders_job(*f.downloads, {"fa", "fb"}, f.temp / "d", english());
  EXPECT_EQ(e.message, "Added to downloads.");
  ASSERT_TRUE(e.error);
  EXPECT_EQ(e.error->display_text(), "second broke");
  EXPECT_FALSE(e.refresh);
  EXPECT_EQ(requests_to(f, "/resolve"), 2u);
}

TEST(DownloadFoldersJob, NoFoldersStillGivesTheNotice) {
  AppFixture f;
  const auto e = download_folders_job(*f.downloads, {}, f.temp / "d", english());
  EXPECT_EQ(e.message, "Added to downloads.");
  EXPECT_EQ(e.error, std::nullopt);
}

// A folder's files are queued under the folder name with a trailing slash as their relative
// folder, here Holiday/.
TEST(DownloadFoldersJob, AFolderWithFilesQueuesThemUnderItsName) {
  AppFixture f;
  const auto folder = f.service.create_folder(fakes::kUser, "Holiday");
  f.service.create_file(fakes::kUser, "p1.jpg", "1", fake::FileOptions().in(folder.numeric_id));
  const auto e = download_folders_job(*f.downloads, {folder.id}, f.temp / "d", english());
  EXPECT_EQ(e.error, std::nullopt);
  const auto tasks = f.downloads->snapshot();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]->name, "p1.jpg");
  EXPECT_EQ(tasks[0]->rel_dir, "Holiday/");
}

// ---- listings and actions

TEST(FileJobs, ListingInTheTrashSendsNoFolder) {
  // Two listings of the same folder. The fourth argument comes back as each result's generation
  // and the fifth shows as page= in the query. With the last argument true, the query names trash
  // and carries no folder.
  AppFixture f;
  f.api->set_token(f.service.token_for(fakes::kUser));
  const auto folder = f.service.create_folder(fakes::kUser, "Docs");
  f.service.clear_log();
  const auto in_folder = file_list_job(*f.api, folder.numeric_id, "", 4, 2, false);
  const auto in_trash = file_list_job(*f.api, folder.numeric_id, "", 5, 1, true);
  EXPECT_TRUE(in_folder.result);
  EXPECT_EQ(in_folder.generation, 4u);
  EXPECT_EQ(in_trash.generation, 5u);
  const auto log = f.service.log_of("api");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].query.find("folder=" + std::to_string(folder.numeric_id)), std::string::npos) << log[0].query;
  EXPECT_NE(log[0].query.find("page=2"), std::string::npos) << log[0].query;
  EXPECT_EQ(log[1].query.find("folder"), std::string::npos) << log[1].query;
  EXPECT_NE(log[1].query.find("trash"), std::string::npos) << log[1].query;
}

// Both visibilities are renamed to a name with spaces around it. The result asks for a refresh
// without a message, and the visibility stays as it was.
TEST(FileJobs, RenameKeepsVisibilityAndNewFolderIsTrimmed) {
  AppFixture f;
  f.api->set_token(f.service.token_for(fakes::kUser));
  for (const char* visibility : {"private", "public"}) {
    SCOPED_TRACE(visibility);
    fake::FileOptions options;
    options.visibility = visibility;
    const auto file = f.service.create_file(fakes::kUser, std::string(visibility) + ".txt", "x", options);
    Entry e;
    e.id = file.id;
    e.numericId = file.numeric_id;
    e.name = file.name;
    e.kind = "file";
    e.visibility = visibility;
    const auto renamed = rename_job(*f.api, e, " renamed " + std::string(visibility));
    EXPECT_EQ(renamed.error, std::nullopt);
    EXPECT_TRUE(renamed.refresh);
    EXPECT_EQ(renamed.message, std::nullopt);
    bool seen = false;
    for (const Json& item : f.service.items(fakes::kUser)) {
      if (item["numericId"] != file.numeric_id) continue;
      seen = true;
      EXPECT_EQ(item["name"], " renamed " + std::string(visibility));  // sent unchanged
      EXPECT_EQ(item["visibility"], visibility);
    }
    EXPECT_TRUE(seen);
  }
  // Unlike a rename, a new folder's name is trimmed of spaces and tabs before it is sent.
  const auto made = new_folder_job(*f.api, "  Fresh \t", std::nullopt);
  EXPECT_EQ(made.error, std::nullopt);
  bool saw_folder = false;
  for (const Json& item : f.service.items(fakes::kUser))
    if (item["name"] == "Fresh") saw_folder = true;
  EXPECT_TRUE(saw_folder);
  // Cancelling a job the service does not know asks for no refresh.
  EXPECT_FALSE(cancel_remote_job(*f.api, "no-such-job").refresh);
}

// ---- the remote-upload poller

struct PollRun {
  // Collects what one poll run produced: the progress events, the end events, and the clock whose
  // sleeps and ms counters the tests check afterwards.
  std::vector<event::RemotePolled> sent;
  std::vector<event::RemoteEnded> ended;
  fakes::FakePollerClock clock;
};

// Follows `jobs` with one poller on this thread until it ends.
void poll_jobs(AppFixture& f, std::vector<std::string> jobs, const PollerClock& clock,
               std::function<bool(event::RemotePolled)> polled, std::vector<event::RemoteEnded>* ended = nullptr) {
  RemoteWatch watch(0);
  // add returns true only when no poller follows the watch yet, which is the sign to start one, so
  // a fresh watch must answer true here.
  ASSERT_TRUE(watch.add(std::move(jobs)));
  poll_remote_jobs(*f.api, watch, clock,
                   RemotePollSink{.current = [] { return true; },
                                  .polled = std::move(polled),
                                  .ended =
                                      [ended](event::RemoteEnded e) {
                                        if (ended) ended->push_back(std::move(e));
                                        return true;
                                      }});
}

// A negative stop_after_sends never stops the run; otherwise polled returns false on the send that
// reaches it. With 2, the first send leaves size 1 and polling continues, and the second makes
// size 2 and ends the run.
PollRun poll(AppFixture& f, const std::string& job, int stop_after_sends = -1) {
  PollRun run;
  poll_jobs(
      f, {job}, run.clock.clock(),
      [&](event::RemotePolled e) {
        run.sent.push_back(std::move(e));
        return stop_after_sends < 0 || static_cast<int>(run.sent.size()) < stop_after_sends;
      },
      &run.ended);
  return run;
}

TEST(RemotePoller, EndsAfterTheThirtyFirstFailureInARow) {
  AppFixture f;
  f.api->set_token(f.service.token_for(fakes::kUser));
  fail_progress(f, -1);
  f.service.clear_log();
  // Every progress request fails, so the run ends on the 31st failure in a row: 31 requests and 31
  // sleeps of 2000 ms each, 62,000 ms in all, with no progress sent.
  const PollRun run = poll(f, "job-x");
  EXPECT_TRUE(run.sent.empty());
  // The row learns why it is followed no more.
  ASSERT_EQ(run.ended.size(), 1u);
  EXPECT_EQ(run.ended[0].job_ids, std::vector<std::string>{"job-x"});
  EXPECT_EQ(run.ended[0].reason, "busy");
  // With no job left the poller ended, and the next job starts a new one.
  RemoteWatch watch(0);
  ASSERT_TRUE(watch.add({"a"}));
  EXPECT_EQ(watch.take(false), std::vector<std::string>{"a"});
  EXPECT_FALSE(watch.add({"b"}));  // the running poller takes it
  EXPECT_EQ(watch.take(true), std::vector<std::string>{"b"});
  EXPECT_TRUE(watch.take(true).empty());  // none left: the poller ends
  EXPECT_TRUE(watch.add({"c"}));
  EXPECT_EQ(requests_to(f, "/upload/remote/progress"), 31u);
  EXPECT_EQ(*run.clock.sleeps, 31);
  EXPECT_EQ(*run.clock.ms, 62'000);  // a poll every 2 s
}

TEST(RemotePoller, ASuccessStartsTheFailureCountAgain) {
  AppFixture f;
  f.api->set_token(f.service.token_for(fakes::kUser));
  // Thirty failures, one success, then failures without end. The success resets the count, so 30 +
  // 1 + 31 = 62 requests are made and exactly one progress event is sent.
  fail_progress(f, 30);
  answer_progress(f, "downloading", 1);
  fail_progress(f, -1);
  f.service.clear_log();
  const PollRun run = poll(f, "job-x");
  ASSERT_EQ(run.sent.size(), 1u);
  EXPECT_EQ(run.sent[0].job_id, "job-x");
  EXPECT_EQ(run.sent[0].progress.state, "downloading");
  EXPECT_EQ(requests_to(f, "/upload/remote/progress"), 62u);
}

TEST(RemotePoller, OnlyTheExactLowerCaseFinalStatesEndIt) {
  // For each final state the run sends four events and stops. Done, CANCELLED and running do not
  // end it because only the exact lower-case state does, and the last queued answer is never asked
  // for.
  for (const char* final_state : {"done", "error", "unknown", "cancelled"}) {
    SCOPED_TRACE(final_state);
    AppFixture f;
    f.api->set_token(f.service.token_for(fakes::kUser));
    answer_progress(f, "Done", 1);
    answer_progress(f, "CANCELLED", 1);
    answer_progress(f, "running", 1);
    answer_progress(f, final_state, 1);
    answer_progress(f, "running", -1);  // never reached
    const PollRun run = poll(f, "job-x");
    ASSERT_EQ(run.sent.size(), 4u);
    EXPECT_EQ(run.sent[0].progress.state, "Done");
    EXPECT_EQ(run.sent[3].progress.state, final_state);
  }
}

TEST(RemotePoller, GivesUpAfterADay) {
  AppFixture f;
  f.api->set_token(f.service.token_for(fakes::kUser));
  answer_progress(f, "running", -1);
  // Each wait of the poller moves this clock on by an hour.
  auto hours = std::make_shared<std::atomic<int>>(0);
  std::vector<std::chrono::milliseconds> waits;
  PollerClock clock{[hours] { return std::chrono::steady_clock::time_point{} + std::chrono::hours(*hours); },
                    [hours, &waits](std::chrono::milliseconds d) {
                      waits.push_back(d);
                      *hours += 1;
                    }};
  std::vector<event::RemotePolled> sent;
  std::vector<event::RemoteEnded> ended;
  poll_jobs(
      f, {"job-x"}, clock,
      [&](event::RemotePolled e) {
        sent.push_back(std::move(e));
        return true;
      },
      &ended);
  EXPECT_EQ(sent.size(), 24u);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].job_ids, std::vector<std::string>{"job-x"});
  ASSERT_EQ(waits.size(), 24u);
  for (auto w : waits) EXPECT_EQ(w, std::chrono::milliseconds(2000));
}

TEST(RemotePoller, EndsWhenTheAppIsGone) {
  AppFixture f;
  f.api->set_token(f.service.token_for(fakes::kUser));
  answer_progress(f, "running", -1);
  // polled returns false on the second send, as when the app no longer takes events, and the run
  // stops with two events.
  const PollRun run = poll(f, "job-x", 2);
  EXPECT_EQ(run.sent.size(), 2u);
}

TEST(RemotePoller, ThroughTheAppRowsFollowTheService) {
  AppFixture f;
  f.jobs.discard();
  f.service.settings({{"remote_duration_ms", 0}});
  f.sign_in();
  f.settle();
  f.app->remote_view.busy = true;
  start_remote(*f.app, f.app->remote_view, {"https://example.com/file.iso", "https://example.com/error.bin"},
               std::nullopt);
  f.run_jobs();  // the start request
  f.frame();     // its answer: two rows, and one poller that follows both
  ASSERT_EQ(f.app->remote_view.jobs.size(), 2u);
  EXPECT_EQ(f.app->remote_view.jobs[0].state, "running");
  EXPECT_EQ(f.jobs.pending(), 1u);
  // While a remote row is running the idle redraw interval is 0.25 s; once every row is final it
  // goes back to 1.0 s.
  EXPECT_EQ(idle_redraw_seconds(*f.app), 0.25);
  const int wakes = f.wakes->load();
  // The poller now runs on real threads, and at least two wakes are expected as the two rows end.
  f.run_jobs_on_threads();
  EXPECT_GE(f.wakes->load(), wakes + 2);
  f.frame();
  // The rows are not in the order of the links. The first row is the error.bin one that failed
  // with 404, and the second is the finished file.iso with a link on the service address.
  const RemoteJobRow& failed = f.app->remote_view.jobs[0];
  const RemoteJobRow& done = f.app->remote_view.jobs[1];
  EXPECT_EQ(failed.state, "error");
  EXPECT_EQ(failed.error, "The remote server answered 404.");
  EXPECT_EQ(done.state, "done");
  EXPECT_EQ(done.name, "file.iso");
  ASSERT_TRUE(done.link);
  EXPECT_EQ(done.link->rfind(f.service.base_url() + "/", 0), 0u);
  EXPECT_EQ(idle_redraw_seconds(*f.app), 1.0);
}

}  // namespace
}  // namespace mireloft::app
