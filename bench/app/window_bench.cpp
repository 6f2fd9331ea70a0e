// The program in its window on the X server of $DISPLAY (run it under xvfb-run with
// Mesa's software OpenGL), each figure beside its target:
// - at rest: signed in, with 1,000 downloads and 1,000 uploads in its lists (paused
//   and done): the time from start to the first drawn frame, the whole process's CPU
//   while idle, and its peak memory;
// - a memory tour: every page in English, then in eight more languages of five
//   scripts, with names in other scripts on My files: resident memory after each.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/release/app_window_bench
//     [--idle-seconds 60] [--only rest|tour] [--tour-shots DIR]

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app_window/driver.h"
#include "config/config.h"
#include "config/local_state.h"
#include "fake_service/harness.h"
#include "support/temp_dir.h"

using namespace mireloft;
using namespace mireloft::testing;

namespace {

double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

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
                  {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
                 home / "stderr.txt");
  const Rgb sidebar{0x08, 0x0D, 0x1A};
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
      click_at(100, y);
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
    click_at(kLanguageBoxX, kLanguageBoxY);
    keep(settled(x), std::string("list-") + lang);
    if (row < kVisibleRows) {
      click_at(kLanguageBoxX - 50, kFirstRowY + kRowPitch * row);
    } else {
      move_pointer(kLanguageBoxX - 50, kLastRowY);
      for (int i = 0; i < 6; ++i) run_command({"xdotool", "click", "5"});
      keep(settled(x), std::string("list-end-") + lang);
      click_at(kLanguageBoxX - 50, kLastRowY - kRowPitch * (kLastRow - row));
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

}  // namespace

int main(int argc, char** argv) {
  int idle_seconds = 60;
  std::string only;   // "rest" or "tour"; both when empty
  std::string shots;  // screenshots of the tour's pages
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idle_seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--tour-shots") == 0) shots = argv[i + 1];
  }

  XDisplay x;
  if (!x.ok()) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    return 2;
  }
  if (only == "tour") return memory_tour(x, shots);
  fake::FakeService svc(MIRELOFT_FAKE_SERVICE);
  svc.add_account("alice", "pw");
  TempDir home;
  const auto cfg = home.path() / "config";
  const auto data = data_home();
  const auto dir = cfg / "Mireloft";
  std::filesystem::create_directories(dir);
  Config c = Config::defaults();
  c.download_dir = home.path() / "Downloads";
  c.theme = "dark";
  std::ofstream(dir / "config.json") << config_to_json(c);
  {
    ScopedEnv a("XDG_CONFIG_HOME", cfg.string());
    ScopedEnv b("XDG_DATA_HOME", data.string());
    ScopedEnv d("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    save_session(svc.token_for("alice"));
  }
  nlohmann::json downloads = nlohmann::json::array();
  nlohmann::json uploads = nlohmann::json::array();
  for (int i = 1; i <= 1000; ++i) {
    const bool done = i % 2 == 0;
    const std::string name = "file-" + std::to_string(i) + (i % 3 == 0 ? ".mp4" : ".zip");
    downloads.push_back({{"uid", i},
                         {"file_id", "f" + std::to_string(i)},
                         {"name", name},
                         {"rel_dir", ""},
                         {"dest", c.download_dir.string()},
                         {"size", 1000000 + i},
                         {"done", done ? 1000000 + i : 1000 * i},
                         {"state", done ? "Done" : "Paused"},
                         {"message", ""},
                         {"final_path", done ? nlohmann::json((c.download_dir / name).string()) : nullptr}});
    uploads.push_back({{"uid", i},
                       {"path", (home.path() / name).string()},
                       {"name", name},
                       {"size", 2000000 + i},
                       {"remote_dir", ""},
                       {"target", nullptr},
                       {"target_label", "My Files"},
                       {"public", true},
                       {"password", ""},
                       {"sent", done ? 2000000 + i : 500 * i},
                       {"state", done ? "Done" : "Paused"},
                       {"message", ""},
                       {"link", done ? nlohmann::json(svc.base_url() + "/u" + std::to_string(i) + "/file") : nullptr},
                       {"file_id", done ? nlohmann::json("u" + std::to_string(i)) : nullptr},
                       {"session", nullptr}});
  }
  std::ofstream(dir / "downloads.json") << downloads.dump();
  std::ofstream(dir / "uploads.json") << uploads.dump();

  const auto start = std::chrono::steady_clock::now();
  AppProcess app(MIRELOFT_PROGRAM,
                 {{"XDG_CONFIG_HOME", cfg.string()},
                  {"XDG_DATA_HOME", data.string()},
                  {"HOME", home.path().string()},
                  {"MIRELOFT_API", svc.base_url()},
                  {"LIBGL_ALWAYS_SOFTWARE", "1"},
                  {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
                 home / "stderr.txt");
  // The first frame: the window shows the theme's background (not the blank server).
  const Rgb bg{0x0B, 0x10, 0x20};
  bool drawn = wait_until(
      [&] {
        Screenshot s = x.capture();
        return s.width > 0 && s.count_near(600, 300, 700, 400, bg, 6) > 5000;
      },
      std::chrono::seconds(120));
  const double first_frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!drawn) {
    std::fprintf(stderr, "the window never showed a frame\n%s", read_file(home / "stderr.txt").c_str());
    return 1;
  }
  // Signed in: the sidebar is drawn.
  const Rgb sidebar{0x08, 0x0D, 0x1A};
  wait_until([&] { return x.capture().count_near(10, 300, 40, 400, sidebar, 3) > 2000; }, std::chrono::seconds(60));
  // Let the page's entrance and the first notices settle before measuring rest.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double cpu0 = cpu_seconds(app.pid());
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const double cpu1 = cpu_seconds(app.pid());
  const double idle_percent = 100.0 * (cpu1 - cpu0) / idle_seconds;
  const double rss = peak_rss_mib(app.pid());

  std::printf("1,000 downloads and 1,000 uploads listed, signed in, at rest\n");
  std::printf("  start to first drawn frame  %8.2f s   (measured; no target)\n", first_frame);
  std::printf("  idle CPU over %3d s          %8.3f %%  (target at most 0.5 %% of one core)\n", idle_seconds,
              idle_percent);
  std::printf("  peak RSS                    %8.1f MiB (target at most 100 MiB)\n", rss);
  if (auto w = x.find("Mireloft")) x.request_close(*w);
  app.wait_exit(std::chrono::seconds(30));
  return only == "rest" ? 0 : memory_tour(x, shots);
}
