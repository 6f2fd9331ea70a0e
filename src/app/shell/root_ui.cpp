/*
 * Draws the whole window each frame according to app.screen.kind. The sign-in and connecting
 * screens are each a single full-viewport panel, and the main screen is a sidebar panel with the
 * page panel beside it. After the screen is drawn, files dropped on the main screen are queued for
 * upload, and the drop overlay shows while files hover. Expired notices are then pruned and the
 * rest drawn, and the particle effects are painted last, on top of everything.
 */
#include "app/shell/root_ui.h"

#include <imgui.h>

#include "app/login/connecting_ui.h"
#include "app/login/login_ui.h"
#include "app/pages/uploads/uploads_page.h"
#include "app/shell/drop.h"
#include "app/shell/notices_ui.h"
#include "app/shell/router_ui.h"
#include "app/shell/sidebar_ui.h"
#include "i18n/strings.h"
#include "theme/icons.h"
#include "theme/kit.h"
#include "widgets/core.h"
#include "widgets/paint.h"

namespace mireloft::app {

namespace {

// The sidebar panel's width. It is also where the page panel starts, and the drop zone begins 14
// pt past it.
constexpr float kSidebarWidth = 236.0f;

// NoBringToFrontOnFocus keeps a clicked panel from rising above the overlays drawn later.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Inner margins of a panel.
struct Margins {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
};

// A borderless window over `min`..`max` with a fill, an optional stroke along its
// inside edge and inner margins; its contents are drawn by `body`.
template <typename F>
void panel(const char* id, ImVec2 min, ImVec2 max, Color fill, Stroke stroke, Margins margins, F&& body) {
  // The window is placed and sized exactly over min..max each frame, and its padding, border and
  // rounding are zeroed, so only the margins below inset the contents.
  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin(id, nullptr, kPanelFlags);
  // These values are read when the window begins. Popping them at once means the body's widgets
  // and windows use the normal style.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  // The inside stroke is drawn only when its width is positive.
  if (stroke.width > 0.0f) stroke_rect_inside(painter(), ImRect(min, max), 0.0f, stroke.width, stroke.color);
  const ImVec2 inner_min(min.x + margins.left, min.y + margins.top);
  const ImVec2 inner_max(max.x - margins.right, max.y - margins.bottom);
  ImGui::SetCursorScreenPos(inner_min);
  // The child fills the panel minus the margins. The sidebar's 236 pt width with 14 pt left and
  // right margins gives a 208 pt wide child.
  ImGui::BeginChild("##inner", ImVec2(inner_max.x - inner_min.x, inner_max.y - inner_min.y), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  body();
  ImGui::EndChild();
  ImGui::End();
}

// Files dragged over the main screen: a dimmed window, the dashed target zone, rings
// spreading from the upload glyph, and where the files will go.
void drop_overlay(const ClientApp& app, const Palette& p, ImVec2 min, ImVec2 max) {
  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                     ImGuiWindowFlags_NoMove;
  // The window covers the whole viewport but takes no input, and it is raised to the front every
  // frame.
  ImGui::Begin("drop", nullptr, flags);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* dl = painter();
  ImGui::PushClipRect(min, max, false);
  const std::string dest = drop_destination_text(app);
  // Alpha 209 of 255 dims everything under the overlay with the background colour.
  fill_rect(dl, ImRect(min, max), 0.0f, with_alpha_byte(p.bg, 209));
  // The zone starts past the sidebar and is inset 14 pt on the other sides, so it covers the page
  // area.
  const ImRect zone(ImVec2(min.x + kSidebarWidth + 14.0f, min.y + 14.0f), ImVec2(max.x - 14.0f, max.y - 14.0f));
  fill_rect(dl, zone, 18.0f, with_alpha_byte(p.accent, 20));
  dashed_rounded_rect(dl, zone, p.accent);
  const ImVec2 c = zone.GetCenter();
  const ImVec2 m(c.x, c.y - 36.0f);
  // Three rings at phases a third apart spread in a staggered way. A ring whose alpha is zero at
  // this moment is skipped.
  for (const float phase : {0.0f, 1.0f / 3.0f, 2.0f / 3.0f}) {
    const DropRing ring = drop_ring(ImGui::GetTime(), phase);
    if (ring.alpha > 0) dl->AddCircle(m, ring.radius, to_imgui(with_alpha_byte(p.accent, ring.alpha)), 0, 2.0f);
  }
  circle_mesh(dl, m, 38.0f, p.accent, p.violet);
  paint_text_centered(dl, m, icon::CLOUD_ARROW_UP, FontRef{36.0f, FontFamily::IconsFill}, WHITE);
  paint_text_centered(dl, ImVec2(c.x, c.y + 22.0f), app.strings->drop_title, FontRef{20.0f, FontFamily::SemiBold},
                      p.text);
  paint_text_centered(dl, ImVec2(c.x, c.y + 48.0f), fill_placeholders(app.strings->up_dropping, {{"dest", dest}}),
                      FontRef{13.5f, FontFamily::Proportional}, p.text_muted);
  ImGui::PopClipRect();
  ImGui::End();
  // The redraw keeps the rings moving while the overlay shows.
  request_redraw();
}

}  // namespace

void root_ui(ClientApp& app, const DroppedInput& input) {
  const Palette& p = palette_for();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 min = vp->Pos;
  const ImVec2 max(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
  switch (app.screen.kind) {
    case Screen::Kind::Login:
      panel("##login", min, max, p.bg, Stroke{}, Margins{}, [&] { login_screen_ui(app, app.login_form); });
      break;
    case Screen::Kind::Connecting: {
      // The error is copied, so the body reads a value that does not depend on app.screen. The
      // sign-out choice is applied only after the panel has closed.
      const std::optional<std::string> error = app.screen.error;
      bool sign_out = false;
      panel("##connecting", min, max, p.bg, Stroke{}, Margins{}, [&] { sign_out = connecting_screen_ui(app, error); });
      if (sign_out) app.sign_out(std::nullopt);
      break;
    }
    case Screen::Kind::Main:
      // The sidebar runs from the left edge to kSidebarWidth with a 1 pt stroke along its inside
      // edge. The page panel takes the rest of the width.
      panel("sidebar", min, ImVec2(min.x + kSidebarWidth, max.y), p.sidebar_bg, Stroke{1.0f, p.sidebar_border},
            Margins{14.0f, 14.0f, 20.0f, 14.0f}, [&] { sidebar_ui(app); });
      panel("##main", ImVec2(min.x + kSidebarWidth, min.y), max, p.bg, Stroke{}, Margins{30.0f, 30.0f, 26.0f, 18.0f},
            [&] { pages_ui(app, input.hovering); });
      break;
  }
  // Called on every frame in which the sign-in screen is not shown.
  if (app.screen.kind != Screen::Kind::Login) reset_login_entrance();
  // Files dropped on the sign-in or connecting screen are ignored.
  if (app.screen.kind == Screen::Kind::Main) {
    if (!input.dropped.empty()) {
      // Any destination override is set before the files are queued, so this drop goes there.
      if (const auto destination = drop_override(app))
        set_upload_destination(app, app.uploads_view, *destination, app.files_view.crumbs);
      enqueue_uploads(app, app.uploads_view, input.dropped);
    }
    if (input.hovering) drop_overlay(app, p, min, max);
  }
  // Pruning comes first so expired notices are neither drawn nor keep the faster redraw pace.
  prune_toasts(app.toasts, app.now());
  if (!app.toasts.empty()) {
    toast_overlay(app.toasts, p, app.now());
    // A redraw within 0.05 s keeps fades and slides advancing while any notice shows.
    request_redraw_within(0.05);
  }
  app.fx.paint();
}

}  // namespace mireloft::app
