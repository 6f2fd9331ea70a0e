#pragma once

// Drives the real program in a window on the X server of $DISPLAY (a virtual one in
// the tests): starts it with its own environment, finds its window, types and
// clicks with xdotool (a click as a mouse gives it: the button held while the window
// draws frames, read from the program's frame log), asks the window to close as a
// window manager would, reads the screen back and writes screenshots.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image_write.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace mireloft::testing {

using namespace std::chrono_literals;

// Polls `ready` every `poll` until it holds or `timeout` passes.
inline bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout = 90s,
                       std::chrono::milliseconds poll = 50ms) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(poll);
  }
  return ready();
}

// Runs a command with an argument vector (no shell) and waits for it.
inline int run_command(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The program's own screen colours in the two themes: the window's background, the
// sidebar's, and the accent stripe that marks the selected sidebar entry.
constexpr Rgb kDarkBg{0x0B, 0x10, 0x20};
constexpr Rgb kLightBg{0xF3, 0xF5, 0xF9};
constexpr Rgb kDarkSidebar{0x08, 0x0D, 0x1A};
constexpr Rgb kLightSidebar{0x0E, 0x16, 0x28};
constexpr Rgb kDarkStripe{0x50, 0x9B, 0xF3};
constexpr Rgb kLightStripe{0x1C, 0x6C, 0xD0};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  Rgb at(int x, int y) const {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return Rgb{rgba[i], rgba[i + 1], rgba[i + 2]};
  }
  // Pixels of the rectangle within `tolerance` of the colour.
  int count_near(int x0, int y0, int x1, int y1, Rgb c, int tolerance) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
        const Rgb p = at(x, y);
        if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance)
          ++n;
      }
    return n;
  }
  // Points of the rectangle, taken every `step` pixels, whose colour differs from
  // `other`'s by more than 30 (the sum over the channels).
  int count_changed(const Screenshot& other, int x0, int y0, int x1, int y1, int step) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); y += step)
      for (int x = std::max(0, x0); x < std::min(width, x1); x += step) {
        const Rgb a = at(x, y);
        const Rgb b = other.at(x, y);
        n += (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b)) > 30;
      }
    return n;
  }
  bool save(const std::filesystem::path& path) const {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
  }
};

// Windows come and go while the tests look through the tree (a program that falls back
// to another renderer destroys its first window): a request about a window that is no
// longer there is let pass; any other X error ends the test program as Xlib's own
// handler does.
inline int (*previous_x_error_handler)(Display*, XErrorEvent*) = nullptr;
inline int pass_vanished_windows(Display* dpy, XErrorEvent* e) {
  if (e->error_code == BadWindow) return 0;
  return previous_x_error_handler != nullptr ? previous_x_error_handler(dpy, e) : 0;
}
inline void let_vanished_windows_pass() {
  static const bool installed = [] {
    previous_x_error_handler = XSetErrorHandler(pass_vanished_windows);
    return true;
  }();
  static_cast<void>(installed);
}

class XDisplay {
 public:
  XDisplay() : dpy_(XOpenDisplay(nullptr)) { let_vanished_windows_pass(); }
  ~XDisplay() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  bool ok() const { return dpy_ != nullptr; }

  // A top-level window whose name is exactly `title` and that is mapped.
  std::optional<Window> find(const std::string& title) { return find_in(DefaultRootWindow(dpy_), title, 0); }

  // Asks the window to close, as a window manager's close button does.
  void request_close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XFlush(dpy_);
  }

  // Puts a white window over the rectangle and takes it away again: what was under it
  // must be drawn again by its owner.
  void cover_and_uncover(int x, int y, int width, int height) {
    XSetWindowAttributes attr{};
    attr.override_redirect = True;
    attr.background_pixel = WhitePixel(dpy_, DefaultScreen(dpy_));
    const Window cover =
        XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                      0, CopyFromParent, InputOutput, nullptr, CWOverrideRedirect | CWBackPixel, &attr);
    XMapRaised(dpy_, cover);
    XSync(dpy_, False);
    std::this_thread::sleep_for(200ms);
    XDestroyWindow(dpy_, cover);
    XSync(dpy_, False);
  }

  Screenshot capture() {
    Window root = DefaultRootWindow(dpy_);
    XWindowAttributes attr{};
    XGetWindowAttributes(dpy_, root, &attr);
    Screenshot s;
    XImage* img = XGetImage(dpy_, root, 0, 0, static_cast<unsigned>(attr.width), static_cast<unsigned>(attr.height),
                            AllPlanes, ZPixmap);
    if (img == nullptr) return s;
    s.width = attr.width;
    s.height = attr.height;
    s.rgba.resize(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 4);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const unsigned long px = XGetPixel(img, x, y);
        const std::size_t i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)) * 4;
        s.rgba[i] = static_cast<unsigned char>((px >> 16) & 0xFF);
        s.rgba[i + 1] = static_cast<unsigned char>((px >> 8) & 0xFF);
        s.rgba[i + 2] = static_cast<unsigned char>(px & 0xFF);
        s.rgba[i + 3] = 255;
      }
    XDestroyImage(img);
    return s;
  }

 private:
  std::optional<Window> find_in(Window w, const std::string& title, int depth) {
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) != 0 && name != nullptr) {
      const bool same = title == name;
      XFree(name);
      XWindowAttributes attr{};
      if (same && XGetWindowAttributes(dpy_, w, &attr) != 0 && attr.map_state == IsViewable) return w;
    }
    if (depth > 3) return std::nullopt;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy_, w, &root, &parent, &children, &n) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < n && !found; ++i) found = find_in(children[i], title, depth + 1);
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* dpy_;
};

