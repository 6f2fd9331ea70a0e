// The cost of the two transfer managers beside the transfers themselves: a
// manager at rest with long lists of finished tasks, and the operations on a
// list of 100,000 tasks.
//
// At rest: for each list length, downloads.json and uploads.json are written
// with that many Done tasks, both managers are built from them with their
// scheduler threads, and for `--seconds` the CPU time of each scheduler thread
// is read from /proc, and the list files are watched for saves. Then one
// scheduler pass and one save are timed on the thread of the benchmark.
//
// Long lists: a folder of `--files` files added with `DownloadManager::add_files`
// (a new list, then the same files again, all duplicates), pause all, resume
// all, a save and clear finished, each timed, while another thread calls
// the list's lock, as the window's `snapshot()` every frame, and records the
// longest wait;
// then the same for the upload manager with `--upload-files` local files.
// Every figure is printed beside its goal.
//
//   manager_bench [--seconds 32] [--sizes 10,1000,10000] [--files 100000]
//                 [--upload-files 20000] [--cases rest,large]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/api_client.h"
#include "download/manager.h"
#include "platform/file.h"
#include "upload/manager.h"
#include "upload/saved_list.h"

namespace {

using namespace mireloft;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU seconds of this process's threads, by thread name (threads of one name
// added up), from the scheduler's nanosecond count of each thread.
std::map<std::string, double> thread_cpu() {
  std::map<std::string, double> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::ifstream schedstat(entry.path() / "schedstat");
    std::string name;
    std::getline(comm, name);
    double ns = 0;
    if (!(schedstat >> ns)) continue;
    out[name] += ns / 1e9;
  }
  return out;
}

// Every thread but the benchmark's own (which only watches the clock and the files).
double engine_cpu() {
  double total = 0;
  for (const auto& [name, seconds] : thread_cpu())
    if (name != "manager_bench") total += seconds;
  return total;
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Times `f` `runs` times; the median in ms.
double time_median(int runs, const std::function<void()>& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    times.push_back(ms_since(start));
  }
  return median(times);
}

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

