// The widget gallery in a real window: every widget of the kit in both themes. With
// --check it draws for a second, reads the frame back, writes it as a PNG and checks
// pixels where the theme must show; the exit status tells whether they matched.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "theme/kit.h"
#include "theme/palette.h"
#include "ui/gallery/gallery_ui.h"

namespace {

using mireloft::Color;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;  // top row first

  Color at(int x, int y) const {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return Color{rgba[i], rgba[i + 1], rgba[i + 2], 255};
  }
};

Image read_back(GLFWwindow* window) {
  Image img;
  glfwGetFramebufferSize(window, &img.width, &img.height);
  std::vector<unsigned char> raw(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  img.rgba.resize(raw.size());
  const std::size_t row = static_cast<std::size_t>(img.width) * 4;
  for (int y = 0; y < img.height; ++y)
    std::copy_n(raw.data() + static_cast<std::size_t>(img.height - 1 - y) * row, row,
                img.rgba.data() + static_cast<std::size_t>(y) * row);
  return img;
}

int channel_distance(Color a, Color b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

struct Checker {
  const Image& img;
  int failures = 0;

  void pixel(std::string_view what, ImVec2 p, Color want, int tolerance = 2) {
    const int x = static_cast<int>(std::floor(p.x));
    const int y = static_cast<int>(std::floor(p.y));
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) {
      std::printf("FAIL %.*s: (%d, %d) is outside the frame\n", static_cast<int>(what.size()), what.data(), x, y);
      ++failures;
      return;
    }
    const Color got = img.at(x, y);
    const bool ok = channel_distance(got, want) <= tolerance;
    std::printf("%s %.*s at (%d, %d): got #%02X%02X%02X, want #%02X%02X%02X\n", ok ? "ok  " : "FAIL",
                static_cast<int>(what.size()), what.data(), x, y, got.r, got.g, got.b, want.r, want.g, want.b);
    if (!ok) ++failures;
  }

  // At least `min_count` pixels of the rectangle are close to `want`.
  void some_pixels(std::string_view what, const ImRect& r, Color want, int min_count, int tolerance) {
    int count = 0;
    for (int y = static_cast<int>(r.Min.y); y < static_cast<int>(r.Max.y); ++y)
      for (int x = static_cast<int>(r.Min.x); x < static_cast<int>(r.Max.x); ++x)
        if (x >= 0 && y >= 0 && x < img.width && y < img.height && channel_distance(img.at(x, y), want) <= tolerance)
          ++count;
    const bool ok = count >= min_count;
    std::printf("%s %.*s: %d pixels near #%02X%02X%02X (want at least %d)\n", ok ? "ok  " : "FAIL",
                static_cast<int>(what.size()), what.data(), count, want.r, want.g, want.b, min_count);
    if (!ok) ++failures;
  }
};

int check(const Image& img, const mireloft::gallery::Probes& probes) {
  Checker c{img};
  for (std::size_t half = 0; half < 2; ++half) {
    const mireloft::Palette& p = mireloft::palette_of(half == 0);
    const std::string theme = half == 0 ? "dark" : "light";
    c.pixel(theme + " window background", probes.blank[half].GetCenter(), p.bg);
    const ImRect& sb = probes.sidebar[half];
    c.pixel(theme + " sidebar", ImVec2(sb.GetCenter().x, sb.Max.y - 20.0f), p.sidebar_bg);
    const ImRect& b = probes.primary[half];
    c.pixel(theme + " primary button", ImVec2(b.Min.x + 5.0f, b.GetCenter().y), p.accent);
    c.some_pixels(theme + " folder glyph", probes.tile[half], mireloft::rgb_hex(0xE8A317), 25, 12);
  }
  // The light theme keeps a dark sidebar.
  const ImRect& light_sb = probes.sidebar[1];
  c.pixel("light theme sidebar stays dark", ImVec2(light_sb.GetCenter().x, light_sb.Max.y - 20.0f),
          mireloft::rgb_hex(0x0E1628));
  return c.failures;
}

struct Args {
  bool check = false;
  std::string screenshot;
};

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--check") a.check = true;
    if (arg == "--screenshot" && i + 1 < argc) a.screenshot = argv[++i];
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse(argc, argv);
  glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "GLFW error %d: %s\n", code, text); });
  if (glfwInit() == GLFW_FALSE) return 2;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(1600, 1000, "Mireloft widget gallery", nullptr, nullptr);
  if (window == nullptr) {
    glfwTerminate();
    return 2;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(args.check ? 0 : 1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  int status = 0;
  {
    auto kit = mireloft::install_theme();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 150");
    mireloft::gallery::GalleryState state;
    mireloft::gallery::Probes probes;
    const double start = glfwGetTime();
    bool fired = false;
    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
      const double frame_start = glfwGetTime();
      mireloft::begin_kit_frame();
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      if (args.check) ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
      ImGui::NewFrame();
      if (!fired && !args.check) {
        state.fx = mireloft::Fx();
        state.fx.confetti(ImRect(ImVec2(220.0f, 0.0f), ImGui::GetIO().DisplaySize));
        fired = true;
      }
      mireloft::gallery::draw_gallery(state, ImGui::GetIO().DisplaySize, &probes);
      ImGui::Render();
      int w = 0;
      int h = 0;
      glfwGetFramebufferSize(window, &w, &h);
      glViewport(0, 0, w, h);
      glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      if (args.check && glfwGetTime() - start > 1.0) {
        glFinish();
        const Image img = read_back(window);
        if (!args.screenshot.empty()) {
          std::error_code ec;
          std::filesystem::create_directories(std::filesystem::path(args.screenshot).parent_path(), ec);
          if (stbi_write_png(args.screenshot.c_str(), img.width, img.height, 4, img.rgba.data(), img.width * 4) == 0)
            std::fprintf(stderr, "could not write %s\n", args.screenshot.c_str());
          else
            std::printf("screenshot: %s\n", args.screenshot.c_str());
        }
        status = check(img, probes) == 0 ? 0 : 1;
        break;
      }
      glfwSwapBuffers(window);
      const double delay = mireloft::redraw_delay();
      mireloft::wait_for_events(delay < 0.0 ? 1.0 : std::max(0.0, delay - (glfwGetTime() - frame_start)));
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
  }
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return status;
}
