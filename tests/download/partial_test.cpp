// The progress file, chunk arithmetic and the partial files a task claims,
// finishes and deletes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <span>

#include "download/chunked.h"
#include "download/partial.h"
#include "platform/file.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace mireloft::download {
namespace {

namespace fs = std::filesystem;

TEST(ProgressFile, CompactRecordAndStrictReading) {
  Progress p = chunk_record("abc", 20000000, {0, 2});
  EXPECT_EQ(progress_to_json(p), R"({"file_id":"abc","size":20000000,"chunk":8388608,"done":[0,2]})");
  EXPECT_EQ(read_progress(progress_to_json(p)), p);
  // The storage's version of the file, when it names one, follows the chunks.
  Progress versioned = chunk_record("abc", 20000000, {1}, "ETag: \"v2\"");
  EXPECT_EQ(progress_to_json(versioned),
            R"({"file_id":"abc","size":20000000,"chunk":8388608,"done":[1],"validator":"ETag: \"v2\""})");
  EXPECT_EQ(read_progress(progress_to_json(versioned)), versioned);
  // A finish record adds the task and the finished file's name last; readers
  // that know only the first four keys still read it.
  Progress finished = versioned;
  finished.uid = 7;
  finished.final_name = "report (1).pdf";
  EXPECT_EQ(progress_to_json(finished), R"({"file_id":"abc","size":20000000,"chunk":8388608,"done":[1],)"
                                        R"("validator":"ETag: \"v2\"","uid":7,"final":"report (1).pdf"})");
  EXPECT_EQ(read_progress(progress_to_json(finished)), finished);
  EXPECT_TRUE(read_progress(R"({"done":[],"x":{},"chunk":1,"size":0,"file_id":""})"));
  for (const char* bad :
       {R"({"file_id":"a","size":1,"chunk":8388608})", R"({"file_id":1,"size":1,"chunk":1,"done":[]})",
        R"({"file_id":"a","size":-1,"chunk":1,"done":[]})", R"({"file_id":"a","size":1,"chunk":1,"done":[4294967296]})",
        R"({"file_id":"a","file_id":"b","size":1,"chunk":1,"done":[]})",
        R"({"file_id":"a","size":1,"chunk":1,"done":[],"validator":7})",
        R"({"file_id":"a","size":1,"chunk":1,"done":[],"uid":"7"})",
        R"({"file_id":"a","size":1,"chunk":1,"done":[],"final":["a"]})", "[]", "{"}) {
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
  auto first = claim_partial(dir.path(), "a.bin", "file-A", 1, 100);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->partial, part0);
  EXPECT_FALSE(first->record);
  EXPECT_EQ(load_progress_file(prog0), chunk_record("file-A", 100, {}));

  // Another file of the same name gets its own partial file, never A's.
  auto other = claim_partial(dir.path(), "a.bin", "file-B", 2, 50);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->partial, part1);
  // The same file while a run holds its partial file: the lock keeps them apart.
  auto twice = claim_partial(dir.path(), "a.bin", "file-A", 3, 100);
  ASSERT_TRUE(twice);
  EXPECT_NE(twice->partial, part0);
  delete_claimed(*twice);

  // Once let go, the next run of A finds its partial file and its record again.
  ASSERT_TRUE(write_progress_file(prog0, chunk_record("file-A", 100, {0}), RecordSync::File));
  first->file.close();
  auto again = claim_partial(dir.path(), "a.bin", "file-A", 1, 100);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->partial, part0);
  ASSERT_TRUE(again->record);
  EXPECT_EQ(again->record->done, std::vector<std::uint32_t>{0});
  ASSERT_TRUE(reset_claimed(*again, "file-A", 100));
  EXPECT_EQ(load_progress_file(prog0)->done, std::vector<std::uint32_t>{});

  // Removing A deletes A's files only, and none that a run holds.
  delete_partials(dir.path(), "a.bin", "file-A", 1);
  EXPECT_TRUE(fs::exists(part0));  // `again` holds it
  again->file.close();
  delete_partials(dir.path(), "a.bin", "file-A", 1);
  EXPECT_FALSE(fs::exists(part0));
  EXPECT_FALSE(fs::exists(prog0));
  other->file.close();
  EXPECT_TRUE(fs::exists(part1));
  EXPECT_TRUE(fs::exists(prog1));

  // A partial file without any record (its record deleted, or a kill before
  // the first one was written) is nobody's to resume: taken over from zero,
  // while a run holding one is left alone.
  ASSERT_TRUE(platform::write_file(dir / "c.bin.mlpart", "left over"));
  auto held = platform::File::open(dir / "c.bin.mlpart", platform::OpenMode::ReadWrite);
  ASSERT_TRUE(held && held->try_lock());
  auto c = claim_partial(dir.path(), "c.bin", "file-C", 4, 9);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->partial, dir / "c.bin.1.mlpart");
  delete_claimed(*c);
  held->close();
  c = claim_partial(dir.path(), "c.bin", "file-C", 4, 9);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->partial, dir / "c.bin.mlpart");
  EXPECT_FALSE(c->record);
  EXPECT_EQ(*c->file.length(), 0u);
  EXPECT_EQ(load_progress_file(dir / "c.bin.mlpart.json"), chunk_record("file-C", 9, {}));
  c->file.close();
  // Removing a task takes such a file with it too.
  ::unlink((dir / "c.bin.mlpart.json").c_str());
  delete_partials(dir.path(), "c.bin", "file-C", 4);
  EXPECT_FALSE(fs::exists(dir / "c.bin.mlpart"));
}

