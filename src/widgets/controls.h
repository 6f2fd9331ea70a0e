#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "widgets/core.h"

namespace mireloft {

// A switch for a boolean; a click flips it and marks the response changed. `id` names
// it in the current ID stack.
Response toggle_switch(std::string_view id, bool& on);
// A check box for a boolean; a click flips it and marks the response changed.
Response checkbox(std::string_view id, bool& checked);
// A count between two bounds with a decrease and an increase button; true when a click
// changed the count in this frame.
bool stepper(std::uint64_t& count, std::uint64_t lower, std::uint64_t upper);

// The segmented control over labels; `selected` is the index shown selected (none when
// the value matches no option). Returns the index of a segment that was clicked while
// not selected.
std::optional<std::size_t> segmented_index(std::span<const std::string_view> labels,
                                           std::optional<std::size_t> selected);

template <typename T>
struct SegmentOption {
  T value;
  std::string_view label;
};

// Picks one value out of labelled options; true when a click changed the selection.
template <typename T>
bool segmented(T& selected, std::span<const SegmentOption<T>> options) {
  std::optional<std::size_t> current;
  std::vector<std::string_view> labels(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    labels[i] = options[i].label;
    if (!current && options[i].value == selected) current = i;
  }
  const auto clicked = segmented_index(labels, current);
  if (!clicked) return false;
  selected = options[*clicked].value;
  return true;
}

}  // namespace mireloft
