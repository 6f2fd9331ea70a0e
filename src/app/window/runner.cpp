// The window runner: GLFW and OpenGL set-up, the main loop and its frame pacing, the
// queued input, modal dialogs, PNG decoding and the Lanczos scaling of the logo.

#include "app/window/runner.h"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_opengl3.h>
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>

#include "theme/font_texture.h"
#include "theme/kit.h"

namespace mireloft::app {

namespace {

// GLFW is one per process, and so is what the runner keeps beside it: the gate that
// other threads' wake-ups pass (open only between glfwInit and glfwTerminate), the
// text of the last GLFW error (the error callback has no user data and may run on any
// thread) and a close request that may come before the window exists.
struct WindowSystem {
  std::mutex gate;  // held while a wake-up reaches GLFW and while the gate changes
  bool open = false;
  std::mutex error_mutex;  // apart from the gate: a wake-up may report an error
  std::string last_error;
  std::atomic<bool> close_requested{false};
};

WindowSystem& window_system() {
  static WindowSystem system;
  return system;
}

void on_glfw_error(int code, const char* text) {
  WindowSystem& sys = window_system();
  std::lock_guard lock(sys.error_mutex);
  sys.last_error = "GLFW error " + std::to_string(code) + ": " + (text != nullptr ? text : "");
}

std::string last_error_or(const char* fallback) {
  WindowSystem& sys = window_system();
  std::lock_guard lock(sys.error_mutex);
  return sys.last_error.empty() ? std::string(fallback) : sys.last_error;
}

// GLFW from glfwInit to glfwTerminate, with the wake-up gate open in between: the
// gate closes under its lock before glfwTerminate, so no request thread, poller or
// theme watcher posts an event to a window system that is going or gone.
class GlfwSession {
 public:
  GlfwSession() {
    WindowSystem& sys = window_system();
    {
      std::lock_guard lock(sys.error_mutex);
      sys.last_error.clear();
    }
    glfwSetErrorCallback(on_glfw_error);
    if (glfwInit() == GLFW_FALSE) return;
    std::lock_guard lock(sys.gate);
    sys.open = true;
  }
  ~GlfwSession() {
    WindowSystem& sys = window_system();
    bool was_open = false;
    {
      std::lock_guard lock(sys.gate);
      was_open = sys.open;
      sys.open = false;
    }
    if (was_open) glfwTerminate();
  }
  GlfwSession(const GlfwSession&) = delete;
  GlfwSession& operator=(const GlfwSession&) = delete;
  bool ok() const {
    std::lock_guard lock(window_system().gate);
    return window_system().open;
  }
};

// Frames drawn at once after a frame that took input, so that what the input changed
// shows without waiting for the idle pace: the change itself, then a window or popup
// it opened (Dear ImGui sizes a new window in its first frame and shows it in the
// next), then that window settled.
constexpr int kFramesAfterInput = 3;

// Test equipment: MIRELOFT_TEST_IDLE_SECONDS replaces every timed wait for the next
// frame with that many seconds, so that a change that shows at all after input shows
// because of the input's own frames. Unset (or not a positive number): no effect.
double test_idle_seconds() {
  const char* v = std::getenv("MIRELOFT_TEST_IDLE_SECONDS");
  if (v == nullptr || *v == '\0') return -1.0;
  char* end = nullptr;
  const double seconds = std::strtod(v, &end);
  return end != v && *end == '\0' && seconds > 0.0 ? seconds : -1.0;
}

// Test equipment: MIRELOFT_TEST_FRAME_LOG names a file that gets one line per frame:
// when the frame began (seconds on the monotonic clock), how long it took, how much
// CPU time the main thread spent on it and how long it waited for a CPU while ready
// to run, and how long it took up to the end of the application's drawing (before
// the draw data is rendered and shown) (the last four in microseconds; the wait from
// the kernel's scheduler statistics, 0 where they are missing), then the mouse buttons
// held down in the frame (a bit mask, 1 the primary button). Benchmarks read the
// frame pace and the cost of a whole frame from it, and tell a busy machine or a
// slow display from a frame that waited in the application; the window tests wait
// for frames drawn with a button held. Unset: no effect.
class FrameLog {
 public:
  FrameLog() {
    const char* path = std::getenv("MIRELOFT_TEST_FRAME_LOG");
    if (path != nullptr && *path != '\0') file_ = std::fopen(path, "w");
  }
  ~FrameLog() {
    if (file_ != nullptr) std::fclose(file_);
  }
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  void begin() {
    if (file_ == nullptr) return;
    wall_ = now(CLOCK_MONOTONIC);
    cpu_ = now(CLOCK_THREAD_CPUTIME_ID);
    ready_ = ready_wait();
    drawn_ = wall_;
  }
  // The frame's input has been fed: the buttons it holds down.
  void input(const ImGuiIO& io) {
    if (file_ == nullptr) return;
    buttons_ = 0;
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b)
      if (io.MouseDown[b]) buttons_ |= 1u << b;
  }
  // The application has drawn the frame.
  void drawn() {
    if (file_ != nullptr) drawn_ = now(CLOCK_MONOTONIC);
  }
  void end() {
    if (file_ == nullptr) return;
    const double wall = now(CLOCK_MONOTONIC);
    const double cpu = now(CLOCK_THREAD_CPUTIME_ID);
    std::fprintf(file_, "%.6f %.0f %.0f %.0f %.0f %u\n", wall_, (wall - wall_) * 1e6, (cpu - cpu_) * 1e6,
                 (ready_wait() - ready_) * 1e6, (drawn_ - wall_) * 1e6, buttons_);
    std::fflush(file_);
  }

