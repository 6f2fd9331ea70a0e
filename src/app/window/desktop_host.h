#pragma once

// The application's `Host` in a real window: clipboard, window size, theme, the
// redraw deadline, the desktop's default handler, the file manager (asked on a
// thread of its own) and the pickers (modal to the window, which keeps drawing).

#include <functional>

#include "app/state/host.h"
#include "app/window/runner.h"
#include "platform/desktop.h"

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
  // Runs a chooser modal to the window; the window keeps drawing meanwhile.
  Picked pick(const std::function<platform::PickerResult(const platform::PickerParent&)>& chooser);

  WindowContext& window_;
};

}  // namespace mireloft::app
