// The program in its window on the X server of $DISPLAY (run it under xvfb-run with
// Mesa's software OpenGL), each figure beside its target:
// - at rest: signed in, with 10 + 10, 1,000 + 1,000 and 10,000 + 10,000 finished
//   downloads and uploads in its lists: the CPU of each thread over 20 s at rest
//   (main, download scheduler, upload scheduler, all), the frames drawn, the time
//   from start to the first drawn frame and the peak memory;
// - a whole frame: the main thread's CPU per frame while the pointer moves over
//   1,000 active downloads (ten running, slowed by the stand-in, the rest queued);
// - a long folder: a folder link of 100,000 files added through the link box, with
//   frames drawn as fast as the window may: the frame pace while the files arrive
//   (median and longest gap), when the last one is listed, and how long the program
//   takes to exit afterwards;
// - a memory tour: every page in English, then in eight more languages of five
//   scripts, with names in other scripts on My files: resident memory after each.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/release/app_window_bench
//     [--idle-seconds 20] [--only rest|frame|folder|tour] [--tour-shots DIR]
//     [--folder-files 100000]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>

#include "app_window/driver.h"
#include "config/config.h"
#include "config/local_state.h"
#include "fake_service/harness.h"
#include "support/temp_dir.h"

using namespace mireloft;
using namespace mireloft::testing;