 private:
  static double now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  // Seconds this thread has waited for a CPU while ready to run: the second figure of
  // its schedstat.
  static double ready_wait() {
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (f == nullptr) return 0.0;
    unsigned long long ran = 0;
    unsigned long long waited = 0;
    const int n = std::fscanf(f, "%llu %llu", &ran, &waited);
    std::fclose(f);
    return n == 2 ? static_cast<double>(waited) * 1e-9 : 0.0;
  }
  std::FILE* file_ = nullptr;
  double wall_ = 0.0;
  double cpu_ = 0.0;
  double ready_ = 0.0;
  double drawn_ = 0.0;
  unsigned buttons_ = 0;
};

// Test equipment: MIRELOFT_TEST_SCALE_FILE names a file holding a content scale (a
// number of pixels per point), read before each frame: each new number there is taken
// as the window system's report that the window's content scale changed (as it reports
// when the window moves to a monitor of another scale, which a virtual X server has no
// way to give). Unset, or no number in the file: no effect.
class ScaleFile {
 public:
  ScaleFile() {
    const char* path = std::getenv("MIRELOFT_TEST_SCALE_FILE");
    if (path != nullptr && *path != '\0') path_ = path;
  }
  // The number in the file when it differs from the one read before.
  std::optional<float> changed() {
    if (path_.empty()) return std::nullopt;
    std::FILE* f = std::fopen(path_.c_str(), "r");
    if (f == nullptr) return std::nullopt;
    float value = 0.0f;
    const int n = std::fscanf(f, "%f", &value);
    std::fclose(f);
    if (n != 1 || value == last_) return std::nullopt;
    last_ = value;
    return value;
  }

