// The application state: start-up, how each request result changes it, the roads
// by which an ended session (and only an ended session) signs the user out, and
// the operations that pages call.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/login/login_form.h"
#include "app/pages/downloads/downloads_page.h"
#include "app/pages/files/files_page.h"
#include "app/pages/remote/remote_page.h"
#include "app/pages/uploads/uploads_page.h"
#include "app/shell/client_app.h"
#include "app/shell/logic.h"
#include "app/support/app_fixture.h"
#include "config/config.h"
#include "config/local_state.h"
#include "download/task.h"
#include "fx/fx.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
namespace fs = std::filesystem;

// The exact text the sign-in form shows after an ended session; tests compare it by value.
constexpr const char* kSessionEnded = "Your session ended. Sign in again.";

User user_named(const std::string& name) {
  User u;
  u.username = name;
  u.email = name + "@example.com";
  return u;
}

// A remote row already in the running state, for tests whose poll answers update existing rows.
RemoteJobRow job_row(const std::string& url, const std::string& name, const std::string& job_id) {
  RemoteJobRow r;
  r.url = url;
  r.name = name;
  r.state = "running";
  r.job_id = job_id;
  return r;
}

// The numeric id defaults to 0, so callers that need a real folder pass the service's id and name.
Entry folder_entry(const std::string& id, std::int64_t numeric_id = 0, const std::string& name = "folder") {
  Entry e;
  e.id = id;
  e.numericId = numeric_id;
  e.name = name;
  e.kind = "folder";
  return e;
}

// The string id is "f" followed by the number, and the numeric id is what selection sets hold.
Entry file_entry(std::int64_t id, const std::string& name) {
  Entry e;
  e.id = "f" + std::to_string(id);
  e.numericId = id;
  e.name = name;
  e.kind = "file";
  return e;
}

// ---- start-up

TEST(AppStart, WithoutSessionShowsSignInPrefilledAndChecksForUpdates) {
  // Default options start the app without a stored session.
  AppFixture f;
  EXPECT_EQ(f.app->screen, Screen::login());
  EXPECT_EQ(f.app->login_form.username, fakes::kUser);
  EXPECT_EQ(f.api->token(), std::nullopt);
  EXPECT_EQ(f.app->tab, Tab::Downloads);
  EXPECT_EQ(f.app->uploads_view.target_label, "My Files");
  // The speed history starts with 90 samples.
  EXPECT_EQ(f.app->speed_history.size(), 90u);
  ASSERT_EQ(f.jobs.pending(), 1u);  // the silent update check, nothing else
  // The fake service now offers 2.0.0; settling runs the silent check, which sets the update but
  // no status text and leaves the screen alone.
  f.service.settings({{"release", {{"version", "2.0.0"}, {"notes", "n"}, {"url", "https://example.com/r"}}}});
  f.settle();
  ASSERT_TRUE(f.app->update);
  EXPECT_EQ(f.app->update->version, "2.0.0");
  EXPECT_EQ(f.app->update_status, std::nullopt);
  EXPECT_EQ(f.app->screen, Screen::login());
}

TEST(AppStart, StoredSessionConnectsWithTheTokenSetBeforeTheAccountRequest) {
  // The fixture stores a session, so start-up goes to the connecting screen.
  AppFixture f(AppFixture::Options{.with_session = true});
  EXPECT_EQ(f.app->screen, Screen::connecting());
  // The token is on the client before any request thread ran.
  ASSERT_TRUE(f.api->token());
  const std::string token = *f.api->token();
  EXPECT_EQ(f.jobs.pending(), 2u);  // the account request and the update check
  // Clearing the log makes log[0] the first request sent by the queued jobs.
  f.service.clear_log();
  f.run_jobs();
  const auto log = f.service.log_of("api");
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/api/desktop/me");
  // The request carries the same token that was on the client before the job ran.
  EXPECT_EQ(log[0].header("Authorization").value_or(""), "Bearer " + token);
  // A frame applies the account answer and moves to the main screen.
  f.frame();
  EXPECT_EQ(f.app->screen, Screen::main());
  EXPECT_EQ(f.app->user.username, fakes::kUser);
}

TEST(AppStart, StoredSessionRefusedEndsAtTheSignInForm) {
  // The app is not started yet, so the stale token is saved before start-up reads it.
  AppFixture f(AppFixture::Options{.start = false});
  save_session("stale-token");
  ASSERT_TRUE(fs::exists(f.data() / "session.bin"));
  f.start(std::string("stale-token"));
  EXPECT_EQ(f.app->screen, Screen::connecting());
  // The service refuses the stale token, so the account answer ends the session, removes the
  // session file and clears the token.
  f.settle();
  EXPECT_EQ(f.app->screen, Screen::login());
  EXPECT_EQ(f.app->login_form.error, kSessionEnded);
  EXPECT_FALSE(fs::exists(f.data() / "session.bin"));
  EXPECT_EQ(f.api->token(), std::nullopt);
}

TEST(AppStart, AccountFailureWaitsOnTheConnectingScreenUntilRetried) {
  AppFixture f(AppFixture::Options{.with_session = true});
  // A single 503 whose body carries an error; the connecting screen shows that error text.
  f.service.add_fault(
      {{"scope", "api"}, {"match", "/me"}, {"status", 503}, {"body", R"({"error":"Maintenance."})"}, {"times", 1}});
  f.settle();
  EXPECT_EQ(f.app->screen, Screen::connecting("Maintenance."));
  ASSERT_TRUE(f.api->token());
  // The Retry button.
  f.app->screen = Screen::connecting();
  // The fault fired only once, so this second account request succeeds.
  f.app->refresh_account();
  f.settle();
  EXPECT_EQ(f.app->screen, Screen::main());
}

TEST(AppStart, SignOutWhileConnectingIsNotUndoneByTheAccountAnswer) {
  // Runs once with a successful account answer and once with a refusal.
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    AppFixture f(AppFixture::Options{.with_session = true});
    // Expiring the session makes the pending account answer a refusal.
    if (refused) f.expire_session();
    f.run_jobs();                   // the answer is on its way...
    f.app->sign_out(std::nullopt);  // ...when the connecting screen's Sign out is pressed
    f.frame();
    EXPECT_EQ(f.app->screen, Screen::login());
    EXPECT_EQ(f.app->login_form.error, std::nullopt);
    // The user is reset and no session-ended message appears, whatever the answer was.
    EXPECT_EQ(f.app->user, User{});
    EXPECT_EQ(f.api->token(), std::nullopt);
  }
}

