// Every answer acts on the session it was asked in: answers that arrive after a
// sign-out and the next sign-in change nothing (a late refusal least of all), the
// folder tree takes only its latest answer, the remote-upload poller stops with its
// session and ends the rows it gives up, a start answer of any size makes one row
// per address and one poller, and a request whose thread cannot start ends with an
// error the user sees.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/login/login_form.h"
#include "app/pages/downloads/downloads_page.h"
#include "app/pages/files/files_page.h"
#include "app/pages/remote/remote_page.h"
#include "app/shell/client_app.h"
#include "app/shell/logic.h"
#include "app/support/app_fixture.h"
#include "config/local_state.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
namespace fs = std::filesystem;

constexpr const char* kBob = fakes::kTwoFactorUser;
constexpr const char* kSessionEnded = "Your session ended. Sign in again.";
constexpr const char* kNoThread = "failed to spawn thread: Resource temporarily unavailable";

std::vector<std::string> folder_names(const ClientApp& app) {
  std::vector<std::string> names;
  for (const FolderRef& f : app.folders) names.push_back(f.name);
  return names;
}

std::size_t logged(const AppFixture& f, const std::string& suffix) { return f.api_requests(suffix).size(); }

// ---- answers of an earlier session

struct OldRequest {
  const char* name;
  std::function<void(AppFixture&)> start;  // on alice's main screen
};

const std::vector<OldRequest>& old_requests() {
  static const std::vector<OldRequest> requests = {
      {"listing", [](AppFixture& f) { load_files(*f.app, f.app->files_view); }},
      {"folder tree", [](AppFixture& f) { f.app->load_folders(); }},
      {"links",
       [](AppFixture& f) {
         const auto file = f.service.create_file(fakes::kUser, "shared.txt", "abc");
         request_add_links(*f.app, {f.service.base_url() + "/" + file.id + "/file"});
       }},
      {"action", [](AppFixture& f) { confirm_files_dialog(*f.app, f.app->files_view, dialog::NewFolder{"Late"}); }},
      {"remote start",
       [](AppFixture& f) { start_remote(*f.app, f.app->remote_view, {"https://example.com/x.bin"}, std::nullopt); }},
      {"account",
       [](AppFixture& f) {
         f.app->screen = Screen::connecting();  // the Retry button, then Sign out
         f.app->refresh_account();
       }},
  };
  return requests;
}

// Alice asks; she signs out and bob signs in (his own requests answered); then
// alice's answer arrives, a success or a refusal of her ended session.
void old_answer_after_the_next_sign_in(AppFixture& f, const OldRequest& request, bool refused) {
  f.jobs.discard();
  f.service.create_folder(fakes::kUser, "Alice's");
  f.service.create_folder(kBob, "Bob's");
  f.sign_in();
  f.settle();
  ASSERT_EQ(folder_names(*f.app), std::vector<std::string>{"Alice's"});
  request.start(f);
  auto old = f.jobs.take();
  ASSERT_FALSE(old.empty());
  f.app->sign_out(std::nullopt);
  f.app->tab = Tab::Files;
  f.sign_in(kBob);
  const auto bobs_token = f.api->token();
  ASSERT_TRUE(bobs_token);
  save_session(*bobs_token);
  f.settle();
  ASSERT_EQ(folder_names(*f.app), std::vector<std::string>{"Bob's"});
  const std::vector<Entry> bobs_listing = f.app->files_view.entries;
  if (refused) f.service.add_fault({{"scope", "api"}, {"status", 401}, {"body", R"({"error":"Expired."})"}});
  for (auto& job : old) job();
  f.frame();
  // Bob's session goes on, and shows only his own account.
  EXPECT_EQ(f.app->screen, Screen::main());
  EXPECT_EQ(f.app->user.username, kBob);
  EXPECT_EQ(f.api->token(), bobs_token);
  EXPECT_TRUE(fs::exists(f.data() / "session.bin"));
  EXPECT_EQ(f.app->login_form.error, std::nullopt);
  EXPECT_EQ(folder_names(*f.app), std::vector<std::string>{"Bob's"});
  EXPECT_EQ(f.app->files_view.entries, bobs_listing);
  EXPECT_EQ(f.app->files_view.error, std::nullopt);
  EXPECT_TRUE(f.app->downloads_view.notes.empty());
  EXPECT_TRUE(f.app->remote_view.jobs.empty());
  EXPECT_EQ(f.app->remote_view.error, std::nullopt);
  EXPECT_TRUE(f.app->toasts.empty());
  EXPECT_EQ(f.jobs.pending(), 0u);  // nor does an old action reload anything
}

TEST(SessionAnswers, AnAnswerOfTheSessionBeforeChangesNothing) {
  for (const OldRequest& request : old_requests()) {
    SCOPED_TRACE(request.name);
    AppFixture f;
    old_answer_after_the_next_sign_in(f, request, false);
  }
}

TEST(SessionAnswers, ALateRefusalOfTheSessionBeforeKeepsTheNewOne) {
  for (const OldRequest& request : old_requests()) {
    SCOPED_TRACE(request.name);
    AppFixture f;
    old_answer_after_the_next_sign_in(f, request, true);
  }
}

