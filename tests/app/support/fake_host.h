#pragma once

// A `Host` for the application without a window: it records what the application
// asks of the desktop, and its pickers give the answers a test lines up.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/host.h"
#include "theme/kit.h"

namespace mireloft::app::fakes {

// A desktop that records every request of the application.
class FakeHost : public Host {
 public:
  void set_clipboard(const std::string& text) override { clipboard.push_back(text); }
  Rect window_rect() const override { return rect; }
  bool dark() const override { return dark_flag; }
  void set_theme(ThemeChoice choice) override { themes.push_back(choice); }
  void request_repaint_within(double seconds) override { repaints.push_back(seconds); }
  void open(const std::string& target) override { opened.push_back(target); }
  void show_in_folder(const std::filesystem::path& file) override { shown_in_folder.push_back(file); }
  Picked pick_files() override { return next_pick(); }
  Picked pick_folders() override { return next_pick(); }
  Picked pick_folder(const std::filesystem::path& start) override {
    folder_starts.push_back(start);
    return next_pick();
  }
  void paste_into_focused() override { ++pastes; }

  // The answers the pickers give, in order; a cancelled pick once they run out.
  std::deque<Picked> picks;
  Picked next_pick() {
    ++picker_calls;
    if (picks.empty()) return Picked{};
    Picked p = std::move(picks.front());
    picks.pop_front();
    return p;
  }

  // The last repaint request, if any.
  std::optional<double> last_repaint() const {
    if (repaints.empty()) return std::nullopt;
    return repaints.back();
  }

  Rect rect{0.0f, 0.0f, 1280.0f, 800.0f};
  bool dark_flag = true;
  std::vector<std::string> clipboard;
  std::vector<ThemeChoice> themes;
  std::vector<double> repaints;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> shown_in_folder;
  std::vector<std::filesystem::path> folder_starts;
  int picker_calls = 0;
  int pastes = 0;
};

}  // namespace mireloft::app::fakes
