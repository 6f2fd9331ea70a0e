/*
 * Checks how SystemThemeWatcher reads the colour-scheme setting over D-Bus. PrivateBus starts a
 * dbus-daemon on a temporary socket and reads its address from a pipe. FakePortal connects to that
 * bus under the portal's name on its own GMainContext and answers the settings methods with a
 * fixed scheme. It emits SettingChanged on demand. Tests point DBUS_SESSION_BUS_ADDRESS at the
 * private bus and poll serve_until, which both dispatches the portal's calls and waits for the
 * watcher's state to change.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "theme/system_theme.h"

extern char** environ;

namespace mireloft {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A private session bus for one test.
class PrivateBus {
 public:
  // On pipe or spawn failure the address stays empty, which the tests assert against before going
  // on.
  PrivateBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's stdout is the pipe's write end, so --print-address=1 sends its address there;
    // the parent closes its own copy so read sees end of file if the daemon exits.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string listen = "--address=unix:dir=" + dir_.path().string();
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", listen.c_str(), nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char c = 0;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    ::close(out[0]);
  }
  // Terminates the daemon and reaps it so no child outlives the test.
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// The desktop portal's settings interface, answering color-scheme with `scheme`.
class FakePortal {
 public:
  // Pushes its own context as thread default while connecting, so the connection's dispatch and
  // the method calls run only when this context is iterated.
  FakePortal(const std::string& address, unsigned scheme, bool old_method_only)
      : scheme_(scheme), old_only_(old_method_only) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    static const char* xml =
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", info_->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* r =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // The reply to RequestName is dropped; the name's ownership is not checked.
    if (r != nullptr) g_variant_unref(r);
    g_main_context_pop_thread_default(context_);
  }
  // Closes the connection before draining the context so pending callbacks finish before it is
  // released.
  ~FakePortal() {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }

  void change(unsigned scheme) {
    g_dbus_connection_emit_signal(
        bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), nullptr);
    // The flush makes the signal leave before the test starts waiting.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

  // Serves calls until `done` holds or five seconds pass.
  template <typename F>
  bool serve_until(F&& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      while (g_main_context_iteration(context_, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                      GDBusMethodInvocation* call, gpointer self) {
    auto* p = static_cast<FakePortal*>(self);
    // With old_method_only set, ReadOne fails as unknown so the watcher has to fall back to Read.
    if (g_strcmp0(method, "ReadOne") == 0 && p->old_only_) {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", "no ReadOne");
      return;
    }
    GVariant* value = g_variant_new_uint32(p->scheme_);
    // Read's reply nests the value one variant deeper than ReadOne's.
    if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
  }

  unsigned scheme_;
  bool old_only_;
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
};

TEST(SystemTheme, ColorSchemeValues) {
  EXPECT_EQ(color_scheme_preference(1), std::optional<bool>(true));
  EXPECT_EQ(color_scheme_preference(2), std::optional<bool>(false));
  EXPECT_EQ(color_scheme_preference(0), std::nullopt);
  EXPECT_EQ(color_scheme_preference(9), std::nullopt);
}

TEST(SystemTheme, FollowsThePortalAndItsChanges) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address());
  FakePortal portal(bus.address(), 1, false);
  std::atomic<int> changes{0};
  SystemThemeWatcher watcher([&] { ++changes; });
  EXPECT_TRUE(portal.serve_until([&] { return watcher.prefers_dark() == std::optional<bool>(true); }));
  portal.change(2);
  EXPECT_TRUE(portal.serve_until([&] { return watcher.prefers_dark() == std::optional<bool>(false); }));
  portal.change(0);
  EXPECT_TRUE(portal.serve_until([&] { return !watcher.prefers_dark().has_value(); }));
  // One initial read and two changes give three callbacks.
  EXPECT_EQ(changes.load(), 3);
}

TEST(SystemTheme, OlderPortalsAreReadWithTheirOldMethod) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address());
  FakePortal portal(bus.address(), 2, true);
  SystemThemeWatcher watcher;
  EXPECT_TRUE(portal.serve_until([&] { return watcher.prefers_dark() == std::optional<bool>(false); }));
}

TEST(SystemTheme, NoBusOrNoPortalReportsNothingAndStopsAtOnce) {
  TempDir runtime;
  {
    // With no bus address and an empty runtime directory, no session bus can be found; the watcher
    // must report nothing and its construction and destruction must take under a second.
    ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().string());
    const auto start = std::chrono::steady_clock::now();
    {
      SystemThemeWatcher watcher;
      EXPECT_EQ(watcher.prefers_dark(), std::nullopt);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address());
  // A bus without the portal must still leave the preference unset after 200 ms.
  SystemThemeWatcher watcher;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(watcher.prefers_dark(), std::nullopt);
}

}  // namespace
}  // namespace mireloft