 private:
  std::string path_;
  float last_ = 0.0f;
};

// The scale to draw at for a content scale the window system reports: that scale when
// it is a positive number, kept within 0.5 to 4 (a desktop's Xft.dpi of 48 to 384);
// 1 for anything else.
float usable_scale(float reported) {
  if (!std::isfinite(reported) || reported <= 0.0f) return 1.0f;
  return std::clamp(reported, 0.5f, 4.0f);
}

struct WindowState {
  WindowContext* context = nullptr;
  bool damaged = true;
  // The display's pixels per point the window draws at, and a new one the window
  // system reported since the last frame, applied at the start of the next.
  float scale = 1.0f;
  std::optional<float> new_scale;
  // Points per unit of the window system's pointer positions (1 / scale where those
  // are pixels).
  float points_per_coordinate = 1.0f;
  // Where the pointer was at the last motion event handled: a button event is queued
  // there, not where the pointer is by the time the event is read (the window system
  // answers that with the pointer's position now, which after a busy frame may be
  // elsewhere).
  std::optional<ImVec2> pointer;
};

WindowState* state_of(GLFWwindow* w) { return static_cast<WindowState*>(glfwGetWindowUserPointer(w)); }

// The input queue of the window, or none while a dialog runs over it.
InputQueue* input_of(GLFWwindow* w) {
  WindowContext* context = state_of(w)->context;
  return context->taking_input() ? &context->input() : nullptr;
}

void modifiers_from(InputQueue& q, int mods) {
  q.modifiers((mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0, (mods & GLFW_MOD_ALT) != 0,
              (mods & GLFW_MOD_SUPER) != 0);
}

void install_callbacks(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
    const float k = state_of(w)->points_per_coordinate;
    const ImVec2 pos(static_cast<float>(x) * k, static_cast<float>(y) * k);
    state_of(w)->pointer = pos;
    if (InputQueue* q = input_of(w)) q->mouse_move(pos);
  });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    if (InputQueue* q = input_of(w); q != nullptr && entered == GLFW_FALSE) q->mouse_left();
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
    InputQueue* q = input_of(w);
    if (q == nullptr) return;
    ImVec2 pos;
    if (state_of(w)->pointer) {
      pos = *state_of(w)->pointer;
    } else {
      double x = 0.0;
      double y = 0.0;
      glfwGetCursorPos(w, &x, &y);
      const float k = state_of(w)->points_per_coordinate;
      pos = ImVec2(static_cast<float>(x) * k, static_cast<float>(y) * k);
    }
    modifiers_from(*q, mods);
    q->mouse_button(button, action == GLFW_PRESS, pos);
  });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double dx, double dy) {
    if (InputQueue* q = input_of(w)) q->scroll(static_cast<float>(dx), static_cast<float>(dy));
  });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
    InputQueue* q = input_of(w);
    if (q == nullptr) return;
    if (action == GLFW_REPEAT) {
      // A repeat is a new press: release first so the interface sees it again.
      q->key(key, false);
      q->key(key, true);
      return;
    }
    // The modifier state after this key.
    const bool down = action == GLFW_PRESS;
    int m = mods;
    auto set = [&](int k1, int k2, int bit) {
      if (key == k1 || key == k2) m = down ? (m | bit) : (m & ~bit);
    };
    set(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL, GLFW_MOD_CONTROL);
    set(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_MOD_SHIFT);
    set(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, GLFW_MOD_ALT);
    set(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER, GLFW_MOD_SUPER);
    modifiers_from(*q, m);
    q->key(key, down);
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int c) {
    if (InputQueue* q = input_of(w)) q->character(c);
  });
  glfwSetWindowFocusCallback(window, [](GLFWwindow*, int focused) { ImGui::GetIO().AddFocusEvent(focused != 0); });
  glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
    if (input_of(w) == nullptr) return;
    for (int i = 0; i < count; ++i)
      if (paths[i] != nullptr) state_of(w)->context->add_dropped(paths[i]);
  });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { state_of(w)->damaged = true; });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { state_of(w)->damaged = true; });
  // The window moved to a monitor of another scale: the next frame takes it.
  glfwSetWindowContentScaleCallback(window,
                                    [](GLFWwindow* w, float x, float) { state_of(w)->new_scale = usable_scale(x); });
}

// Window system coordinates (of sizes and the pointer) per pixel: 1 where they are
// pixels (X11, Windows), less where they are the desktop's own points.
float coordinates_per_pixel(GLFWwindow* window) {
  int w = 0;
  int h = 0;
  int fw = 0;
  int fh = 0;
  glfwGetWindowSize(window, &w, &h);
  glfwGetFramebufferSize(window, &fw, &fh);
  return w > 0 && fw > 0 ? static_cast<float>(w) / static_cast<float>(fw) : 1.0f;
}

