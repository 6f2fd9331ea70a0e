#pragma once

// Finding the windows a frame drew, for the application's view tests.

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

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

}  // namespace mireloft::app::fakes
