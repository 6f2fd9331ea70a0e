#include "widgets/edge_group.h"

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

}  // namespace mireloft