// Gives the window an inner size of `points` and its minimum inner size in points at
// `scale` pixels per point. A maximized window keeps its size.
void size_in_points(GLFWwindow* window, ImVec2 points, ImVec2 min_points, float scale) {
  const float k = scale * coordinates_per_pixel(window);
  const auto coordinates = [k](float p) { return std::max(1, static_cast<int>(std::lround(p * k))); };
  // The minimum first: a smaller window than the old minimum must be allowed before it is asked for.
  glfwSetWindowSizeLimits(window, coordinates(min_points.x), coordinates(min_points.y), GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE) return;
  int w = 0;
  int h = 0;
  glfwGetWindowSize(window, &w, &h);
  if (w != coordinates(points.x) || h != coordinates(points.y))
    glfwSetWindowSize(window, coordinates(points.x), coordinates(points.y));
}

// The last frame put on screen: its draw lists, kept to skip a frame that shows the
// same and to show it again while a dialog runs over the window.
class FrameMemory {
 public:
  FrameMemory() = default;
  ~FrameMemory() { forget(); }
  FrameMemory(const FrameMemory&) = delete;
  FrameMemory& operator=(const FrameMemory&) = delete;

  // True when the frame differs from the one kept (and keeps it).
  bool changed(const ImDrawData& d) {
    if (same_as_kept(d)) return false;
    forget();
    kept_ = d;
    for (int i = 0; i < d.CmdListsCount; ++i) lists_.push_back(d.CmdLists[i]->CloneOutput());
    kept_.CmdLists = lists_.data();
    valid_ = true;
    return true;
  }
  // The frame kept; none after forget().
  const ImDrawData* last() const { return valid_ ? &kept_ : nullptr; }
  void forget() {
    for (ImDrawList* l : lists_) IM_DELETE(l);
    lists_.clear();
    kept_ = ImDrawData();
    valid_ = false;
  }

 private:
  template <typename T>
  static bool same_items(const ImVector<T>& a, const ImVector<T>& b) {
    return a.Size == b.Size &&
           (a.Size == 0 || std::memcmp(a.Data, b.Data, sizeof(T) * static_cast<std::size_t>(a.Size)) == 0);
  }
  static bool same_vec(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

  bool same_as_kept(const ImDrawData& d) const {
    if (!valid_ || !same_vec(d.DisplayPos, kept_.DisplayPos) || !same_vec(d.DisplaySize, kept_.DisplaySize) ||
        !same_vec(d.FramebufferScale, kept_.FramebufferScale) || d.CmdListsCount != kept_.CmdListsCount)
      return false;
    for (int i = 0; i < d.CmdListsCount; ++i) {
      const ImDrawList& a = *d.CmdLists[i];
      const ImDrawList& b = *kept_.CmdLists[i];
      if (!same_items(a.VtxBuffer, b.VtxBuffer) || !same_items(a.IdxBuffer, b.IdxBuffer) ||
          a.CmdBuffer.Size != b.CmdBuffer.Size)
        return false;
      for (int c = 0; c < a.CmdBuffer.Size; ++c) {
        const ImDrawCmd& x = a.CmdBuffer[c];
        const ImDrawCmd& y = b.CmdBuffer[c];
        if (std::memcmp(&x.ClipRect, &y.ClipRect, sizeof x.ClipRect) != 0 || x.TextureId != y.TextureId ||
            x.VtxOffset != y.VtxOffset || x.IdxOffset != y.IdxOffset || x.ElemCount != y.ElemCount ||
            (x.UserCallback != nullptr) != (y.UserCallback != nullptr))
          return false;
      }
    }
    return true;
  }

  std::vector<ImDrawList*> lists_;
  ImDrawData kept_;
  bool valid_ = false;
};

struct Renderers {
  Renderer kind;
  bool init() { return kind == Renderer::Gpu ? ImGui_ImplOpenGL3_Init("#version 330 core") : ImGui_ImplOpenGL2_Init(); }
  void new_frame() { kind == Renderer::Gpu ? ImGui_ImplOpenGL3_NewFrame() : ImGui_ImplOpenGL2_NewFrame(); }
  void render(ImDrawData* d) {
    kind == Renderer::Gpu ? ImGui_ImplOpenGL3_RenderDrawData(d) : ImGui_ImplOpenGL2_RenderDrawData(d);
  }
  // The renderer's own objects, made while the atlas is still empty: its font texture
  // then holds Dear ImGui's small default font, not the kit's atlas as RGBA.
  bool create_device_objects() {
    return kind == Renderer::Gpu ? ImGui_ImplOpenGL3_CreateDeviceObjects() : ImGui_ImplOpenGL2_CreateDeviceObjects();
  }
  void shutdown() { kind == Renderer::Gpu ? ImGui_ImplOpenGL3_Shutdown() : ImGui_ImplOpenGL2_Shutdown(); }
};

// Clears the window to the application's colour and draws `d` over it.
void present(GLFWwindow* window, Renderers& renderer, ImDrawData* d) {
  int w = 0;
  int h = 0;
  glfwGetFramebufferSize(window, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(0.0314f, 0.0314f, 0.0314f, 0.7059f);
  glClear(GL_COLOR_BUFFER_BIT);
  renderer.render(d);
  glfwSwapBuffers(window);
}

}  // namespace

std::uintptr_t WindowContext::register_texture(const RgbaImage& image) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  return static_cast<std::uintptr_t>(tex);
}