void write_download_list(const fs::path& path, std::size_t n, const fs::path& dest) {
  std::vector<download::SavedTask> tasks;
  tasks.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    download::SavedTask t;
    t.uid = i + 1;
    t.file_id = "f" + std::to_string(i);
    t.name = "file-" + std::to_string(i) + ".bin";
    t.rel_dir = "set/";
    t.dest = dest.string();
    t.size = 1048576;
    t.done = 1048576;
    t.state = download::TaskState::Done;
    t.final_path = (dest / "set" / t.name).string();
    tasks.push_back(std::move(t));
  }
  if (!download::write_task_list(path, tasks)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::shared_ptr<upload::UploadTask> done_upload(std::uint64_t uid, const fs::path& path) {
  auto task = std::shared_ptr<upload::UploadTask>(new upload::UploadTask{
      .uid = uid,
      .path = path,
      .name = path.filename().string(),
      .size = 1048576,
      .target_label = "My files",
      .is_public = true,
  });
  task->sent.store(task->size);
  task->state_value = upload::TaskState::Done;
  task->inner.link = "https://example.invalid/" + std::to_string(uid) + "/file";
  task->inner.file_id = std::to_string(uid);
  return task;
}

void write_upload_list(const fs::path& path, std::size_t n, const fs::path& folder) {
  std::vector<std::shared_ptr<upload::UploadTask>> tasks;
  tasks.reserve(n);
  for (std::size_t i = 0; i < n; ++i) tasks.push_back(done_upload(i + 1, folder / ("up-" + std::to_string(i))));
  if (!upload::save_upload_list(path, tasks)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// An address where nothing answers: the managers at rest never call the service.
std::shared_ptr<ApiClient> idle_api() { return ApiClient::create("http://127.0.0.1:9"); }

struct RestFigures {
  std::size_t tasks = 0;
  double download_cpu = 0;  // % of a core
  double upload_cpu = 0;
  double engines_cpu = 0;  // every thread of the engines
  int download_saves = 0;
  int upload_saves = 0;
  double download_pass_ms = 0;
  double upload_pass_ms = 0;
  double download_save_ms = 0;
  double upload_save_ms = 0;
};

RestFigures rest_case(const fs::path& root, std::size_t n, int seconds) {
  const fs::path dir = root / ("rest-" + std::to_string(n));
  fs::create_directories(dir);
  const fs::path downloads = dir / "downloads.json";
  const fs::path uploads = dir / "uploads.json";
  write_download_list(downloads, n, dir / "dl");
  write_upload_list(uploads, n, dir / "up");

  RestFigures f;
  f.tasks = n;
  auto api = idle_api();
  auto dm = download::DownloadManager::create(api, 3, 8, downloads);
  auto um = upload::UploadManager::create(api, 2, 4, uploads);
  if (dm->snapshot().size() != n || um->snapshot().size() != n) {
    std::fprintf(stderr, "the lists did not load whole\n");
    std::exit(1);
  }
  // Let both schedulers make their first passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));

  ino_t d_ino = inode_of(downloads), u_ino = inode_of(uploads);
  auto before = thread_cpu();
  const double all_before = engine_cpu();
  const auto start = Clock::now();
  for (int i = 0; i < seconds * 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Every save replaces the file through a rename: a new inode.
    if (ino_t now = inode_of(downloads); now != d_ino) ++f.download_saves, d_ino = now;
    if (ino_t now = inode_of(uploads); now != u_ino) ++f.upload_saves, u_ino = now;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  auto after = thread_cpu();
  const double all_after = engine_cpu();
  f.download_cpu = 100.0 * (after["download-schedu"] - before["download-schedu"]) / wall;
  f.upload_cpu = 100.0 * (after["upload-schedule"] - before["upload-schedule"]) / wall;
  f.engines_cpu = 100.0 * (all_after - all_before) / wall;

  f.download_pass_ms = time_median(200, [&] { dm->tick(); });
  f.upload_pass_ms = time_median(200, [&] { um->tick(); });
  f.download_save_ms = time_median(5, [&] { dm->save(); });
  f.upload_save_ms = time_median(5, [&] { um->save(); });
  return f;
}

// Takes the list (the list lock and a pointer copy, what the window's
// `snapshot()` waits for) in a loop, and keeps the longest call.
class SnapshotProbe {
 public:
  explicit SnapshotProbe(std::function<void()> snapshot) : snapshot_(std::move(snapshot)) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        const auto start = Clock::now();
        snapshot_();
        const double took = ms_since(start);
        double seen = longest_.load();
        while (took > seen && !longest_.compare_exchange_weak(seen, took)) {
        }
        last_start_.store(start.time_since_epoch().count());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  ~SnapshotProbe() {
    stop_.store(true);
    thread_.join();
  }
  SnapshotProbe(const SnapshotProbe&) = delete;
  SnapshotProbe& operator=(const SnapshotProbe&) = delete;
  // The longest call since the last reset.
  double take() { return longest_.exchange(0); }
  // Waits until a call that began at `t` or later has ended.
  void settle(Clock::time_point t) {
    while (last_start_.load() < t.time_since_epoch().count())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

 private:
  std::function<void()> snapshot_;
  std::atomic<bool> stop_{false};
  std::atomic<double> longest_{0};
  std::atomic<Clock::rep> last_start_{0};
  std::thread thread_;
};

// Times one operation and the longest wait for the list while it ran.
void report(const char* what, SnapshotProbe& probe, const std::function<void()>& op, double goal_ms,
            double block_goal_ms) {
  probe.settle(Clock::now());
  probe.take();
  const auto start = Clock::now();
  op();
  const double took = ms_since(start);
  // Every call that began during the operation has ended.
  probe.settle(Clock::now());
  const double blocked = probe.take();
  std::printf(
      "  %-28s %8.1f ms (goal <= %.0f ms: %s); longest wait for the list meanwhile %6.2f ms (goal <= %.0f ms: %s)\n",
      what, took, goal_ms, verdict(took <= goal_ms), blocked, block_goal_ms, verdict(blocked <= block_goal_ms));
}

void large_downloads(const fs::path& root, std::size_t n) {
  const fs::path dir = root / "large-downloads";
  fs::create_directories(dir);
  std::vector<RemoteFile> files;
  files.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    files.push_back(RemoteFile{"id" + std::to_string(i), "file-" + std::to_string(i) + ".bin",
                               "sub" + std::to_string(i % 100) + "/", 4096, false, std::nullopt});
  }
  auto dm = download::DownloadManager::create(idle_api(), 1, 1, dir / "downloads.json");
  // No run may start: each would fail against the idle address and only add noise.
  dm->set_limits(1, 1);
  SnapshotProbe probe([&] { (void)dm->list(); });
  std::printf("download manager, a folder of %zu files:\n", n);
  report(
      "add_files (new)", probe, [&] { (void)dm->add_files(files, "big/", dir / "dl"); }, 2000, 20);
  report(
      "add_files (all duplicates)", probe, [&] { (void)dm->add_files(files, "big/", dir / "dl"); }, 2000, 20);
  if (dm->snapshot().size() != n) std::printf("  (the list holds %zu tasks)\n", dm->snapshot().size());
  std::printf("  %-28s %8.2f ms (a copy of the list, outside its lock)\n", "snapshot()",
              time_median(21, [&] { (void)dm->snapshot(); }));
  report(
      "pause_all", probe, [&] { dm->pause_all(); }, 1000, 20);
  report(
      "resume_all", probe, [&] { dm->resume_all(); }, 1000, 20);
  report(
      "pause_all again", probe, [&] { dm->pause_all(); }, 1000, 20);
  report(
      "save", probe, [&] { dm->save(); }, 2000, 20);
  for (const auto& t : dm->snapshot()) t->set_state(download::TaskState::Done);
  report(
      "clear_finished", probe, [&] { dm->clear_finished(); }, 1000, 20);
}

void large_uploads(const fs::path& root, std::size_t n) {
  const fs::path dir = root / "large-uploads";
  const fs::path folder = dir / "pick";
  fs::create_directories(folder);
  for (std::size_t i = 0; i < n; ++i) {
    std::ofstream(folder / ("f" + std::to_string(i))) << 'x';
  }
  auto um = upload::UploadManager::create(idle_api(), 1, 1, dir / "uploads.json");
  SnapshotProbe probe([&] { (void)um->list(); });
  std::printf("upload manager, a folder of %zu files:\n", n);
  const fs::path picked[] = {folder};
  report(
      "add", probe, [&] { (void)um->add(picked, upload::UploadDestination{}); }, 2000, 20);
  report(
      "pause_all", probe, [&] { um->pause_all(); }, 1000, 20);
  report(
      "resume_all", probe, [&] { um->resume_all(); }, 1000, 20);
  report(
      "pause_all again", probe, [&] { um->pause_all(); }, 1000, 20);
  report(
      "save", probe, [&] { um->save(); }, 2000, 20);
  for (const auto& t : um->snapshot()) t->set_state(upload::TaskState::Done);
  report(
      "clear_finished", probe, [&] { um->clear_finished(); }, 1000, 20);
}

std::vector<std::size_t> parse_sizes(const std::string& text) {
  std::vector<std::size_t> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::stoul(item));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 32;
  std::vector<std::size_t> sizes = {10, 1000, 10000};
  std::size_t files = 100000;
  std::size_t upload_files = 20000;
  std::string cases = "rest,large";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--seconds") {
      seconds = std::stoi(value);
    } else if (key == "--sizes") {
      sizes = parse_sizes(value);
    } else if (key == "--files") {
      files = std::stoul(value);
    } else if (key == "--upload-files") {
      upload_files = std::stoul(value);
    } else if (key == "--cases") {
      cases = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  char pattern[] = "/tmp/mireloft-manager-bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;

  if (cases.find("rest") != std::string::npos) {
    std::printf("== managers at rest: both lists of N Done tasks, %d s each\n", seconds);
    std::printf("%8s %10s %10s %10s %9s %9s %10s %10s %10s %10s\n", "N", "dl sched %", "up sched %", "engines %",
                "dl saves", "up saves", "dl pass", "up pass", "dl save", "up save");
    std::vector<RestFigures> all;
    for (std::size_t n : sizes) {
      RestFigures f = rest_case(root, n, seconds);
      all.push_back(f);
      std::printf("%8zu %10.3f %10.3f %10.3f %9d %9d %8.1fus %8.1fus %8.1fms %8.1fms\n", f.tasks, f.download_cpu,
                  f.upload_cpu, f.engines_cpu, f.download_saves, f.upload_saves, 1000 * f.download_pass_ms,
                  1000 * f.upload_pass_ms, f.download_save_ms, f.upload_save_ms);
      std::fflush(stdout);
    }
    std::printf("goals (the window's figures hold its main thread too; these are the engines' part):\n");
    for (const RestFigures& f : all) {
      // The window at rest: 0.08 % with 10 + 10 tasks (keep), <= 0.15 % with
      // 1,000 + 1,000, <= 0.3 % with 10,000 + 10,000 and longer.
      const double goal = f.tasks <= 10 ? 0.08 : f.tasks <= 1000 ? 0.15 : 0.3;
      const int saves = f.download_saves + f.upload_saves;
      std::printf(
          "  %6zu + %-6zu engines at rest %.3f %% of a core (window's goal <= %.2f %%: %s); saves with "
          "nothing changed %d (goal 0: %s); a pass %.1f + %.1f us (goal: not growing with the list: %s)\n",
          f.tasks, f.tasks, f.engines_cpu, goal, verdict(f.engines_cpu <= goal), saves, verdict(saves == 0),
          1000 * f.download_pass_ms, 1000 * f.upload_pass_ms, verdict(f.download_pass_ms + f.upload_pass_ms < 0.05));
    }
  }
  if (cases.find("large") != std::string::npos) {
    std::printf(
        "\n== long lists (goals: each operation well under a second or two, the list lock never held more "
        "than a few ms)\n");
    large_downloads(root, files);
    large_uploads(root, upload_files);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