// Counts the entries of a folder whose name starts with `prefix`.
std::size_t count_named(const fs::path& folder, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(prefix)) ++n;
  return n;
}

TEST(PartialFiles, FinishRecordNamesTheFileUntilItIsDropped) {
  testing::TempDir dir;
  const auto [part0, prog0] = partial_paths_at(dir.path(), "a.bin", 0);
  ASSERT_TRUE(platform::write_file(dir / "a.bin", "taken"));

  // The record names the task and the free name before the rename.
  auto claim = claim_partial(dir.path(), "a.bin", "file-A", 5, 3);
  ASSERT_TRUE(claim);
  ASSERT_TRUE(claim->file.write_at(std::as_bytes(std::span("xyz", 3)), 0));
  auto placed = finish_claimed(*claim, dir.path(), "a.bin", chunk_record("file-A", 3, {0}, "ETag: \"1\""), 5);
  ASSERT_TRUE(placed);
  claim->file.close();
  EXPECT_EQ(*placed, dir / "a (1).bin");
  EXPECT_FALSE(fs::exists(part0));
  Progress record = chunk_record("file-A", 3, {0}, "ETag: \"1\"");
  record.uid = 5;
  record.final_name = "a (1).bin";
  EXPECT_EQ(load_progress_file(prog0), record);

  // Found again by its own task only; a finished duplicate of the same file
  // (another uid) neither takes it nor deletes it, and goes elsewhere.
  auto found = find_finished(dir.path(), "a.bin", "file-A", 5);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->final_path, dir / "a (1).bin");
  EXPECT_FALSE(found->partial);
  EXPECT_EQ(found->progress, record);
  EXPECT_FALSE(find_finished(dir.path(), "a.bin", "file-A", 6));
  auto duplicate = claim_partial(dir.path(), "a.bin", "file-A", 6, 3);
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(duplicate->partial, dir / "a.bin.1.mlpart");
  delete_claimed(*duplicate);
  delete_partials(dir.path(), "a.bin", "file-A", 6);
  EXPECT_EQ(load_progress_file(prog0), record);

  // A finished file that changed or went away is no longer taken as finished.
  ASSERT_TRUE(platform::write_file(dir / "a (1).bin", "edited"));
  EXPECT_FALSE(find_finished(dir.path(), "a.bin", "file-A", 5));
  ASSERT_TRUE(platform::write_file(dir / "a (1).bin", "xyz"));

  // Dropped only under its own name, while it still names the task's file.
  for (const char* wrong : {"../a.bin.mlpart.json", "a.bin", "a.bin.1.mlpart.json"}) {
    drop_finish_record(dir.path(), "a.bin", "file-A", 5, wrong, "a (1).bin");
    EXPECT_TRUE(fs::exists(prog0)) << wrong;
  }
  drop_finish_record(dir.path(), "a.bin", "file-A", 5, "a.bin.mlpart.json", "a.bin");
  drop_finish_record(dir.path(), "a.bin", "file-A", 6, "a.bin.mlpart.json", "a (1).bin");
  EXPECT_TRUE(fs::exists(prog0));
  ASSERT_TRUE(platform::write_file(dir / "a.bin.mlpart.json.tmp", "cut short"));
  drop_finish_record(dir.path(), "a.bin", "file-A", 5, "a.bin.mlpart.json", "a (1).bin");
  EXPECT_EQ(count_named(dir.path(), "a.bin.mlpart"), 0u) << "the record and a temporary copy are gone";
  EXPECT_EQ(*platform::read_file(dir / "a (1).bin"), "xyz");

  // Stopped before the rename: the complete partial file is claimed to be placed.
  claim = claim_partial(dir.path(), "b.bin", "file-B", 8, 2);
  ASSERT_TRUE(claim);
  ASSERT_TRUE(claim->file.set_length(2));
  Progress unplaced = chunk_record("file-B", 2, {0});
  unplaced.uid = 8;
  unplaced.final_name = "b.bin";
  ASSERT_TRUE(write_progress_file(claim->progress, unplaced, RecordSync::None));
  claim->file.close();
  found = find_finished(dir.path(), "b.bin", "file-B", 8);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->final_path);
  ASSERT_TRUE(found->partial);
  EXPECT_EQ(found->partial->partial, dir / "b.bin.mlpart");
}

