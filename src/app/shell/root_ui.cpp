#include "app/shell/root_ui.h"

#include <imgui.h>

#include "app/login/connecting_ui.h"
#include "app/login/login_ui.h"
#include "app/pages_ui.h"
#include "app/shell/notices_ui.h"
#include "app/shell/sidebar_ui.h"
#include "theme/kit.h"
#include "widgets/core.h"

namespace mireloft::app {

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// A borderless window over `min`..`max` with a fill and inner margins; its contents
// are drawn by `body`.
template <typename F>
void panel(const char* id, ImVec2 min, ImVec2 max, Color fill, ImVec4 margins, F&& body) {
  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin(id, nullptr, kPanelFlags);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  const ImVec2 inner_min(min.x + margins.x, min.y + margins.y);
  const ImVec2 inner_max(max.x - margins.z, max.y - margins.w);
  ImGui::SetCursorScreenPos(inner_min);
  ImGui::BeginChild("##inner", ImVec2(inner_max.x - inner_min.x, inner_max.y - inner_min.y), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  body();
  ImGui::EndChild();
  ImGui::End();
}

}  // namespace

void root_ui(ClientApp& app, const DroppedInput& input) {
  const Palette& p = palette_for();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 min = vp->Pos;
  const ImVec2 max(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
  switch (app.screen.kind) {
    case Screen::Kind::Login:
      panel("##login", min, max, p.bg, ImVec4(0, 0, 0, 0), [&] { login_screen_ui(app); });
      break;
    case Screen::Kind::Connecting: {
      const std::optional<std::string> error = app.screen.error;
      panel("##connecting", min, max, p.bg, ImVec4(0, 0, 0, 0), [&] { connecting_screen_ui(app, error); });
      break;
    }
    case Screen::Kind::Main:
      panel("sidebar", min, ImVec2(min.x + 236.0f, max.y), p.sidebar_bg, ImVec4(14, 20, 14, 14),
            [&] { sidebar_ui(app); });
      panel("##main", ImVec2(min.x + 236.0f, min.y), max, p.bg, ImVec4(30, 26, 30, 18),
            [&] { pages_ui(app, input.hovering); });
      break;
  }
  if (app.screen.kind == Screen::Kind::Main && !input.dropped.empty()) {
    std::optional<std::optional<std::int64_t>> override_destination;
    if (app.tab == Tab::Files && !app.files_view.trash) override_destination = app.files_view.folder;
    app.enqueue_uploads(input.dropped, override_destination);
  }
  prune_toasts(app.toasts, app.now());
  if (!app.toasts.empty()) {
    toast_overlay(app.toasts, p, app.now());
    request_redraw_within(0.05);
  }
  app.fx.paint();
}

}  // namespace mireloft::app
