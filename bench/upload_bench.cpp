// Uploads files or folders with UploadManager to any service that speaks the
// API and reports the links, the bytes, the wall and CPU time and the peak
// memory. Exits 0 only when every task ended Done.
//
//   upload_bench --base URL (--token T | --user NAME --password PW)
//                [--parts N] [--uploads N] [--timeout SECONDS] PATH...

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/api_client.h"
#include "upload/manager.h"

namespace {

using mireloft::upload::TaskState;

void usage() {
  std::fprintf(stderr,
               "usage: upload_bench --base URL (--token T | --user NAME --password PW)\n"
               "                    [--parts N] [--uploads N] [--timeout SECONDS] PATH...\n");
}

// Adds whole seconds and microseconds; for example 2 seconds and 500000 microseconds give 2.5.
double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  std::string base, token, user, password;
  // The defaults are 4 parts, 2 uploads and a 3600-second deadline; the first two go to
  // UploadManager::create in the order uploads, then parts.
  std::uint64_t parts = 4, uploads = 2, timeout = 3600;
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after a flag and moves `i` past it, so the loop does not read it again. A
    // flag at the very end prints the usage and exits with 2. The numeric flags go through
    // std::stoull, which throws for text that does not start with a number.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--base") {
      base = value();
    } else if (arg == "--token") {
      token = value();
    } else if (arg == "--user") {
      user = value();
    } else if (arg == "--password") {
      password = value();
    } else if (arg == "--parts") {
      parts = std::stoull(value());
    } else if (arg == "--uploads") {
      uploads = std::stoull(value());
    } else if (arg == "--timeout") {
      timeout = std::stoull(value());
    } else if (arg.starts_with("--")) {
      usage();
      return 2;
    } else {
      paths.emplace_back(arg);
    }
  }
  // A base address, at least one path and either a token or a user name are required. The password
  // may be empty.
  if (base.empty() || paths.empty() || (token.empty() && user.empty())) {
    usage();
    return 2;
  }

  auto api = mireloft::ApiClient::create(base);
  // A given token wins: the user name and password are only used when no --token was passed.
  if (token.empty()) {
    auto login = api->login(user, password);
    if (!login) {
      std::fprintf(stderr, "sign-in failed: %s\n", login.error().display_text().c_str());
      return 2;
    }
    // A successful sign-in can still ask for a second factor, which this tool has no way to
    // answer.
    if (!login->signed_in()) {
      std::fprintf(stderr, "sign-in needs a second factor; pass --token instead\n");
      return 2;
    }
    token = login->signed_in()->token;
  }
  api->set_token(token);

  // The clock starts after sign-in, so wall time covers building the manager, adding the paths and
  // the transfer itself.
  const auto started = std::chrono::steady_clock::now();
  auto manager = mireloft::upload::UploadManager::create(api, uploads, parts, std::nullopt);
  auto added = manager->add(paths, mireloft::upload::UploadDestination{std::nullopt, "My files", "", true});
  for (const std::string& skipped : added.skipped) std::fprintf(stderr, "skipped: %s\n", skipped.c_str());
  // Skipped paths are only reported; the run stops only when not one path was added.
  if (added.added == 0) {
    std::fprintf(stderr, "nothing to upload\n");
    return 1;
  }

  // The tasks are read once here, so the loop below measures only the tasks that exist at this
  // moment.
  const auto tasks = manager->snapshot();
  const auto deadline = started + std::chrono::seconds(timeout);
  std::uint64_t total = 0;
  for (const auto& task : tasks) total += task->size;
  // When every byte had left the files: the end of the transfer, before the
  // service completes the uploads.
  std::optional<double> sent_at;
  // Polls every 10 ms. The run is finished when each task is Done or Failed, or when the deadline
  // passes. `sent_at` is set on the first pass where the sent bytes reach the total; with a total
  // of 0 that is the very first pass.
  for (;;) {
    bool finished = true;
    std::uint64_t sent = 0;
    for (const auto& task : tasks) {
      const TaskState s = task->state();
      finished = finished && (s == TaskState::Done || s == TaskState::Failed);
      sent += task->sent.load();
    }
    if (!sent_at && sent >= total)
      sent_at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (finished || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Only the sizes of tasks that are Done are counted, so mb_per_second reflects completed files
  // alone.
  std::uint64_t bytes = 0;
  bool all_done = true;
  for (const auto& task : tasks) {
    if (task->state() == TaskState::Done) {
      bytes += task->size;
      std::printf("link %s\n", task->link().value_or("").c_str());
    } else {
      all_done = false;
      std::printf("not done %s: %s\n", task->name.c_str(), task->message().c_str());
    }
  }
  // Called only after the states were printed, so it cannot change what was reported.
  manager->pause_all();

  rusage usage_self{};
  getrusage(RUSAGE_SELF, &usage_self);
  // RUSAGE_SELF sums the user and system time of every thread in the process, upload workers
  // included.
  const double cpu = seconds_of(usage_self.ru_utime) + seconds_of(usage_self.ru_stime);
  std::printf("bytes %llu\n", static_cast<unsigned long long>(bytes));
  std::printf("wall_seconds %.3f\n", wall);
  std::printf("sent_seconds %.3f\n", sent_at.value_or(wall));
  std::printf("cpu_seconds %.3f\n", cpu);
  // On Linux ru_maxrss is given in kilobytes, which is what the label names.
  std::printf("peak_rss_kib %ld\n", usage_self.ru_maxrss);
  // Decimal megabytes per wall second; for example 500000000 bytes in 10 seconds prints 50.0.
  std::printf("mb_per_second %.1f\n", wall > 0 ? static_cast<double>(bytes) / 1e6 / wall : 0.0);
  return all_done ? 0 : 1;
}