TEST(SessionAnswers, TheUpdateCheckBelongsToNoSession) {
  AppFixture f;  // the silent check of the start waits in the queue
  f.service.settings({{"release", {{"version", "9.0.0"}, {"notes", ""}, {"url", "https://x"}}}});
  f.sign_in();
  f.settle();
  ASSERT_TRUE(f.app->update);
  EXPECT_EQ(f.app->update->version, "9.0.0");
}

TEST(SessionAnswers, SignInAsksForTheNewAccountsListingAndDropsTheOldOne) {
  AppFixture f;
  f.jobs.discard();
  f.service.create_file(fakes::kUser, "alice.txt", "a");
  const auto bobs = f.service.create_file(kBob, "bob.txt", "b");
  f.sign_in();
  f.app->tab = Tab::Files;
  load_files(*f.app, f.app->files_view);
  auto old = f.jobs.take();  // alice's listing is slow
  f.app->sign_out(std::nullopt);
  f.sign_in(kBob);
  // Bob's listing is asked for at once (beside his folder tree), and the folder
  // tree is not alice's.
  EXPECT_TRUE(f.app->files_view.loading);
  EXPECT_EQ(f.jobs.pending(), 2u);
  EXPECT_TRUE(f.app->folders.empty());
  for (auto& job : old) job();
  f.frame();
  EXPECT_TRUE(f.app->files_view.entries.empty());
  EXPECT_TRUE(f.app->files_view.loading);
  f.settle();
  ASSERT_EQ(f.app->files_view.entries.size(), 1u);
  EXPECT_EQ(f.app->files_view.entries[0].id, bobs.id);
}

// ---- the folder tree

TEST(FolderTree, OnlyTheLatestRequestsAnswerCounts) {
  AppFixture f;
  f.jobs.discard();
  f.service.create_folder(fakes::kUser, "A");
  f.sign_in();
  f.run_jobs();  // the tree of the sign-in: [A]
  auto slow = f.drain_events();
  ASSERT_EQ(slow.size(), 1u);
  f.service.create_folder(fakes::kUser, "B");
  f.app->load_folders();
  f.settle();
  ASSERT_EQ(folder_names(*f.app), (std::vector<std::string>{"A", "B"}));
  f.send(std::move(slow[0]));  // the older answer arrives last
  f.frame();
  EXPECT_EQ(folder_names(*f.app), (std::vector<std::string>{"A", "B"}));
}

// ---- remote-upload jobs

// Alice signed in, two imports accepted and shown as running; the poller waits.
void two_running_imports(AppFixture& f) {
  f.jobs.discard();
  f.service.settings({{"remote_duration_ms", 0}});
  f.sign_in();
  f.settle();
  start_remote(*f.app, f.app->remote_view, {"https://example.com/a.iso", "https://example.com/b.iso"}, std::nullopt);
  f.run_jobs();
  f.frame();
  ASSERT_EQ(f.app->remote_view.jobs.size(), 2u);
  ASSERT_EQ(f.jobs.pending(), 1u);  // one poller for both
  f.service.clear_log();
}

TEST(RemoteJobs, SignOutStopsThePollerAndEndsItsRows) {
  AppFixture f;
  two_running_imports(f);
  f.app->sign_out(std::nullopt);
  for (const RemoteJobRow& row : f.app->remote_view.jobs) {
    EXPECT_EQ(row.state, "error");
    EXPECT_EQ(row.error, kSessionEnded);
  }
  EXPECT_EQ(idle_redraw_seconds(*f.app), 1.0);
  // The next account signs in before the poller's first pass.
  f.sign_in(kBob);
  f.run_all_jobs();
  f.frame();
  EXPECT_EQ(logged(f, "/upload/remote/progress"), 0u);
  EXPECT_EQ(f.app->remote_view.jobs[0].state, "error");
}

TEST(RemoteJobs, ThePollerStopsWhenTheProgramEnds) {
  AppFixture f;
  two_running_imports(f);
  auto poller = f.jobs.take();
  f.app.reset();
  for (auto& job : poller) job();
  EXPECT_EQ(logged(f, "/upload/remote/progress"), 0u);
}

TEST(RemoteJobs, AJobGivenUpEndsAsFailedWithTheReason) {
  AppFixture f;
  two_running_imports(f);
  f.service.add_fault({{"scope", "api"},
                       {"match", "/upload/remote/progress"},
                       {"status", 500},
                       {"body", R"({"error":"Progress unavailable."})"}});
  f.run_all_jobs();  // 31 failed polls of each, then the poller ends
  f.frame();
  EXPECT_EQ(logged(f, "/upload/remote/progress"), 62u);
  for (const RemoteJobRow& row : f.app->remote_view.jobs) {
    EXPECT_EQ(row.state, "error");
    EXPECT_EQ(row.error, "Progress unavailable.");
  }
  EXPECT_EQ(idle_redraw_seconds(*f.app), 1.0);
  // Later imports get a poller of their own again.
  start_remote(*f.app, f.app->remote_view, {"https://example.com/c.iso"}, std::nullopt);
  f.run_jobs();
  f.frame();
  EXPECT_EQ(f.jobs.pending(), 1u);
}

