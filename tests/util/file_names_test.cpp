/*
 * Checks the name and path helpers: sanitize_file_name for forbidden characters, reserved device
 * names and byte length, safe_join for keeping a relative path inside a folder, unique_path and
 * safe_join_folder for stepping past names already taken on disk, and mime_for_name. Each test
 * feeds fixed inputs and compares the exact output; the disk tests create their files in a fresh
 * TempDir first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "util/file_names.h"
#include "util/text.h"

namespace mireloft {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Builds the long test names; n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SanitizeFileName, Cases) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Reserved names such as nul, con, com7 and LPT5 get a "_" prefix only when the part before the
  // first dot matches exactly, so COM10, CONSOLE and ".con" stay unchanged. Trailing dots and
  // spaces are trimmed, leading Unicode spaces are dropped, and a name left empty becomes "_". A
  // 180-byte name passes whole, while 196 a's plus ".mp4" is cut to a 160-byte stem with the
  // extension kept; a 13-byte extension is dropped instead.
  const Case cases[] = {
      {"", "_"},
      {". . ..", "_"},
      {"a:b?.txt", "a_b_.txt"},
      {"  name. ", "name"},
      {"x\"*<>|\\/y", "x_______y"},
      {"tab\there", "tab_here"},
      {"\xC2\xA0\xE3\x80\x80lead", "lead"},  // no-break space, ideographic space
      {"nul", "_nul"},
      {"con.txt", "_con.txt"},
      {"com7.zip", "_com7.zip"},
      {"LPT5.log.gz", "_LPT5.log.gz"},
      {"COM10.txt", "COM10.txt"},
      {"CONSOLE", "CONSOLE"},
      {".con", ".con"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {repeat("a", 180), repeat("a", 180)},
      {repeat("a", 196) + ".mp4", repeat("a", 160) + ".mp4"},
      {repeat("a", 187) + ".abcdefghijklm", repeat("a", 160)},  // a 13-byte extension is dropped
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(SanitizeFileName, LongNonAsciiNamesFitTheFileSystemWithTheEngineSuffix) {
  // 170 three-byte characters pass the character rule but are 510 bytes.
  const std::string cjk = repeat("\xE6\x96\x87", 170);
  for (const std::string& name : {cjk + ".mp4", cjk, repeat("\xC3\xA9", 179) + ".txt"}) {
    std::string out = sanitize_file_name(name);
    // Room is left for the longest suffix the engine appends, and the cut must not split a UTF-8
    // character or lose the extension.
    EXPECT_LE(out.size() + kLongestEngineSuffix.size(), kMaxNameBytes) << name;
    EXPECT_TRUE(is_valid_utf8(out));
    EXPECT_EQ(split_extension(out).extension, split_extension(name).extension) << name;
  }
  TempDir dir;
  // Creating the file on a real file system shows the sanitized name plus the suffix is accepted.
  const fs::path p = dir / (sanitize_file_name(cjk + ".mp4") + std::string(kLongestEngineSuffix));
  std::ofstream(p) << "x";
  EXPECT_TRUE(fs::exists(p));
}

TEST(SafeJoin, NeverLeavesTheFolder) {
  const fs::path d = "/d";
  // Both slash kinds separate parts, "." and empty parts are dropped, and ".." never climbs above
  // d, so "../../x" lands at /d/x.
  EXPECT_EQ(safe_join(d, "a/.././/b/c/"), fs::path("/d/a/b/c"));
  EXPECT_EQ(safe_join(d, "a\\..\\.\\\\b\\c\\"), fs::path("/d/a/b/c"));
  EXPECT_EQ(safe_join(d, "../../x"), fs::path("/d/x"));
  EXPECT_EQ(safe_join(d, ""), d);
  // Each part is sanitized on its own, so reserved names are prefixed in every part.
  EXPECT_EQ(safe_join(d, "con/aux.txt"), fs::path("/d/_con/_aux.txt"));
  // A leading slash does not escape d: the absolute path is placed inside it.
  EXPECT_EQ(safe_join(d, "/etc/passwd"), fs::path("/d/etc/passwd"));
}

TEST(UniquePath, FirstFreeCandidate) {
  TempDir dir;
  auto touch = [&](const std::string& n) { std::ofstream(dir / n) << "x"; };
  EXPECT_EQ(unique_path(dir / "free.txt"), dir / "free.txt");
  touch("x.txt");
  touch("x (1).txt");
  // The counter goes between the stem and the last extension, and the first free number is taken,
  // here (2) because (1) exists.
  EXPECT_EQ(unique_path(dir / "x.txt"), dir / "x (2).txt");
  touch("README");
  EXPECT_EQ(unique_path(dir / "README"), dir / "README (1)");
  touch("archive.tar.gz");
  // Only the last extension is split off, giving "archive.tar (1).gz".
  EXPECT_EQ(unique_path(dir / "archive.tar.gz"), dir / "archive.tar (1).gz");
  touch(".profile");
  // A leading-dot name counts as having no extension, so the counter goes at the end.
  EXPECT_EQ(unique_path(dir / ".profile"), dir / ".profile (1)");
  // A dangling link is taken too.
  fs::create_symlink(dir / "nowhere", dir / "link");
  // The link's target does not exist, yet the name still counts as taken.
  EXPECT_EQ(unique_path(dir / "link"), dir / "link (1)");
}

TEST(SafeJoinFolder, StepsPastPlacesTakenByFiles) {
  TempDir dir;
  const fs::path d = dir.path();
  auto touch = [&](const fs::path& p) { std::ofstream(d / p) << "x"; };
  fs::create_directories(d / "a" / "b");
  touch("a/file");
  touch("v1.2");
  touch("taken");
  touch("taken (1)");
  fs::create_directories(d / "taken (2)");
  fs::create_symlink(d / "nowhere", d / "dangling");
  fs::create_directories(d / "elsewhere");
  fs::create_symlink(d / "elsewhere", d / "linked");
  touch("con");

  struct Case {
    const char* relative;
    fs::path placed;
  };
  const Case cases[] = {
      {"", d},
      {"a/b/", d / "a" / "b"},                    // folders on disk
      {"new/deeper", d / "new" / "deeper"},       // free places
      {"a/file/x", d / "a" / "file (1)" / "x"},   // a file in the middle
      {"a/file", d / "a" / "file (1)"},           // a file at the end
      {"v1.2", d / "v1.2 (1)"},                   // no extension kept apart
      {"taken/x", d / "taken (2)" / "x"},         // the first folder among the candidates
      {"dangling", d / "dangling (1)"},           // a broken link is taken
      {"linked/x", d / "linked" / "x"},           // a link to a folder is a folder
      {"../a\\file/./..", d / "a" / "file (1)"},  // cleaned as safe_join cleans
      {"con/x", d / "_con" / "x"},                // compared as cleaned: "con" on disk is not "_con"
  };
  for (const Case& c : cases) EXPECT_EQ(safe_join_folder(d, c.relative), c.placed) << c.relative;
  touch("_con");
  // Once "_con" exists as a file it is stepped past like any other.
  EXPECT_EQ(safe_join_folder(d, "con/x"), d / "_con (1)" / "x");
}

TEST(MimeForName, ByLowerCasedExtension) {
  EXPECT_STREQ(mime_for_name("Photo.JPG"), "image/jpeg");
  EXPECT_STREQ(mime_for_name("dir/x.docx"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_STREQ(mime_for_name("song.mp3"), "audio/mpeg");
  EXPECT_STREQ(mime_for_name("a.tar.gz"), "application/octet-stream");
  EXPECT_STREQ(mime_for_name("README"), "application/octet-stream");
  // "a.tar.gz" gets the fallback type, and ".png" counts as a name with no extension.
  EXPECT_STREQ(mime_for_name(".png"), "application/octet-stream");
}

}  // namespace
}  // namespace mireloft
