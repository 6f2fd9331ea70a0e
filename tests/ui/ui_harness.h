#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <memory>
#include <set>
#include <vector>

#include "theme/kit.h"

namespace mireloft::testing {

// A Dear ImGui context with the kit installed and its font atlas built, but no window
// and no renderer: frames are driven by hand with simulated time and pointer input.
class UiHarness {
 public:
  explicit UiHarness(ImVec2 display = ImVec2(1200.0f, 800.0f)) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_Enter] = 257;
    io.KeyMap[ImGuiKey_KeyPadEnter] = 335;
    io.KeyMap[ImGuiKey_Tab] = 258;
    kit_ = install_theme();
    mouse_away();
  }
  ~UiHarness() {
    kit_.reset();
    ImGui::DestroyContext(ctx_);
  }
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  Kit& kit() { return *kit_; }

  void mouse_to(ImVec2 p) { ImGui::GetIO().MousePos = p; }
  void mouse_away() { ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); }
  void mouse_down(bool down) { ImGui::GetIO().MouseDown[0] = down; }
  void key(int index, bool down) { ImGui::GetIO().KeysDown[index] = down; }

  // One frame of `dt` seconds: the body draws inside a window covering the display.
  template <typename F>
  void frame(F&& body, float dt = 1.0f / 60.0f) {
    ImGui::GetIO().DeltaTime = dt;
    begin_kit_frame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##test", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
  }

  // A click at p over three frames (hover, press, release); the body runs in each.
  template <typename F>
  void click(ImVec2 p, F&& body) {
    mouse_to(p);
    frame(body);
    mouse_down(true);
    frame(body);
    mouse_down(false);
    frame(body);
  }

 private:
  ImGuiContext* ctx_ = nullptr;
  std::unique_ptr<Kit> kit_;
};

// Vertices a widget added to the current window's draw list.
class VertexProbe {
 public:
  VertexProbe() : dl_(ImGui::GetWindowDrawList()), start_(dl_->VtxBuffer.Size) {}
  int count() const { return dl_->VtxBuffer.Size - start_; }
  // The colours of the added vertices that are not fully transparent.
  std::set<ImU32> colors() const {
    std::set<ImU32> out;
    for (int i = start_; i < dl_->VtxBuffer.Size; ++i)
      if ((dl_->VtxBuffer[i].col >> 24) != 0) out.insert(dl_->VtxBuffer[i].col);
    return out;
  }
  std::vector<ImDrawVert> vertices() const {
    return std::vector<ImDrawVert>(dl_->VtxBuffer.Data + start_, dl_->VtxBuffer.Data + dl_->VtxBuffer.Size);
  }
  bool has_color(ImU32 c) const { return colors().count(c) != 0; }

 private:
  ImDrawList* dl_;
  int start_;
};

}  // namespace mireloft::testing
