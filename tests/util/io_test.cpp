/*
 * Checks write_all_at against a fake file whose write_at stores a limited number of bytes per
 * call, records each offset it is given, and can be set to store nothing. The tests confirm that
 * short writes continue at the advanced offset, that a write storing nothing ends in failure, and
 * that an empty buffer makes no call. Two further tests cover saturating_sub, once alone and once
 * under concurrent additions.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "util/io.h"

namespace mireloft {
namespace {

// A file that stores at most `limit` bytes per write, then fails or stores nothing.
struct StingyFile {
  std::string contents;
  std::size_t limit;
  // -1 never returns zero; a positive value counts the writes that still store data; 0 stores
  // nothing and returns 0.
  int writes_before_zero = -1;
  std::vector<std::uint64_t> offsets;

  Result<std::size_t, platform::IoError> write_at(std::span<const std::byte> data, std::uint64_t offset) {
    offsets.push_back(offset);
    if (writes_before_zero == 0) return std::size_t{0};
    if (writes_before_zero > 0) --writes_before_zero;
    std::size_t n = std::min(limit, data.size());
    // Any gap before the offset is filled with '.', so skipped bytes show up in the contents.
    if (contents.size() < offset + n) contents.resize(offset + n, '.');
    for (std::size_t i = 0; i < n; ++i) contents[offset + i] = static_cast<char>(data[i]);
    return n;
  }
};

std::span<const std::byte> bytes(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

TEST(WriteAllAt, ContinuesAtTheAdvancedOffsetAfterShortWrites) {
  StingyFile f{.contents = "", .limit = 3, .writes_before_zero = -1, .offsets = {}};
  const std::string data = "abcdefgh";
  ASSERT_TRUE(write_all_at(f, bytes(data), 2));
  EXPECT_EQ(f.contents, "..abcdefgh");
  // At 3 bytes per call, 8 bytes take writes of 3, 3 and 2, at offsets 2, 5 and 8.
  EXPECT_EQ(f.offsets, (std::vector<std::uint64_t>{2, 5, 8}));
}

TEST(WriteAllAt, AWriteThatStoresNothingFails) {
  StingyFile f{.contents = "", .limit = 2, .writes_before_zero = 1, .offsets = {}};
  auto r = write_all_at(f, bytes("abcdef"), 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "disk write failed");
  // The first write stores "ab"; the second returns 0, so the call fails with what was stored left
  // in place.
  EXPECT_EQ(f.contents, "ab");
}

TEST(WriteAllAt, EmptyBufferWritesNothing) {
  StingyFile f{.contents = "", .limit = 2, .writes_before_zero = -1, .offsets = {}};
  EXPECT_TRUE(write_all_at(f, {}, 10));
  EXPECT_TRUE(f.offsets.empty());
}

TEST(SaturatingSub, StopsAtZeroAndReturnsThePreviousValue) {
  std::atomic<std::uint64_t> c{4};
  // The returned value is the one before the subtraction, 4, while the counter clamps at zero.
  EXPECT_EQ(saturating_sub(c, 10), 4u);
  EXPECT_EQ(c.load(), 0u);
  c = 10;
  EXPECT_EQ(saturating_sub(c, 3), 10u);
  EXPECT_EQ(c.load(), 7u);
}

TEST(SaturatingSub, HoldsUnderConcurrentAdditions) {
  std::atomic<std::uint64_t> c{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each thread's subtraction follows its own addition, so the counter never has to clamp; a
      // final value of 0 shows no update was lost.
      for (int i = 0; i < 10000; ++i) {
        c.fetch_add(5);
        saturating_sub(c, 5);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(c.load(), 0u);
}

}  // namespace
}  // namespace mireloft