TEST(RemoteJobs, AnAnswerWithThousandsOfResultsMakesOneRowPerAddressAndOnePoller) {
  AppFixture f(fakes::signed_in_on_threads());
  f.service.settings({{"remote_results", 2500}, {"remote_duration_ms", 0}});
  std::vector<std::string> addresses;
  for (int i = 0; i < 10; ++i) addresses.push_back("https://example.com/f" + std::to_string(i) + ".bin");
  start_remote(*f.app, f.app->remote_view, addresses, std::nullopt);
  ASSERT_TRUE(f.frame_until([](ClientApp& a) { return !a.remote_view.busy; }));
  ASSERT_EQ(f.app->remote_view.jobs.size(), 10u);
  EXPECT_EQ(f.app->remote_view.jobs[0].url, addresses[9]);
  ASSERT_TRUE(f.frame_until([](ClientApp& a) {
    for (const RemoteJobRow& r : a.remote_view.jobs)
      if (r.state != "done") return false;
    return true;
  }));
  // One poll of each job was enough: one poller polled them in turn.
  EXPECT_EQ(logged(f, "/upload/remote/progress"), 10u);
}

// ---- requests whose thread cannot start

struct Refused {
  const char* name;
  std::function<void(AppFixture&)> start;
  std::function<void(AppFixture&)> check;
};

TEST(NoThread, EachRequestEndsWithTheErrorShown) {
  const std::vector<Refused> cases = {
      {"sign-in",
       [](AppFixture& f) {
         f.app->sign_out(std::nullopt);
         f.app->login_form.password = fakes::kPassword;
         send_password(*f.app, f.app->login_form);
       },
       [](AppFixture& f) {
         EXPECT_FALSE(f.app->login_form.busy);
         EXPECT_EQ(f.app->login_form.error, kNoThread);
       }},
      {"listing", [](AppFixture& f) { load_files(*f.app, f.app->files_view); },
       [](AppFixture& f) {
         EXPECT_FALSE(f.app->files_view.loading);
         EXPECT_EQ(f.app->files_view.error, kNoThread);
       }},
      {"links", [](AppFixture& f) { request_add_links(*f.app, {"https://example.com/x"}); },
       [](AppFixture& f) {
         EXPECT_FALSE(f.app->downloads_view.busy);
         EXPECT_EQ(f.app->downloads_view.notes, std::vector<std::string>{kNoThread});
       }},
      {"action", [](AppFixture& f) { confirm_files_dialog(*f.app, f.app->files_view, dialog::NewFolder{"N"}); },
       [](AppFixture& f) {
         ASSERT_EQ(f.app->toasts.size(), 1u);
         EXPECT_EQ(f.app->toasts[0].text, kNoThread);
         EXPECT_EQ(f.app->toasts[0].kind, ToastKind::Error);
       }},
      {"remote start",
       [](AppFixture& f) { start_remote(*f.app, f.app->remote_view, {"https://example.com/x"}, std::nullopt); },
       [](AppFixture& f) {
         EXPECT_FALSE(f.app->remote_view.busy);
         EXPECT_EQ(f.app->remote_view.error, kNoThread);
       }},
      {"update check", [](AppFixture& f) { f.app->check_update(); },
       [](AppFixture& f) { EXPECT_EQ(f.app->update_status, kNoThread); }},
      {"folder tree", [](AppFixture& f) { f.app->load_folders(); },
       [](AppFixture& f) { EXPECT_EQ(folder_names(*f.app), std::vector<std::string>{"Kept"}); }},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture f;
    f.jobs.discard();
    f.service.create_folder(fakes::kUser, "Kept");
    f.sign_in();
    f.settle();
    f.jobs.refuse(true);
    c.start(f);
    f.frame();
    c.check(f);
    EXPECT_EQ(f.jobs.pending(), 0u);
  }
}

TEST(NoThread, APollerThatCannotStartEndsItsRows) {
  AppFixture f;
  f.jobs.discard();
  f.sign_in();
  f.settle();
  start_remote(*f.app, f.app->remote_view, {"https://example.com/a.iso", "https://example.com/b.iso"}, std::nullopt);
  f.run_jobs();
  f.jobs.refuse(true);
  f.frame();  // the start answer: the rows, and a poller that cannot start
  f.frame();
  ASSERT_EQ(f.app->remote_view.jobs.size(), 2u);
  for (const RemoteJobRow& row : f.app->remote_view.jobs) {
    EXPECT_EQ(row.state, "error");
    EXPECT_EQ(row.error, kNoThread);
  }
  EXPECT_EQ(idle_redraw_seconds(*f.app), 1.0);
  // Threads come back: the next import is followed.
  f.jobs.refuse(false);
  start_remote(*f.app, f.app->remote_view, {"https://example.com/c.iso"}, std::nullopt);
  f.run_jobs();
  f.frame();
  EXPECT_EQ(f.app->remote_view.jobs[0].state, "running");
  EXPECT_EQ(f.jobs.pending(), 1u);
}

}  // namespace
}  // namespace mireloft::app
