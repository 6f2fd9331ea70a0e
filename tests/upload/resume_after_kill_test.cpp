// A program killed in the middle of a multipart upload resumes it at its next
// start from the parts the storage holds, and completes it exactly once.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "upload/engine_support.h"

namespace mireloft::upload::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(EngineTest, ResumesAfterTheProgramWasKilledSendingOnlyMissingParts) {
  constexpr std::uint64_t kSize = 48 * MiB + 100;  // four parts
  const fs::path file = make_file("movie.bin", kSize, 21);
  const fs::path list = dir / "uploads.json";
  // After the first, every part is held by the storage, which keeps the first
  // program busy until it is killed; a held part whose sender has gone is not
  // stored.
  const auto held_parts = service.add_fault({{"scope", "storage"},
                                             {"method", "PUT"},
                                             {"match", "part:*"},
                                             {"skip", 1},
                                             {"hold", true},
                                             {"discard_if_gone", true}});
  auto parts_seen = [&] { return service.fault_seen(held_parts); };
  const std::string token = *api->token();
  const std::string base = service.base_url();

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first program: uploads until it is killed (or gives up after a minute).
    auto child_api = ApiClient::create(base);
    child_api->set_token(token);
    auto manager = UploadManager::create(child_api, 1, 2, list);
    const fs::path paths[] = {file};
    manager->add(paths, UploadDestination{std::nullopt, "My files", "pw-123", true});
    for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(100ms);
    ::_exit(3);
  }

  // Kill it once uploads.json records a finished part and both of its part
  // workers wait on held parts: nothing else of it is under way.
  bool recorded = wait_until(
      [&] {
        auto text = platform::read_file(list);
        if (!text) return false;
        auto tasks = parse_upload_list(*text);
        if (!tasks || tasks->empty()) return false;
        auto session = (*tasks)[0]->session();
        return session && !session->parts.empty() && parts_seen() == 3;
      },
      60s);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(recorded) << "the first program never recorded a part";
  ASSERT_TRUE(WIFSIGNALED(status));

  // What the first program left behind.
  auto left = load_upload_list(list);
  ASSERT_EQ(left.tasks.size(), 1u);
  EXPECT_EQ(left.tasks[0]->state(), TaskState::Queued) << "a running task comes back queued";
  EXPECT_EQ(left.tasks[0]->password, "pw-123");
  ASSERT_LT(left.tasks[0]->session()->parts.size(), 4u) << "killed too late to show a resume";

  // The held parts are let go and find their sender gone.
  service.remove_fault(held_parts);
  ASSERT_TRUE(wait_until([&] { return service.log_of("storage").size() == 3; }, 20s));
  EXPECT_EQ(count_api("POST", "/upload/complete"), 0u);

  // The second program.
  auto manager = UploadManager::create(api, 1, 4, list);
  auto task = manager->snapshot().at(0);
  ASSERT_TRUE(wait_until([&] { return task->state() == TaskState::Done; }, 60s)) << task->message();
  EXPECT_TRUE(stored(*task) == fake::pattern_bytes(21, kSize));
  EXPECT_EQ(stored_puts(), 4u) << "every part was stored exactly once";
  EXPECT_EQ(count_api("POST", "/upload/start"), 1u);
  EXPECT_EQ(count_api("GET", "/upload/parts"), 1u);
  EXPECT_EQ(count_api("POST", "/upload/complete"), 1u);
  std::size_t files = 0;
  for (const Json& item : service.items("ann"))
    if (item["name"] == "movie.bin") ++files;
  EXPECT_EQ(files, 1u);
  const Json uploads = service.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["password"], "pw-123") << "the resumed upload kept its password";
}

