/*
 * Tests the platform file layer against a real temporary folder: positioned reads and writes,
 * renames that refuse to replace, bounded whole-file reads, writes that go through a temporary
 * name, folder modes, and keeping a file aside. Several tests plant a link, FIFO, folder or
 * oversized file at a name the function uses. They then check with kind_of that only the intended
 * name changed. Calls that might open a writerless FIFO run inside returns_without_waiting, and
 * its result is asserted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/file.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"
#include "util/file_names.h"

namespace mireloft::platform {
namespace {

namespace fs = std::filesystem;
using mireloft::testing::kind_of;
using mireloft::testing::Plant;
using mireloft::testing::TempDir;

// Views the characters as bytes without copying, so the span borrows from s; the literals passed
// here outlive each call.
std::span<const std::byte> bytes(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

TEST(PlatformFile, PositionedWritesIntoAPreSizedFile) {
  TempDir dir;
  auto f = File::open(dir / "part", OpenMode::CreateNew);
  ASSERT_TRUE(f);
  // The file is 10 bytes long before any write, so writing at 7 and then at 0 leaves bytes 2 to 6
  // as zeros.
  ASSERT_TRUE(f->preallocate(10));
  EXPECT_EQ(f->length().value(), 10u);
  // Three bytes at offset 7 fill 7 through 9, exactly the preallocated end, so the length stays
  // 10.
  ASSERT_EQ(f->write_at(bytes("xyz"), 7).value(), 3u);
  ASSERT_EQ(f->write_at(bytes("ab"), 0).value(), 2u);
  ASSERT_TRUE(f->flush());
  // Prefilled with '?' so any byte the read skipped would show in the comparison.
  std::string back(10, '?');
  ASSERT_EQ(f->read_at(std::as_writable_bytes(std::span(back.data(), back.size())), 0).value(), 10u);
  // The explicit length of 10 is needed because the literal holds NULs, which would otherwise end
  // the string after "ab".
  EXPECT_EQ(back, std::string("ab\0\0\0\0\0xyz", 10));
  // CreateNew never opens what exists.
  auto again = File::open(dir / "part", OpenMode::CreateNew);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, EEXIST);
}

TEST(PlatformFile, RenameWithoutReplacingKeepsAnExistingTarget) {
  TempDir dir;
  std::ofstream(dir / "new") << "new";
  std::ofstream(dir / "old") << "old";
  // The target exists, so the rename fails with EEXIST and both files keep their own text.
  auto r = rename_no_replace(dir / "new", dir / "old");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, EEXIST);
  EXPECT_EQ(read_file(dir / "old").value(), "old");
  EXPECT_EQ(read_file(dir / "new").value(), "new");
  // With a free target the rename goes through and the source name is gone.
  ASSERT_TRUE(rename_no_replace(dir / "new", dir / "free"));
  EXPECT_FALSE(fs::exists(dir / "new"));
  EXPECT_EQ(read_file(dir / "free").value(), "new");
}

TEST(PlatformFile, ReplacingWriteLeavesNoTemporaryAndKeepsTheMode) {
  TempDir dir;
  ASSERT_TRUE(write_file_replacing(dir / "list.json", dir / "list.json.tmp", "[1]", 0600));
  ASSERT_TRUE(write_file_replacing(dir / "list.json", dir / "list.json.tmp", "[1,2]", 0600));
  EXPECT_EQ(read_file(dir / "list.json").value(), "[1,2]");
  EXPECT_FALSE(fs::exists(dir / "list.json.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "list.json").c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A folder that is missing fails cleanly and touches nothing.
  EXPECT_FALSE(write_file_replacing(dir / "no" / "x", dir / "no" / "x.tmp", "x"));
}

TEST(PlatformFile, WholeFileReadsTakeOnlyRegularFilesWithinTheirBound) {
  TempDir dir;
  constexpr std::uint64_t kBound = 100;
  // Exactly kBound bytes must still read, so the bound is inclusive; the TooLarge plant is one
  // byte over.
  std::ofstream(dir / "exact") << std::string(kBound, 'x');
  std::ofstream(dir / "elsewhere") << "through a link";
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
  struct Case {
    const char* what;
    fs::path path;
    std::optional<Plant> plant;
    // Zero means the read must succeed; otherwise it is the error code expected.
    int code;  // 0: read
  };
  const Case cases[] = {
      {"a FIFO without a writer", dir / "fifo", Plant::Fifo, kNotARegularFile},
      {"a link to /dev/zero", dir / "zero", Plant::LinkToDevZero, kNotARegularFile},
      {"a folder", dir / "folder", Plant::Folder, kNotARegularFile},
      {"a file one byte over", dir / "long", Plant::TooLarge, kFileTooLarge},
      // A file whose length says 0 but that reads on: the read itself stops.
      {"a file longer than its length says", "/proc/self/status", std::nullopt, kFileTooLarge},
      {"a file at the bound", dir / "exact", std::nullopt, 0},
      {"a link to a regular file", dir / "link", std::nullopt, 0},
      {"nothing", dir / "missing", std::nullopt, ENOENT},
  };
  for (const Case& c : cases) {
    if (c.plant) {
      // kBound is passed so the TooLarge plant can size its file against the same bound the read
      // uses.
      ASSERT_TRUE(testing::plant(c.path, *c.plant, kBound)) << c.what;
    }
    // Starts as a failing result, so if the lambda never assigns it the case cannot pass as a
    // success.
    Result<std::string, IoError> read = err(IoError{});
    ASSERT_TRUE(testing::returns_without_waiting([&] { read = read_file(c.path, kBound); }, {c.path})) << c.what;
    if (c.code == 0) {
      EXPECT_TRUE(read) << c.what << ": " << (read ? "" : read.error().message);
    } else {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error().code, c.code) << c.what << ": " << read.error().message;
    }
  }
  // Reading through a link to a regular file gives the target's text.
  EXPECT_EQ(read_file(dir / "link", kBound).value(), "through a link");
}

// Whatever is at the temporary name or at the file itself (a link to another
// file, a FIFO, a stale temporary file with wide rights), the bytes go to a new
// file of the writer's own that takes the name; nothing else is opened or changed.
TEST(PlatformFile, ReplacingWriteNeverWritesThroughWhatIsPlanted) {
  TempDir dir;
  const fs::path victim = dir / "victim";
  struct Case {
    const char* what;
    bool at_tmp;  // else at the file itself
    std::function<bool(const fs::path&)> plant;
  };
  // Both link cases point at victim, so any write through a link would show up as a change to
  // victim's text or mode.
  const auto link_to_victim = [&](const fs::path& p) { return ::symlink(victim.c_str(), p.c_str()) == 0; };
  const Case cases[] = {
      {"a link at the temporary name", true, link_to_victim},
      {"a link at the file", false, link_to_victim},
      {"a FIFO at the temporary name", true, [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"a stale temporary file that anyone may write", true,
       [](const fs::path& p) {
         std::ofstream(p) << "stale and longer than the new text";
         return ::chmod(p.c_str(), 0666) == 0;
       }},
      {"an older file with wider rights", false,
       [](const fs::path& p) {
         std::ofstream(p) << "older";
         return ::chmod(p.c_str(), 0644) == 0;
       }},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "secret";
    const fs::path tmp = dir / "secret.tmp";
    // Each case starts with neither name present and victim reset to known text and mode 0644, so
    // one case's leftovers cannot hide another's result.
    fs::remove(file);
    fs::remove(tmp);
    std::ofstream(victim, std::ios::trunc) << "someone else's";
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    ASSERT_TRUE(c.plant(c.at_tmp ? tmp : file)) << c.what;
    // tmp is listed because the FIFO case is planted at the temporary name.
    ASSERT_TRUE(
        testing::returns_without_waiting([&] { ASSERT_TRUE(write_file_replacing(file, tmp, "new", 0600)); }, {tmp}))
        << c.what;
    // A regular file of exactly 3 bytes rules out a link left in place and the stale file's longer
    // text surviving past "new".
    EXPECT_EQ(kind_of(file), "a file of 3 bytes") << c.what;
    EXPECT_EQ(read_file(file).value(), "new") << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The result is 0600 even when the older file was 0644 or the stale temporary was 0666, so the
    // mode comes from the call and not from what was there.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
    EXPECT_EQ(kind_of(tmp), "nothing") << c.what;
    // victim keeps both its text and its 0644 mode in every case.
    EXPECT_EQ(read_file(victim).value(), "someone else's") << c.what;
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << c.what;
  }
}

TEST(PlatformFile, NewFileWriteTakesOnlyAFreeName) {
  TempDir dir;
  ASSERT_TRUE(write_file_new(dir / "key", dir / "key.1.tmp", "first", 0600));
  // A second write to a taken name fails with EEXIST even with a different temporary name, and the
  // first text stays.
  auto again = write_file_new(dir / "key", dir / "key.2.tmp", "second", 0600);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, EEXIST);
  EXPECT_EQ(read_file(dir / "key").value(), "first");
  // A link counts as taken, even one that names nothing.
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  // The dangling link is not followed, so "nowhere" is never created.
  EXPECT_FALSE(write_file_new(dir / "dangling", dir / "dangling.tmp", "x", 0600));
  EXPECT_EQ(kind_of(dir / "dangling"), "a link to " + (dir / "nowhere").string());
  EXPECT_EQ(kind_of(dir / "nowhere"), "nothing");
  // Failed writes leave neither temporary behind.
  EXPECT_EQ(kind_of(dir / "key.2.tmp"), "nothing");
  EXPECT_EQ(kind_of(dir / "dangling.tmp"), "nothing");
}

TEST(PlatformFile, FolderModesAreNeverSetThroughALink) {
  TempDir dir;
  fs::create_directories(dir / "theirs");
  ASSERT_EQ(::chmod((dir / "theirs").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "theirs").c_str(), (dir / "mine").c_str()), 0);
  // set_folder_mode refuses the link, and the folder it names keeps 0755.
  EXPECT_FALSE(set_folder_mode(dir / "mine", 0700));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "theirs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // A folder made here gets its mode; one already there through a link keeps its own.
  ASSERT_TRUE(create_folders(dir / "new" / "private", 0700));
  ASSERT_EQ(::stat((dir / "new" / "private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An existing link to a folder counts as present and succeeds, but its target's mode is not
  // changed.
  ASSERT_TRUE(create_folders(dir / "mine", 0700));
  ASSERT_EQ(::stat((dir / "theirs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// Keeping something aside renames it, whatever it is, without opening it.
TEST(PlatformFile, KeptAsideUnopenedUnderAFreeName) {
  TempDir dir;
  // A .bad file already exists, so each kept item must go to a numbered free name.
  std::ofstream(dir / "list.json.bad") << "older";
  for (Plant p : {Plant::Fifo, Plant::LinkToDevZero, Plant::Folder}) {
    fs::remove(dir / "list.json");
    ASSERT_TRUE(testing::plant(dir / "list.json", p, 0));
    // The kind is taken before the move so the kept item can be compared to it afterwards.
    const std::string was = kind_of(dir / "list.json");
    auto kept = keep_aside(dir / "list.json", dir / "list.json.bad");
    ASSERT_TRUE(kept) << testing::plant_name(p);
    EXPECT_EQ(kind_of(*kept), was);
    EXPECT_EQ(kind_of(dir / "list.json"), "nothing");
  }
  EXPECT_EQ(read_file(dir / "list.json.bad").value(), "older");
  // The number goes before the last extension and counts up in loop order: FIFO at (1), link at
  // (2), folder at (3).
  EXPECT_EQ(kind_of(dir / "list.json (1).bad"), "a FIFO");
  EXPECT_EQ(kind_of(dir / "list.json (2).bad"), "a link to /dev/zero");
  EXPECT_EQ(kind_of(dir / "list.json (3).bad"), "a folder");
}

}  // namespace
}  // namespace mireloft::platform
