// CPU time per frame of the Downloads and Uploads pages with 10 and with 1,000
// rows, drawn headless (no window, no renderer): the lists lay out only the rows
// in view, so the two sizes should cost about the same.
//
//   app_bench [frames]

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "app/pages/downloads/downloads_ui.h"
#include "app/pages/uploads/uploads_ui.h"
#include "app/shell/client_app.h"
#include "app/support/fake_host.h"
#include "download/manager.h"
#include "support/temp_dir.h"
#include "ui/ui_harness.h"
#include "upload/manager.h"

namespace {

using namespace mireloft;

// Reads this thread's CPU clock only, so work done on any other thread is not counted in a frame's
// time.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// dir is declared first so it exists before config points XDG_CONFIG_HOME at its "config" folder,
// and app is built last in the constructor body.
struct Bench {
  testing::TempDir dir;
  testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  app::fakes::FakeHost host;
  std::unique_ptr<app::ClientApp> app;

  explicit Bench(std::size_t rows) {
    auto api = ApiClient::create("http://127.0.0.1:9");
    auto downloads = download::DownloadManager::create(api, 1, 1, std::nullopt);
    auto uploads = upload::UploadManager::create(api, 1, 1, std::nullopt, false);
    std::vector<RemoteFile> files;
    // Each row gets a distinct file, e.g. i = 7 gives id "id7", name "file 7.zip" and size
    // 1000007.
    for (std::size_t i = 0; i < rows; ++i) {
      RemoteFile f;
      f.id = "id" + std::to_string(i);
      f.name = "file " + std::to_string(i) + ".zip";
      f.size = 1000000 + i;
      files.push_back(std::move(f));
    }
    downloads->add_files(files, "", dir / "dl");
    // Pausing right after adding keeps the download rows from changing while frames are measured.
    downloads->pause_all();
    std::vector<std::filesystem::path> paths;
    std::filesystem::create_directories(dir / "up");
    for (std::size_t i = 0; i < rows; ++i) {
      const auto p = dir / "up" / ("photo " + std::to_string(i) + ".jpg");
      // Writes one byte ("x") so each upload path exists on disk before it is added.
      std::ofstream(p) << "x";
      paths.push_back(p);
    }
    upload::UploadDestination dest;
    dest.target_label = "My Files";
    uploads->add(paths, dest);
    app::AppDeps deps;
    deps.api = api;
    deps.config.download_dir = dir / "dl";
    deps.data_dir = dir.path();
    deps.downloads = downloads;
    deps.uploads = uploads;
    deps.host = &host;
    // The spawner drops every job it is handed, so nothing it would run adds work during the
    // frames.
    deps.spawner = [](std::function<void()>) {};
    app = app::ClientApp::create(std::move(deps));
    app->screen = app::Screen::main();
  }
};

// Draws `page` for 10 unmeasured frames, then times `frames` more and returns the median in ms;
// with 300 frames, element 150 of the sorted times is returned.
template <typename F>
double median_frame_ms(testing::UiHarness& ui, int frames, F&& page) {
  std::vector<double> times;
  for (int i = 0; i < 10; ++i) ui.frame(page);  // settle animations and layout
  for (int i = 0; i < frames; ++i) {
    const double t0 = thread_cpu_seconds();
    ui.frame(page);
    times.push_back((thread_cpu_seconds() - t0) * 1000.0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-numeric argument, and max raises that (or a negative count) to 1, so
  // times is never empty; no argument means 300.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  std::printf("%-10s %6s %14s\n", "page", "rows", "cpu ms/frame");
  // Each size gets a fresh Bench and harness, and downloads are timed before uploads on the same
  // harness.
  for (std::size_t rows : {std::size_t{10}, std::size_t{1000}}) {
    Bench b(rows);
    testing::UiHarness ui(ImVec2(1280.0f - 236.0f, 800.0f));
    const double dl = median_frame_ms(ui, frames, [&] { app::downloads_page_ui(*b.app, b.app->downloads_view); });
    const double up = median_frame_ms(ui, frames, [&] { app::uploads_page_ui(*b.app, b.app->uploads_view, false); });
    std::printf("%-10s %6zu %14.3f\n", "downloads", rows, dl);
    std::printf("%-10s %6zu %14.3f\n", "uploads", rows, up);
  }
  return 0;
}
