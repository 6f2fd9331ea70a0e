// The widget gallery in a real window: every widget of the kit in both themes. It asks
// for an OpenGL 3.3 core context and falls back to OpenGL 2.1 with Dear ImGui's OpenGL 2
// renderer when the system has no 3.x core profile. With --check it draws for a second,
// reads the frame back, writes it as a PNG and checks pixels where the theme must show
// and that every character of the gallery's names was drawn from a font; the exit
// status tells whether they matched. --expect gl3|gl2 also fails when the other
// renderer ran.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme/font_texture.h"
#include "theme/kit.h"
#include "theme/palette.h"
#include "ui/gallery/gallery_ui.h"
#include "util/text.h"
#include "widgets/tooltip.h"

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
  const auto top_edge = [](const ImRect& r) {
    // Between the rounded corners, the frame's first pixel row.
    return ImRect(ImVec2(r.Min.x + 10.0f, r.Min.y), ImVec2(r.Max.x - 10.0f, r.Min.y + 1.0f));
  };
  for (std::size_t half = 0; half < 2; ++half) {
    const mireloft::Palette& p = mireloft::palette_of(half == 0);
    const std::string theme = half == 0 ? "dark" : "light";
    c.pixel(theme + " window background", probes.blank[half].GetCenter(), p.bg);
    const ImRect& sb = probes.sidebar[half];
    c.pixel(theme + " sidebar", ImVec2(sb.GetCenter().x, sb.Max.y - 20.0f), p.sidebar_bg);
    const ImRect& b = probes.primary[half];
    c.pixel(theme + " primary button", ImVec2(b.Min.x + 5.0f, b.GetCenter().y), p.accent);
    c.some_pixels(theme + " folder glyph", probes.tile[half], mireloft::rgb_hex(0xE8A317), 25, 12);
    // Dear ImGui's own combo box and checkbox on a card: raised fill and a border stroke
    // that the card's surface does not have.
    const ImRect& combo = probes.combo[half];
    c.pixel(theme + " combo box fill", ImVec2(combo.Min.x + 5.0f, combo.GetCenter().y), p.raised);
    const ImRect combo_edge = top_edge(combo);
    c.some_pixels(theme + " combo box stroke", combo_edge, p.border, static_cast<int>(combo_edge.GetWidth() * 0.9f), 3);
    const ImRect& box = probes.checkbox[half];
    c.pixel(theme + " checkbox fill", box.GetCenter(), p.raised);
    const ImRect box_edge = top_edge(box);
    c.some_pixels(theme + " checkbox stroke", box_edge, p.border, static_cast<int>(box_edge.GetWidth() * 0.9f), 3);
    c.pixel(theme + " card around them", ImVec2(probes.card[half].Max.x - 20.0f, probes.card[half].GetCenter().y),
            p.surface);
    // The names in other scripts drew ink.
    c.some_pixels(theme + " names", probes.names[half], p.text, 200, 40);
  }
  // The pinned tooltip of the light half's Pause button lies under the button, on the
  // popup surface, and leaves the Remove button beside it in sight.
  const ImRect& owner = probes.tip_owner[1];
  const mireloft::Palette& light = mireloft::palette_of(false);
  c.pixel("light tooltip under its button", ImVec2(owner.GetCenter().x, owner.Max.y + mireloft::TOOLTIP_GAP + 3.0f),
          light.surface);
  c.some_pixels("light Remove button beside the tooltip", probes.tip_neighbour[1], light.danger, 8, 90);
  // The light theme keeps a dark sidebar.
  const ImRect& light_sb = probes.sidebar[1];
  c.pixel("light theme sidebar stays dark", ImVec2(light_sb.GetCenter().x, light_sb.Max.y - 20.0f),
          mireloft::rgb_hex(0x0E1628));
  return c.failures;
}

// The rows a region's ink (pixels far from the region's most common colour) spans.
struct InkRows {
  int top = -1;
  int bottom = -1;  // inclusive
  float centre() const { return 0.5f * static_cast<float>(top + bottom); }
};

