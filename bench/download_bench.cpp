// Downloads one share link with the download engine, the way the application
// does (DownloadManager::add_link, then the scheduler), and reports the final
// path, the bytes, the wall time, the time from adding the link to the last
// `Done`, the CPU time and the peak RSS. Exits with 0 only when every file of
// the link ends `Done`.
//
//   download_bench --api URL (--token TOKEN | --user NAME --password PASSWORD)
//                  --link LINK --dir FOLDER [--connections N] [--downloads N]
//                  [--timeout SECONDS] [--quiet 1]
//
// --downloads is the number of files at once (default: the settings' default);
// --quiet 1 leaves out the line per file.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "api/api_client.h"
#include "config/config.h"
#include "download/manager.h"

namespace {

using namespace mireloft;
using download::TaskState;

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int usage() {
  std::fprintf(stderr,
               "usage: download_bench --api URL (--token TOKEN | --user NAME --password PASSWORD)\n"
               "                      --link LINK --dir FOLDER [--connections N] [--downloads N]\n"
               "                      [--timeout SECONDS] [--quiet 1]\n");
  return 2;
}

bool settled(TaskState s) {
  return s == TaskState::Done || s == TaskState::Failed || s == TaskState::NeedPassword || s == TaskState::Paused ||
         s == TaskState::Waiting;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key.rfind("--", 0) != 0) return usage();
    opts[key.substr(2)] = argv[i + 1];
  }
  if (argc % 2 == 0 || !opts.count("api") || !opts.count("link") || !opts.count("dir")) return usage();
  if (!opts.count("token") && !(opts.count("user") && opts.count("password"))) return usage();
  const std::uint64_t connections = opts.count("connections") ? std::stoull(opts["connections"]) : 16;
  const std::uint64_t downloads = opts.count("downloads") ? std::stoull(opts["downloads"]) : Config{}.max_downloads;
  const bool quiet = opts.count("quiet") && opts["quiet"] == "1";
  const double timeout = opts.count("timeout") ? std::stod(opts["timeout"]) : 3600.0;

  auto api = ApiClient::create(opts["api"]);
  if (opts.count("token")) {
    api->set_token(opts["token"]);
  } else {
    auto login = api->login(opts["user"], opts["password"]);
    if (!login || !login->signed_in()) {
      std::fprintf(stderr, "sign-in failed: %s\n",
                   login ? "the account asks for a second factor" : login.error().display_text().c_str());
      return 1;
    }
    api->set_token(login->signed_in()->token);
  }

  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  auto manager = download::DownloadManager::create(api, downloads, connections, std::nullopt);
  manager->set_limits(downloads, connections);
  const auto link_start = std::chrono::steady_clock::now();
  auto added = manager->add_link(opts["link"], std::filesystem::path(opts["dir"]));
  if (!added) {
    std::fprintf(stderr, "link failed: %s\n", added.error().text.c_str());
    return 1;
  }

  // Polled often, so that the time to `Done` of a tiny file is seen within a millisecond.
  bool all_done = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto tasks = manager->snapshot();
    bool finished = !tasks.empty();
    all_done = !tasks.empty();
    for (const auto& task : tasks) {
      const TaskState s = task->state();
      finished = finished && settled(s);
      all_done = all_done && s == TaskState::Done;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    if (finished || elapsed > timeout) break;
  }
  const auto end = std::chrono::steady_clock::now();
  const double wall = std::chrono::duration<double>(end - wall_start).count();
  const double link_to_done = std::chrono::duration<double>(end - link_start).count();
  std::uint64_t bytes = 0;
  std::size_t files = 0;
  for (const auto& task : manager->snapshot()) {
    const auto final_path = task->final_path();
    if (!quiet || task->state() != TaskState::Done) {
      std::printf("%s %s %s\n", std::string(download::state_name(task->state())).c_str(),
                  final_path ? final_path->string().c_str() : "-", task->message().c_str());
    }
    bytes += task->done.load();
    ++files;
  }
  // Let the task threads end before the CPU time is taken.
  manager->pause_all();
  while (manager->active_runs() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double cpu = cpu_seconds() - cpu_start;
  std::printf(
      "files %zu\ndownloads %llu\nbytes %llu\nwall %.3f s\nlink_to_done %.3f ms\ncpu %.3f s\nspeed %.1f MB/s\n"
      "peak_rss %ld KiB\n",
      files, static_cast<unsigned long long>(downloads), static_cast<unsigned long long>(bytes), wall,
      link_to_done * 1000.0, cpu, static_cast<double>(bytes) / wall / 1e6, peak_rss_kib());
  return all_done ? 0 : 1;
}
