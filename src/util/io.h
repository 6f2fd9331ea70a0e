#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/file.h"
#include "util/result.h"

namespace mireloft {

// Writes the whole buffer at `offset`, one positioned write after another; an
// error is returned at once, and a write that stores nothing fails with
// "disk write failed". `Writer` is anything with File's write_at.
template <typename Writer>
Status<platform::IoError> write_all_at(Writer& file, std::span<const std::byte> data, std::uint64_t offset) {
  while (!data.empty()) {
    auto n = file.write_at(data, offset);
    if (!n) return err(n.error());
    if (*n == 0) return err(platform::IoError{EIO, "disk write failed"});
    data = data.subspan(*n);
    offset += *n;
  }
  return Ok{};
}

// Subtracts `amount` from `counter`, stopping at 0; returns the value before.
inline std::uint64_t saturating_sub(std::atomic<std::uint64_t>& counter, std::uint64_t amount) {
  std::uint64_t current = counter.load();
  while (!counter.compare_exchange_weak(current, current > amount ? current - amount : 0)) {
  }
  return current;
}

}  // namespace mireloft