InkRows ink_rows(const Image& img, const ImRect& r) {
  const int x0 = std::max(0, static_cast<int>(std::ceil(r.Min.x)));
  const int x1 = std::min(img.width, static_cast<int>(std::floor(r.Max.x)));
  const int y0 = std::max(0, static_cast<int>(std::ceil(r.Min.y)));
  const int y1 = std::min(img.height, static_cast<int>(std::floor(r.Max.y)));
  std::map<std::uint32_t, int> counts;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Color c = img.at(x, y);
      ++counts[(static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b];
    }
  if (counts.empty()) return {};
  const std::uint32_t mode = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                               return a.second < b.second;
                             })->first;
  const Color bg{static_cast<std::uint8_t>(mode >> 16), static_cast<std::uint8_t>(mode >> 8),
                 static_cast<std::uint8_t>(mode), 255};
  InkRows rows;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (channel_distance(img.at(x, y), bg) > 60) {
        if (rows.top < 0) rows.top = y;
        rows.bottom = y;
        break;
      }
  return rows;
}

// Icons beside text stand on the middle of the capitals, as the eye sees it: within a
// pixel. A breadcrumb step with an icon keeps its text on its neighbour's line.
int check_alignment(const Image& img, const mireloft::gallery::Probes& probes) {
  int failures = 0;
  for (std::size_t half = 0; half < 2; ++half) {
    const char* theme = half == 0 ? "dark" : "light";
    for (std::size_t i = 0; i < mireloft::gallery::INK_PAIRS; ++i) {
      const InkRows icon = ink_rows(img, probes.ink[half][i].icon);
      const InkRows text = ink_rows(img, probes.ink[half][i].text);
      const float off = icon.centre() - text.centre();
      const bool ok = icon.top >= 0 && text.top >= 0 && std::abs(off) <= 1.0f;
      std::printf("%s %s %s: icon rows %d..%d, capitals %d..%d, icon centre %+.1f px from the capitals' centre\n",
                  ok ? "ok  " : "FAIL", theme, mireloft::gallery::INK_PAIR_NAMES[i], icon.top, icon.bottom, text.top,
                  text.bottom, static_cast<double>(off));
      if (!ok) ++failures;
    }
    const InkRows step = ink_rows(img, probes.ink[half][1].text);
    const InkRows next = ink_rows(img, probes.crumb_neighbour[half]);
    const bool ok = step.top == next.top && step.bottom == next.bottom;
    std::printf("%s %s breadcrumb texts: rows %d..%d beside %d..%d\n", ok ? "ok  " : "FAIL", theme, step.top,
                step.bottom, next.top, next.bottom);
    if (!ok) ++failures;
  }
  return failures;
}

// Every character of the gallery's names and combo items is drawn from a font: none
// shows the fallback glyph.
int check_names() {
  int failures = 0;
  const auto check_text = [&](std::string_view text, const ImFont* font, std::string_view where) {
    for (const char32_t ch : mireloft::decode_utf8(text)) {
      if (font->FindGlyphNoFallback(static_cast<ImWchar>(ch)) != nullptr) continue;
      std::printf("FAIL %.*s: U+%04X of \"%.*s\" has no glyph\n", static_cast<int>(where.size()), where.data(),
                  static_cast<unsigned>(ch), static_cast<int>(text.size()), text.data());
      ++failures;
    }
  };
  const ImFont* name_font = mireloft::font_for(mireloft::gallery::NAME_FONT).font;
  for (const std::string_view name : mireloft::gallery::NAMES) check_text(name, name_font, "name");
  for (const std::string_view item : mireloft::gallery::COMBO_ITEMS)
    check_text(item, ImGui::GetIO().FontDefault, "combo item");
  if (failures == 0) std::printf("ok   every character of the names has its glyph\n");
  return failures;
}

enum class Renderer { Gl3, Gl2 };

const char* renderer_name(Renderer r) { return r == Renderer::Gl3 ? "gl3" : "gl2"; }

struct Args {
  bool check = false;
  std::string screenshot;
  std::string expect;  // "gl3", "gl2" or empty
};

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--check") a.check = true;
    if (arg == "--screenshot" && i + 1 < argc) a.screenshot = argv[++i];
    if (arg == "--expect" && i + 1 < argc) a.expect = argv[++i];
  }
  return a;
}

