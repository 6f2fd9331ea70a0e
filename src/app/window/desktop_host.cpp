// The application's Host in the real window.

#include "app/window/desktop_host.h"

#include <imgui.h>

#include <system_error>
#include <thread>

#include "platform/desktop.h"
#include "platform/system.h"
#include "theme/kit.h"

namespace mireloft::app {

namespace {

Picked from(platform::PickerResult r) { return Picked{std::move(r.paths), r.unavailable}; }

}  // namespace

void DesktopHost::set_clipboard(const std::string& text) { window_.set_clipboard(text); }

Rect DesktopHost::window_rect() const {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  return Rect{0.0f, 0.0f, size.x, size.y};
}

bool DesktopHost::dark() const { return dark_in_force(); }

void DesktopHost::set_theme(ThemeChoice choice) { set_theme_choice(choice); }

void DesktopHost::request_repaint_within(double seconds) { request_redraw_within(seconds); }

void DesktopHost::open(const std::string& target) { platform::open_with_default_handler(target); }

void DesktopHost::show_in_folder(const std::filesystem::path& file) {
  // The session bus is asked which file manager answers, which may take seconds: a
  // thread of its own does it, holding nothing but its copy of the path.
  try {
    std::thread([file] { platform::show_in_file_manager(file); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the click does nothing, as a failure of the file manager would.
  }
}

Picked DesktopHost::pick(const std::function<platform::PickerResult(const platform::PickerParent&)>& chooser) {
  const platform::PickerParent parent{window_.x11_window()};
  platform::PickerResult result;
  window_.run_modal([&] { result = chooser(parent); });
  return from(std::move(result));
}

Picked DesktopHost::pick_files() {
  return pick([](const auto& parent) { return platform::pick_files(parent); });
}

Picked DesktopHost::pick_folders() {
  return pick([](const auto& parent) { return platform::pick_folders(parent); });
}

Picked DesktopHost::pick_folder(const std::filesystem::path& start) {
  std::optional<std::filesystem::path> from_folder;
  if (!start.empty()) from_folder = start;
  return pick([&](const auto& parent) { return platform::pick_folder(from_folder, parent); });
}

void DesktopHost::paste_into_focused() { window_.paste_into_focused(); }

}  // namespace mireloft::app