namespace {

// A figure of /proc/<pid>/status in MiB ("VmHWM:" the peak, "VmRSS:" the present).
double status_mib(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  return 0.0;
}

double peak_rss_mib(pid_t pid) { return status_mib(pid, "VmHWM:"); }

// One data folder for every program started here: the key that protects the stored
// session is read once per process, so each program must find the same key store.
std::filesystem::path data_home() {
  static TempDir shared;
  return shared.path();
}

// Waits until two screenshots in a row are equal (a page's entrance has played).
Screenshot settled(XDisplay& x) {
  Screenshot last;
  Screenshot now;
  wait_until(
      [&] {
        last = now;
        now = x.capture();
        return last.width > 0 && last.rgba == now.rgba;
      },
      std::chrono::seconds(30));
  return now;
}

struct Resident {
  double all = 0.0;   // VmRSS
  double anon = 0.0;  // RssAnon: heap, textures, stacks
  double file = 0.0;  // RssFile: libraries (Mesa's LLVM among them), mapped fonts
};

Resident resident(pid_t pid) {
  return Resident{status_mib(pid, "VmRSS:"), status_mib(pid, "RssAnon:"), status_mib(pid, "RssFile:")};
}

// Resident memory after a tour of every page in English, then after the same tour in
// eight more languages of five scripts, each chosen in the Settings page's language
// list, with My files showing names in scripts that come from the system's fonts.
// `shots`: a folder for a screenshot of every page visited (empty: none).
int memory_tour(XDisplay& x, const std::string& shots) {
  fake::FakeService svc(MIRELOFT_FAKE_SERVICE);
  svc.add_account("alice", "pw");
  const auto folder = svc.create_folder("alice", "Photos 2024");
  for (const char* name : {"旅行写真.png", "שלום.pdf", "สวัสดี.zip", "नमस्ते.txt", "Ελλάδα.mp4", "مرحبا.doc"})
    svc.create_file("alice", name, "x");
  for (int i = 1; i <= 6; ++i)
    svc.create_file("alice", "report-" + std::to_string(i) + (i % 2 == 0 ? ".pdf" : ".zip"), "x",
                    i % 3 == 0 ? fake::FileOptions().in(folder.numeric_id) : fake::FileOptions());
  TempDir home;
  const auto cfg = home.path() / "config";
  const auto data = data_home();
  const auto dir = cfg / "Mireloft";
  std::filesystem::create_directories(dir);
  Config c = Config::defaults();
  c.download_dir = home.path() / "Downloads";
  c.theme = "dark";
  c.lang = "en";
  std::ofstream(dir / "config.json") << config_to_json(c);
  {
    ScopedEnv a("XDG_CONFIG_HOME", cfg.string());
    ScopedEnv b("XDG_DATA_HOME", data.string());
    ScopedEnv d("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    save_session(svc.token_for("alice"));
  }
  AppProcess app(MIRELOFT_PROGRAM,
                 {{"XDG_CONFIG_HOME", cfg.string()},
                  {"XDG_DATA_HOME", data.string()},
                  {"HOME", home.path().string()},
                  {"MIRELOFT_API", svc.base_url()},
                  {"LIBGL_ALWAYS_SOFTWARE", "1"},
                  {"MIRELOFT_TEST_FRAME_LOG", (home / "frames.txt").string()},
                  {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
                 home / "stderr.txt");
  Mouse mouse(home / "frames.txt");
  const Rgb sidebar = kDarkSidebar;
  if (!wait_until([&] { return x.capture().count_near(10, 300, 40, 400, sidebar, 3) > 2000; },
                  std::chrono::seconds(120))) {
    std::fprintf(stderr, "the main screen never showed\n%s", read_file(home / "stderr.txt").c_str());
    return 1;
  }
  int shot = 0;
  const auto keep = [&](const Screenshot& s, const std::string& name) {
    if (!shots.empty()) s.save(std::filesystem::path(shots) / (std::to_string(shot++) + "-" + name + ".png"));
  };
  // The five pages from the sidebar, ending on Settings.
  const std::pair<int, const char*> pages[] = {
      {123, "downloads"}, {166, "uploads"}, {209, "files"}, {252, "remote"}, {295, "settings"}};
  const auto tour = [&](const std::string& lang) {
    for (const auto& [y, name] : pages) {
      mouse.click(100, y);
      keep(settled(x), lang + "-" + name);
    }
  };
  tour("en");
  const Resident english = resident(app.pid());
  // Languages by their row in the language list (row 0 follows the system), which
  // opens above the box at the bottom of the Settings page in a 1280x800 window.
  const std::pair<int, const char*> languages[] = {{6, "de"},  {2, "vi"},     {11, "ru"},    {14, "ja"},
                                                   {15, "ko"}, {16, "zh-CN"}, {17, "zh-TW"}, {10, "tr"}};
  constexpr int kLanguageBoxX = 890;
  constexpr int kLanguageBoxY = 664;
  // The list (the kit's item height, at most 420 high) opens at its top and shows rows
  // 0 to 13; the last rows are clicked with the list scrolled to its end.
  constexpr int kFirstRowY = 244;
  constexpr int kRowPitch = 30;
  constexpr int kVisibleRows = 14;
  constexpr int kLastRow = 17;
  constexpr int kLastRowY = 634;
  for (const auto& [row, lang] : languages) {
    mouse.click(kLanguageBoxX, kLanguageBoxY);
    keep(settled(x), std::string("list-") + lang);
    if (row < kVisibleRows) {
      mouse.click(kLanguageBoxX - 50, kFirstRowY + kRowPitch * row);
    } else {
      move_pointer(kLanguageBoxX - 50, kLastRowY);
      for (int i = 0; i < 6; ++i) run_command({"xdotool", "click", "5"});
      keep(settled(x), std::string("list-end-") + lang);
      mouse.click(kLanguageBoxX - 50, kLastRowY - kRowPitch * (kLastRow - row));
    }
    // The choice is saved at once: a missed row means the list moved.
    const bool chosen = wait_until(
        [&] {
          const auto saved = nlohmann::json::parse(read_file(dir / "config.json"), nullptr, false);
          return saved.is_object() && saved.value("lang", "") == lang;
        },
        std::chrono::seconds(10));
    if (!chosen) {
      std::fprintf(stderr, "%s was not chosen in the language list: its rows are not where the tour looks\n", lang);
      return 1;
    }
    tour(lang);
  }
  const Resident all = resident(app.pid());
  const double peak = peak_rss_mib(app.pid());
  std::printf("every page visited, My files with names in six scripts\n");
  std::printf("  resident after the English tour  %8.1f MiB (anonymous %.1f, files %.1f)\n", english.all, english.anon,
              english.file);
  std::printf("  resident after nine languages    %8.1f MiB (anonymous %.1f, files %.1f)\n", all.all, all.anon,
              all.file);
  std::printf("  peak resident                    %8.1f MiB (target at most 100 MiB)\n", peak);
  if (auto w = x.find("Mireloft")) x.request_close(*w);
  app.wait_exit(std::chrono::seconds(30));
  return 0;
}

// CPU time (seconds) of each thread of a process by its name, the main thread as
// "main"; threads of the same name are summed. From the scheduler's nanosecond
// counts, which see a thread's few microseconds at rest that clock ticks miss.
std::map<std::string, double> thread_cpu(pid_t pid) {
  std::map<std::string, double> out;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
    std::string name = read_file(entry.path() / "comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (entry.path().filename() == std::to_string(pid)) name = "main";
    std::istringstream stat(read_file(entry.path() / "schedstat"));
    double ns = 0.0;
    stat >> ns;
    out[name] += ns / 1e9;
  }
  return out;
}

// One line of the frame log the program writes under MIRELOFT_TEST_FRAME_LOG.
struct FrameRecord {
  double start = 0.0;  // seconds, monotonic clock
  double wall_us = 0.0;
  double cpu_us = 0.0;
  double ready_us = 0.0;  // waiting for a CPU while ready to run
  double app_us = 0.0;    // up to the end of the application's drawing
};

// The log's lines, each read for its first five figures.
std::vector<FrameRecord> read_frames(const std::filesystem::path& log) {
  std::vector<FrameRecord> out;
  std::istringstream in(read_file(log));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    FrameRecord r;
    if (fields >> r.start >> r.wall_us >> r.cpu_us >> r.ready_us >> r.app_us) out.push_back(r);
  }
  return out;
}

double monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The frames begun between two instants.
std::vector<FrameRecord> frames_between(const std::vector<FrameRecord>& all, double from, double to) {
  std::vector<FrameRecord> out;
  for (const FrameRecord& f : all)
    if (f.start >= from && f.start < to) out.push_back(f);
  return out;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// A signed-in program with its own folders, its lists written before it starts.
class Client {
 public:
  explicit Client(const fake::FakeService& svc) : svc_(svc) {
    std::filesystem::create_directories(dir());
    config_ = Config::defaults();
    config_.download_dir = home_.path() / "Downloads";
    config_.theme = "dark";
    config_.lang = "en";
    std::ofstream(dir() / "config.json") << config_to_json(config_);
    ScopedEnv a("XDG_CONFIG_HOME", cfg().string());
    ScopedEnv b("XDG_DATA_HOME", data_home().string());
    ScopedEnv d("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    save_session(svc.token_for("alice"));
  }

  std::filesystem::path cfg() const { return home_.path() / "config"; }
  std::filesystem::path dir() const { return cfg() / "Mireloft"; }
  std::filesystem::path downloads_dir() const { return config_.download_dir; }
  std::filesystem::path frame_log() const { return home_.path() / "frames.txt"; }
  std::string stderr_text() const { return read_file(home_.path() / "stderr.txt"); }

  // `n` downloads and `n` uploads, all finished.
  void finished_lists(int n) {
    nlohmann::json downloads = nlohmann::json::array();
    nlohmann::json uploads = nlohmann::json::array();
    for (int i = 1; i <= n; ++i) {
      const std::string name = "file-" + std::to_string(i) + (i % 3 == 0 ? ".mp4" : ".zip");
      downloads.push_back(
          download_record(i, "f" + std::to_string(i), name, static_cast<std::uint64_t>(1000000 + i), "Done"));
      uploads.push_back({{"uid", i},
                         {"path", (home_.path() / name).string()},
                         {"name", name},
                         {"size", 2000000 + i},
                         {"remote_dir", ""},
                         {"target", nullptr},
                         {"target_label", "My Files"},
                         {"public", true},
                         {"password", ""},
                         {"sent", 2000000 + i},
                         {"state", "Done"},
                         {"message", ""},
                         {"link", svc_.base_url() + "/u" + std::to_string(i) + "/file"},
                         {"file_id", "u" + std::to_string(i)},
                         {"session", nullptr}});
    }
    std::ofstream(dir() / "downloads.json") << downloads.dump();
    std::ofstream(dir() / "uploads.json") << uploads.dump();
  }

  // `n` queued downloads of one stored file, each under its own name.
  void queued_downloads(int n, const std::string& file_id, std::uint64_t size) {
    nlohmann::json downloads = nlohmann::json::array();
    for (int i = 1; i <= n; ++i)
      downloads.push_back(download_record(i, file_id, "file-" + std::to_string(i) + ".zip", size, "Queued"));
    std::ofstream(dir() / "downloads.json") << downloads.dump();
  }

  // Starts the program; true once it shows the main screen.
  bool start(XDisplay& x, std::map<std::string, std::optional<std::string>> extra = {}) {
    std::map<std::string, std::optional<std::string>> env{{"XDG_CONFIG_HOME", cfg().string()},
                                                          {"XDG_DATA_HOME", data_home().string()},
                                                          {"HOME", home_.path().string()},
                                                          {"MIRELOFT_API", svc_.base_url()},
                                                          {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                          {"MIRELOFT_TEST_FRAME_LOG", frame_log().string()},
                                                          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    for (auto& [k, v] : extra) env[k] = v;
    started_at_ = std::chrono::steady_clock::now();
    app_ = std::make_unique<AppProcess>(MIRELOFT_PROGRAM, env, home_.path() / "stderr.txt");
    // The first frame: the window shows the theme's background (not the blank server).
    const Rgb bg = kDarkBg;
    if (!wait_until(
            [&] {
              Screenshot s = x.capture();
              return s.width > 0 && s.count_near(600, 300, 700, 400, bg, 6) > 5000;
            },
            std::chrono::seconds(120))) {
      std::fprintf(stderr, "the window never showed a frame\n%s", stderr_text().c_str());
      return false;
    }
    first_frame_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at_).count();
    // Signed in: the sidebar is drawn.
    const Rgb sidebar = kDarkSidebar;
    if (!wait_until([&] { return x.capture().count_near(10, 300, 40, 400, sidebar, 3) > 2000; },
                    std::chrono::seconds(60))) {
      std::fprintf(stderr, "the main screen never showed\n%s", stderr_text().c_str());
      return false;
    }
    return true;
  }

  double first_frame() const { return first_frame_; }
  AppProcess& app() { return *app_; }

  // Closes the window; the seconds until the program ended, none when it did not
  // within `limit`.
  std::optional<double> close(XDisplay& x, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto asked = std::chrono::steady_clock::now();
    if (auto w = x.find("Mireloft")) x.request_close(*w);
    if (!app_->wait_exit(limit)) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  }

 private:
  nlohmann::json download_record(int uid, const std::string& file_id, const std::string& name, std::uint64_t size,
                                 const std::string& state) const {
    const bool done = state == "Done";
    return {{"uid", uid},
            {"file_id", file_id},
            {"name", name},
            {"rel_dir", ""},
            {"dest", downloads_dir().string()},
            {"size", size},
            {"done", done ? size : 0},
            {"state", state},
            {"message", ""},
            {"final_path", done ? nlohmann::json((downloads_dir() / name).string()) : nullptr}};
  }

  const fake::FakeService& svc_;
  TempDir home_;
  Config config_;
  std::unique_ptr<AppProcess> app_;
  std::chrono::steady_clock::time_point started_at_;
  double first_frame_ = 0.0;
};

// At rest with n + n finished tasks: each thread's share of a core over `seconds`.
int rest_case(XDisplay& x, int n, int seconds, const char* goal) {
  fake::FakeService svc(MIRELOFT_FAKE_SERVICE);
  svc.add_account("alice", "pw");
  Client client(svc);
  client.finished_lists(n);
  if (!client.start(x)) return 1;
  // Let the page's entrance and the first notices settle before measuring rest.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const pid_t pid = client.app().pid();
  const auto cpu0 = thread_cpu(pid);
  const double t0 = monotonic_now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto cpu1 = thread_cpu(pid);
  const double t1 = monotonic_now();
  const auto frames = frames_between(read_frames(client.frame_log()), t0, t1);
  const auto share = [&](const std::string& name) {
    const auto a = cpu0.find(name);
    const auto b = cpu1.find(name);
    if (b == cpu1.end()) return 0.0;
    return 100.0 * (b->second - (a == cpu0.end() ? 0.0 : a->second)) / (t1 - t0);
  };
  double all = 0.0;
  for (const auto& [name, _] : cpu1) all += share(name);
  double frame_cpu = 0.0;
  for (const FrameRecord& f : frames) frame_cpu += f.cpu_us;
  std::printf("%6d + %-6d finished, at rest  all %6.3f %%  (goal %s)\n", n, n, all, goal);
  // Linux keeps 15 characters of a thread's name.
  std::printf("      main %6.3f %%, download scheduler %6.3f %%, upload scheduler %6.3f %%\n", share("main"),
              share("download-schedu"), share("upload-schedule"));
  std::printf(
      "      %zu frames in %.0f s, main thread %.0f us a frame; first frame %.2f s after start; peak RSS %.1f "
      "MiB\n",
      frames.size(), t1 - t0, frames.empty() ? 0.0 : frame_cpu / static_cast<double>(frames.size()),
      client.first_frame(), peak_rss_mib(pid));
  client.close(x);
  return 0;
}

int rest(XDisplay& x, int seconds) {
  std::printf("window at rest, signed in, CPU in %% of one core over %d s\n", seconds);
  const std::pair<int, const char*> cases[] = {
      {10, "keep: 0.08 %"}, {1000, "at most 0.15 %"}, {10000, "at most 0.3 %"}};
  for (const auto& [n, goal] : cases)
    if (rest_case(x, n, seconds, goal) != 0) return 1;
  return 0;
}

// The pointer goes to and fro over the rows area by warping it: X sends the window a
// motion event for each step, as a moving mouse does.
class PointerSweep {
 public:
  PointerSweep() : dpy_(XOpenDisplay(nullptr)) {}
  ~PointerSweep() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  PointerSweep(const PointerSweep&) = delete;
  PointerSweep& operator=(const PointerSweep&) = delete;
  void run_for(std::chrono::seconds length) {
    if (dpy_ == nullptr) return;
    const auto end = std::chrono::steady_clock::now() + length;
    int step = 0;
    while (std::chrono::steady_clock::now() < end) {
      // A zigzag over the list: 300..1200 across, 470..780 down.
      const int x = 300 + (step * 37) % 900;
      const int y = 470 + (step * 11) % 310;
      XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
      XFlush(dpy_);
      ++step;
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
  }

 private:
  Display* dpy_;
};

// The main thread's CPU per frame while the pointer moves over 1,000 active rows.
int frame_case(XDisplay& x) {
  fake::FakeService svc(MIRELOFT_FAKE_SERVICE);
  svc.add_account("alice", "pw");
  constexpr std::uint64_t kSize = 256u << 20;
  const auto file = svc.create_generated_file("alice", "big.bin", kSize, 3);
  // The running downloads move slowly, so that they stay running.
  svc.add_fault({{"scope", "storage"}, {"match", "file:" + file.id}, {"rate", 64 * 1024}});
  Client client(svc);
  client.queued_downloads(1000, file.id, kSize);
  if (!client.start(x)) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const pid_t pid = client.app().pid();
  const double main0 = thread_cpu(pid)["main"];
  const double t0 = monotonic_now();
  PointerSweep().run_for(std::chrono::seconds(10));
  const double t1 = monotonic_now();
  const double main1 = thread_cpu(pid)["main"];
  const auto frames = frames_between(read_frames(client.frame_log()), t0, t1);
  std::vector<double> cpu;
  for (const FrameRecord& f : frames) cpu.push_back(f.cpu_us / 1000.0);
  const double mean =
      cpu.empty() ? 0.0 : std::accumulate(cpu.begin(), cpu.end(), 0.0) / static_cast<double>(cpu.size());
  std::printf("whole frames, pointer moving over 1,000 active downloads (10 running)\n");
  std::printf("  %zu frames in %.1f s; main thread per frame: median %.2f ms, mean %.2f ms, 95th %.2f ms\n",
              frames.size(), t1 - t0, quantile(cpu, 0.5), mean, quantile(cpu, 0.95));
  std::printf("  main thread busy %.1f %% of the time (was 3.3 ms a frame; no set goal)\n",
              100.0 * (main1 - main0) / (t1 - t0));
  client.close(x);
  return 0;
}

// A folder link of `files` files through the link box, frames as fast as they come.
int folder_case(XDisplay& x, std::uint64_t files) {
  fake::FakeService svc(MIRELOFT_FAKE_SERVICE);
  svc.add_account("alice", "pw");
  svc.settings({{"folder_list_limit", files + 1}});
  const auto folder = svc.create_folder("alice", "Many");
  svc.create_bulk_files("alice", folder.numeric_id, files);
  // The downloads that start wait for their address: the list stays as added.
  svc.add_fault({{"scope", "api"}, {"match", "/download/*"}, {"hold", true}, {"delay_ms", 600000}});
  Client client(svc);
  // No wait between frames beyond 5 ms: every frame the window could draw is drawn.
  if (!client.start(x, {{"MIRELOFT_TEST_IDLE_SECONDS", "0.005"}})) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Mouse mouse(client.frame_log());
  mouse.click(700, 140);
  type_text(svc.base_url() + "/" + folder.id + "/folder");
  const double t0 = monotonic_now();
  mouse.click(1163, 209);
  // The files are listed once the saved download list holds them all; it is read
  // once a second, to leave the machine to the program.
  std::uint64_t listed = 0;
  bool all_in = false;
  std::uintmax_t last_size = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  while (!all_in && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(client.dir() / "downloads.json", ec);
    if (ec || size == last_size) continue;
    last_size = size;
    const auto saved = nlohmann::json::parse(read_file(client.dir() / "downloads.json"), nullptr, false);
    listed = saved.is_array() ? saved.size() : 0;
    all_in = listed >= files;
  }
  const double t_listed = monotonic_now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double t1 = monotonic_now();
  const auto frames = frames_between(read_frames(client.frame_log()), t0, t1);
  std::vector<double> gaps;
  std::vector<double> cpu;
  for (std::size_t i = 1; i < frames.size(); ++i) gaps.push_back((frames[i].start - frames[i - 1].start) * 1000.0);
  for (const FrameRecord& f : frames) cpu.push_back(f.cpu_us / 1000.0);
  const double max_gap = gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end());
  std::printf("a folder of %llu files added through the link box\n", static_cast<unsigned long long>(files));
  std::printf("  listed %s after %.1f s (%llu saved)\n", all_in ? "in full" : "NOT in full", t_listed - t0,
              static_cast<unsigned long long>(listed));
  std::printf(
      "  %zu frames from the click to 5 s after; gap median %.1f ms, 99th %.1f ms, longest %.1f ms (goal: "
      "none over ~100 ms)\n",
      frames.size(), quantile(gaps, 0.5), quantile(gaps, 0.99), max_gap);
  std::printf("  main thread per frame: median %.2f ms, longest %.2f ms\n", quantile(cpu, 0.5),
              cpu.empty() ? 0.0 : *std::max_element(cpu.begin(), cpu.end()));
  // A long frame on a busy machine may only have waited for a CPU; the rest of its
  // time it ran, or slept (on a lock, on the X server).
  FrameRecord longest;
  double most_asleep = 0.0;
  for (const FrameRecord& f : frames) {
    if (f.wall_us > longest.wall_us) longest = f;
    most_asleep = std::max(most_asleep, f.wall_us - f.cpu_us - f.ready_us);
  }
  std::printf(
      "  longest frame %.1f ms: %.1f ms running, %.1f ms waiting for a CPU; most asleep in one frame %.1f "
      "ms\n",
      longest.wall_us / 1000.0, longest.cpu_us / 1000.0, longest.ready_us / 1000.0, most_asleep / 1000.0);
  const auto exit_seconds = client.close(x, std::chrono::seconds(120));
  if (exit_seconds)
    std::printf("  exit %.2f s after the close (its 600 ms wait included)\n", *exit_seconds);
  else
    std::printf("  the program did NOT exit within 120 s of the close\n");
  return all_in && exit_seconds ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int idle_seconds = 20;
  std::string only;   // "rest", "frame", "folder" or "tour"; all when empty
  std::string shots;  // screenshots of the tour's pages
  std::uint64_t folder_files = 100000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idle_seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--tour-shots") == 0) shots = argv[i + 1];
    if (std::strcmp(argv[i], "--folder-files") == 0) folder_files = std::strtoull(argv[i + 1], nullptr, 10);
  }

  XDisplay x;
  if (!x.ok()) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    return 2;
  }
  int failed = 0;
  if (only.empty() || only == "rest") failed |= rest(x, idle_seconds);
  if (only.empty() || only == "frame") failed |= frame_case(x);
  if (only.empty() || only == "folder") failed |= folder_case(x, folder_files);
  if (only.empty() || only == "tour") failed |= memory_tour(x, shots);
  return failed;
}
