#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/desktop.h"
#include "support/temp_dir.h"

namespace mireloft::platform {
namespace {

using mireloft::testing::ScopedEnv;
using mireloft::testing::TempDir;

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_script(const std::filesystem::path& p, const std::string& body) {
  std::ofstream(p) << body;
  ::chmod(p.c_str(), 0755);
}

// A fake zenity first on the PATH: it records its arguments, one per line, and
// prints what FAKE_OUT holds, exiting with FAKE_EXIT. No session bus answers.
class FakeDesktop {
 public:
  FakeDesktop()
      : path_("PATH", (dir / "bin").string() + ":/usr/bin:/bin"),
        bus_("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()),
        record_("FAKE_RECORD", (dir / "args").string()) {
    std::filesystem::create_directories(dir / "bin");
    write_script(dir / "bin/zenity",
                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"$FAKE_RECORD\"\n"
                 "printf '%s' \"$FAKE_OUT\"\nexit ${FAKE_EXIT:-0}\n");
  }
  std::string args() const { return read_all(dir / "args"); }

  TempDir dir;

 private:
  ScopedEnv path_;
  ScopedEnv bus_;
  ScopedEnv record_;
};

TEST(Pickers, ZenityOutputIsReadExactly) {
  FakeDesktop desk;
  {
    ScopedEnv out("FAKE_OUT", "/data/a b.txt\n/data/ lead and trail \n");
    const PickerResult r = pick_files();
    EXPECT_FALSE(r.unavailable);
    EXPECT_EQ(r.paths, (std::vector<std::filesystem::path>{"/data/a b.txt", "/data/ lead and trail "}));
    EXPECT_EQ(desk.args(), "--file-selection|--multiple|--separator=\n|");
  }
  {
    ScopedEnv out("FAKE_OUT", "/data/one\n/data/two\n");
    const PickerResult r = pick_folders();
    EXPECT_EQ(r.paths, (std::vector<std::filesystem::path>{"/data/one", "/data/two"}));
    EXPECT_EQ(desk.args(), "--file-selection|--directory|--multiple|--separator=\n|");
  }
  {
    ScopedEnv out("FAKE_OUT", " /data/x y \n");
    const PickerResult r = pick_folder(std::filesystem::path("/home/u/Down loads"));
    EXPECT_EQ(r.paths, (std::vector<std::filesystem::path>{" /data/x y "}));
    EXPECT_EQ(desk.args(), "--file-selection|--directory|--filename=/home/u/Down loads/|");
  }
}

TEST(Pickers, CancelGivesNothingAndNoPickerSaysSo) {
  FakeDesktop desk;
  {
    ScopedEnv out("FAKE_OUT", "/ignored\n");
    ScopedEnv code("FAKE_EXIT", "1");
    const PickerResult r = pick_files();
    EXPECT_TRUE(r.paths.empty());
    EXPECT_FALSE(r.unavailable);
  }
  {
    ScopedEnv out("FAKE_OUT", "");
    const PickerResult r = pick_folder(std::nullopt);
    EXPECT_TRUE(r.paths.empty());
    EXPECT_FALSE(r.unavailable);
    EXPECT_EQ(desk.args(), "--file-selection|--directory|");
  }
  ScopedEnv empty_path("PATH", (desk.dir / "nothing").string());
  const PickerResult none = pick_folders();
  EXPECT_TRUE(none.unavailable);
  EXPECT_TRUE(none.paths.empty());
}

TEST(Pickers, OutputSplitting) {
  EXPECT_EQ(picker_output_paths("/a\n", false), (std::vector<std::filesystem::path>{"/a"}));
  EXPECT_EQ(picker_output_paths("/a\n\n", false), (std::vector<std::filesystem::path>{"/a\n"}));
  EXPECT_EQ(picker_output_paths("/a\n\n/b", true), (std::vector<std::filesystem::path>{"/a", "/b"}));
  EXPECT_TRUE(picker_output_paths("\n", true).empty());
  EXPECT_TRUE(picker_output_paths("", false).empty());
}

TEST(ShowInFolder, AddressIsPercentEncodedAndFolderOpensWithoutAFileManager) {
  EXPECT_EQ(file_uri("/tmp/a b/\u00fc#%?.txt"), "file:///tmp/a%20b/%C3%BC%23%25%3F.txt");
  FakeDesktop desk;
  write_script(desk.dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$FAKE_RECORD.open\"\n");
  EXPECT_TRUE(show_in_file_manager(desk.dir / "some dir/file name.txt"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (read_all(desk.dir / "args.open").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_all(desk.dir / "args.open"), (desk.dir / "some dir").string());
}

}  // namespace
}  // namespace mireloft::platform
