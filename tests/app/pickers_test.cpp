// The desktop's choosers and file manager against stand-ins: a fake zenity first on
// the PATH and a stand-in portal on a private session bus.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

// posix_spawnp hands the daemon this process's current environment, so variables set by ScopedEnv
// in the test reach it.
extern char** environ;

#include "platform/desktop.h"
#include "support/temp_dir.h"

namespace mireloft::platform {
namespace {

using mireloft::testing::ScopedEnv;
using mireloft::testing::TempDir;

// A missing or unreadable file gives an empty string, which the xdg-open wait below treats as "not
// written yet".
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The temporary stream is flushed and closed at the end of its statement, before chmod makes the
// script runnable for PATH lookup.
void write_script(const std::filesystem::path& p, const std::string& body) {
  std::ofstream(p) << body;
  ::chmod(p.c_str(), 0755);
}

// A fake zenity first on the PATH: it records its arguments, one per line, and
// prints what FAKE_OUT holds, exiting with FAKE_EXIT; asked for its version, it
// answers FAKE_VERSION (3.44.0 when unset). No session bus answers.
class FakeDesktop {
 public:
  // dir is declared before the ScopedEnv members, so it is built first and may be used here; the
  // bus address names a socket that is never created, so portal calls fail and the code under test
  // falls back to zenity.
  FakeDesktop()
      : path_("PATH", (dir / "bin").string() + ":/usr/bin:/bin"),
        bus_("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()),
        record_("FAKE_RECORD", (dir / "args").string()) {
    std::filesystem::create_directories(dir / "bin");
    // Each argument is written with a trailing '|' into a file that is overwritten on every run,
    // so "a", "b" records as "a|b|"; the --version branch exits before recording, so the file
    // always shows the last chooser call.
    write_script(dir / "bin/zenity",
                 "#!/bin/sh\nif [ \"$1\" = --version ]; then echo \"${FAKE_VERSION:-3.44.0}\"; exit 0; fi\n"
                 "for a in \"$@\"; do printf '%s|' \"$a\"; done > \"$FAKE_RECORD\"\n"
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
    // The separator argument carries a real newline character, so paths with spaces survive and
    // only newlines split them.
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
    // The initial folder is passed with a trailing slash added, and leading and trailing spaces of
    // the chosen path are kept.
    EXPECT_EQ(desk.args(), "--file-selection|--directory|--filename=/home/u/Down loads/|");
  }
}

TEST(Pickers, CancelGivesNothingAndNoPickerSaysSo) {
  FakeDesktop desk;
  {
    ScopedEnv out("FAKE_OUT", "/ignored\n");
    // Exit status 1 counts as cancel: the printed path is discarded, and the result is not marked
    // unavailable.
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
  // PATH now names only a directory that does not exist and the bus is still absent, so no chooser
  // of either kind can be found.
  ScopedEnv empty_path("PATH", (desk.dir / "nothing").string());
  const PickerResult none = pick_folders();
  EXPECT_TRUE(none.unavailable);
  EXPECT_TRUE(none.paths.empty());
}

TEST(Pickers, ZenityIsModalToTheWindowWhereItsVersionAllows) {
  FakeDesktop desk;
  ScopedEnv out("FAKE_OUT", "/data/x\n");
  // Zenity is expected to get this window in decimal (--attach=44040215); the portal test expects
  // it in hex as "x11:2a00017".
  const PickerParent parent{0x2a00017};
  // Each case pairs the version the fake reports with the arguments expected; the window is
  // attached only for the listed 3.44.0 and 3.10.1, and an unparseable version attaches nothing.
  const struct {
    const char* version;
    const char* args;
  } cases[] = {
      {"3.44.0", "--file-selection|--multiple|--separator=\n|--modal|--attach=44040215|"},
      {"3.10.1", "--file-selection|--multiple|--separator=\n|--modal|--attach=44040215|"},
      {"3.8.0", "--file-selection|--multiple|--separator=\n|"},
      {"4.0.1", "--file-selection|--multiple|--separator=\n|"},
      {"3.91.0", "--file-selection|--multiple|--separator=\n|"},
      {"zenity", "--file-selection|--multiple|--separator=\n|"},
  };
  for (const auto& c : cases) {
    ScopedEnv version("FAKE_VERSION", c.version);
    const PickerResult r = pick_files(parent);
    EXPECT_EQ(r.paths, (std::vector<std::filesystem::path>{"/data/x"})) << c.version;
    EXPECT_EQ(desk.args(), c.args) << c.version;
  }
  // Without a window, no version is asked and nothing is attached.
  pick_folder(std::nullopt);
  EXPECT_EQ(desk.args(), "--file-selection|--directory|");
}

// The program blocks SIGTERM and SIGHUP in its threads (one thread waits for them);
// a chooser it starts must still end with the session.
TEST(Pickers, AChooserStartsWithNoSignalBlocked) {
  // Replacing the fake zenity keeps PATH and FAKE_RECORD, so the SigBlk line lands where args()
  // reads it.
  FakeDesktop desk;
  // The shell reads its own mask with builtins only: while it starts a command it
  // blocks every signal for a moment, which a command reading the mask could see.
  write_script(desk.dir / "bin/zenity",
               "#!/bin/sh\n"
               "while IFS= read -r line; do\n"
               "  case \"$line\" in SigBlk*) printf '%s\\n' \"$line\" > \"$FAKE_RECORD\";; esac\n"
               "done < /proc/$$/status\n"
               "echo /data/x\n");
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigset_t before;
  // This thread blocks what the program blocks; the old mask is put back right after the call so
  // later tests on this thread are unaffected.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &set, &before), 0);
  const PickerResult r = pick_files();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_EQ(r.paths, (std::vector<std::filesystem::path>{"/data/x"}));
  // SigBlk is the kernel's hex mask of blocked signals; all zeros means the chooser started with
  // every signal unblocked.
  EXPECT_EQ(desk.args(), "SigBlk:\t0000000000000000\n");
}

TEST(Pickers, OutputSplitting) {
  // With false, only one final newline is removed and the rest stays one path, so "/a\n\n" gives
  // "/a\n"; with true, the text is split at every newline and empty pieces are dropped.
  EXPECT_EQ(picker_output_paths("/a\n", false), (std::vector<std::filesystem::path>{"/a"}));
  EXPECT_EQ(picker_output_paths("/a\n\n", false), (std::vector<std::filesystem::path>{"/a\n"}));
  EXPECT_EQ(picker_output_paths("/a\n\n/b", true), (std::vector<std::filesystem::path>{"/a", "/b"}));
  EXPECT_TRUE(picker_output_paths("\n", true).empty());
  EXPECT_TRUE(picker_output_paths("", false).empty());
}

TEST(ShowInFolder, AddressIsPercentEncodedAndFolderOpensWithoutAFileManager) {
  // Space, '#', '%', '?' and each UTF-8 byte of ü (C3 BC) are percent-encoded, while slashes stay.
  EXPECT_EQ(file_uri("/tmp/a b/\u00fc#%?.txt"), "file:///tmp/a%20b/%C3%BC%23%25%3F.txt");
  FakeDesktop desk;
  // The fake xdg-open records into FAKE_RECORD with ".open" appended, so it does not clash with
  // the zenity record.
  write_script(desk.dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$FAKE_RECORD.open\"\n");
  EXPECT_TRUE(show_in_file_manager(desk.dir / "some dir/file name.txt"));
  // xdg-open runs apart from the call, so the test polls every 20 ms for up to 20 seconds until
  // the record appears.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (read_all(desk.dir / "args.open").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The parent folder's plain path is opened, not a URI and not the file itself.
  EXPECT_EQ(read_all(desk.dir / "args.open"), (desk.dir / "some dir").string());
}

// A bus of its own with a stand-in desktop portal whose file chooser answers every
// request at once with `uris` and `response`, recording the options it was given.
class FakePortal {
 public:
  FakePortal(std::vector<std::string> uris, std::uint32_t response) : uris_(std::move(uris)), response_(response) {
    int out[2];
    // The pipe is close-on-exec so the daemon does not inherit the read end; dup2 onto descriptor
    // 1 gives it a copy without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The bus never holds the test's output open, even if the test dies before it.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    available_ = posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string address;
    char c = 0;
    while (available_ && ::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    // A daemon that started but printed nothing is still killed by the destructor, since daemon_
    // is set; loop_ stays null, so no loop is stopped.
    if (!available_ || address.empty()) {
      available_ = false;
      return;
    }
    // For this object's lifetime every session-bus lookup goes to this daemon.
    env_.emplace("DBUS_SESSION_BUS_ADDRESS", address);
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] { serve(address, ready); });
    // The constructor returns only after serve has registered the object and its name request was
    // answered, so a chooser call made next finds the portal.
    started.wait();
  }
  // The loop is quit from its own thread through its context, the thread is joined, and only then
  // is the daemon stopped and reaped.
  ~FakePortal() {
    if (loop_ != nullptr) {
      g_main_context_invoke(
          context_,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    if (thread_.joinable()) thread_.join();
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }
  bool available() const { return available_; }
  // Gives the last request's options dictionary in GVariant text form, e.g. "'multiple': <true>".
  std::string options() {
    std::lock_guard lock(mutex_);
    return options_;
  }
  // The window the last chooser was asked to be modal to.
  std::string parent() {
    std::lock_guard lock(mutex_);
    return parent_;
  }

 private:
  // The new context is made this thread's default, so the connection's callbacks run inside this
  // thread's loop rather than the test's thread.
  void serve(const std::string& address, std::promise<void>& ready) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    static const char* kXml =
        "<node><interface name='org.freedesktop.portal.FileChooser'>"
        "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
        "<property name='version' type='u' access='read'/></interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // Method calls go to on_call and property reads to on_get; property writes have no handler.
    static const GDBusInterfaceVTable vtable{&FakePortal::on_call, &FakePortal::on_get, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* r =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // The name-request reply is not inspected; only its reference is released.
    if (r != nullptr) g_variant_unref(r);
    // The ready promise is set only after the name request returns.
    ready.set_value();
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(info);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Every property read answers 3; version is the only property declared.
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                          gpointer) {
    return g_variant_new_uint32(3);
  }

  // OpenFile is the only declared method, so every call is handled as one: it records the parent
  // window string and printed options, replies with a request handle, then at once emits Response
  // with the configured code and uris.
  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    GVariant* options = g_variant_get_child_value(params, 2);
    {
      const char* parent = "";
      g_variant_get_child(params, 0, "&s", &parent);
      std::lock_guard lock(self->mutex_);
      self->parent_ = parent;
    }
    const char* token = "t";
    // Without a handle_token in the options, the handle ends in "t".
    g_variant_lookup(options, "handle_token", "&s", &token);
    {
      gchar* text = g_variant_print(options, FALSE);
      std::lock_guard lock(self->mutex_);
      self->options_ = text;
      g_free(text);
    }
    // The unique sender name loses its leading ':' and its dots become underscores: ":1.5" gives
    // ".../request/1_5/<token>".
    std::string name = sender + 1;
    for (char& c : name)
      if (c == '.') c = '_';
    const std::string handle = "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const std::string& u : self->uris_) g_variant_builder_add(&uris, "s", u.c_str());
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&uris));
    // The signal goes only to the caller and follows the reply immediately, so a caller sees it
    // only if it already listens on the handle path.
    g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", self->response_, &results), nullptr);
  }

  std::vector<std::string> uris_;
  std::uint32_t response_;
  bool available_ = false;
  pid_t daemon_ = 0;
  std::optional<ScopedEnv> env_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  // mutex_ guards options_ and parent_, which are written on the serve thread and read on the test
  // thread.
  std::mutex mutex_;
  std::string options_;
  std::string parent_;
};

TEST(Pickers, PortalAnswersFirstAndItsAddressesBecomePaths) {
#if defined(__SANITIZE_THREAD__)
  // GLib is not built with ThreadSanitizer: its D-Bus worker's hand-offs look like races.
  GTEST_SKIP() << "the D-Bus road runs in GLib, which ThreadSanitizer cannot follow";
#endif
  TempDir dir;
  // No zenity can be found, so only the portal can answer.
  ScopedEnv no_zenity("PATH", (dir / "nothing").string() + ":/usr/bin:/bin");
  {
    FakePortal portal({"file:///data/a%20b.txt", "file:///data/%C3%BC", "https://not.local/x"}, 0);
    // GTEST_SKIP leaves the whole test, so the later blocks never run without a daemon.
    if (!portal.available()) GTEST_SKIP() << "dbus-daemon is not installed";
    const PickerResult r = pick_files();
    EXPECT_FALSE(r.unavailable);
    // Percent escapes are decoded into bytes, and the https address is dropped since only file
    // URIs become paths.
    EXPECT_EQ(r.paths, (std::vector<std::filesystem::path>{"/data/a b.txt", "/data/\u00fc"}));
    EXPECT_NE(portal.options().find("'multiple': <true>"), std::string::npos) << portal.options();
    EXPECT_EQ(portal.options().find("directory"), std::string::npos) << portal.options();
    EXPECT_EQ(portal.parent(), "");
  }
  {
    FakePortal portal({"file:///home/u/Pictures"}, 0);
    const PickerResult r = pick_folder(std::filesystem::path("/home/u/Down loads"), PickerParent{0x2a00017});
    EXPECT_EQ(portal.parent(), "x11:2a00017");
    EXPECT_EQ(r.paths, (std::vector<std::filesystem::path>{"/home/u/Pictures"}));
    EXPECT_NE(portal.options().find("'directory': <true>"), std::string::npos) << portal.options();
    EXPECT_NE(portal.options().find("'multiple': <false>"), std::string::npos) << portal.options();
    EXPECT_NE(portal.options().find("current_folder"), std::string::npos) << portal.options();
  }
  {
    // A nonzero response code yields no paths while the result still counts as available.
    FakePortal portal({"file:///ignored"}, 1);  // the user cancelled
    const PickerResult r = pick_folders();
    EXPECT_TRUE(r.paths.empty());
    EXPECT_FALSE(r.unavailable);
  }
}

}  // namespace
}  // namespace mireloft::platform
