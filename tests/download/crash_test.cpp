// A download process killed outright resumes from its progress file, also
// when the kill lands at any step of finishing the file; and a full disk gives
// a clear message, never a finished file.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "download/chunked.h"
#include "download/engine_fixture.h"

extern char** environ;

// The crash test's child dies at a named step of finishing a file. The steps
// are renames, so this test program puts its own rename(2) and renameat2(2) in
// front of the C library's: they do the same system call, and in a child
// started with MIRELOFT_CRASH_AT they kill the process just before or just
// after the rename that step names:
//   first-record        before the first record of a new partial file is in place
//   finish-record       before the record that says the file is complete is in place
//   final-rename        before the partial file is renamed to its final name
//   after-final-rename  right after that rename
//   after-list-save     right after downloads.json first says a task is done
namespace {

bool ends_with(const char* text, const char* tail) {
  const std::size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && std::strcmp(text + n - m, tail) == 0;
}

bool crash_at(const char* step) {
  static const char* const wanted = std::getenv("MIRELOFT_CRASH_AT");
  return wanted != nullptr && std::strcmp(wanted, step) == 0;
}

bool file_holds(const char* path, const char* text) {
  auto bytes = mireloft::platform::read_file(path);
  return bytes && bytes->find(text) != std::string::npos;
}

[[noreturn]] void die() {
  ::kill(::getpid(), SIGKILL);
  std::abort();
}

int renamed(const char* from, const char* to, unsigned flags) {
  const bool record = ends_with(to, ".mlpart.json");
  if (record && crash_at("first-record")) die();
  if (record && crash_at("finish-record") && file_holds(from, "\"final\":")) die();
  const bool partial = ends_with(from, ".mlpart");
  if (partial && crash_at("final-rename")) die();
  const bool list_done =
      ends_with(to, "downloads.json") && crash_at("after-list-save") && file_holds(from, "\"state\":\"Done\"");
  const int rc = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
  if (rc == 0 && (list_done || (partial && crash_at("after-final-rename")))) die();
  return rc;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept { return renamed(from, to, 0); }

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) noexcept {
  if (from_dir != AT_FDCWD || to_dir != AT_FDCWD) {
    return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
  }
  return renamed(from, to, flags);
}

namespace mireloft::download {
namespace {

using namespace testing_support;

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The child process of the crash tests: runs a manager that keeps its list in
// MIRELOFT_CRASH_LIST (adding one file to it when MIRELOFT_CRASH_FILE is set),
// until it is killed. Started only by the tests below, with its environment
// set; skipped otherwise.
TEST(DownloadCrashChild, DownloadsUntilKilled) {
  if (std::getenv("MIRELOFT_CRASH_LIST") == nullptr) GTEST_SKIP() << "runs only as the crash test's child";
  auto api = ApiClient::create(env("MIRELOFT_CRASH_API"));
  api->set_token(std::string(env("MIRELOFT_CRASH_TOKEN")));
  auto m = DownloadManager::create(api, 1, 2, fs::path(env("MIRELOFT_CRASH_LIST")));
  if (std::getenv("MIRELOFT_CRASH_FILE") != nullptr) {
    RemoteFile file{
        env("MIRELOFT_CRASH_FILE"), "movie.bin", "", std::stoull(env("MIRELOFT_CRASH_SIZE")), false, std::nullopt};
    m->add_files({file}, "", fs::path(env("MIRELOFT_CRASH_DEST")));
  }
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(3);  // never reached when the test works
}

// Starts this test program as the crash child with `vars` added to its environment.
pid_t spawn_child(std::vector<std::string> vars) {
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=DownloadCrashChild.DownloadsUntilKilled";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return child;
}

TEST_F(EngineTest, KilledProcessResumesFromItsProgressFile) {
  const std::uint64_t size = 5 * kChunkSize + 777;
  auto file = svc.create_generated_file("alice", "movie.bin", size, 31);
  // Slow enough that the kill lands mid-download, after a progress write.
  const auto slow = svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"rate", 4 << 20}});
  const fs::path list = dir / "downloads.json";
  const fs::path dest = dir / "out";

