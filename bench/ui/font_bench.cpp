// Cost of the font atlas: the build at start, and an update that adds characters that
// text needed (names in several scripts; 512 CJK characters at once), with the atlas
// size after each step.
#include <imgui.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "theme/kit.h"
#include "theme/system_fonts.h"
#include "util/text.h"
#include "widgets/core.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of this thread: what the work costs, whatever else the machine runs.
double cpu_millis() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Stopwatch {
  Clock::time_point wall = Clock::now();
  double cpu = cpu_millis();
};

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void frame(void (*body)(const std::string&), const std::string& text) {
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  mireloft::begin_kit_frame();
  ImGui::NewFrame();
  ImGui::Begin("bench");
  body(text);
  ImGui::End();
  ImGui::Render();
}

// The fonts' lookup tables, each as long as the font's highest character.
double lookup_mib() {
  std::size_t bytes = 0;
  for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
    bytes += static_cast<std::size_t>(f->IndexLookup.Size) * sizeof(ImWchar) +
             static_cast<std::size_t>(f->IndexAdvanceX.Size) * sizeof(float);
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void atlas_line(const char* what, const Stopwatch& w) {
  const ImFontAtlas& a = *ImGui::GetIO().Fonts;
  std::printf("%-40s %8.1f ms wall %8.1f ms CPU   atlas %dx%d   lookup tables %.1f MiB\n", what, millis_since(w.wall),
              cpu_millis() - w.cpu, a.TexWidth, a.TexHeight, lookup_mib());
}

}  // namespace

int main() {
  using namespace mireloft;
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(1200.0f, 800.0f);
  Stopwatch w;
  auto kit = install_theme();
  atlas_line("start-up build", w);

  const auto draw = [](const std::string& text) { label(text, FontRef{13.5f, FontFamily::Medium}, WHITE); };
  w = Stopwatch{};
  SystemFonts probe;
  (void)probe.face_for(U'写');
  std::printf("%-40s %8.1f ms wall %8.1f ms CPU\n", "fontconfig start and one look-up", millis_since(w.wall),
              cpu_millis() - w.cpu);

  const std::string names = "旅行写真.png Ελλάδα ἀρχή שלום مرحبا สวัสดี नमस्ते";
  frame(draw, names);
  w = Stopwatch{};
  add_missing_glyphs();
  atlas_line("names in 7 scripts (27 characters)", w);

  std::string cjk;
  for (char32_t c = 0x4E00; c < 0x4E00 + MAX_GLYPHS_PER_UPDATE; ++c) append_utf8(cjk, c);
  frame(draw, cjk);
  w = Stopwatch{};
  add_missing_glyphs();
  atlas_line("512 CJK characters", w);

  frame(draw, "beach \U0001F600 day.jpg \U0001D40C");
  w = Stopwatch{};
  add_missing_glyphs();
  atlas_line("an emoji and a mathematical letter", w);

  frame(draw, names);
  w = Stopwatch{};
  const bool rebuilt = add_missing_glyphs();
  std::printf("%-40s %8.3f ms wall   rebuilt: %s\n", "a frame with nothing new", millis_since(w.wall),
              rebuilt ? "yes" : "no");
  kit.reset();
  ImGui::DestroyContext();
  return 0;
}