// The screen once it stayed the same for a second (entrances and fades played out; a
// software renderer on a busy machine may take a while for one frame).
inline Screenshot wait_settled(XDisplay& x) {
  Screenshot last = x.capture();
  auto since = std::chrono::steady_clock::now();
  wait_until([&] {
    Screenshot now = x.capture();
    if (now.rgba != last.rgba) {
      last = std::move(now);
      since = std::chrono::steady_clock::now();
      return false;
    }
    return std::chrono::steady_clock::now() - since >= 1s;
  });
  return last;
}

// Owns the X clipboard with a text, as a desktop program that copied it does, and
// hands it to whoever asks (as UTF8_STRING) until destroyed.
class ClipboardOwner {
 public:
  explicit ClipboardOwner(std::string text) : text_(std::move(text)), dpy_(XOpenDisplay(nullptr)) {
    if (dpy_ == nullptr) return;
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    targets_ = XInternAtom(dpy_, "TARGETS", False);
    XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
    XFlush(dpy_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;
  bool owns() const { return dpy_ != nullptr; }
  // The requests answered so far, "TARGET->answered" each, for a failure's message.
  std::string requests() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? "none" : requests_;
  }

 private:
  void serve() {
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    while (!stop_) {
      while (XPending(dpy_) > 0) {
        XEvent e{};
        XNextEvent(dpy_, &e);
        if (e.type == SelectionRequest) answer(e.xselectionrequest);
      }
      ::poll(&fd, 1, 50);
    }
  }
  void answer(const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    const Atom property = r.property != None ? r.property : r.target;
    if (r.target == targets_) {
      Atom offered[] = {targets_, utf8_};
      XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 2);
      reply.xselection.property = property;
    } else if (r.target == utf8_) {
      XChangeProperty(dpy_, r.requestor, property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
      reply.xselection.property = property;
    }
    XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy_);
    char* name = XGetAtomName(dpy_, r.target);
    std::lock_guard lock(mutex_);
    requests_ += std::string(requests_.empty() ? "" : " ") + (name != nullptr ? name : "?") +
                 (reply.xselection.property != None ? "->answered" : "->refused");
    if (name != nullptr) XFree(name);
  }

  std::string text_;
  Display* dpy_;
  Window window_ = 0;
  Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string requests_;
  std::thread thread_;
};

