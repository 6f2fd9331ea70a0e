#include <gtest/gtest.h>

#include "download/chunked.h"
#include "download/partial.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace mireloft::download {
namespace {

namespace fs = std::filesystem;

TEST(ProgressFile, CompactRecordAndStrictReading) {
  Progress p{"abc", 20000000, kChunkSize, {0, 2}, std::nullopt};
  EXPECT_EQ(progress_to_json(p), R"({"file_id":"abc","size":20000000,"chunk":8388608,"done":[0,2]})");
  EXPECT_EQ(read_progress(progress_to_json(p)), p);
  // The storage's version of the file, when it names one, follows the chunks.
  Progress versioned{"abc", 20000000, kChunkSize, {1}, "ETag: \"v2\""};
  EXPECT_EQ(progress_to_json(versioned),
            R"({"file_id":"abc","size":20000000,"chunk":8388608,"done":[1],"validator":"ETag: \"v2\""})");
  EXPECT_EQ(read_progress(progress_to_json(versioned)), versioned);
  EXPECT_TRUE(read_progress(R"({"done":[],"x":{},"chunk":1,"size":0,"file_id":""})"));
  for (const char* bad :
       {R"({"file_id":"a","size":1,"chunk":8388608})", R"({"file_id":1,"size":1,"chunk":1,"done":[]})",
        R"({"file_id":"a","size":-1,"chunk":1,"done":[]})", R"({"file_id":"a","size":1,"chunk":1,"done":[4294967296]})",
        R"({"file_id":"a","file_id":"b","size":1,"chunk":1,"done":[]})",
        R"({"file_id":"a","size":1,"chunk":1,"done":[],"validator":7})", "[]", "{"}) {
    EXPECT_FALSE(read_progress(bad)) << bad;
  }
}

TEST(ChunkMath, BoundsCountsAndWaits) {
  EXPECT_EQ(chunk_count(0), 0u);
  EXPECT_EQ(chunk_count(1), 1u);
  EXPECT_EQ(chunk_count(kChunkSize), 1u);
  EXPECT_EQ(chunk_count(kChunkSize + 1), 2u);
  EXPECT_EQ(chunk_count(kChunkSize * 0xFFFFFFFFull), 0xFFFFFFFFu);
  EXPECT_FALSE(chunk_count(kChunkSize * 0xFFFFFFFFull + 1));
  EXPECT_FALSE(chunk_count(UINT64_MAX));
  EXPECT_EQ(chunk_bounds(0, kChunkSize), std::make_pair(std::uint64_t{0}, kChunkSize - 1));
  EXPECT_EQ(chunk_bounds(1, kChunkSize + 1), std::make_pair(kChunkSize, kChunkSize));
  EXPECT_EQ(missing_chunks({true, false, true, false}), (std::deque<std::uint32_t>{1, 3}));
  std::vector<long> waits;
  for (unsigned k = 1; k <= 8; ++k) waits.push_back(static_cast<long>(chunk_failure_wait(k).count()));
  EXPECT_EQ(waits, (std::vector<long>{2, 4, 8, 15, 15, 15, 15, 15}));
}

TEST(ContentRange, StartEndAndTotal) {
  auto r = parse_content_range("bytes 8388608-16777215/20000000");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, 8388608u);
  EXPECT_EQ(r->last, 16777215u);
  EXPECT_EQ(r->total, 20000000u);
  r = parse_content_range("bytes 0-0/*");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->total);
  for (const char* bad : {"bytes */100", "bytes 5-4/10", "bytes 0-x/10", "bytes 0-1", "0-1/-5", ""}) {
    EXPECT_FALSE(parse_content_range(bad)) << bad;
  }
  EXPECT_EQ(content_range_total("bytes 0-0/1234"), 1234u);
  EXPECT_EQ(content_range_total("bytes 0-0/ +1234 "), 1234u);
  EXPECT_FALSE(content_range_total("bytes 0-0/*"));
  EXPECT_FALSE(content_range_total("bytes 0-0/++1"));
}

TEST(PartialFiles, NamesFitTheFileSystem) {
  auto [partial, progress] = partial_paths("/d", "report.pdf");
  EXPECT_EQ(partial, fs::path("/d/report.pdf.mlpart"));
  EXPECT_EQ(progress, fs::path("/d/report.pdf.mlpart.json"));
  EXPECT_EQ(partial_paths_at("/d", "report.pdf", 3).first, fs::path("/d/report.pdf.3.mlpart"));
  const std::string longest(243, 'x');
  for (unsigned i : {0u, 1u, 31u}) {
    auto [p, j] = partial_paths_at("/d", longest, i);
    EXPECT_LE(j.filename().string().size(), 255u);
    EXPECT_EQ(p.filename().string() + ".json", j.filename().string());
  }
}

TEST(PartialFiles, ClaimsOnlyWhatTheTaskOwns) {
  testing::TempDir dir;
  const auto [part0, prog0] = partial_paths_at(dir.path(), "a.bin", 0);
  const auto [part1, prog1] = partial_paths_at(dir.path(), "a.bin", 1);

  // A fresh claim records the owner before anything else.
  auto first = claim_partial(dir.path(), "a.bin", "file-A", 100);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->partial, part0);
  EXPECT_FALSE(first->record);
  EXPECT_EQ(load_progress_file(prog0), (Progress{"file-A", 100, kChunkSize, {}, std::nullopt}));

  // Another file of the same name gets its own partial file, never A's.
  auto other = claim_partial(dir.path(), "a.bin", "file-B", 50);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->partial, part1);
  // The same file while a run holds its partial file: the lock keeps them apart.
  auto twice = claim_partial(dir.path(), "a.bin", "file-A", 100);
  ASSERT_TRUE(twice);
  EXPECT_NE(twice->partial, part0);
  delete_claimed(*twice);

  // Once let go, the next run of A finds its partial file and its record again.
  ASSERT_TRUE(write_progress_file(prog0, Progress{"file-A", 100, kChunkSize, {0}, std::nullopt}, false));
  first->file.close();
  auto again = claim_partial(dir.path(), "a.bin", "file-A", 100);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->partial, part0);
  ASSERT_TRUE(again->record);
  EXPECT_EQ(again->record->done, std::vector<std::uint32_t>{0});
  ASSERT_TRUE(reset_claimed(*again, "file-A", 100));
  EXPECT_EQ(load_progress_file(prog0)->done, std::vector<std::uint32_t>{});

  // Removing A deletes A's files only, and none that a run holds.
  delete_partials(dir.path(), "a.bin", "file-A");
  EXPECT_TRUE(fs::exists(part0));  // `again` holds it
  again->file.close();
  delete_partials(dir.path(), "a.bin", "file-A");
  EXPECT_FALSE(fs::exists(part0));
  EXPECT_FALSE(fs::exists(prog0));
  other->file.close();
  EXPECT_TRUE(fs::exists(part1));
  EXPECT_TRUE(fs::exists(prog1));

  // A stranger's file under the partial name (no record of ours) is left alone.
  ASSERT_TRUE(platform::write_file(dir / "c.bin.mlpart", "user data"));
  auto c = claim_partial(dir.path(), "c.bin", "file-C", 9);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->partial, dir / "c.bin.1.mlpart");
  EXPECT_EQ(*platform::read_file(dir / "c.bin.mlpart"), "user data");
}

}  // namespace
}  // namespace mireloft::download