TEST(AppStart, RequestsEndingAfterTheAppIsGoneDropTheirEvents) {
  AppFixture f(AppFixture::Options{.with_session = true});
  // Both calls queue jobs; take removes them from the queue so they run only after the app is
  // destroyed.
  f.app->load_folders();
  follow_remote_jobs(*f.app, f.app->remote_watch, {"job-1"});
  auto late = f.jobs.take();
  // Copying the shared channel keeps it alive after the app is gone, so the test can check that
  // nothing reached it.
  const auto channel = f.app->events;
  f.app.reset();
  // The wake counter is read before the late jobs run; it must not change.
  const int wakes = f.wakes->load();
  for (auto& job : late) job();  // the poller ends before its first poll
  EXPECT_FALSE(channel->try_receive());
  EXPECT_EQ(f.wakes->load(), wakes);
}

TEST(AppStart, ThemeSettingIsExactAndCaseSensitive) {
  // The setting must match exactly: "Dark" in another case and the empty string both fall back to
  // System.
  const struct {
    const char* setting;
    ThemeChoice choice;
  } cases[] = {{"dark", ThemeChoice::Dark},
               {"light", ThemeChoice::Light},
               {"system", ThemeChoice::System},
               {"Dark", ThemeChoice::System},
               {"", ThemeChoice::System}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    AppFixture f(AppFixture::Options{.start = false});
    f.config.theme = c.setting;
    f.start();
    // Start-up applies exactly one theme.
    ASSERT_EQ(f.host.themes.size(), 1u);
    EXPECT_EQ(f.host.themes[0], c.choice);
  }
}

TEST(AppStart, EffectsSeedHasItsLowestBitSet) {
  // Each result is odd: an even input gains its lowest bit, an odd one is kept, and zero and a
  // negative value map to the odd values shown.
  EXPECT_EQ(seed_from_nanoseconds(1'700'000'000'000'000'000), 1'700'000'000'000'000'001u);
  EXPECT_EQ(seed_from_nanoseconds(1'700'000'000'000'000'001), 1'700'000'000'000'000'001u);
  EXPECT_EQ(seed_from_nanoseconds(0), 1u);
  EXPECT_EQ(seed_from_nanoseconds(-5), 7u);
  // Zero, an even seed and an odd seed must all leave the effects generator in an odd state.
  for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{12344}, std::uint64_t{12345}}) {
    SCOPED_TRACE(seed);
    AppFixture f(AppFixture::Options{.start = false});
    f.fx_seed = seed;
    f.start();
    EXPECT_EQ(f.app->fx.rng_state() & 1u, 1u);
  }
}

TEST(AppStart, TransfersFinishedBeforeStartRaiseNoNotice) {
  // The app is not started, so earlier task lists can be written first.
  AppFixture f(AppFixture::Options{.start = false});
  {
    // An upload list with one finished task, written by an earlier run.
    auto earlier =
        upload::UploadManager::create(ApiClient::create(f.service.base_url()), 1, 1, f.data() / "uploads.json", false);
    std::ofstream(f.temp / "up.bin") << "bytes";
    const fs::path paths[] = {f.temp / "up.bin"};
    ASSERT_EQ(earlier->add(paths, upload::UploadDestination{}).added, 1u);
    earlier->snapshot()[0]->set_state(upload::TaskState::Done);
    earlier->save();
  }
  download::SavedTask done;
  done.uid = 1;
  done.file_id = "x1";
  done.name = "old.bin";
  done.dest = (f.temp / "downloads").string();
  done.state = download::TaskState::Done;
  // A download list holding one task already Done.
  ASSERT_TRUE(download::write_task_list(f.data() / "downloads.json", {done}));
  f.start();
  ASSERT_EQ(f.downloads->snapshot().size(), 1u);
  ASSERT_EQ(f.uploads->snapshot().size(), 1u);
  // Tasks finished before start are recorded as already reported, so they never raise a notice.
  EXPECT_EQ(f.app->reported_downloads.size(), 1u);
  EXPECT_EQ(f.app->reported_uploads.size(), 1u);
  f.sign_in();
  f.settle();
  f.frame();
  // After signing in and a frame there is no toast, no particle and no batch count.
  EXPECT_TRUE(f.app->toasts.empty());
  EXPECT_TRUE(f.app->fx.particles().empty());
  EXPECT_EQ(f.app->download_batch, 0u);
  EXPECT_EQ(f.app->upload_batch, 0u);
}

// ---- event application: each event against the state it changes

struct EventCase {
  // Each case has a name, a step that prepares the state, the event to send and the checks on the
  // result.
  const char* name;
  std::function<void(AppFixture&)> before;
  std::function<AppEvent(AppFixture&)> event;
  std::function<void(AppFixture&)> check;
};

// The total 57 and page 9 are fixed; FilesApplied checks that page 9 is ignored and that per_page
// 0 becomes 1.
FileList listing(std::vector<Entry> files, std::uint64_t per_page) {
  FileList l;
  l.files = std::move(files);
  l.total = 57;
  l.page = 9;
  l.perPage = per_page;
  l.breadcrumbs = {Crumb{4, "h4", "Photos"}};
  return l;
}

// A job that is not ok gets an error text; an ok job may come without an id or a name.
RemoteJob remote_job(std::string url, bool ok, std::optional<std::string> id, std::optional<std::string> name = {}) {
  RemoteJob j;
  j.url = std::move(url);
  j.ok = ok;
  j.jobId = std::move(id);
  j.name = std::move(name);
  if (!ok) j.error = "Not a web address.";
  return j;
}