std::uint64_t WindowContext::x11_window() const {
  // GLFW's native-access call, looked up when needed: a GLFW built for Wayland has
  // none (the program must still start there), and its header would pull in X11
  // extension headers that nothing else here needs.
  using GetX11Window = unsigned long (*)(GLFWwindow*);
  static const auto get = reinterpret_cast<GetX11Window>(dlsym(RTLD_DEFAULT, "glfwGetX11Window"));
  return window_ == nullptr || get == nullptr ? 0 : static_cast<std::uint64_t>(get(window_));
}

void WindowContext::set_clipboard(const std::string& text) { glfwSetClipboardString(window_, text.c_str()); }

std::vector<std::string> WindowContext::take_dropped() {
  std::vector<std::string> out;
  out.swap(dropped_);
  return out;
}

void WindowContext::paste_into_focused() {
  input_.modifiers(true, false, false, false);
  input_.key(GLFW_KEY_V, true);
  input_.key(GLFW_KEY_V, false);
  input_.modifiers(false, false, false, false);
  wake();
}

void WindowContext::run_modal(const std::function<void()>& work) {
  // Input not fed yet was made on a window about to be covered (a second click of a
  // double click on the button that opened the dialog): it is dropped too.
  input_.clear();
  dropped_.clear();
  modal_ = true;
  std::atomic<bool> done{false};
  std::thread helper;
  try {
    helper = std::thread([&] {
      work();
      done.store(true);
      wake();
    });
  } catch (const std::system_error&) {
    // No thread to spare: the dialog runs here, with the window frozen meanwhile.
    work();
    done.store(true);
  }
  while (!done.load()) {
    glfwWaitEvents();
    if (refresh_) refresh_();
  }
  if (helper.joinable()) helper.join();
  modal_ = false;
  input_.release_held(ImGui::GetIO());
  // The first frame after the dialog is put on screen whatever it shows.
  if (GLFWwindow* w = window_) state_of(w)->damaged = true;
}

void WindowContext::wake() {
  WindowSystem& sys = window_system();
  std::lock_guard lock(sys.gate);
  if (sys.open) glfwPostEmptyEvent();
}

void WindowContext::request_close() {
  window_system().close_requested.store(true);
  wake();
}

