// The program's entry point: the window with the application in it, OpenGL 3.3
// first and OpenGL 2.1 when that fails. The end of the desktop session (SIGTERM,
// SIGHUP) closes the window as its close button does, so that the task lists and
// the settings are saved on the way out.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "app/shell/client_window.h"
#include "app/window/runner.h"

namespace {

// Blocks SIGTERM and SIGHUP in this thread and so in every thread started after it,
// and hands them to one thread that asks the window to close. Before any other thread
// starts. Without a thread to spare, the signals keep their default action.
void close_window_on_session_end() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  try {
    std::thread([set] {
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) mireloft::app::WindowContext::request_close();
      }
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

}  // namespace

int main() {
  using namespace mireloft::app;
  close_window_on_session_end();
  auto first = run_native(build_native_options(Renderer::Gpu), create_app);
  if (first) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  std::fprintf(stderr, "Mireloft: %s renderer failed (%s), trying OpenGL\n", kGpuRendererName, first.error().c_str());
  auto second = run_native(build_native_options(Renderer::OpenGl), create_app);
  if (second) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  std::fprintf(stderr, "Error: \"%s\"\n", second.error().c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}