// The table is built once and shared by every run of the event test.
const std::vector<EventCase>& event_cases() {
  static const std::vector<EventCase> cases = {
      {"SignInSignedInRemembered",
       [](AppFixture& f) {
         LoginForm& form = f.app->login_form;
         // The name has surrounding spaces and a tab; the check expects the trimmed "alice" to be
         // saved as the last username.
         form.username = "  alice \t";
         form.password = "pw";
         form.code = "123456";
         form.challenge = "ch";
         form.error = "old";
         form.busy = true;
         f.app->config.remember = true;
         f.app->files_view.generation = 7;
       },
       [](AppFixture&) -> AppEvent {
         return event::SignIn{LoginOutcome{SignedIn{"tok-1", user_named("alice")}}};
       },
       [](AppFixture& f) {
         const LoginForm& form = f.app->login_form;
         EXPECT_FALSE(form.busy);
         EXPECT_EQ(form.password, "");
         EXPECT_EQ(form.code, "");
         EXPECT_EQ(form.challenge, std::nullopt);
         EXPECT_EQ(f.api->token(), "tok-1");
         EXPECT_EQ(load_session(), "tok-1");
         EXPECT_EQ(f.app->config.last_username, "alice");
         EXPECT_EQ(load_config().last_username, "alice");  // saved at once
         EXPECT_EQ(f.app->screen, Screen::main());
         EXPECT_EQ(f.app->user.username, "alice");
         EXPECT_EQ(f.app->entered_at, f.clock.now());
         EXPECT_EQ(f.jobs.pending(), 1u);  // the folder tree
       }},
      {"SignInSignedInNotRemembered",
       [](AppFixture& f) {
         f.app->login_form.username = "alice";
         // Without remember, signing in sets the token but must not write a session file.
         f.app->config.remember = false;
       },
       [](AppFixture&) -> AppEvent {
         return event::SignIn{LoginOutcome{SignedIn{"tok-2", user_named("alice")}}};
       },
       [](AppFixture& f) {
         EXPECT_EQ(f.api->token(), "tok-2");
         EXPECT_FALSE(fs::exists(f.data() / "session.bin"));
         EXPECT_EQ(f.app->screen, Screen::main());
       }},
      {"SignInNeedsSecondFactor",
       [](AppFixture& f) {
         f.app->screen = Screen::login();
         f.app->login_form.busy = true;
         f.app->login_form.error = "old";
       },
       [](AppFixture&) -> AppEvent { return event::SignIn{LoginOutcome{NeedTwoFactor{"challenge-9"}}}; },
       [](AppFixture& f) {
         EXPECT_FALSE(f.app->login_form.busy);
         // The challenge is kept for the code step, the old error is cleared and the screen stays
         // on sign-in.
         EXPECT_EQ(f.app->login_form.challenge, "challenge-9");
         EXPECT_EQ(f.app->login_form.error, std::nullopt);
         EXPECT_EQ(f.app->screen, Screen::login());
       }},
      {"SignInRefused",
       [](AppFixture& f) {
         f.app->screen = Screen::login();
         f.app->login_form.busy = true;
       },
       [](AppFixture&) -> AppEvent { return event::SignIn{err(ApiError::unauthorized("Wrong password."))}; },
       [](AppFixture& f) {
         EXPECT_FALSE(f.app->login_form.busy);
         // The refusal's message becomes the form's error.
         EXPECT_EQ(f.app->login_form.error, "Wrong password.");
         EXPECT_EQ(f.app->screen, Screen::login());
       }},
      {"AccountSignsIn", [](AppFixture& f) { f.app->screen = Screen::connecting(); },
       [](AppFixture&) -> AppEvent { return event::Account{user_named("alice")}; },
       [](AppFixture& f) {
         EXPECT_EQ(f.app->screen, Screen::main());
         EXPECT_EQ(f.app->user.email, "alice@example.com");
       }},
      {"AccountFailsOnTheConnectingScreen", [](AppFixture& f) { f.app->screen = Screen::connecting(); },
       [](AppFixture&) -> AppEvent { return event::Account{err(ApiError::network("timed out"))}; },
       [](AppFixture& f) { EXPECT_EQ(f.app->screen, Screen::connecting("Network error: timed out")); }},
      {"FilesOfAnOlderRequestAreDropped",
       [](AppFixture& f) {
         // The view waits for generation 3 while the answer is tagged 2, so the answer is dropped
         // and the view stays loading and empty.
         f.app->files_view.generation = 3;
         f.app->files_view.loading = true;
       },
       [](AppFixture&) -> AppEvent {
         return event::Files{listing({file_entry(1, "a")}, 100), 2};
       },
       [](AppFixture& f) {
         EXPECT_TRUE(f.app->files_view.loading);
         EXPECT_FALSE(f.app->files_view.loaded);
         EXPECT_TRUE(f.app->files_view.entries.empty());
       }},
      {"FilesApplied",
       [](AppFixture& f) {
         FilesView& v = f.app->files_view;
         v.generation = 3;
         v.loading = true;
         v.page = 2;
         // 99 is not in the answer, so the selection keeps only 1 and 2.
         v.selected = {1, 2, 99};
         v.error = "old";
       },
       [](AppFixture&) -> AppEvent {
         // The answer's per_page is 0 and its generation matches the view's.
         return event::Files{listing({file_entry(1, "a"), file_entry(2, "b"), file_entry(3, "c")}, 0), 3};
       },
       [](AppFixture& f) {
         const FilesView& v = f.app->files_view;
         EXPECT_FALSE(v.loading);
         EXPECT_TRUE(v.loaded);
         EXPECT_EQ(v.total, 57u);
         EXPECT_EQ(v.per_page, 1u);  // 0 would divide by zero
         EXPECT_EQ(v.page, 2u);      // the answer's page is not used
         ASSERT_EQ(v.crumbs.size(), 1u);
         EXPECT_EQ(v.crumbs[0].name, "Photos");
         EXPECT_EQ(v.entries.size(), 3u);
         EXPECT_EQ(v.selected, (std::set<std::int64_t>{1, 2}));
       }},
      {"FilesFailureKeepsTheEntries",
       [](AppFixture& f) {
         f.app->files_view.generation = 1;
         f.app->files_view.loading = true;
         // A failed listing keeps the entries already shown and sets only the error.
         f.app->files_view.entries = {file_entry(5, "kept")};
       },
       [](AppFixture&) -> AppEvent {
         return event::Files{err(ApiError::http(500, "Server busy")), 1};
       },
       [](AppFixture& f) {
         EXPECT_FALSE(f.app->files_view.loading);
         EXPECT_TRUE(f.app->files_view.loaded);
         EXPECT_EQ(f.app->files_view.error, "Server busy");
         EXPECT_EQ(f.app->files_view.entries.size(), 1u);
         EXPECT_EQ(f.app->screen, Screen::main());
       }},
      {"FoldersSortedWithoutRegardToCase", [](AppFixture&) {},
       [](AppFixture&) -> AppEvent {
         return event::Folders{std::vector<FolderRef>{{1, "", "beta"},
                                                      {2, "", "Éclair"},
                                                      {3, "", "Alpha"},
                                                      {4, "", "alpha"},
                                                      {5, "", "zeta"},
                                                      {6, "", "ÉCLAIR"}}};
       },
       [](AppFixture& f) {
         std::vector<std::int64_t> ids;
         for (const FolderRef& r : f.app->folders) ids.push_back(r.id);
         // Lower case first, then bytes: "é" sorts after "z"; equal names keep the service's order.
         EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4, 1, 5, 2, 6}));
       }},
      {"FoldersFailureKeepsTheTree",
       [](AppFixture& f) {
         // A failed folder tree keeps the old tree and raises no toast.
         f.app->folders = {{1, "", "kept"}};
       },
       [](AppFixture&) -> AppEvent { return event::Folders{err(ApiError::network("down"))}; },
       [](AppFixture& f) {
         ASSERT_EQ(f.app->folders.size(), 1u);
         EXPECT_TRUE(f.app->toasts.empty());
         EXPECT_EQ(f.app->screen, Screen::main());
       }},
      {"LinksAddedWithNotes",
       [](AppFixture& f) {
         f.app->downloads_view.busy = true;
         f.app->downloads_view.notes = {"old"};
       },
       [](AppFixture&) -> AppEvent {
         // Three added with one note: the old notes are replaced by "Added 3 file(s)." followed by
         // the service's note.
         return event::LinksAdded{3, {"x: Not found."}, std::nullopt};
       },
       [](AppFixture& f) {
         EXPECT_FALSE(f.app->downloads_view.busy);
         EXPECT_EQ(f.app->downloads_view.notes, (std::vector<std::string>{"Added 3 file(s).", "x: Not found."}));
         EXPECT_TRUE(f.app->toasts.empty());
       }},
      {"LinksAddedNothing", [](AppFixture& f) { f.app->downloads_view.notes = {"old"}; },
       [](AppFixture&) -> AppEvent {
         // Nothing added and no notes leaves the list empty, without an "Added 0" line.
         return event::LinksAdded{0, {}, std::nullopt};
       },
       [](AppFixture& f) { EXPECT_TRUE(f.app->downloads_view.notes.empty()); }},
      {"ActionDoneMessage", [](AppFixture&) {},
       [](AppFixture&) -> AppEvent {
         // A message with no error becomes an info toast, and no refresh means no job is queued.
         return event::ActionDone{"Added to downloads.", std::nullopt, false};
       },
       [](AppFixture& f) {
         ASSERT_EQ(f.app->toasts.size(), 1u);
         EXPECT_EQ(f.app->toasts[0].text, "Added to downloads.");
         EXPECT_EQ(f.app->toasts[0].kind, ToastKind::Info);
         EXPECT_EQ(f.jobs.pending(), 0u);
       }},
      {"ActionDoneErrorHidesTheMessageAndRefreshes", [](AppFixture& f) { f.app->files_view.generation = 4; },
       [](AppFixture&) -> AppEvent {
         // The error text replaces the message, and the refresh moves the generation from 4 to 5
         // and queues the listing and the folder tree.
         return event::ActionDone{"Added to downloads.", ApiError::http(409, "Name taken."), true};
       },
       [](AppFixture& f) {
         ASSERT_EQ(f.app->toasts.size(), 1u);
         EXPECT_EQ(f.app->toasts[0].text, "Name taken.");
         EXPECT_EQ(f.app->toasts[0].kind, ToastKind::Error);
         EXPECT_EQ(f.app->files_view.generation, 5u);
         EXPECT_TRUE(f.app->files_view.loading);
         EXPECT_EQ(f.jobs.pending(), 2u);  // the listing and the folder tree
       }},
      {"RemoteStartedRowsNewestFirst",
       [](AppFixture& f) {
         f.app->remote_view.busy = true;
         // The URL box is cleared once the answer is applied.
         f.app->remote_view.urls = "https://a\nhttps://b\nhttps://c\nftp://d\nhttps://e";
       },
       [](AppFixture&) -> AppEvent {
         // Five jobs in request order; rows are stored newest first, so job "a" lands at place 4
         // and job "e" at place 0.
         return event::RemoteStarted{
             std::vector<RemoteJob>{remote_job("https://a", true, "ja", "a.bin"), remote_job("https://b", true, "jb"),
                                    remote_job("https://c", true, "jc"), remote_job("ftp://d", false, std::nullopt),
                                    remote_job("https://e", true, std::nullopt)}};
       },
       [](AppFixture& f) {
         const RemoteView& v = f.app->remote_view;
         EXPECT_FALSE(v.busy);
         EXPECT_EQ(v.urls, "");
         ASSERT_EQ(v.jobs.size(), 5u);
         // A job without a name shows its URL as the name.
         EXPECT_EQ(v.jobs[4].name, "a.bin");
         EXPECT_EQ(v.jobs[3].name, "https://b");
         EXPECT_EQ(v.jobs[2].job_id, "jc");
         for (std::size_t i : {2u, 3u, 4u}) EXPECT_EQ(v.jobs[i].state, "running") << i;
         EXPECT_EQ(v.jobs[1].state, "error");
         EXPECT_EQ(v.jobs[1].error, "Not a web address.");
         // Accepted without an id: nothing could ever follow it, so it must not stay running.
         EXPECT_EQ(v.jobs[0].state, "error");
         std::set<std::uint64_t> keys;
         for (const RemoteJobRow& r : v.jobs) keys.insert(r.key);
         // Each row gets its own key, including the rows in the error state.
         EXPECT_EQ(keys.size(), 5u);
         EXPECT_EQ(f.jobs.pending(), 1u);  // one poller follows the three jobs
       }},
      {"RemoteStartedFailure", [](AppFixture& f) { f.app->remote_view.busy = true; },
       [](AppFixture&) -> AppEvent { return event::RemoteStarted{err(ApiError::http(400, "Invalid folder."))}; },
       [](AppFixture& f) {
         EXPECT_FALSE(f.app->remote_view.busy);
         EXPECT_EQ(f.app->remote_view.error, "Invalid folder.");
         EXPECT_TRUE(f.app->remote_view.jobs.empty());
       }},
      {"RemotePolledDoneLinksAndReloads",
       [](AppFixture& f) {
         // Two running rows; only j2 answers, so row 0 must stay running.
         f.app->remote_view.jobs = {job_row("u1", "u1", "j1"), job_row("u2", "u2", "j2")};
         f.app->files_view.loaded = true;
         f.app->files_view.generation = 2;
       },
       [](AppFixture&) -> AppEvent {
         RemoteProgress p;
         p.state = "done";
         p.copied = 10;
         p.total = 10;
         p.id = "abc";
         p.name = "movie.mp4";
         return event::RemotePolled{"j2", p};
       },
       [](AppFixture& f) {
         const RemoteJobRow& row = f.app->remote_view.jobs[1];
         EXPECT_EQ(row.state, "done");
         EXPECT_EQ(row.name, "movie.mp4");
         EXPECT_EQ(row.copied, 10u);
         EXPECT_EQ(row.error, std::nullopt);
         // The link is the service base URL followed by the file id and "/file".
         EXPECT_EQ(row.link, f.service.base_url() + "/abc/file");
         EXPECT_EQ(f.app->remote_view.jobs[0].state, "running");
         // A finished job reloads the listing, moving the generation from 2 to 3.
         EXPECT_EQ(f.app->files_view.generation, 3u);
       }},
      {"RemotePolledRunningKeepsNameAndReplacesError",
       [](AppFixture& f) {
         // Row name "first" must survive a poll answer that carries no name.
         f.app->remote_view.jobs = {job_row("u1", "first", "j1")};
         f.app->remote_view.jobs[0].error = "old";
         f.app->files_view.loaded = true;
       },
       [](AppFixture&) -> AppEvent {
         RemoteProgress p;
         p.state = "downloading";
         p.copied = 4;
         p.total = 10;
         return event::RemotePolled{"j1", p};
       },
       [](AppFixture& f) {
         const RemoteJobRow& row = f.app->remote_view.jobs[0];
         EXPECT_EQ(row.state, "downloading");
         EXPECT_EQ(row.name, "first");
         EXPECT_EQ(row.error, std::nullopt);
         EXPECT_EQ(row.link, std::nullopt);
         // A job still in progress queues no reload.
         EXPECT_EQ(f.jobs.pending(), 0u);
       }},
      {"VersionNewerFromTheSilentCheck", [](AppFixture&) {},
       [](AppFixture&) -> AppEvent {
         // A silent check that finds a newer release sets the update but shows no status text.
         return event::Version{Release{"1.0.1", "", "notes", "https://x/r", 0}, false};
       },
       [](AppFixture& f) {
         ASSERT_TRUE(f.app->update);
         EXPECT_EQ(f.app->update->url, "https://x/r");
         EXPECT_EQ(f.app->update_status, std::nullopt);
       }},
      {"VersionSameFromAManualCheck", [](AppFixture&) {},
       [](AppFixture&) -> AppEvent {
         // A manual check that finds the same version tells the user so.
         return event::Version{Release{"1.0.0", "", "", "", 0}, true};
       },
       [](AppFixture& f) {
         EXPECT_EQ(f.app->update, std::nullopt);
         EXPECT_EQ(f.app->update_status, "You have the latest version.");
       }},
      {"VersionSameFromTheSilentCheck", [](AppFixture&) {},
       [](AppFixture&) -> AppEvent {
         return event::Version{Release{"1.0.0", "", "", "", 0}, false};
       },
       [](AppFixture& f) { EXPECT_EQ(f.app->update_status, std::nullopt); }},
      {"VersionFailureManual", [](AppFixture&) {},
       [](AppFixture&) -> AppEvent {
         // A failed manual check shows the network error's text.
         return event::Version{err(ApiError::network("down")), true};
       },
       [](AppFixture& f) { EXPECT_EQ(f.app->update_status, "Network error: down"); }},
      {"VersionFailureSilent", [](AppFixture&) {},
       [](AppFixture&) -> AppEvent {
         // An unauthorized answer to the silent check neither shows text nor leaves the main
         // screen.
         return event::Version{err(ApiError::unauthorized("no")), false};
       },
       [](AppFixture& f) {
         EXPECT_EQ(f.app->update_status, std::nullopt);
         EXPECT_EQ(f.app->screen, Screen::main());
       }},
  };
  return cases;
}

