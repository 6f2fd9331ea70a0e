/*
 * Draws the logo texture either bare at the layout's next place or inset on a white rounded tile.
 * Both functions take the texture handle as an optional integer and cast it to Dear ImGui's
 * texture ID.
 */
#include "widgets/logo.h"

#include <algorithm>
#include <cmath>

#include "widgets/core.h"

namespace mireloft {

void draw_logo(std::optional<std::uintptr_t> texture, float size) {
  if (!texture) return;
  ImGui::Image(reinterpret_cast<ImTextureID>(*texture), ImVec2(size, size));
}

void logo_mark(std::optional<std::uintptr_t> texture, float size) {
  const Response r = allocate(ImVec2(size, size), Sense::Hover, 0);
  if (!r.visible) return;
  ImDrawList* dl = painter();
  const float radius = std::trunc(std::clamp(0.28f * size, 0.0f, 255.0f));
  fill_rect(dl, r.rect, radius, WHITE);
  if (!texture) return;
  const float inset = 0.14f * size;
  // The inset image's corners snap to whole framebuffer pixels. At scale 2, 10.3 becomes
  // round(20.6)/2 = 10.5.
  const float ppp = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1e-3f);
  auto snap = [ppp](float v) { return std::round(v * ppp) / ppp; };
  const ImVec2 a(snap(r.rect.Min.x + inset), snap(r.rect.Min.y + inset));
  const ImVec2 b(snap(r.rect.Max.x - inset), snap(r.rect.Max.y - inset));
  dl->AddImage(reinterpret_cast<ImTextureID>(*texture), a, b);
}

}  // namespace mireloft
