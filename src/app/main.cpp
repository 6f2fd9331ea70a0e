// The program's entry point: the window with the application in it, OpenGL 3.3
// first and OpenGL 2.1 when that fails.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/shell/client_window.h"
#include "app/window/runner.h"

int main() {
  using namespace mireloft::app;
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