TEST(AppEvents, EachEventChangesItsState) {
  // Each case gets a fresh fixture; discarding the start-up jobs makes pending counts in the
  // checks count only jobs the event queued.
  for (const EventCase& c : event_cases()) {
    SCOPED_TRACE(c.name);
    AppFixture f;
    f.jobs.discard();
    f.app->screen = Screen::main();
    c.before(f);
    f.send(c.event(f));
    f.frame();
    c.check(f);
  }
}

// ---- an ended session

struct Road {
  // A road is a named action that makes one kind of request.
  const char* name;
  std::function<void(AppFixture&)> start;
};

// One folder "Docs" holding a.txt, so the root listing shows only Docs.
void seed_account(AppFixture& f) {
  const auto folder = f.service.create_folder(fakes::kUser, "Docs");
  f.service.create_file(fakes::kUser, "a.txt", "abc", fake::FileOptions().in(folder.numeric_id));
}

// Shared links resolve without an account; an ended session shows on them only
// when the service says so.
void refuse_resolve(AppFixture& f) {
  // The fault has no limit on times, so every later resolve request is refused too.
  f.service.add_fault({{"scope", "api"}, {"match", "/resolve"}, {"status", 401}, {"body", R"({"error":"Expired."})"}});
}

const std::vector<Road>& ending_roads() {
  static const std::vector<Road> roads = {
      {"account",
       [](AppFixture& f) {
         f.app->screen = Screen::connecting();  // the Retry button
         f.app->refresh_account();
       }},
      {"listing", [](AppFixture& f) { load_files(*f.app, f.app->files_view); }},
      {"folder tree", [](AppFixture& f) { f.app->load_folders(); }},
      {"links",
       [](AppFixture& f) {
         refuse_resolve(f);
         // A link on the service's own address, so adding it needs a resolve request.
         request_add_links(*f.app, {f.service.base_url() + "/nothing/file"});
       }},
      {"folder download",
       [](AppFixture& f) {
         refuse_resolve(f);
         // A folder download also goes through resolve, which is refused.
         download_selected(*f.app, {folder_entry("d1")});
       }},
      {"restore", [](AppFixture& f) { apply_files_action(*f.app, f.app->files_view, files_action::Restore{{1}}); }},
      {"rename",
       [](AppFixture& f) {
         confirm_files_dialog(*f.app, f.app->files_view, dialog::Rename{file_entry(1, "a"), "b", {}});
       }},
      {"delete",
       [](AppFixture& f) {
         confirm_files_dialog(*f.app, f.app->files_view, dialog::Delete{{1}, false});
       }},
      {"new folder", [](AppFixture& f) { confirm_files_dialog(*f.app, f.app->files_view, dialog::NewFolder{"New"}); }},
      {"remote cancel",
       [](AppFixture& f) {
         // Only the cancel slot is filled, so applying the slots sends one cancel request for
         // job-1.
         RemoteSlots slots;
         slots.cancel = "job-1";
         apply_remote_slots(*f.app, slots);
       }},
      {"remote start",
       [](AppFixture& f) { start_remote(*f.app, f.app->remote_view, {"https://example.com/x"}, std::nullopt); }},
  };
  return roads;
}

