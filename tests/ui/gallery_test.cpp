#include <gtest/gtest.h>

#include "ui/gallery/gallery_ui.h"
#include "ui/ui_harness.h"

namespace mireloft {
namespace {

// Every widget of the kit, in both themes, over a second of frames with the pointer
// crossing the gallery: nothing trips Dear ImGui's checks and every half draws.
TEST(Gallery, DrawsEveryWidgetInBothThemesHeadless) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1600.0f, 1000.0f);
  {
    auto kit = install_theme();
    unsigned char* px = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    gallery::GalleryState state;
    gallery::Probes probes;
    for (int i = 0; i < 60; ++i) {
      io.DeltaTime = 1.0f / 60.0f;
      io.MousePos = ImVec2(static_cast<float>(i) * 26.0f, static_cast<float>(i) * 16.0f);
      io.MouseDown[0] = i % 10 == 5;
      begin_kit_frame();
      ImGui::NewFrame();
      gallery::draw_gallery(state, io.DisplaySize, &probes);
      ImGui::Render();
      ASSERT_GT(ImGui::GetDrawData()->TotalVtxCount, 10000);
    }
    for (std::size_t half = 0; half < 2; ++half) {
      EXPECT_GT(probes.primary[half].GetWidth(), 0.0f);
      EXPECT_GT(probes.tile[half].GetWidth(), 0.0f);
      EXPECT_TRUE(probes.window[half].Contains(probes.blank[half]));
    }
  }
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace mireloft
