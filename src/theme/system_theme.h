#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace mireloft {

// Follows the desktop's colour-scheme preference (the XDG desktop portal's
// org.freedesktop.appearance color-scheme) on a thread of its own, so the GUI thread
// never waits on the session bus. Reports nothing when the desktop has no portal or
// states no preference.
class SystemThemeWatcher {
 public:
  // `on_change` runs on the watcher's thread after the preference changes (the shell
  // passes a wake-up of its event wait).
  explicit SystemThemeWatcher(std::function<void()> on_change = {});
  ~SystemThemeWatcher();
  SystemThemeWatcher(const SystemThemeWatcher&) = delete;
  SystemThemeWatcher& operator=(const SystemThemeWatcher&) = delete;

  // Dark (true), light (false) or none; safe from any thread.
  std::optional<bool> prefers_dark() const;

 private:
  struct Loop;
  void run();

  std::function<void()> on_change_;
  std::atomic<int> state_{-1};  // -1 none, 0 light, 1 dark
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

// The preference a portal color-scheme value stands for: 1 dark, 2 light, else none.
std::optional<bool> color_scheme_preference(unsigned value);

}  // namespace mireloft
