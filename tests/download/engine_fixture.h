#pragma once

// Shared equipment of the download engine's end-to-end tests: a stand-in
// service with one signed-in account, a download folder, and helpers to run a
// task to its end or to wait for a state.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/api_client.h"
#include "download/chunked.h"
#include "download/manager.h"
#include "download/run.h"
#include "fake_service/harness.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace mireloft::download::testing_support {

namespace fs = std::filesystem;

// Polls `done` every 10 ms until it holds or `limit` passes.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string read_all(const fs::path& path) {
  auto bytes = platform::read_file(path);
  return bytes ? *bytes : std::string("<unreadable " + path.string() + ">");
}

// The folder's entries, names only, sorted.
inline std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    svc.add_account("alice", "pw");
    token = svc.token_for("alice");
    api = ApiClient::create(svc.base_url());
    api->set_token(token);
  }

  ~EngineTest() override {
    // Every run must have ended before the service and the folder go.
    for (const auto& m : managers_) {
      m->pause_all();
      EXPECT_TRUE(wait_until([&] { return m->active_runs() == 0; })) << "a download thread did not stop";
    }
  }

  // A task for a file of the service, as the manager would add it.
  std::shared_ptr<DownloadTask> task_for(const fake::CreatedItem& file, std::string rel_dir = "",
                                         std::uint64_t uid = 1) {
    DownloadTask::Fixed fixed{file.id, file.name, std::move(rel_dir), dir.path(), uid};
    return std::make_shared<DownloadTask>(std::move(fixed), file.size);
  }

  // One whole run on this thread, as the task thread does it; gives the new state.
  TaskState run(const std::shared_ptr<DownloadTask>& task, std::size_t connections = 8) {
    if (!task->try_start()) ADD_FAILURE() << "task could not start";
    download_thread_main(api, task, connections);
    return task->state();
  }

  std::shared_ptr<DownloadManager> manager(std::uint64_t max_downloads = 3, std::uint64_t connections = 8,
                                           std::optional<fs::path> list = std::nullopt) {
    auto m = DownloadManager::create(api, max_downloads, connections, std::move(list));
    managers_.push_back(m);
    return m;
  }

  static bool settles(const std::shared_ptr<DownloadTask>& task, TaskState wanted,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return wait_until([&] { return task->state() == wanted; }, limit);
  }

  // The "range" headers of the storage reads logged after `since` ("(whole)" for none), in order.
  std::vector<std::string> storage_reads(std::uint64_t since = 0) {
    std::vector<std::string> out;
    for (const auto& r : svc.log(since))
      if (r.scope == "storage" && r.method == "GET") out.push_back(r.header("range").value_or("(whole)"));
    return out;
  }

  // The chunks of `done` (of a file of `size` bytes) whose exact range is among `ranges`:
  // a resumed download fetches none of them again.
  static std::vector<std::uint32_t> chunks_among(const std::set<std::string>& ranges,
                                                 const std::vector<std::uint32_t>& done, std::uint64_t size) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t n : done) {
      const auto [first, last] = chunk_bounds(n, size);
      if (ranges.count("bytes=" + std::to_string(first) + "-" + std::to_string(last)) != 0) out.push_back(n);
    }
    return out;
  }

  // API requests whose path contains `part`.
  std::size_t api_calls(const std::string& part) {
    std::size_t n = 0;
    for (const auto& r : svc.log_of("api"))
      if (r.path.find(part) != std::string::npos) ++n;
    return n;
  }

  fake::FakeService svc;
  ::mireloft::testing::TempDir dir;
  std::string token;
  std::shared_ptr<ApiClient> api;

 private:
  std::vector<std::shared_ptr<DownloadManager>> managers_;
};

}  // namespace mireloft::download::testing_support
