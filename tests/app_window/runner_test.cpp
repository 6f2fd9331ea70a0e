// The window runner itself, in this process, on the X server of $DISPLAY: other
// threads' wake-ups never reach GLFW once the window system has been shut.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/window/runner.h"

namespace mireloft::app {
namespace {

// Draws nothing and asks its window to close in its first frame.
class ClosingApp final : public WindowApp {
 public:
  explicit ClosingApp(WindowContext& window) : window_(window) {}
  void frame() override { glfwSetWindowShouldClose(window_.window(), GLFW_TRUE); }
  void on_exit() override {}

 private:
  WindowContext& window_;
};

std::atomic<int> g_glfw_errors{0};

TEST(WindowRunner, WakeUpsStopBeforeTheWindowSystemEnds) {
  // Request threads, pollers and the theme watcher wake the loop while the window
  // opens, runs and closes.
  std::atomic<bool> stop{false};
  std::vector<std::thread> wakers;
  for (int i = 0; i < 3; ++i)
    wakers.emplace_back([&] {
      while (!stop.load()) WindowContext::wake();
    });
  NativeOptions options;
  options.title = "runner test";
  options.focused = false;
  const auto run = run_native(options, [](WindowContext& w) { return std::make_unique<ClosingApp>(w); });
  EXPECT_TRUE(run) << (run ? "" : run.error());
  // Any call into GLFW now would be reported as an error: none may come.
  glfwSetErrorCallback([](int, const char*) { ++g_glfw_errors; });
  WindowContext::wake();
  stop.store(true);
  for (std::thread& t : wakers) t.join();
  WindowContext::wake();
  glfwSetErrorCallback(nullptr);
  EXPECT_EQ(g_glfw_errors.load(), 0);
}

}  // namespace
}  // namespace mireloft::app