// Keyboard and pointer through xdotool.
inline void type_text(const std::string& text) { run_command({"xdotool", "type", "--delay", "40", text}); }
// Keys 1 ms apart, as a program or a fast typist sends them: each key of `keys`
// (X key names, such as "a", "Tab" or "Return") pressed and released in one go.
inline void keys_at_once(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"xdotool", "key", "--delay", "1"};
  args.insert(args.end(), keys.begin(), keys.end());
  run_command(args);
}
inline void press_keys(const std::string& keys) { run_command({"xdotool", "key", "--delay", "60", keys}); }
// Where the pointer is on the screen of $DISPLAY; none without a display.
inline std::optional<std::pair<int, int>> pointer_position() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return std::nullopt;
  Window root = 0;
  Window child = 0;
  int x = 0;
  int y = 0;
  int wx = 0;
  int wy = 0;
  unsigned int mask = 0;
  const bool ok = XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask) != 0;
  XCloseDisplay(dpy);
  if (!ok) return std::nullopt;
  return std::pair{x, y};
}
inline void move_pointer(int x, int y) {
  // xdotool's --sync waits for the pointer to move, for seconds when it is there already.
  if (pointer_position() == std::pair{x, y}) return;
  run_command({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

// Seconds on the monotonic clock, the clock of the program's frame log.
inline double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The frames the program under test has drawn, from the log it writes for tests
// (MIRELOFT_TEST_FRAME_LOG): a line per frame, first the monotonic time at which the
// frame began, last the mouse buttons it held down. Read as it grows; a log started
// anew (the program started again) is read from its start.
class FrameLog {
 public:
  explicit FrameLog(std::filesystem::path path) : path_(std::move(path)) {}

  // Frames that began after `since` (monotonic seconds); only those drawn with the
  // primary button held down, when `held`.
  std::size_t began_after(double since, bool held = false) {
    read_new();
    std::size_t n = 0;
    const auto first =
        std::upper_bound(frames_.begin(), frames_.end(), since, [](double t, const Frame& f) { return t < f.began; });
    for (auto it = first; it != frames_.end(); ++it)
      if (!held || it->primary_held) ++n;
    return n;
  }
  // Waits until `n` such frames have begun after `since`.
  bool wait_began_after(double since, std::size_t n, bool held = false, std::chrono::milliseconds timeout = 60s) {
    return wait_until([&] { return began_after(since, held) >= n; }, timeout, 5ms);
  }

 private:
  struct Frame {
    double began = 0.0;
    bool primary_held = false;
  };

  void read_new() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    if (ec) return;
    if (size < read_) {
      read_ = 0;
      partial_.clear();
    }
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(read_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read_ += chunk.size();
    partial_ += chunk;
    std::size_t start = 0;
    for (std::size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
      std::istringstream line(partial_.substr(start, end - start));
      Frame f;
      double skip = 0.0;
      unsigned buttons = 0;
      line >> f.began >> skip >> skip >> skip >> skip >> buttons;
      f.primary_held = (buttons & 1u) != 0;
      frames_.push_back(f);
      start = end + 1;
    }
    partial_.erase(0, start);
  }

  std::filesystem::path path_;
  std::uintmax_t read_ = 0;
  std::string partial_;
  std::vector<Frame> frames_;
};

// The pointer as a person moves it and the mouse button as a person clicks it, on
// the program's window, which draws frames in between (read from its frame log).
// Each gives false when the window drew no frames where a person's would have.
class Mouse {
 public:
  // Frames drawn with the button held before it is let go: the press's frame and the
  // two after it at least (the window draws three more frames after any input), so
  // that the press is held over frames as a mouse's always is.
  static constexpr std::size_t kFramesHeld = 3;

  explicit Mouse(std::filesystem::path frame_log) : frames_(std::move(frame_log)) {}

  // Moves the pointer there and waits for frames that show it there (none when it is
  // there already).
  bool move(int x, int y) {
    if (pointer_position() == std::pair{x, y}) return true;
    const double sent = monotonic_seconds();
    move_pointer(x, y);
    // The first frame after `sent` may have begun before the motion came in.
    return frames_.wait_began_after(sent, 2);
  }
  // A click as a mouse gives it: the pointer moves there, the button goes down, the
  // window draws frames with it held (for `held` at least), then the button comes up.
  bool click(int x, int y, std::chrono::milliseconds held = 0ms) {
    const bool moved = move(x, y);
    const auto down_at = std::chrono::steady_clock::now();
    const bool framed = press();
    std::this_thread::sleep_until(down_at + held);
    run_command({"xdotool", "mouseup", "1"});
    return moved && framed;
  }
  // A press that changes its mind: the button goes down there, the window draws frames
  // with it held, the pointer leaves for (away_x, away_y) and the button comes up there.
  bool press_and_leave(int x, int y, int away_x, int away_y) {
    const bool moved = move(x, y);
    bool framed = press();
    const double left = monotonic_seconds();
    move_pointer(away_x, away_y);
    framed = frames_.wait_began_after(left, 2, /*held=*/true) && framed;
    run_command({"xdotool", "mouseup", "1"});
    return moved && framed;
  }
  // A quick tap: the press and the release sent at once, so that they reach the
  // window together (xdotool's click).
  bool tap(int x, int y) {
    const bool moved = move(x, y);
    run_command({"xdotool", "click", "1"});
    return moved;
  }
  // A click on a window that draws no frames meanwhile (a dialog of the desktop runs
  // over it): the press, the button held for `held`, the release.
  void click_without_frames(int x, int y, std::chrono::milliseconds held = 100ms) {
    move_pointer(x, y);
    run_command({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(held);
    run_command({"xdotool", "mouseup", "1"});
  }

 private:
  // The button goes down; true once the window has drawn its frames with it held.
  bool press() {
    const double sent = monotonic_seconds();
    run_command({"xdotool", "mousedown", "1"});
    return frames_.wait_began_after(sent, kFramesHeld, /*held=*/true);
  }

  FrameLog frames_;
};

// The program under test, started with its own environment; ended with SIGKILL
// when the test leaves it running.
class AppProcess {
 public:
  AppProcess(const std::string& program, const std::map<std::string, std::optional<std::string>>& env,
             const std::filesystem::path& stderr_file) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
      if (v)
        merged[k] = *v;
      else
        merged.erase(k);
    }
    std::vector<std::string> strings;
    for (const auto& [k, v] : merged) strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~AppProcess() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit status once the program ended within `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s) {
    if (exit_code_) return exit_code_;
    wait_until(
        [&] {
          int status = 0;
          const pid_t r = ::waitpid(pid_, &status, WNOHANG);
          if (r == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return exit_code_.has_value();
        },
        timeout);
    return exit_code_;
  }

 private:
  pid_t pid_ = 0;
  std::optional<int> exit_code_;
};

}  // namespace mireloft::testing
