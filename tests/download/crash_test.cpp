// A download process killed outright resumes from its progress file, and a
// full disk gives a clear message, never a finished file.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>

#include "download/chunked.h"
#include "download/engine_fixture.h"

extern char** environ;

namespace mireloft::download {
namespace {

using namespace testing_support;

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The child process of the crash test: downloads one file with a manager that
// keeps its list in MIRELOFT_CRASH_LIST, until it is killed. Started only by
// the test below, with its environment set; skipped otherwise.
TEST(DownloadCrashChild, DownloadsUntilKilled) {
  if (std::getenv("MIRELOFT_CRASH_LIST") == nullptr) GTEST_SKIP() << "runs only as the crash test's child";
  auto api = ApiClient::create(env("MIRELOFT_CRASH_API"));
  api->set_token(std::string(env("MIRELOFT_CRASH_TOKEN")));
  auto m = DownloadManager::create(api, 1, 2, fs::path(env("MIRELOFT_CRASH_LIST")));
  RemoteFile file{
      env("MIRELOFT_CRASH_FILE"), "movie.bin", "", std::stoull(env("MIRELOFT_CRASH_SIZE")), false, std::nullopt};
  m->add_files({file}, "", fs::path(env("MIRELOFT_CRASH_DEST")));
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(3);  // never reached when the test works
}

TEST_F(EngineTest, KilledProcessResumesFromItsProgressFile) {
  const std::uint64_t size = 5 * kChunkSize + 777;
  auto file = svc.create_generated_file("alice", "movie.bin", size, 31);
  // Slow enough that the kill lands mid-download, after a progress write.
  const auto slow = svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"rate", 4 << 20}});
  const fs::path list = dir / "downloads.json";
  const fs::path dest = dir / "out";

  std::vector<std::string> vars = {"MIRELOFT_CRASH_LIST=" + list.string(),
                                   "MIRELOFT_CRASH_API=" + svc.base_url(),
                                   "MIRELOFT_CRASH_TOKEN=" + token,
                                   "MIRELOFT_CRASH_FILE=" + file.id,
                                   "MIRELOFT_CRASH_SIZE=" + std::to_string(size),
                                   "MIRELOFT_CRASH_DEST=" + dest.string()};
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=DownloadCrashChild.DownloadsUntilKilled";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  const fs::path progress = dest / "movie.bin.mlpart.json";
  const bool recorded = wait_until(
      [&] {
        auto p = load_progress_file(progress);
        return p && !p->done.empty();
      },
      std::chrono::seconds(30));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(recorded) << "the child never recorded a chunk";
  ASSERT_TRUE(WIFSIGNALED(status));

  const Progress before = *load_progress_file(progress);
  ASSERT_LT(before.done.size(), 6u) << "the download ended before the kill";
  EXPECT_EQ(fs::file_size(dest / "movie.bin.mlpart"), size);
  // The list was saved while the task ran; it comes back queued.
  ASSERT_TRUE(wait_until([&] { return read_task_list(list).tasks.size() == 1; }, std::chrono::seconds(1)));

  svc.remove_fault(slow);
  const std::uint64_t mark = svc.log().back().seq;
  auto m = manager(1, 4, list);
  auto task = m->snapshot().at(0);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  EXPECT_TRUE(read_all(dest / "movie.bin") == fake::FakeService::pattern(31, size)) << "content differs";
  EXPECT_EQ(entries(dest), std::vector<std::string>{"movie.bin"});

  // Only the chunks the progress file did not list were fetched again.
  std::set<std::string> fetched;
  for (const auto& r : storage_reads(mark)) fetched.insert(r);
  std::set<std::string> wanted = {"bytes=0-0"};
  for (std::uint32_t n = 0; n < 6; ++n) {
    if (std::find(before.done.begin(), before.done.end(), n) != before.done.end()) continue;
    auto [first, last] = chunk_bounds(n, size);
    wanted.insert("bytes=" + std::to_string(first) + "-" + std::to_string(last));
  }
  EXPECT_EQ(fetched, wanted);
  EXPECT_EQ(storage_reads(mark).size(), wanted.size());
}

// Lowers the largest file this process may write for the scope of one test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
  void (*old_handler_)(int) = SIG_DFL;
};

TEST_F(EngineTest, FullDiskGivesAClearMessageAndNeverDone) {
  const std::uint64_t size = 3 * kChunkSize;
  auto file = svc.create_generated_file("alice", "big.iso", size, 32);
  FileSizeLimit limit(4 << 20);
  ASSERT_TRUE(limit.ok());

  // Chunked: the partial file cannot get its length.
  auto chunked = task_for(file);
  EXPECT_EQ(run(chunked), TaskState::Failed);
  EXPECT_EQ(chunked->message(), "Cannot write " + (dir / "big.iso.mlpart").string() + ": File too large");
  EXPECT_FALSE(chunked->final_path());

  // Whole file: the writes stop at the limit; the run waits to try again.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"ignore_range", true}});
  auto whole = task_for(file, "whole/");
  EXPECT_EQ(run(whole), TaskState::Waiting);
  EXPECT_EQ(whole->message(), "Disk: File too large");
  EXPECT_FALSE(fs::exists(dir / "whole" / "big.iso"));
  EXPECT_FALSE(whole->final_path());
}

}  // namespace
}  // namespace mireloft::download