TEST(AppSession, EveryUnauthorizedAnswerEndsTheSession) {
  // Each road runs on a signed-in app with a saved session file and page state to keep; the
  // session is then expired before the road's request is made.
  for (const Road& road : ending_roads()) {
    SCOPED_TRACE(road.name);
    AppFixture f;
    f.jobs.discard();
    f.sign_in();
    save_session("tok");
    f.app->tab = Tab::Files;
    f.app->downloads_view.notes = {"kept"};
    f.settle();
    ASSERT_EQ(f.app->screen, Screen::main());
    // From here on the service refuses the current token.
    f.expire_session();
    road.start(f);
    f.settle();
    EXPECT_EQ(f.app->screen, Screen::login());
    EXPECT_EQ(f.app->login_form.error, kSessionEnded);
    EXPECT_EQ(f.api->token(), std::nullopt);
    EXPECT_FALSE(fs::exists(f.data() / "session.bin"));
    EXPECT_EQ(f.app->user, User{});
    // The page states survive an ended session.
    EXPECT_EQ(f.app->tab, Tab::Files);
    EXPECT_EQ(f.app->downloads_view.notes, std::vector<std::string>{"kept"});
  }
}

TEST(AppSession, SignInUpdateCheckAndRemotePollsNeverEndIt) {
  const std::vector<Road> roads = {
      {"sign-in",
       [](AppFixture& f) {
         // A refused password is an answer about the form, not about a session.
         f.service.add_fault({{"scope", "api"}, {"match", "/login"}, {"status", 401}, {"body", R"({"error":"No."})"}});
         f.app->login_form.username = "alice";
         f.app->login_form.password = "wrong";
         send_password(*f.app, f.app->login_form);
       }},
      {"two-factor",
       [](AppFixture& f) {
         f.service.add_fault(
             {{"scope", "api"}, {"match", "/login/2fa"}, {"status", 401}, {"body", R"({"error":"No."})"}});
         f.app->login_form.challenge = "c";
         f.app->login_form.code = "000000";
         send_code(*f.app, f.app->login_form);
       }},
      {"update check",
       [](AppFixture& f) {
         f.service.add_fault(
             {{"scope", "api"}, {"match", "/version"}, {"status", 401}, {"body", R"({"error":"No."})"}});
         f.app->check_update();
       }},
      {"remote poll",
       [](AppFixture& f) {
         f.service.add_fault(
             {{"scope", "api"}, {"match", "/upload/remote/progress"}, {"status", 401}, {"body", R"({"error":"No."})"}});
         // Polling a remote job is refused, yet the session stays.
         follow_remote_jobs(*f.app, f.app->remote_watch, {"job-1"});
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    AppFixture f;
    f.jobs.discard();
    f.sign_in();
    f.settle();
    save_session("tok");
    f.expire_session();
    road.start(f);
    f.settle();
    // The app stays on the main screen with the token and the session file kept.
    EXPECT_EQ(f.app->screen, Screen::main());
    EXPECT_EQ(f.api->token(), "expired-token");
    EXPECT_TRUE(fs::exists(f.data() / "session.bin"));
    EXPECT_NE(f.app->login_form.error, kSessionEnded);
  }
}

TEST(AppSession, LateRefusalsOnTheSignInScreenKeepTheForm) {
  AppFixture f;
  f.jobs.discard();
  f.app->login_form.username = "bob";
  f.app->login_form.password = "half-typed";
  // Refusals from requests that end while the sign-in screen is shown.
  const std::vector<AppEvent> late = {
      event::Folders{err(ApiError::unauthorized("no"))},
      event::Files{err(ApiError::unauthorized("no")), 0},
      event::ActionDone{std::nullopt, ApiError::unauthorized("no"), false},
      event::LinksAdded{0, {}, ApiError::unauthorized("no")},
      event::RemoteStarted{err(ApiError::unauthorized("no"))},
  };
  // All the events are sent before one frame applies them.
  for (const AppEvent& e : late) f.send(e);
  f.frame();
  EXPECT_EQ(f.app->screen, Screen::login());
  EXPECT_EQ(f.app->login_form.username, "bob");
  EXPECT_EQ(f.app->login_form.password, "half-typed");
  // The typed form survives, and no session-ended message, toast or page error appears.
  EXPECT_EQ(f.app->login_form.error, std::nullopt);
  EXPECT_TRUE(f.app->toasts.empty());
  EXPECT_EQ(f.app->files_view.error, std::nullopt);
  EXPECT_EQ(f.app->remote_view.error, std::nullopt);
}

TEST(AppSession, ActionDoneWithRefreshReloadsEvenAfterTheSessionEnded) {
  AppFixture f;
  f.jobs.discard();
  f.sign_in();
  f.settle();
  // The refusal ends the session and shows no toast, yet the refresh still queues the listing and
  // the folder tree.
  f.send(event::ActionDone{std::nullopt, ApiError::unauthorized("expired"), true});
  f.frame();
  EXPECT_EQ(f.app->screen, Screen::login());
  EXPECT_TRUE(f.app->toasts.empty());
  EXPECT_EQ(f.jobs.pending(), 2u);
}

TEST(AppSession, SignOutPausesTransfersAndPrefillsTheSavedName) {
  AppFixture f;
  f.jobs.discard();
  f.sign_in();
  save_session("tok");
  // The saved name differs from the typed one; signing out fills the form from the saved name.
  f.app->config.last_username = "saved-name";
  f.app->login_form.username = "typed";
  f.app->login_form.password = "p";
  f.app->login_form.code = "1";
  f.app->login_form.challenge = "c";
  f.app->login_form.busy = true;
  f.app->login_form.password_shown = true;
  f.app->tab = Tab::Remote;
  // Signing out with no message clears every other form field, removes the session file and keeps
  // the tab.
  f.app->sign_out(std::nullopt);
  EXPECT_EQ(f.app->screen, Screen::login());
  EXPECT_EQ(f.app->login_form.username, "saved-name");
  EXPECT_EQ(f.app->login_form.password, "");
  EXPECT_EQ(f.app->login_form.code, "");
  EXPECT_EQ(f.app->login_form.challenge, std::nullopt);
  EXPECT_EQ(f.app->login_form.error, std::nullopt);
  EXPECT_FALSE(f.app->login_form.busy);
  EXPECT_FALSE(f.app->login_form.password_shown);
  EXPECT_FALSE(fs::exists(f.data() / "session.bin"));
  EXPECT_EQ(f.app->tab, Tab::Remote);
}

TEST(AppSession, SignOutSendsTheNextAccountsUploadsToTheRoot) {
  AppFixture f;
  f.jobs.discard();
  f.sign_in();
  f.app->folders = {{42, "", "Private stuff"}};
  // Folder 42 is in the tree, so its label uses the folder name.
  set_upload_destination(*f.app, f.app->uploads_view, 42);
  ASSERT_EQ(f.app->uploads_view.target_label, "My Files/Private stuff");
  f.app->sign_out(std::nullopt);
  // Signing out drops the target and resets the label to the root.
  EXPECT_EQ(f.app->uploads_view.target, std::nullopt);
  EXPECT_EQ(f.app->uploads_view.target_label, "My Files");
}

TEST(AppSession, ListingAskedBeforeASignOutIsNeverAppliedAfterTheNextSignIn) {
  AppFixture f;
  f.jobs.discard();
  seed_account(f);
  f.sign_in();
  f.settle();
  ASSERT_EQ(f.app->folders.size(), 1u);
  // The old session asks for the folder's listing; its answer is late.
  open_folder(*f.app, f.app->files_view, f.app->folders[0].id);
  // The listing job of the old session is taken out, to run after the next sign-in.
  auto old_request = f.jobs.take();
  f.app->sign_out(std::nullopt);
  f.sign_in();
  // The new session asks for the root listing, which the generation makes the only one that
  // counts.
  load_files(*f.app, f.app->files_view);  // the page asks for the root listing
  f.run_all_jobs();
  for (auto& job : old_request) job();  // the old answer arrives last
  f.frame();
  // Only the root listing is applied: it shows Docs, with no folder open and no load pending.
  ASSERT_EQ(f.app->files_view.entries.size(), 1u);
  EXPECT_EQ(f.app->files_view.entries[0].name, "Docs");
  EXPECT_EQ(f.app->files_view.folder, std::nullopt);
  EXPECT_FALSE(f.app->files_view.loading);
}

TEST(AppSession, SignInStartsMyFilesAfreshAndKeepsOtherPages) {
  AppFixture f;
  f.jobs.discard();
  f.sign_in();
  f.app->files_view.folder = 5;
  f.app->files_view.page = 3;
  f.app->files_view.selected = {1};
  f.app->files_view.trash = true;
  f.app->downloads_view.filter = TransferFilter::Done;
  f.app->uploads_view.notes = {"n"};
  f.app->tab = Tab::Settings;
  f.app->sign_out(std::nullopt);
  // The clock moves on, so entered_at must come from this sign-in and not an earlier one.
  f.clock.advance(5);
  // Signing in resets My Files to its first state and keeps the other pages and the tab.
  f.app->apply_login(user_named("alice"));
  EXPECT_EQ(f.app->files_view.folder, std::nullopt);
  EXPECT_EQ(f.app->files_view.page, 1u);
  EXPECT_TRUE(f.app->files_view.selected.empty());
  EXPECT_FALSE(f.app->files_view.trash);
  EXPECT_FALSE(f.app->files_view.loaded);
  EXPECT_EQ(f.app->downloads_view.filter, TransferFilter::Done);
  EXPECT_EQ(f.app->uploads_view.notes, std::vector<std::string>{"n"});
  EXPECT_EQ(f.app->tab, Tab::Settings);
  EXPECT_EQ(f.app->entered_at, f.clock.now());
}

// ---- operations

TEST(AppOperations, OpenFolderClearsCrumbsOnlyAtTheRoot) {
  AppFixture f;
  f.jobs.discard();
  // Crumbs from an earlier listing.
  f.app->files_view.crumbs = {Crumb{4, "", "Photos"}};
  f.app->files_view.search = "cat";
  f.app->files_view.page = 4;
  f.app->files_view.selected = {1};
  f.app->files_view.entries = {file_entry(1, "a")};
  // Opening folder 9 keeps the crumbs until an answer arrives, and resets page, search, selection
  // and entries while a load starts.
  open_folder(*f.app, f.app->files_view, 9);
  EXPECT_EQ(f.app->files_view.crumbs.size(), 1u);
  EXPECT_EQ(f.app->files_view.folder, 9);
  EXPECT_EQ(f.app->files_view.page, 1u);
  EXPECT_EQ(f.app->files_view.search, "");
  EXPECT_TRUE(f.app->files_view.selected.empty());
  EXPECT_TRUE(f.app->files_view.entries.empty());
  EXPECT_TRUE(f.app->files_view.loading);
  // Opening the root clears the crumbs at once; the two opens queued one listing each.
  open_folder(*f.app, f.app->files_view, std::nullopt);
  EXPECT_TRUE(f.app->files_view.crumbs.empty());
  EXPECT_EQ(f.jobs.pending(), 2u);
}

TEST(AppOperations, OnlyTheLatestOfTwoListingsCounts) {
  AppFixture f;
  f.jobs.discard();
  f.sign_in();
  f.settle();
  f.service.create_file(fakes::kUser, "apple.txt", "a");
  f.service.create_file(fakes::kUser, "banana.txt", "b");
  // Two loads with different searches; only the second may be applied.
  f.app->files_view.search = "apple";
  load_files(*f.app, f.app->files_view);
  f.app->files_view.search = "banana";
  load_files(*f.app, f.app->files_view);
  auto requests = f.jobs.take();
  ASSERT_EQ(requests.size(), 2u);
  requests[1]();  // the second answer comes first
  f.frame();
  requests[0]();
  f.frame();
  // The older answer that arrives last is ignored, so only banana.txt shows and loading is over.
  ASSERT_EQ(f.app->files_view.entries.size(), 1u);
  EXPECT_EQ(f.app->files_view.entries[0].name, "banana.txt");
  EXPECT_FALSE(f.app->files_view.loading);
}

TEST(AppOperations, UploadDestinationLabels) {
  AppFixture f;
  // Folder 7 is both in the tree and in the crumbs; folder 9 is only in the crumbs.
  f.app->folders = {{7, "", "Music"}, {8, "", "Video"}};
  f.app->files_view.crumbs = {Crumb{7, "", "Crumb seven"}, Crumb{9, "", "Deep"}};
  // Trace: 7 takes the tree name "Music" over the crumb name; 9 shows an ellipsis and the crumb
  // name; unknown 42 and -3 show as numbers.
  const struct {
    std::optional<std::int64_t> target;
    const char* label;
  } cases[] = {{std::nullopt, "My Files"},
               {7, "My Files/Music"},
               {9, "My Files/\u2026/Deep"},
               {42, "My Files #42"},
               {-3, "My Files #-3"}};
  for (const auto& c : cases) {
    set_upload_destination(*f.app, f.app->uploads_view, c.target, f.app->files_view.crumbs);
    EXPECT_EQ(f.app->uploads_view.target, c.target);
    EXPECT_EQ(f.app->uploads_view.target_label, c.label);
  }
}

TEST(AppOperations, EnqueueUploadsNotesAddedAndSkipped) {
  AppFixture f;
  std::vector<fs::path> paths;
  std::ofstream(f.temp / "real.bin") << "data";
  paths.push_back(f.temp / "real.bin");
  // Seven paths that do not exist, to be skipped.
  for (int i = 1; i <= 7; ++i) paths.push_back(f.temp / ("missing" + std::to_string(i)));
  f.app->tab = Tab::Files;
  // The password is trimmed before it is stored on the task.
  f.app->uploads_view.password = "  pw  ";
  f.app->uploads_view.notes = {"old"};
  f.app->config.upload_public = false;
  f.app->folders = {{3, "", "Inbox"}};
  // Folder 3 is in the tree, so the label becomes "My Files/Inbox".
  set_upload_destination(*f.app, f.app->uploads_view, 3, f.app->files_view.crumbs);
  enqueue_uploads(*f.app, f.app->uploads_view, paths);
  // Adding uploads switches to the Uploads tab.
  EXPECT_EQ(f.app->tab, Tab::Uploads);
  ASSERT_EQ(f.app->uploads_view.notes.size(), 2u);
  EXPECT_EQ(f.app->uploads_view.notes[0], "Added 1 file(s) to the queue.");
  EXPECT_EQ(f.app->uploads_view.notes[1].rfind("Skipped: ", 0), 0u);
  // The skipped note names the first five missing files and counts the other two as "(+2)", so
  // missing6 is not named.
  EXPECT_NE(f.app->uploads_view.notes[1].find("missing5 (+2)"), std::string::npos) << f.app->uploads_view.notes[1];
  EXPECT_EQ(f.app->uploads_view.notes[1].find("missing6"), std::string::npos);
  const auto tasks = f.uploads->snapshot();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]->target, 3);
  EXPECT_EQ(tasks[0]->target_label, "My Files/Inbox");
  EXPECT_EQ(tasks[0]->password, "pw");
  EXPECT_FALSE(tasks[0]->is_public);
  // The enqueue saves the configuration to disk.
  EXPECT_TRUE(fs::exists(f.data() / "config.json"));
  EXPECT_TRUE(f.app->toasts.empty());
}

