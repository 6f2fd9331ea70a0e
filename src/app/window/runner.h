#pragma once

// The native window runner: a GLFW window with an OpenGL context (3.3 core, or
// 2.1 when asked) whose sizes are points, drawn at the display's content scale (and
// again at a new one when the window moves to a monitor of another scale), a Dear
// ImGui context with its GLFW and OpenGL backends, the
// queued input, dropped files, the main loop that sleeps until the next frame is
// due or another thread wakes it (a frame that took input brings the next ones at
// once), a frame skipped on screen when it draws exactly what the last one did, the
// desktop's dialogs run modal to the window while it keeps its last frame on screen,
// and a close asked for from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/input_queue.h"
#include "util/result.h"

struct GLFWwindow;

namespace mireloft::app {

enum class Renderer : std::uint8_t { Gpu, OpenGl };

// The name of the renderer tried first, as the fallback line names it.
inline constexpr const char* kGpuRendererName = "OpenGL 3.3";

// 8-bit RGBA pixels, top row first.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

struct NativeOptions {
  std::string title;
  int width = 1280;
  int height = 800;
  int min_width = 1000;
  int min_height = 640;
  std::optional<RgbaImage> icon;
  Renderer renderer = Renderer::Gpu;
  // Test equipment: a window that never takes focus away from the desktop.
  bool focused = true;
};

// What the application object offers the runner.
class WindowApp {
 public:
  virtual ~WindowApp() = default;
  // One frame: logic first, then drawing, between ImGui::NewFrame and ImGui::Render.
  virtual void frame() = 0;
  // The window is closing.
  virtual void on_exit() = 0;
  // Between two frames: true when the font atlas was rebuilt (the runner uploads it).
  virtual bool after_frame() { return false; }
};

class WindowContext;
using AppCreator = std::function<std::unique_ptr<WindowApp>(WindowContext&)>;

// What the runner offers the application object (GUI thread only, except `wake` and
// `request_close`).
class WindowContext {
 public:
  explicit WindowContext(GLFWwindow* window, Renderer renderer) : window_(window), renderer_(renderer) {}
  GLFWwindow* window() const { return window_; }
  Renderer renderer() const { return renderer_; }
  // The window's X11 id, for dialogs that belong to it; 0 when it has none.
  std::uint64_t x11_window() const;
  // A texture from RGBA pixels: linear filtering both ways, clamped edges, no mipmaps.
  std::uintptr_t register_texture(const RgbaImage& image);
  void set_clipboard(const std::string& text);
  // Paths dropped on the window since the last call.
  std::vector<std::string> take_dropped();
  void add_dropped(std::string path) { dropped_.push_back(std::move(path)); }
  // Queues Ctrl+V for the focused text field.
  void paste_into_focused();
  InputQueue& input() { return input_; }
  // The display's pixels per point the window draws at, which fonts are rasterised
  // for; it changes between frames when the window moves to a monitor of another scale.
  float pixels_per_point() const { return pixels_per_point_; }
  // False while a dialog runs over the window: its input is dropped.
  bool taking_input() const { return !modal_; }
  // Runs `work` (a dialog of the desktop, modal to the window) on a helper thread and
  // returns when it is done. Meanwhile the window keeps its last frame on screen,
  // drawn again when it is uncovered or resized, and takes no input: what the user
  // does on it meanwhile is dropped, and keys and buttons held before are released.
  // Called from inside a frame.
  void run_modal(const std::function<void()>& work);
  // Wakes the main loop from any thread; does nothing once the window system is shut.
  static void wake();
  // Asks the window to close, as its close button does; safe from any thread, also
  // before the window exists (it then closes as soon as the application is built).
  // Waits for a dialog open over the window to end.
  static void request_close();

 private:
  friend Status<std::string> run_native(const NativeOptions& options, const AppCreator& create);
  GLFWwindow* window_;
  Renderer renderer_;
  std::vector<std::string> dropped_;
  InputQueue input_;
  bool modal_ = false;
  float pixels_per_point_ = 1.0f;
  // Shows the last frame again when the window was uncovered or resized (set by the runner).
  std::function<void()> refresh_;
};

// Opens the window, builds the application with `create` and runs it until the
// window closes; then calls `on_exit`. The error text when the window, the
// context or the renderer could not be made.
Status<std::string> run_native(const NativeOptions& options, const AppCreator& create);

// Decodes a PNG into RGBA pixels; none when it does not decode.
std::optional<RgbaImage> decode_png(std::string_view bytes);
// Scales an image to fit within max_w x max_h keeping its aspect ratio (sides
// rounded, at least 1), with a Lanczos filter of 3 lobes.
RgbaImage scale_to_fit_lanczos3(const RgbaImage& image, int max_w, int max_h);

}  // namespace mireloft::app
