#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace mireloft::platform {
namespace {

namespace fs = std::filesystem;
using mireloft::testing::TempDir;

std::span<const std::byte> bytes(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

TEST(PlatformFile, PositionedWritesIntoAPreSizedFile) {
  TempDir dir;
  auto f = File::open(dir / "part", OpenMode::CreateNew);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->preallocate(10));
  EXPECT_EQ(f->length().value(), 10u);
  ASSERT_EQ(f->write_at(bytes("xyz"), 7).value(), 3u);
  ASSERT_EQ(f->write_at(bytes("ab"), 0).value(), 2u);
  ASSERT_TRUE(f->flush());
  std::string back(10, '?');
  ASSERT_EQ(f->read_at(std::as_writable_bytes(std::span(back.data(), back.size())), 0).value(), 10u);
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
  auto r = rename_no_replace(dir / "new", dir / "old");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, EEXIST);
  EXPECT_EQ(read_file(dir / "old").value(), "old");
  EXPECT_EQ(read_file(dir / "new").value(), "new");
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
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A folder that is missing fails cleanly and touches nothing.
  EXPECT_FALSE(write_file_replacing(dir / "no" / "x", dir / "no" / "x.tmp", "x"));
}

}  // namespace
}  // namespace mireloft::platform
