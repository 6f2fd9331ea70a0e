#pragma once

// Finding the windows a frame drew, and drawing frames until a state shows, for the
// application's view tests.

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

namespace mireloft::app::fakes {

// A window active in the last frame whose name contains `part` (child windows carry
// their parent's name in front).
inline ImGuiWindow* window_containing(std::string_view part) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
  return nullptr;
}

// A window active in the last frame, by its whole name; a name ending in "/" finds
// the first child of that window.
inline ImGuiWindow* window_named(std::string_view name) {
  const bool child = !name.empty() && name.back() == '/';
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    const std::string_view n(w->Name);
    if ((child ? n.substr(0, name.size()) == name : n == name) && w->Active) return w;
  }
  return nullptr;
}

// Draws frames (`frame`) until `ready` holds, for answers that come from another
// thread: at most 3000 frames, 5 ms apart.
inline bool frames_until(const std::function<void()>& frame, const std::function<bool()>& ready) {
  for (int i = 0; i < 3000; ++i) {
    frame();
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace mireloft::app::fakes
