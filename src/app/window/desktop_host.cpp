#include "app/window/desktop_host.h"

#include <imgui.h>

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

void DesktopHost::show_in_folder(const std::filesystem::path& file) { platform::show_in_file_manager(file); }

Picked DesktopHost::pick_files() { return from(platform::pick_files()); }

Picked DesktopHost::pick_folders() { return from(platform::pick_folders()); }

Picked DesktopHost::pick_folder(const std::filesystem::path& start) {
  return from(platform::pick_folder(start.empty() ? std::nullopt : std::optional(start)));
}

void DesktopHost::paste_into_focused() { window_.paste_into_focused(); }

}  // namespace mireloft::app
