// Every size around the chunk boundary, on a storage that honours ranges and on
// one that only sends whole files, over 1, 8 and 16 connections: the finished
// file is byte for byte the stored one, under its own name, with nothing left
// beside it.

#include <tuple>

#include "download/chunked.h"
#include "download/engine_fixture.h"

namespace mireloft::download {
namespace {

using namespace testing_support;

constexpr std::uint64_t kMiB8 = kChunkSize;

struct Case {
  std::uint64_t size;
  bool ranged;
  std::size_t connections;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.size << " bytes, " << (c.ranged ? "ranged" : "whole") << ", " << c.connections << " connections";
}

class Integrity : public EngineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Integrity, FinalFileIsByteExact) {
  const Case c = GetParam();
  const std::uint64_t seed = c.size % 97 + 1;
  auto file = svc.create_generated_file("alice", "data.bin", c.size, seed);
  if (!c.ranged) svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"ignore_range", true}});

  auto task = task_for(file);
  ASSERT_EQ(run(task, c.connections), TaskState::Done) << task->message();
  EXPECT_EQ(task->final_path(), dir / "data.bin");
  EXPECT_EQ(task->done.load(), c.size);
  EXPECT_EQ(task->size.load(), c.size);
  EXPECT_EQ(task->connections.load(), 0u);
  EXPECT_TRUE(read_all(dir / "data.bin") == fake::FakeService::pattern(seed, c.size)) << "content differs";
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"data.bin"});

  // The storage saw one probe, then either every chunk once or one whole read.
  auto reads = storage_reads();
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.front(), "bytes=0-0");
  if (c.size == 0) {
    EXPECT_EQ(reads.size(), 1u);
  } else if (c.ranged) {
    std::vector<std::string> chunks(reads.begin() + 1, reads.end());
    std::sort(chunks.begin(), chunks.end());
    std::vector<std::string> wanted;
    for (std::uint32_t i = 0; i < *chunk_count(c.size); ++i) {
      auto [first, last] = chunk_bounds(i, c.size);
      wanted.push_back("bytes=" + std::to_string(first) + "-" + std::to_string(last));
    }
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(chunks, wanted);
  } else {
    EXPECT_EQ(reads, (std::vector<std::string>{"bytes=0-0", "(whole)"}));
  }
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, kMiB8 - 1, kMiB8, kMiB8 + 1, 3 * kMiB8 + 12345})
    for (bool ranged : {true, false})
      for (std::size_t connections : {1u, 8u, 16u}) out.push_back({size, ranged, connections});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Sizes, Integrity, ::testing::ValuesIn(cases()), [](const auto& info) {
  const Case& c = info.param;
  return "size" + std::to_string(c.size) + (c.ranged ? "_ranged_" : "_whole_") + std::to_string(c.connections);
});

}  // namespace
}  // namespace mireloft::download