Status<std::string> run_native(const NativeOptions& options, const AppCreator& create) {
  GlfwSession glfw;
  if (!glfw.ok()) return err(last_error_or("the window system could not be started"));
  glfwDefaultWindowHints();
  if (options.renderer == Renderer::Gpu) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  } else {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  }
  glfwWindowHint(GLFW_FOCUSED, options.focused ? GLFW_TRUE : GLFW_FALSE);
  // The sizes are points: where the window system counts in pixels, it makes the window
  // that many points at the monitor's scale (a scale it reports that is no usable one
  // is left to the size fix below).
  float monitor_scale = 1.0f;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &monitor_scale, nullptr);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, usable_scale(monitor_scale) == monitor_scale ? GLFW_TRUE : GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (window == nullptr) return err(last_error_or("the window could not be created"));
  const ImVec2 min_points(static_cast<float>(options.min_width), static_cast<float>(options.min_height));
  WindowState state;
  {
    float reported = 1.0f;
    glfwGetWindowContentScale(window, &reported, nullptr);
    state.scale = usable_scale(reported);
    size_in_points(window, ImVec2(static_cast<float>(options.width), static_cast<float>(options.height)), min_points,
                   state.scale);
  }
  if (options.icon && options.icon->width > 0) {
    GLFWimage img{options.icon->width, options.icon->height, const_cast<unsigned char*>(options.icon->pixels.data())};
    glfwSetWindowIcon(window, 1, &img);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGuiContext* imgui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  use_keyboard_repeats(io);
  Renderers renderer{options.renderer};
  WindowContext context(window, options.renderer);
  context.pixels_per_point_ = state.scale;
  state.context = &context;
  glfwSetWindowUserPointer(window, &state);
  auto fail = [&](std::string e) -> Status<std::string> {
    ImGui::DestroyContext(imgui);
    glfwDestroyWindow(window);
    return err(std::move(e));
  };
  if (!ImGui_ImplGlfw_InitForOpenGL(window, false)) return fail("the window backend could not be started");
  if (!renderer.init() || !renderer.create_device_objects()) {
    ImGui_ImplGlfw_Shutdown();
    return fail("the OpenGL renderer could not be started");
  }
  install_callbacks(window);

  FrameMemory memory;
  context.refresh_ = [&] {
    if (!state.damaged) return;
    state.damaged = false;
    const ImDrawData* last = memory.last();
    if (last == nullptr) return;
    // The last frame as it was, over the window as it is now.
    ImDrawData d = *last;
    int w = 0;
    int h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    if (w > 0 && h > 0)
      d.DisplaySize = ImVec2(static_cast<float>(w) / state.scale, static_cast<float>(h) / state.scale);
    d.FramebufferScale = ImVec2(state.scale, state.scale);
    present(window, renderer, &d);
  };
  std::unique_ptr<WindowApp> app = create(context);
  // The kit's atlas as one channel on the GPU, its pixels freed.
  std::optional<FontTexture> font_texture;
  font_texture.emplace(options.renderer == Renderer::Gpu ? GlProfile::Core : GlProfile::Legacy);
  font_texture->upload(*io.Fonts);
  const double idle_override = test_idle_seconds();
  int frames_owed = 0;  // frames still to draw at once after input
  FrameLog frame_log;
  ScaleFile scale_file;
  while (glfwWindowShouldClose(window) == GLFW_FALSE && !window_system().close_requested.load()) {
    if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE) {
      // Nothing is drawn while minimized; the next event (restore, close) wakes us.
      glfwWaitEventsTimeout(1.0);
      state.damaged = true;
      continue;
    }
    const double frame_start = glfwGetTime();
    frame_log.begin();
    if (const std::optional<float> s = scale_file.changed()) state.new_scale = usable_scale(*s);
    if (state.new_scale && *state.new_scale != state.scale) {
      // The window keeps its size in points (the last frame's, whatever the window
      // system did to it meanwhile) and its minimum in points; the pointer stays on the
      // pixel it is on.
      const float ratio = state.scale / *state.new_scale;
      state.scale = *state.new_scale;
      context.pixels_per_point_ = state.scale;
      if (io.DisplaySize.x > 0.0f && io.DisplaySize.y > 0.0f)
        size_in_points(window, io.DisplaySize, min_points, state.scale);
      state.points_per_coordinate *= ratio;
      if (state.pointer) *state.pointer = ImVec2(state.pointer->x * ratio, state.pointer->y * ratio);
      if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x * ratio, io.MousePos.y * ratio);
      state.damaged = true;
    }
    state.new_scale.reset();
    if (Kit* kit = current_kit(); kit != nullptr && kit->font_options.pixels_per_point != state.scale) {
      // Glyphs are rasterised at the display's scale, not stretched to it (after a
      // change of scale; the application builds its fonts at the scale of the time).
      FontOptions fonts = kit->font_options;
      fonts.pixels_per_point = state.scale;
      rebuild_fonts(fonts);
      font_texture->upload(*io.Fonts);
      memory.forget();
    }
    begin_kit_frame();
    renderer.new_frame();
    // The queue, not the backend's polling, decides the pointer and buttons.
    const ImVec2 mouse_pos = io.MousePos;
    bool mouse_down[IM_ARRAYSIZE(io.MouseDown)];
    std::copy(std::begin(io.MouseDown), std::end(io.MouseDown), mouse_down);
    ImGui_ImplGlfw_NewFrame();
    // The backend gives the window's size in the window system's coordinates and the
    // pixels per coordinate; the interface is laid out in points.
    if (io.DisplaySize.x > 0.0f && io.DisplaySize.y > 0.0f) {
      const ImVec2 pixels(io.DisplaySize.x * io.DisplayFramebufferScale.x,
                          io.DisplaySize.y * io.DisplayFramebufferScale.y);
      state.points_per_coordinate = io.DisplayFramebufferScale.x / state.scale;
      io.DisplaySize = ImVec2(pixels.x / state.scale, pixels.y / state.scale);
    }
    io.DisplayFramebufferScale = ImVec2(state.scale, state.scale);
    io.MousePos = mouse_pos;
    std::copy(std::begin(mouse_down), std::end(mouse_down), std::begin(io.MouseDown));
    const bool had_input = !context.input().empty();
    const bool more_input = context.input().feed(io);
    frame_log.input(io);
    ImGui::NewFrame();
    app->frame();
    frame_log.drawn();
    ImGui::Render();
    // Whatever the input changed shows in the next frames at once, not at the idle pace.
    if (had_input) frames_owed = kFramesAfterInput;
    if (more_input || frames_owed > 0) request_redraw();
    if (frames_owed > 0) --frames_owed;
    ImDrawData* draw = ImGui::GetDrawData();
    if (memory.changed(*draw) || state.damaged) {
      present(window, renderer, draw);
      state.damaged = false;
    }
    const bool fonts_changed = app->after_frame();
    if (add_missing_glyphs() || fonts_changed) {
      // Text needed characters the atlas lacked: upload the new atlas and draw again.
      font_texture->upload(*io.Fonts);
      memory.forget();
      frame_log.end();
      continue;
    }
    frame_log.end();
    double delay = redraw_delay();
    if (delay > 0.0 && idle_override > 0.0) delay = idle_override;
    if (delay < 0.0) {
      glfwWaitEvents();
    } else {
      const double left = delay - (glfwGetTime() - frame_start);
      if (left <= 0.0)
        glfwPollEvents();
      else
        glfwWaitEventsTimeout(left);
    }
  }
  app->on_exit();
  // The process ends right after this; the application object is left to it so that
  // no request thread still running meets a destroyed state.
  static_cast<void>(app.release());
  context.refresh_ = nullptr;
  memory.forget();
  font_texture.reset();
  renderer.shutdown();
  ImGui_ImplGlfw_Shutdown();
  glfwDestroyWindow(window);
  return Ok{};
}

