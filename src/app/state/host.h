#pragma once

// What the application state needs of the world around it: the window and the
// desktop (`Host`), the GUI thread's clock, the starter of request threads, the
// waker of the GUI thread and the remote-upload poller's clock. The window runner
// gives the real ones; tests give fakes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mireloft {
enum class ThemeChoice : std::uint8_t;
}  // namespace mireloft

namespace mireloft::app {

using SteadyClock = std::chrono::steady_clock;
using Instant = SteadyClock::time_point;

// The monotonic clock of the GUI thread (injected by tests).
using AppClock = std::function<Instant()>;

// Seconds between two instants as a 32-bit float (0 when `later` is earlier).
float seconds_since(Instant earlier, Instant later);

// Starts a request thread running `work`, detached. When no thread can be
// started it throws `std::system_error` (as `std::thread` does), and the request
// ends with that error.
using JobSpawner = std::function<void(std::function<void()> work)>;
// The real spawner: one detached operating-system thread per job.
JobSpawner thread_spawner();

// Asks the GUI thread for a frame from any thread (wakes the event wait).
using Waker = std::function<void()>;

// How the remote-upload poller waits and reads the time (injected by tests).
struct PollerClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
PollerClock real_poller_clock();

// A rectangle in points.
struct Rect {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
};

// What a modal picker gave: the chosen paths (none when cancelled), or that no
// picker could be shown on this desktop.
struct Picked {
  std::vector<std::filesystem::path> paths;
  bool no_picker = false;
};

// What the application state needs of the window and the desktop. The window
// runner gives the real one; tests give a fake. GUI thread only.
class Host {
 public:
  virtual ~Host() = default;
  // Puts text on the system clipboard.
  virtual void set_clipboard(const std::string& text) = 0;
  // The window's inner rectangle in points.
  virtual Rect window_rect() const = 0;
  // The dark flag of the visuals in force.
  virtual bool dark() const = 0;
  // The theme the window follows from the next frame.
  virtual void set_theme(ThemeChoice choice) = 0;
  // The next frame within `seconds` (0: at once).
  virtual void request_repaint_within(double seconds) = 0;
  // Opens a web address, a file or a folder with the desktop's default handler;
  // failures are ignored.
  virtual void open(const std::string& target) = 0;
  // Shows a file selected in the file manager; failures are ignored.
  virtual void show_in_folder(const std::filesystem::path& file) = 0;
  // Modal pickers: several files, several folders, one folder starting in `start`.
  virtual Picked pick_files() = 0;
  virtual Picked pick_folders() = 0;
  virtual Picked pick_folder(const std::filesystem::path& start) = 0;
  // Pastes the clipboard's text into the focused text field on a following frame.
  virtual void paste_into_focused() = 0;
};

}  // namespace mireloft::app
