#pragma once

// The application's `Host` in a real window: clipboard, window size, theme, the
// redraw deadline, the desktop's default handler, the file manager and pickers.

#include "app/state/host.h"
#include "app/window/runner.h"

namespace mireloft::app {

class DesktopHost final : public Host {
 public:
  explicit DesktopHost(WindowContext& window) : window_(window) {}
  void set_clipboard(const std::string& text) override;
  Rect window_rect() const override;
  bool dark() const override;
  void set_theme(ThemeChoice choice) override;
  void request_repaint_within(double seconds) override;
  void open(const std::string& target) override;
  void show_in_folder(const std::filesystem::path& file) override;
  Picked pick_files() override;
  Picked pick_folders() override;
  Picked pick_folder(const std::filesystem::path& start) override;
  void paste_into_focused() override;

 private:
  WindowContext& window_;
};

}  // namespace mireloft::app