constexpr int WIDTH = 1600;
constexpr int HEIGHT = 1200;

GLFWwindow* open_window(Renderer r) {
  glfwDefaultWindowHints();
  if (r == Renderer::Gl3) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  } else {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  }
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  return glfwCreateWindow(WIDTH, HEIGHT, "Mireloft widget gallery", nullptr, nullptr);
}

void renderer_new_frame(Renderer r) {
  if (r == Renderer::Gl3)
    ImGui_ImplOpenGL3_NewFrame();
  else
    ImGui_ImplOpenGL2_NewFrame();
}

void renderer_draw(Renderer r) {
  if (r == Renderer::Gl3)
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  else
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
}

// The font atlas is on the GPU as one channel of coverage and no longer in memory.
int check_font_texture(const mireloft::FontTexture& texture, Renderer r) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  GLint last = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
  glBindTexture(GL_TEXTURE_2D, texture.texture());
  GLint format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
  const GLint want = r == Renderer::Gl3 ? GL_R8 : GL_ALPHA8;
  const bool ok = format == want && atlas.TexPixelsAlpha8 == nullptr && atlas.TexPixelsRGBA32 == nullptr &&
                  atlas.TexID == reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.texture()));
  std::printf("%s font texture: %dx%d, internal format 0x%X (want 0x%X), pixels in memory: %s\n", ok ? "ok  " : "FAIL",
              atlas.TexWidth, atlas.TexHeight, static_cast<unsigned>(format), static_cast<unsigned>(want),
              atlas.TexPixelsAlpha8 != nullptr || atlas.TexPixelsRGBA32 != nullptr ? "yes" : "none");
  return ok ? 0 : 1;
}

