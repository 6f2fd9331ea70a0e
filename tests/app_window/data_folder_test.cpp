// The program in a real window with a damaged data folder, against the stand-in
// service: FIFOs or links to /dev/zero where its files belong, and links to
// another file where it writes its temporary files. The window shows its first
// frame, signs in, ends on the close request and on SIGTERM, keeps every damaged
// file aside and never writes through a link.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app_window/driver.h"
#include "app_window/program_home.h"
#include "fake_service/harness.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace mireloft::testing {
namespace {

namespace fs = std::filesystem;

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no X display: run under xvfb-run";
    svc_.add_account("alice", "pw");
  }

  fs::path app_dir() const { return home_.app_dir(); }
  fs::path frames() const { return home_ / "frames.txt"; }
  std::string stderr_text() const { return read_file(home_ / "stderr.txt"); }

  // Starts the program, its key store at `data_home` when given.
  std::unique_ptr<AppProcess> start(std::optional<fs::path> data_home = std::nullopt) {
    auto env = home_.env(svc_.base_url());
    if (data_home) env["XDG_DATA_HOME"] = data_home->string();
    env["MIRELOFT_TEST_FRAME_LOG"] = frames().string();
    auto app = std::make_unique<AppProcess>(MIRELOFT_PROGRAM, env, home_ / "stderr.txt");
    EXPECT_TRUE(app->started());
    return app;
  }

  // The window's first frame: the sign-in screen drawn in it.
  bool wait_first_frame() {
    return wait_until([&] { return x_.find("Mireloft").has_value() && !read_file(frames()).empty(); }) &&
           wait_for_colour(1200, 40, 1270, 120, kDarkBg);
  }

  // Signs in by keyboard; with `remember` on (the default) the program seals the
  // session and writes session.bin. True once the main screen shows.
  bool sign_in() {
    move_pointer(640, 400);  // the pointer over the window gives it the keyboard
    type_text("alice");
    press_keys("Tab");
    type_text("pw");
    press_keys("Return");
    return wait_until([&] {
             for (const auto& r : svc_.log_of("api"))
               if (r.path == "/api/desktop/folders" && r.status != 0) return true;
             return false;
           }) &&
           wait_for_colour(10, 300, 40, 400, kDarkSidebar);
  }

  bool wait_for_colour(int x0, int y0, int x1, int y1, Rgb c) {
    const int area = (x1 - x0) * (y1 - y0);
    return wait_until([&] {
      const Screenshot s = x_.capture();
      return s.width > 0 && s.count_near(x0, y0, x1, y1, c, 3) * 2 > area;
    });
  }

  void expect_clean_exit(AppProcess& app, const char* how) {
    const auto code = app.wait_exit(60s);
    ASSERT_TRUE(code.has_value()) << "the program did not end on " << how << "\n" << stderr_text();
    EXPECT_EQ(*code, 0) << stderr_text();
  }

  // A file the program wrote itself in place of what was there.
  static bool regular(const fs::path& p) { return kind_of(p).rfind("a file of ", 0) == 0; }

  fake::FakeService svc_;
  ProgramHome home_;
  XDisplay x_;
};

// FIFOs at config.json, downloads.json, uploads.json, session.bin and the key
// file: nothing waits on them. The key is asked for when the session is sealed at
// sign-in; a key file that cannot be read is left as it is and no session is kept.
TEST_F(DataFolderTest, FifosInPlaceOfEveryFileNeitherHangNorGetLost) {
  TempDir keys;
  const fs::path key = keys / "mireloft-keys" / "master.key";
  for (const char* name : {"config.json", "downloads.json", "uploads.json", "session.bin"})
    ASSERT_TRUE(plant(app_dir() / name, Plant::Fifo, 0)) << name;
  ASSERT_TRUE(plant(key, Plant::Fifo, 0));

  auto app = start(keys.path());
  ASSERT_TRUE(wait_first_frame()) << "the window never drew its first frame\n" << stderr_text();
  ASSERT_TRUE(sign_in()) << "no main screen after signing in\n" << stderr_text();
  const auto w = x_.find("Mireloft");
  ASSERT_TRUE(w.has_value());
  x_.request_close(*w);
  expect_clean_exit(*app, "the close request");

  // Each list and the settings were kept aside and written anew.
  EXPECT_EQ(kind_of(app_dir() / "config.json.bad"), "a FIFO");
  EXPECT_EQ(kind_of(app_dir() / "downloads.json.bad"), "a FIFO");
  EXPECT_EQ(kind_of(app_dir() / "uploads.unreadable.json"), "a FIFO");
  EXPECT_TRUE(regular(app_dir() / "downloads.json"));
  EXPECT_TRUE(regular(app_dir() / "uploads.json"));
  const auto config = nlohmann::json::parse(read_file(app_dir() / "config.json"), nullptr, false);
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config.value("last_username", ""), "alice");
  EXPECT_EQ(kind_of(key), "a FIFO");
  EXPECT_EQ(kind_of(app_dir() / "session.bin"), "a FIFO");
  const std::string err = stderr_text();
  EXPECT_NE(err.find("config.json cannot be read (not a regular file); it is kept as"), std::string::npos) << err;
}

// Links to /dev/zero at the four files of the data folder, and links to another
// file at the four temporary names: nothing is read without end, and every write
// replaces a link instead of going through it.
TEST_F(DataFolderTest, LinksToDevicesAndAtTemporaryNamesAreNeverReadNorWrittenThrough) {
  const fs::path victim = home_ / "victim.txt";
  std::ofstream(victim) << "someone else's";
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  const char* files[] = {"config.json", "downloads.json", "uploads.json", "session.bin"};
  for (const char* name : files) {
    ASSERT_TRUE(plant(app_dir() / name, Plant::LinkToDevZero, 0)) << name;
    fs::create_symlink(victim, app_dir() / (std::string(name) + ".tmp"));
  }

  auto app = start();
  ASSERT_TRUE(wait_first_frame()) << "the window never drew its first frame\n" << stderr_text();
  ASSERT_TRUE(sign_in()) << "no main screen after signing in\n" << stderr_text();
  EXPECT_TRUE(wait_until([&] { return regular(app_dir() / "session.bin"); })) << kind_of(app_dir() / "session.bin");
  ::kill(app->pid(), SIGTERM);
  expect_clean_exit(*app, "SIGTERM");

  EXPECT_EQ(read_file(victim), "someone else's");
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the victim's rights were changed";
  for (const char* name : files) {
    EXPECT_TRUE(regular(app_dir() / name)) << name << ": " << kind_of(app_dir() / name);
    EXPECT_EQ(kind_of(app_dir() / (std::string(name) + ".tmp")), "nothing") << name;
  }
  EXPECT_EQ(kind_of(app_dir() / "config.json.bad"), "a link to /dev/zero");
  EXPECT_EQ(kind_of(app_dir() / "downloads.json.bad"), "a link to /dev/zero");
  EXPECT_EQ(kind_of(app_dir() / "uploads.unreadable.json"), "a link to /dev/zero");
  ASSERT_EQ(::stat((app_dir() / "session.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace mireloft::testing