TEST(AppOperations, CopyToClipboardCountsLines) {
  const struct {
    const char* text;
    const char* notice;
  } cases[] = {{"", "Copied"},         {"one", "Copied"},     {"one\n", "Copied"}, {"a\nb\nc\n", "Copied (3)"},
               {"\n\n", "Copied (2)"}, {"a\nb", "Copied (2)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AppFixture f;
    f.app->copy_to_clipboard(c.text);
    ASSERT_EQ(f.host.clipboard.size(), 1u);
    EXPECT_EQ(f.host.clipboard[0], c.text);
    ASSERT_EQ(f.app->toasts.size(), 1u);
    EXPECT_EQ(f.app->toasts[0].text, c.notice);
  }
}

TEST(AppOperations, DownloadSelectedAddsFilesAtOnceAndFoldersThroughTheService) {
  AppFixture f;
  f.jobs.discard();
  f.sign_in();
  f.settle();
  const auto folder = f.service.create_folder(fakes::kUser, "Album");
  f.service.create_file(fakes::kUser, "song.mp3", "la", fake::FileOptions().in(folder.numeric_id));
  const auto file = f.service.create_file(fakes::kUser, "notes", "n");
  // The extension "txt" is added to the task's name, giving "notes.txt".
  Entry e = file_entry(file.numeric_id, "notes");
  e.id = file.id;
  e.extension = "txt";
  Entry d = folder_entry(folder.id, folder.numeric_id, "Album");
  // The file is added at once; the folder needs a service request, so its task and the toast come
  // only after settling.
  download_selected(*f.app, {e, d});
  auto tasks = f.downloads->snapshot();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]->name, "notes.txt");
  EXPECT_TRUE(f.app->toasts.empty());
  f.settle();
  EXPECT_EQ(f.downloads->snapshot().size(), 2u);
  ASSERT_EQ(f.app->toasts.size(), 1u);
  EXPECT_EQ(f.app->toasts[0].text, "Added to downloads.");
}