// A modal dialog over the gallery with one theme's style in force when the frame is
// rendered: its backdrop darkens that theme's window background (Dear ImGui's own dark
// style would lighten it).
int check_backdrop(GLFWwindow* window, Renderer renderer, mireloft::gallery::GalleryState& state,
                   mireloft::gallery::Probes& probes, bool dark) {
  const auto frame = [&] {
    mireloft::begin_kit_frame();
    renderer_new_frame(renderer);
    ImGui_ImplGlfw_NewFrame();
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ImGui::NewFrame();
    mireloft::gallery::draw_gallery(state, ImGui::GetIO().DisplaySize, &probes);
    mireloft::use_theme_style(dark);
    if (!ImGui::IsPopupOpen("backdrop")) ImGui::OpenPopup("backdrop");
    ImGui::SetNextWindowPos(ImVec2(40.0f, 40.0f));
    if (ImGui::BeginPopupModal("backdrop", nullptr,
                               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("Delete 2 items?");
      ImGui::EndPopup();
    }
    ImGui::Render();
    int w = 0;
    int h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer_draw(renderer);
  };
  // The dialog shows from its second frame; the backdrop fades in over a sixth of a second.
  for (int i = 0; i < 1000 && (i < 3 || GImGui->DimBgRatio < 1.0f); ++i) frame();
  glFinish();
  const Image img = read_back(window);
  // Close the dialog for whatever runs next.
  mireloft::begin_kit_frame();
  renderer_new_frame(renderer);
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  if (ImGui::BeginPopupModal("backdrop", nullptr, ImGuiWindowFlags_NoDecoration)) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::Render();

  const std::size_t half = dark ? 0 : 1;
  const mireloft::Palette& p = mireloft::palette_of(dark);
  const ImVec2 at = probes.blank[half].GetCenter();
  const Color got = img.at(static_cast<int>(at.x), static_cast<int>(at.y));
  const auto lum = [](Color c) { return 2126 * c.r + 7152 * c.g + 722 * c.b; };
  // Black at alpha 100 over the page keeps 155 / 255 of each channel.
  const auto dimmed = [](std::uint8_t c) { return static_cast<std::uint8_t>(c * 155 / 255); };
  const Color want{dimmed(p.bg.r), dimmed(p.bg.g), dimmed(p.bg.b), 255};
  const bool ok = lum(got) < lum(p.bg) && channel_distance(got, want) <= 2;
  std::printf("%s %s backdrop at (%.0f, %.0f): got #%02X%02X%02X over the page's #%02X%02X%02X, want #%02X%02X%02X\n",
              ok ? "ok  " : "FAIL", dark ? "dark" : "light", static_cast<double>(at.x), static_cast<double>(at.y),
              got.r, got.g, got.b, p.bg.r, p.bg.g, p.bg.b, want.r, want.g, want.b);
  return ok ? 0 : 1;
}

// Runs the gallery with one renderer, from a fresh window, context and atlas; nothing
// when that renderer cannot start here (the caller then tries the next one).
std::optional<int> run(const Args& args, Renderer renderer) {
  GLFWwindow* window = open_window(renderer);
  if (window == nullptr) return std::nullopt;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(args.check ? 0 : 1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  std::optional<int> status;
  {
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    const bool started = renderer == Renderer::Gl3 ? ImGui_ImplOpenGL3_Init("#version 150") : ImGui_ImplOpenGL2_Init();
    // The renderer's own objects first, while the atlas is empty (see FontTexture).
    if (started) {
      if (renderer == Renderer::Gl3)
        ImGui_ImplOpenGL3_CreateDeviceObjects();
      else
        ImGui_ImplOpenGL2_CreateDeviceObjects();
    }
    auto kit = mireloft::install_theme();
    mireloft::FontTexture font_texture(renderer == Renderer::Gl3 ? mireloft::GlProfile::Core
                                                                 : mireloft::GlProfile::Legacy);
    if (started) {
      font_texture.upload(*ImGui::GetIO().Fonts);
      const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
      std::printf("renderer: %s, OpenGL %s\n", renderer_name(renderer), version != nullptr ? version : "?");
      status = 0;
      mireloft::gallery::GalleryState state;
      state.pin_tooltip = args.check;
      mireloft::gallery::Probes probes;
      const double start = glfwGetTime();
      bool fired = false;
      int frames_since_fonts = 0;
      while (glfwWindowShouldClose(window) == GLFW_FALSE) {
        const double frame_start = glfwGetTime();
        mireloft::begin_kit_frame();
        renderer_new_frame(renderer);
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
        renderer_draw(renderer);
        ++frames_since_fonts;
        // The check waits for a frame drawn with every character the gallery needed.
        if (args.check && glfwGetTime() - start > 1.0 && frames_since_fonts > 2) {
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
          int failures = check(img, probes) + check_names() + check_alignment(img, probes) +
                         check_font_texture(font_texture, renderer);
          for (const bool dark : {true, false}) failures += check_backdrop(window, renderer, state, probes, dark);
          status = failures == 0 ? 0 : 1;
          break;
        }
        glfwSwapBuffers(window);
        if (mireloft::add_missing_glyphs()) {
          font_texture.upload(*ImGui::GetIO().Fonts);
          frames_since_fonts = 0;
          continue;
        }
        const double delay = mireloft::redraw_delay();
        glfwWaitEventsTimeout(delay < 0.0 ? 1.0 : std::max(0.001, delay - (glfwGetTime() - frame_start)));
      }
      if (renderer == Renderer::Gl3)
        ImGui_ImplOpenGL3_Shutdown();
      else
        ImGui_ImplOpenGL2_Shutdown();
    }
    ImGui_ImplGlfw_Shutdown();
  }
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse(argc, argv);
  glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "GLFW error %d: %s\n", code, text); });
  if (glfwInit() == GLFW_FALSE) return 2;
  std::optional<Renderer> used;
  std::optional<int> status;
  for (const Renderer r : {Renderer::Gl3, Renderer::Gl2}) {
    status = run(args, r);
    if (status) {
      used = r;
      break;
    }
    std::fprintf(stderr, "no %s context here%s\n", renderer_name(r), r == Renderer::Gl3 ? "; trying OpenGL 2.1" : "");
  }
  glfwTerminate();
  if (!status) return 2;
  if (!args.expect.empty() && args.expect != renderer_name(*used)) {
    std::printf("FAIL renderer: ran %s, expected %s\n", renderer_name(*used), args.expect.c_str());
    return 1;
  }
  return *status;
}
