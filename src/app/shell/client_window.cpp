/*
 * Runs the client inside its window. start() loads the config, builds the API client and both
 * transfer managers with their JSON state files in the data directory, the logo texture, the
 * stored session and the effects seed, then hands them all to ClientApp::create. Each frame
 * follows the system theme, runs the frame logic, collects the files dropped on the window and
 * draws the root UI. after_frame rebuilds the fonts when the chosen language's strings change. On
 * exit both managers are paused, then saved after a short wait, and the config is saved last.
 */
#include "app/shell/client_window.h"

#include <chrono>
#include <thread>

#include "app/shell/client_app.h"
#include "app/shell/logic.h"
#include "app/shell/root_ui.h"
#include "app/window/desktop_host.h"
#include "config/local_state.h"
#include "download/manager.h"
#include "i18n/cjk_font.h"
#include "i18n/strings.h"
#include "theme/kit.h"
#include "theme/system_theme.h"
#include "upload/manager.h"
#include "util/embedded.h"

MIRELOFT_DECLARE_EMBEDDED(mireloft_app_icon)

namespace mireloft::app {

namespace {

// The options carry the window's pixel scale and the font for the resolved language's script, so
// the same call serves start-up and a language change.
FontOptions fonts_for(std::string_view lang_setting, float pixels_per_point) {
  FontOptions options;
  options.pixels_per_point = pixels_per_point;
  set_language_font(options, resolve_language(lang_setting));
  return options;
}

class ClientWindowApp final : public WindowApp {
 public:
  explicit ClientWindowApp(WindowContext& window) : window_(window), host_(window) {}

  void start() {
    Config config = load_config();
    // Fonts (with the script of the chosen language), both visuals and the text styles.
    kit_ = install_theme(fonts_for(config.lang, window_.pixels_per_point()));
    const std::string base = api_base_url();
    auto api = ApiClient::create(base);
    const std::filesystem::path data = data_dir();
    auto downloads =
        download::DownloadManager::create(api, config.max_downloads, config.connections, data / "downloads.json");
    auto uploads = upload::UploadManager::create(api, config.max_uploads, config.parallel_parts, data / "uploads.json");
    AppDeps deps;
    deps.api = std::move(api);
    deps.config = std::move(config);
    deps.data_dir = data;
    deps.downloads = std::move(downloads);
    deps.uploads = std::move(uploads);
    deps.host = &host_;
    deps.waker = [] { WindowContext::wake(); };
    // An icon that fails to decode leaves the logo unset; one that decodes is scaled to fit 96 by
    // 96 and registered as a texture.
    if (auto image = decode_png(mireloft_app_icon_view())) {
      RgbaImage logo = scale_to_fit_lanczos3(*image, 96, 96);
      deps.logo = window_.register_texture(logo);
    }
    deps.session = load_session();
    // The effects seed comes from the current wall-clock time in nanoseconds, so each run starts
    // the effects generator differently.
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    deps.fx_seed = seed_from_nanoseconds(nanos);
    system_theme_ = std::make_unique<SystemThemeWatcher>([] { WindowContext::wake(); });
    app_ = ClientApp::create(std::move(deps));
    // Records which strings the fonts were built for; after_frame compares against this pointer.
    fonts_strings_ = app_->strings;
  }

  bool after_frame() override {
    // A new language may need another script's font.
    if (app_->strings == fonts_strings_) return false;
    // Updated before the rebuild, so each language change rebuilds the fonts once and later frames
    // return false.
    fonts_strings_ = app_->strings;
    rebuild_fonts(fonts_for(app_->config.lang, window_.pixels_per_point()));
    return true;
  }

  void frame() override {
    set_system_theme(system_theme_->prefers_dark());
    logic(*app_);
    DroppedInput input;
    // The dropped paths are moved out of the window each frame and handed to the root UI.
    for (std::string& p : window_.take_dropped()) input.dropped.emplace_back(std::move(p));
    root_ui(*app_, input);
  }

  void on_exit() override {
    app_->downloads->pause_all();
    app_->uploads->pause_all();
    // The saves come only after both managers were paused and a 600 ms wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    app_->downloads->save();
    app_->uploads->save();
    save_config(app_->config);
  }

 private:
  WindowContext& window_;
  DesktopHost host_;
  std::unique_ptr<Kit> kit_;
  std::unique_ptr<SystemThemeWatcher> system_theme_;
  std::unique_ptr<ClientApp> app_;
  // Null until start() has run.
  const Strings* fonts_strings_ = nullptr;
};

}  // namespace

NativeOptions build_native_options(Renderer renderer) {
  NativeOptions o;
  o.title = "Mireloft";
  o.width = 1280;
  o.height = 800;
  o.min_width = 1000;
  o.min_height = 640;
  o.icon = decode_png(mireloft_app_icon_view());
  o.renderer = renderer;
  return o;
}

// start() runs before the app is returned, so the runner only receives a fully built application.
std::unique_ptr<WindowApp> create_app(WindowContext& window) {
  auto app = std::make_unique<ClientWindowApp>(window);
  app->start();
  return app;
}

}  // namespace mireloft::app
