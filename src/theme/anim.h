#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace mireloft {

// Id helpers: an Id combined with a text or a number, like Dear ImGui's ID stack does.
ImGuiID id_with(ImGuiID base, std::string_view salt);
ImGuiID id_with(ImGuiID base, std::int64_t n);
// An Id made from a text alone, independent of the ID stack.
ImGuiID id_of(std::string_view key);

// A value moving linearly toward 1 (value true) or 0 (false) over `seconds`. The first
// time an Id is seen the value starts at its target. While it moves it asks for frames.
float animate_bool(ImGuiID id, bool value, float seconds);
// The same, but an Id seen for the first time starts from `initial` (entrance effects).
float animate_bool_from(ImGuiID id, bool value, float seconds, bool initial);
// A value gliding linearly from the value shown so far to a new target over `seconds`;
// the first time an Id is seen it shows its target at once.
float animate_value(ImGuiID id, float target, float seconds);

}  // namespace mireloft
