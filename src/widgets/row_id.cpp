/*
 * Pushes the key's raw bytes as an ImGui ID for one row; the destructor pops it.
 */
#include "widgets/row_id.h"

#include <imgui.h>

namespace mireloft {

RowIdScope::RowIdScope(std::uint64_t key) {
  const char* bytes = reinterpret_cast<const char*>(&key);
  ImGui::PushID(bytes, bytes + sizeof key);
}

RowIdScope::~RowIdScope() { ImGui::PopID(); }

}  // namespace mireloft
