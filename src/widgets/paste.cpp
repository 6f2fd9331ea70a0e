#include "widgets/paste.h"

#include <imgui.h>

#include "theme/kit.h"

namespace mireloft {

namespace {

// The steps of a paste, kept in the window's storage under the key.
constexpr int kAsked = 1;
constexpr int kFocused = 2;

ImGuiID paste_key(std::string_view key) { return ImGui::GetID(key.data(), key.data() + key.size()); }

}  // namespace

void request_paste(std::string_view key) {
  ImGui::GetStateStorage()->SetInt(paste_key(key), kAsked);
  request_redraw();
}

bool paste_due(std::string_view key) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID id = paste_key(key);
  switch (storage->GetInt(id, 0)) {
    case kAsked:
      ImGui::SetKeyboardFocusHere(0);
      storage->SetInt(id, kFocused);
      request_redraw();
      return false;
    case kFocused:
      storage->SetInt(id, 0);
      return true;
    default:
      return false;
  }
}

}  // namespace mireloft
