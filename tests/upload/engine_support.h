#pragma once

// Shared equipment of the upload engine's end-to-end tests: the stand-in
// service with a signed-in account, local files of known contents, and runs
// of one task on the test's own thread.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fake_service/harness.h"
#include "platform/file.h"
#include "support/temp_dir.h"
#include "upload/manager.h"
#include "upload/print.h"
#include "upload/run.h"
#include "upload/saved_list.h"
#include "upload/storage.h"

namespace mireloft::upload::testing {

namespace fs = std::filesystem;

inline constexpr std::uint64_t MiB = 1024 * 1024;

// Polls `done` every 20 ms until it holds or `limit` has passed.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class EngineTest : public ::testing::Test {
 protected:
  mireloft::testing::TempDir dir;
  mireloft::testing::ScopedEnv env_home{"HOME", dir.path().string()};
  mireloft::testing::ScopedEnv env_data{"XDG_DATA_HOME", (dir / "data").string()};
  mireloft::testing::ScopedEnv env_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  fake::FakeService service;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<FolderCache> folder_cache = std::make_shared<FolderCache>();
  std::shared_ptr<std::atomic<bool>> dirty = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> completed = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t parallel_parts = 4;
  // The waits between attempts inside a run last milliseconds; a retry's
  // delay stays in real seconds, as the tests read it from `retry_at`.
  WaitScale waits{std::chrono::milliseconds(1), std::chrono::seconds(1)};

  void SetUp() override {
    service.add_account("ann", "secret");
    api = ApiClient::create(service.base_url());
    api->set_token(service.token_for("ann"));
  }

  // A local file of `size` pattern bytes.
  fs::path make_file(const std::string& name, std::uint64_t size, std::uint64_t seed = 1) {
    const fs::path path = dir / name;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(platform::write_file(path, fake::pattern_bytes(seed, size)));
    return path;
  }

  // A task for one file, built as the manager's `add` builds it.
  std::shared_ptr<UploadTask> task_for(const fs::path& path, std::string remote_dir = {},
                                       std::optional<std::int64_t> target = std::nullopt,
                                       const std::string& password = {}) {
    StoredPassword pw = protect_password(password);
    return std::shared_ptr<UploadTask>(new UploadTask{
        .uid = 1,
        .path = path,
        .name = path.filename().string(),
        .size = fs::file_size(path),
        .remote_dir = std::move(remote_dir),
        .target = target,
        .target_label = "My files",
        .is_public = true,
        .password = pw.plain,
        .password_stored = pw.stored,
        .password_usable = pw.usable,
    });
  }

  // One run of the task on this thread, as its task thread would do it.
  void run(const std::shared_ptr<UploadTask>& task) {
    ASSERT_TRUE(task->try_start()) << "the task was not queued";
    RunContext context{api, task, folder_cache, dirty, completed, parallel_parts};
    context.waits = waits;
    upload_thread_main(context);
  }

  // The bytes the service stored for an uploaded file.
  std::string stored(const UploadTask& task) {
    auto link = task.link();
    if (!link) return "(no link)";
    const std::string file_id =
        link->substr(service.base_url().size() + 1, link->size() - service.base_url().size() - 6);
    return service.stored_file(file_id).value_or("(not stored)");
  }

  std::size_t count_api(const std::string& method, const std::string& endpoint) {
    std::size_t n = 0;
    for (const auto& r : service.log_of("api"))
      if (r.method == method && r.path == "/api/desktop" + endpoint) ++n;
    return n;
  }
  // Storage PUTs the storage answered with 200.
  std::size_t stored_puts() {
    std::size_t n = 0;
    for (const auto& r : service.log_of("storage"))
      if (r.method == "PUT" && r.status == 200) ++n;
    return n;
  }
};

}  // namespace mireloft::upload::testing