  const pid_t child =
      spawn_child({"MIRELOFT_CRASH_LIST=" + list.string(), "MIRELOFT_CRASH_API=" + svc.base_url(),
                   "MIRELOFT_CRASH_TOKEN=" + token, "MIRELOFT_CRASH_FILE=" + file.id,
                   "MIRELOFT_CRASH_SIZE=" + std::to_string(size), "MIRELOFT_CRASH_DEST=" + dest.string()});
  ASSERT_GT(child, 0);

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

// Where the child dies while it finishes the file, and on which road.
struct FinishKill {
  std::string step;  // see MIRELOFT_CRASH_AT above
  bool ranged;
};

void PrintTo(const FinishKill& k, std::ostream* out) { *out << k.step << (k.ranged ? ", ranged" : ", whole file"); }

class KillWhileFinishing : public EngineTest, public ::testing::WithParamInterface<FinishKill> {};

// Waits for a child to end by itself; false (and the child killed) after `limit`.
bool reaped(pid_t child, int& status, std::chrono::seconds limit) {
  const bool ended = wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }, limit);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  return ended;
}

TEST_P(KillWhileFinishing, ComesBackRightWithOneCopy) {
  const FinishKill k = GetParam();
  const std::uint64_t size = 2 * kChunkSize + 4321;
  auto file = svc.create_generated_file("alice", "movie.bin", size, 44);
  if (!k.ranged) svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"ignore_range", true}});
  const fs::path list = dir / "downloads.json";
  const fs::path dest = dir / "out";
  // The list holds the task before the child starts, as after an earlier session.
  SavedTask saved;
  saved.uid = 7;
  saved.file_id = file.id;
  saved.name = "movie.bin";
  saved.dest = dest.string();
  saved.size = size;
  ASSERT_TRUE(write_task_list(list, {saved}));

  const pid_t child = spawn_child({"MIRELOFT_CRASH_LIST=" + list.string(), "MIRELOFT_CRASH_API=" + svc.base_url(),
                                   "MIRELOFT_CRASH_TOKEN=" + token, "MIRELOFT_CRASH_AT=" + k.step});
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_TRUE(reaped(child, status, std::chrono::seconds(90))) << "the child never reached " << k.step;
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  // What the kill left.
  const fs::path partial = dest / "movie.bin.mlpart";
  const fs::path record = dest / "movie.bin.mlpart.json";
  const auto left = load_progress_file(record);
  const bool renamed = k.step == "after-final-rename" || k.step == "after-list-save";
  EXPECT_EQ(fs::exists(partial), !renamed);
  EXPECT_EQ(fs::exists(dest / "movie.bin"), renamed);
  if (k.step == "first-record") {
    EXPECT_FALSE(fs::exists(record)) << "a partial file without its record";
  } else {
    ASSERT_TRUE(left);
    EXPECT_EQ(left->final_name.has_value(), k.step != "finish-record");
  }
  const auto listed = read_task_list(list);
  ASSERT_EQ(listed.tasks.size(), 1u);
  EXPECT_EQ(listed.tasks[0].state == TaskState::Done, k.step == "after-list-save");

  // The next start: done, one copy, byte for byte, nothing beside it.
  const std::uint64_t mark = svc.log().back().seq;
  auto m = manager(1, 4, list);
  auto task = m->find(7);
  ASSERT_TRUE(task);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  EXPECT_EQ(task->final_path(), dest / "movie.bin");
  EXPECT_EQ(task->done.load(), size);
  m->save();
  EXPECT_EQ(entries(dest), std::vector<std::string>{"movie.bin"});
  EXPECT_TRUE(read_all(dest / "movie.bin") == fake::FakeService::pattern(44, size)) << "content differs";
  const auto after = read_task_list(list);
  ASSERT_EQ(after.tasks.size(), 1u);
  EXPECT_EQ(after.tasks[0].state, TaskState::Done);
  EXPECT_EQ(after.tasks[0].final_path, (dest / "movie.bin").string());

  // Once the record said the file was complete, nothing is fetched again.
  const auto reads = storage_reads(mark);
  if (k.step != "first-record" && k.step != "finish-record") {
    EXPECT_TRUE(reads.empty()) << reads.size() << " storage reads";
  } else if (k.ranged) {
    EXPECT_LE(reads.size(), 1u + 3u);
  } else {
    EXPECT_EQ(reads, (std::vector<std::string>{"bytes=0-0", "(whole)"}));
  }
}

std::vector<FinishKill> finish_kills() {
  std::vector<FinishKill> out;
  for (bool ranged : {true, false})
    for (const char* step : {"first-record", "finish-record", "final-rename", "after-final-rename", "after-list-save"})
      out.push_back({step, ranged});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Steps, KillWhileFinishing, ::testing::ValuesIn(finish_kills()), [](const auto& info) {
  std::string name = info.param.step + (info.param.ranged ? "_ranged" : "_whole");
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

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
