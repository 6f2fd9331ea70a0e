#pragma once

// Deterministic file contents for large test files: the same seed and size give
// the same bytes in the stand-in service and in the tests that check them.

#include <cstdint>
#include <string>

namespace fake {

inline std::string pattern_bytes(std::uint64_t seed, std::uint64_t size) {
  std::string out;
  out.resize(static_cast<std::size_t>(size));
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  std::size_t i = 0;
  while (i < out.size()) {
    // splitmix64
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (int b = 0; b < 8 && i < out.size(); ++b, ++i) out[i] = static_cast<char>((z >> (8 * b)) & 0xFF);
  }
  return out;
}

}  // namespace fake