TEST(PartialFiles, FailedRecordWritesLeaveNoTemporaryFile) {
  testing::TempDir dir;
  // The record's place is taken by a folder.
  fs::create_directories(dir / "d.bin.mlpart.json");
  auto claim = claim_partial(dir.path(), "d.bin", "file-D", 1, 10);
  ASSERT_FALSE(claim);
  EXPECT_NE(claim.error().find("Is a directory"), std::string::npos) << claim.error();
  for (RecordSync sync : {RecordSync::None, RecordSync::File, RecordSync::Folder}) {
    EXPECT_FALSE(write_progress_file(dir / "d.bin.mlpart.json", chunk_record("file-D", 10, {}), sync));
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"d.bin.mlpart.json"});
}

// Progress files sit in the user's download folder: whatever is found at their
// names is never waited on, read without end or written through.
TEST(ProgressFile, WhatIsNotARegularFileReadsAsNoRecordAndLinksAreNeverWrittenThrough) {
  using testing::Plant;
  testing::TempDir dir;
  const fs::path record = dir / "d.bin.mlpart.json";
  for (Plant p : {Plant::Fifo, Plant::LinkToDevZero, Plant::Folder, Plant::TooLarge}) {
    fs::remove_all(record);
    ASSERT_TRUE(testing::plant(record, p, kProgressFileLimit)) << testing::plant_name(p);
    std::optional<Progress> loaded = chunk_record("not read", 1, {});
    ASSERT_TRUE(testing::returns_without_waiting([&] { loaded = load_progress_file(record); }, {record}))
        << testing::plant_name(p) << ": reading the record waited on it";
    EXPECT_EQ(loaded, std::nullopt) << testing::plant_name(p);
  }
  const fs::path victim = dir / "victim";
  for (RecordSync sync : {RecordSync::None, RecordSync::File, RecordSync::Folder}) {
    for (const fs::path& at : {record, fs::path(record.string() + ".tmp")}) {
      fs::remove_all(record);
      fs::remove(record.string() + ".tmp");
      ASSERT_TRUE(platform::write_file(victim, "someone else's"));
      fs::create_symlink(victim, at);
      const Progress written = chunk_record("file-D", 10, {0});
      ASSERT_TRUE(write_progress_file(record, written, sync)) << at;
      EXPECT_EQ(load_progress_file(record), written) << at;
      EXPECT_EQ(testing::kind_of(record).rfind("a file of ", 0), 0u) << at;
      EXPECT_EQ(platform::read_file(victim).value(), "someone else's") << at;
    }
  }
}

}  // namespace
}  // namespace mireloft::download
