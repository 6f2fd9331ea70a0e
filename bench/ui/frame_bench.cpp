// CPU cost of one frame of the widget gallery (every widget, both themes), from
// NewFrame to Render, in a headless Dear ImGui context with the kit installed.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "theme/kit.h"
#include "ui/gallery/gallery_ui.h"

int main() {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1600.0f, 1000.0f);
  {
    const auto t0 = std::chrono::steady_clock::now();
    auto kit = mireloft::install_theme();
    unsigned char* px = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    const double atlas_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("font atlas: %dx%d, built in %.1f ms\n", w, h, atlas_ms);

    mireloft::gallery::GalleryState state;
    constexpr int WARMUP = 60;
    constexpr int FRAMES = 600;
    std::vector<double> us;
    us.reserve(FRAMES);
    int vertices = 0;
    for (int i = 0; i < WARMUP + FRAMES; ++i) {
      io.DeltaTime = 1.0f / 60.0f;
      // The pointer sweeps over the widgets so hover animations run too.
      io.MousePos = ImVec2(static_cast<float>((i * 7) % 1600), static_cast<float>((i * 3) % 1000));
      mireloft::begin_kit_frame();
      const auto start = std::chrono::steady_clock::now();
      ImGui::NewFrame();
      mireloft::gallery::draw_gallery(state, io.DisplaySize);
      ImGui::Render();
      const auto end = std::chrono::steady_clock::now();
      if (i >= WARMUP) us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      vertices = ImGui::GetDrawData()->TotalVtxCount;
    }
    std::sort(us.begin(), us.end());
    double sum = 0.0;
    for (double v : us) sum += v;
    std::printf("gallery frame (both themes, %d vertices): mean %.0f us, median %.0f us, p95 %.0f us, max %.0f us\n",
                vertices, sum / static_cast<double>(us.size()), us[us.size() / 2], us[us.size() * 95 / 100], us.back());
  }
  ImGui::DestroyContext();
  return 0;
}
