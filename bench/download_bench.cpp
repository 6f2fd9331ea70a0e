// Downloads one share link with the download engine, the way the application
// does (DownloadManager::add_link, then the scheduler), and reports the final
// path, the bytes, the wall time and the CPU time. Exits with 0 only when every
// file of the link ends `Done`.
//
//   download_bench --api URL (--token TOKEN | --user NAME --password PASSWORD)
//                  --link LINK --dir FOLDER [--connections N] [--timeout SECONDS]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "api/api_client.h"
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
               "                      --link LINK --dir FOLDER [--connections N] [--timeout SECONDS]\n");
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
  auto manager = download::DownloadManager::create(api, 1, connections, std::nullopt);
  manager->set_limits(1, connections);
  auto added = manager->add_link(opts["link"], std::filesystem::path(opts["dir"]));
  if (!added) {
    std::fprintf(stderr, "link failed: %s\n", added.error().text.c_str());
    return 1;
  }

  bool all_done = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  std::uint64_t bytes = 0;
  for (const auto& task : manager->snapshot()) {
    const auto final_path = task->final_path();
    std::printf("%s %s %s\n", std::string(download::state_name(task->state())).c_str(),
                final_path ? final_path->string().c_str() : "-", task->message().c_str());
    bytes += task->done.load();
  }
  // Let the task threads end before the CPU time is taken.
  manager->pause_all();
  while (manager->active_runs() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double cpu = cpu_seconds() - cpu_start;
  std::printf("bytes %llu\nwall %.3f s\ncpu %.3f s\nspeed %.1f MB/s\npeak_rss %ld KiB\n",
              static_cast<unsigned long long>(bytes), wall, cpu, static_cast<double>(bytes) / wall / 1e6,
              peak_rss_kib());
  return all_done ? 0 : 1;
}