// A program killed while the service completes its upload (the completion
// sent, its answer not yet received) finds the upload completed at its next
// start: it completes it again and gets the same file, sending nothing again
// and leaving one copy on the service. When the service is still putting the
// upload together at that start, it refuses the completion as busy; the task
// waits and asks again, and never starts the upload anew. One fork per test: a
// process that already runs threads of its own does not fork cleanly under the
// sanitizers.
class KilledWhileCompleting : public EngineTest {
 protected:
  // `busy_calls`: completion calls that the service refuses as busy after the
  // first one; 0 for a service that has finished by the next start.
  void check(const std::string& name, std::uint64_t threshold, std::uint64_t size, std::size_t puts,
             std::uint64_t busy_calls = 0) {
    service.settings({{"multipart_threshold", threshold}, {"complete_busy_calls", busy_calls}});
    const fs::path file = make_file(name, size, size);
    const fs::path list = dir / "uploads.json";
    // The first completion is held until the program is gone (or, with busy
    // calls, until the service has refused that many).
    std::optional<std::uint64_t> held;
    if (busy_calls == 0)
      held = service.add_fault({{"scope", "api"}, {"method", "POST"}, {"match", "/upload/complete"}, {"hold", true}});
    const std::string token = *api->token();
    const std::string base = service.base_url();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto child_api = ApiClient::create(base);
      child_api->set_token(token);
      auto manager = UploadManager::create(child_api, 1, 4, list);
      const fs::path paths[] = {file};
      manager->add(paths, UploadDestination{std::nullopt, "My files", "", true});
      for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(100ms);
      ::_exit(3);
    }
    auto upload = [&] {
      for (const Json& up : service.uploads())
        if (up["name"] == name) return up;
      return Json::object();
    };
    const bool asked = wait_until(
        [&] {
          if (held) {
            return service.fault_seen(*held) > 0;
          }
          return upload().value("completing", false);
        },
        60s);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(asked) << "the first program never asked for the completion";
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string made;
    if (held) {
      service.remove_fault(*held);
      ASSERT_TRUE(wait_until(
          [&] {
            const Json id = upload().value("completed_id", Json());
            if (id.is_string()) made = id;
            return !made.empty();
          },
          30s))
          << "the service never completed the upload";
    }

    // The next start; the waits between its runs last milliseconds.
    auto manager = UploadManager::create(api, 1, 4, list);
    manager->set_wait_scale(WaitScale{1ms, 10ms});
    auto task = manager->snapshot().at(0);
    ASSERT_TRUE(
        wait_until([&] { return task->state() == TaskState::Done || task->state() == TaskState::Failed; }, 60s));
    ASSERT_EQ(task->state(), TaskState::Done) << task->message();
    if (!held) made = upload().value("completed_id", std::string());
    EXPECT_EQ(task->link(), service.base_url() + "/" + made + "/file");
    EXPECT_TRUE(stored(*task) == fake::pattern_bytes(size, size));
    EXPECT_EQ(stored_puts(), puts) << "nothing was sent again";
    EXPECT_EQ(count_api("POST", "/upload/start"), 1u);
    // The first completion reaches the log only after its sender was gone.
    EXPECT_TRUE(wait_until([&] { return count_api("POST", "/upload/complete") == 2 + busy_calls; }, 10s))
        << count_api("POST", "/upload/complete");
    std::size_t refused = 0;
    for (const auto& r : service.log_of("api"))
      if (r.path == "/api/desktop/upload/complete" && r.status == 409) ++refused;
    EXPECT_EQ(refused, busy_calls);
    std::size_t copies = 0;
    for (const Json& item : service.items("ann"))
      if (item["name"] == name) ++copies;
    EXPECT_EQ(copies, 1u);
  }
};

TEST_F(KilledWhileCompleting, MultipartUploadLeavesOneCopy) { check("kept-parts.bin", 1000, 16 * MiB + 7, 2); }

TEST_F(KilledWhileCompleting, SimpleUploadLeavesOneCopy) { check("kept-simple.bin", 16 * MiB, 5000, 1); }

TEST_F(KilledWhileCompleting, MultipartUploadStillBeingCompletedAtTheNextStartWaitsForIt) {
  check("busy-parts.bin", 1000, 16 * MiB + 9, 2, 2);
}

TEST_F(KilledWhileCompleting, SimpleUploadStillBeingCompletedAtTheNextStartWaitsForIt) {
  check("busy-simple.bin", 16 * MiB, 5001, 1, 1);
}

}  // namespace
}  // namespace mireloft::upload::testing