// A download folder the task list cannot keep (its path is not UTF-8) refuses the
// selection with the translated reason, and no notice of success follows.
TEST(AppOperations, DownloadSelectedIntoAnUnusableFolderReportsOnlyTheRefusal) {
  AppFixture f;
  f.jobs.discard();
  f.sign_in();
  f.settle();
  const auto folder = f.service.create_folder(fakes::kUser, "Album");
  const auto file = f.service.create_file(fakes::kUser, "notes", "n");
  Entry e = file_entry(file.numeric_id, "notes");
  e.id = file.id;
  const Entry d = folder_entry(folder.id, folder.numeric_id, "Album");
  // A download folder whose path is not valid UTF-8.
  f.app->config.download_dir = f.temp / "bad\xff";
  // A mixed selection, a file alone and a folder alone must each give one error toast and no task.
  const std::vector<std::vector<Entry>> selections{{e, d}, {e}, {d}};
  for (const auto& selection : selections) {
    SCOPED_TRACE(selection.size());
    // Toasts are cleared so each selection's notices are counted on their own.
    f.app->toasts.clear();
    download_selected(*f.app, selection);
    f.settle();
    EXPECT_TRUE(f.downloads->snapshot().empty());
    ASSERT_EQ(f.app->toasts.size(), 1u);
    EXPECT_EQ(f.app->toasts[0].kind, ToastKind::Error);
    EXPECT_EQ(f.app->toasts[0].text, f.app->strings->dl_folder_not_utf8);
  }
}

TEST(AppOperations, OpenWebAddressOnlyForHttpAndHttps) {
  AppFixture f;
  const struct {
    const char* url;
    bool opened;
  } cases[] = {{"https://example.com/release", true},
               {"http://example.com/x", true},
               {"HTTPS://EXAMPLE.COM", true},
               {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},
               {"ftp://example.com/x", false},
               {"", false},
               {"https:", false},
               {" https://example.com", false},
               {"--help", false},
               {"/usr/bin/xterm", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    f.host.opened.clear();
    f.app->open_web_address(c.url);
    // An allowed address is opened once and passed on exactly as given.
    EXPECT_EQ(f.host.opened.size(), c.opened ? 1u : 0u);
    if (c.opened && !f.host.opened.empty()) {
      EXPECT_EQ(f.host.opened[0], c.url);
    }
  }
}

}  // namespace
}  // namespace mireloft::app
