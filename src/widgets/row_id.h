#pragma once

// Names the widgets of a list row after the item it shows.

#include <cstdint>

namespace mireloft {

// Names a row's widgets after its item's key (never after its place in the list),
// so that a button acts on the item it was drawn for when the list changes.
class RowIdScope {
 public:
  explicit RowIdScope(std::uint64_t key);
  ~RowIdScope();
  RowIdScope(const RowIdScope&) = delete;
  RowIdScope& operator=(const RowIdScope&) = delete;
};

}  // namespace mireloft
