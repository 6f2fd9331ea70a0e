/*
 * Draws the current tab's page in the main panel and fades it in during its entrance. pages_ui
 * notes the panel's vertex count, pushes the page down by the entrance offset and lets the page
 * draw. While the entrance runs, it then scales the alpha of every vertex added since that count,
 * and of every vertex of active windows nested under the panel. A redraw is requested on each
 * frame of the entrance.
 */
#include "app/shell/router_ui.h"

#include <cmath>

#include "app/pages/downloads/downloads_ui.h"
#include "app/pages/files/files_ui.h"
#include "app/pages/remote/remote_ui.h"
#include "app/pages/settings/settings_ui.h"
#include "app/pages/uploads/uploads_ui.h"
#include "app/shell/router.h"
#include "theme/kit.h"
#include "widgets/core.h"

namespace mireloft::app {

namespace {

// Walks w's parent chain only, so w itself never counts as inside.
bool inside(const ImGuiWindow* w, const ImGuiWindow* page) {
  for (const ImGuiWindow* p = w->ParentWindow; p != nullptr; p = p->ParentWindow)
    if (p == page) return true;
  return false;
}

void fade_vertices(ImDrawList* dl, int from, float opacity) {
  for (int i = from; i < dl->VtxBuffer.Size; ++i) {
    ImU32& c = dl->VtxBuffer[i].col;
    // Only the alpha byte is scaled and rounded, for example 200 at 0.5 becomes 100. The colour
    // channels are left untouched.
    const float a = static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFFu);
    const auto faded = static_cast<ImU32>(std::lround(a * opacity));
    c = (c & ~IM_COL32_A_MASK) | (faded << IM_COL32_A_SHIFT);
  }
}

// Everything the page drew in its panel and in the areas inside it, at `opacity`.
void fade_page(ImGuiWindow* page, int vertex_start, float opacity) {
  fade_vertices(page->DrawList, vertex_start, opacity);
  // Nested windows have their own draw lists, so they are faded from their first vertex.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w != page && w->Active && inside(w, page)) fade_vertices(w->DrawList, 0, opacity);
}

}  // namespace

void pages_ui(ClientApp& app, bool files_hovering) {
  const Entrance e = entrance_at(seconds_since(app.entered_at, app.now()));
  ImGuiWindow* panel = ImGui::GetCurrentWindow();
  // The count is taken before the spacer and the page draw, so vertices already in the panel's
  // list keep their alpha.
  const int vertex_start = panel->DrawList->VtxBuffer.Size;
  if (e.moving) {
    if (e.offset > 0.0f) add_space(e.offset);
    request_redraw();
  }
  switch (app.tab) {
    case Tab::Downloads:
      downloads_page_ui(app, app.downloads_view, app.transfers.downloads);
      break;
    case Tab::Uploads:
      uploads_page_ui(app, app.uploads_view, files_hovering, app.transfers.uploads);
      break;
    case Tab::Files:
      files_page_ui(app, app.files_view, app.uploads_view);
      break;
    case Tab::Remote:
      remote_page_ui(app, app.remote_view, app.uploads_view);
      break;
    case Tab::Settings:
      if (settings_branch_ui(app, app.uploads_view)) app.sign_out(std::nullopt);
      break;
  }
  // Skipped at full opacity, since scaling would change nothing.
  if (e.moving && e.opacity < 1.0f) fade_page(panel, vertex_start, e.opacity);
}

}  // namespace mireloft::app