std::optional<RgbaImage> decode_png(std::string_view bytes) {
  int w = 0;
  int h = 0;
  int n = 0;
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &w, &h, &n, 4);
  if (data == nullptr) return std::nullopt;
  RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(data);
  return img;
}

namespace {

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One pass along one axis: `n_in` samples of `stride_in` to `n_out` samples.
struct Taps {
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

Taps taps_for(int n_in, int n_out) {
  Taps t;
  const double scale = static_cast<double>(n_in) / n_out;
  const double support = 3.0 * std::max(scale, 1.0);
  const double filter_scale = std::max(scale, 1.0);
  for (int o = 0; o < n_out; ++o) {
    const double centre = (o + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int hi = std::min(n_in - 1, static_cast<int>(std::ceil(centre + support)));
    std::vector<double> w;
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i) {
      const double v = lanczos3((i + 0.5 - centre) / filter_scale);
      w.push_back(v);
      sum += v;
    }
    if (sum != 0.0)
      for (double& v : w) v /= sum;
    t.first.push_back(lo);
    t.weights.push_back(std::move(w));
  }
  return t;
}

}  // namespace

RgbaImage scale_to_fit_lanczos3(const RgbaImage& image, int max_w, int max_h) {
  if (image.width <= 0 || image.height <= 0) return image;
  const double k = std::min(static_cast<double>(max_w) / image.width, static_cast<double>(max_h) / image.height);
  const int out_w = std::max(1, static_cast<int>(std::lround(image.width * k)));
  const int out_h = std::max(1, static_cast<int>(std::lround(image.height * k)));
  if (out_w == image.width && out_h == image.height) return image;
  // Filter in premultiplied alpha so transparent pixels lend no colour.
  const std::size_t in_px = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  std::vector<double> src(in_px * 4);
  for (std::size_t i = 0; i < in_px; ++i) {
    const double a = image.pixels[i * 4 + 3] / 255.0;
    for (int c = 0; c < 3; ++c)
      src[i * 4 + static_cast<std::size_t>(c)] = image.pixels[i * 4 + static_cast<std::size_t>(c)] * a;
    src[i * 4 + 3] = image.pixels[i * 4 + 3];
  }
  const Taps tx = taps_for(image.width, out_w);
  const Taps ty = taps_for(image.height, out_h);
  std::vector<double> mid(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(image.height) * 4, 0.0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < out_w; ++x)
      for (std::size_t j = 0; j < tx.weights[static_cast<std::size_t>(x)].size(); ++j) {
        const std::size_t sx = static_cast<std::size_t>(tx.first[static_cast<std::size_t>(x)]) + j;
        const double w = tx.weights[static_cast<std::size_t>(x)][j];
        for (std::size_t c = 0; c < 4; ++c)
          mid[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out_w) + static_cast<std::size_t>(x)) * 4 + c] +=
              w * src[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + sx) * 4 + c];
      }
  RgbaImage out;
  out.width = out_w;
  out.height = out_h;
  out.pixels.resize(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h) * 4);
  for (int y = 0; y < out_h; ++y)
    for (int x = 0; x < out_w; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (std::size_t j = 0; j < ty.weights[static_cast<std::size_t>(y)].size(); ++j) {
        const std::size_t sy = static_cast<std::size_t>(ty.first[static_cast<std::size_t>(y)]) + j;
        const double w = ty.weights[static_cast<std::size_t>(y)][j];
        for (std::size_t c = 0; c < 4; ++c)
          acc[c] += w * mid[(sy * static_cast<std::size_t>(out_w) + static_cast<std::size_t>(x)) * 4 + c];
      }
      const double a = std::clamp(acc[3], 0.0, 255.0);
      const std::size_t o =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(out_w) + static_cast<std::size_t>(x)) * 4;
      for (std::size_t c = 0; c < 3; ++c) {
        const double v = a > 0.0 ? acc[c] / (a / 255.0) : 0.0;
        out.pixels[o + c] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0)));
      }
      out.pixels[o + 3] = static_cast<unsigned char>(std::lround(a));
    }
  return out;
}

}  // namespace mireloft::app
