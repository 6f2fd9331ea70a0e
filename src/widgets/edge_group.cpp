/*
 * Puts a group flush with a row's right edge using the width it had in the previous frame. That
 * width is kept in the window's state storage under a key hashed from `id`. On first use the
 * stored width is 0, so the group starts at the edge. end_right_group stores the measured width,
 * and the next frame's begin_right_group places the group by it.
 */
#include "widgets/edge_group.h"

#include "widgets/view_parts.h"

namespace mireloft {

namespace {

ImGuiID width_key(std::string_view id) { return ImGui::GetID(id.data(), id.data() + id.size()); }

}  // namespace

void begin_right_group(std::string_view id, ImVec2 row_start, float row_width) {
  const float width = ImGui::GetStateStorage()->GetFloat(width_key(id), 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(row_start.x + row_width - width, row_start.y));
  ImGui::BeginGroup();
}

float end_right_group(std::string_view id) {
  ImGui::EndGroup();
  const float width = ImGui::GetItemRectSize().x;
  ImGui::GetStateStorage()->SetFloat(width_key(id), width);
  return width;
}

void group_spinner(float row_top, float gap, Color color) {
  // The 20-point spinner is moved 8 down, which centres it on a 36-high row since (36 - 20) / 2 =
  // 8. The cursor then returns to the row top for the next item, `gap` to the right.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + 8.0f));
  spinner(20.0f, color);
  ImGui::SameLine(0.0f, gap);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top));
}

}  // namespace mireloft
