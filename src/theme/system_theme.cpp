/*
 * Watches the desktop's light or dark preference through the desktop portal's Settings interface,
 * on a thread of its own with a private GLib main context. The constructor starts run(), which
 * connects to the session bus asynchronously, subscribes to the appearance namespace's
 * SettingChanged signal, then reads color-scheme once. Each result is stored in the atomic state_
 * as 1 (dark), 0 (light) or -1 (none), and on_change_ runs on the watcher thread only when that
 * value changes. The destructor cancels pending calls, quits the loop and joins the thread before
 * freeing the context.
 */
#include "theme/system_theme.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mireloft {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_IFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";
// Limit for each portal read; a reply later than this ends in an error, and the state is left as
// it was.
constexpr int CALL_TIMEOUT_MS = 3000;

// The session bus address, without ever starting a bus of our own.
std::string session_bus_address() {
  // Empty variables count as unset. When neither an address nor $XDG_RUNTIME_DIR/bus exists, the
  // empty result makes run() skip connecting, so the preference stays unknown.
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a != nullptr && *a != '\0') return a;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
    std::error_code ec;
    const std::filesystem::path bus = std::filesystem::path(dir) / "bus";
    if (std::filesystem::exists(bus, ec)) return "unix:path=" + bus.string();
  }
  return {};
}

// Unwraps variants (the older Read method wraps the value twice) down to a uint32.
std::optional<unsigned> scheme_value(GVariant* v) {
  // Takes its own reference so that every layer, the outermost included, is released the same way.
  // For example, Read's v(v(u 1)) is unwrapped twice to 1; any final type other than uint32 gives
  // nothing.
  GVariant* cur = g_variant_ref(v);
  while (g_variant_is_of_type(cur, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(cur);
    g_variant_unref(cur);
    cur = inner;
  }
  std::optional<unsigned> out;
  if (g_variant_is_of_type(cur, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(cur);
  g_variant_unref(cur);
  return out;
}

}  // namespace

std::optional<bool> color_scheme_preference(unsigned value) {
  // Portal values: 1 prefers dark, 2 prefers light; 0 (no preference) and anything else give
  // nothing.
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

struct SystemThemeWatcher::Loop {
  SystemThemeWatcher* owner = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancel = nullptr;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;

  void publish(std::optional<bool> dark) {
    // Packed into one int so it fits a single atomic. The exchange returns the old value, so a
    // repeated value does not call on_change_.
    const int s = dark.has_value() ? (*dark ? 1 : 0) : -1;
    if (owner->state_.exchange(s) != s && owner->on_change_) owner->on_change_();
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer self) {
    // Signals of any other shape are ignored. The "&s" strings borrow from params, while value is
    // a new reference released below.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (g_strcmp0(ns, APPEARANCE) == 0 && g_strcmp0(key, COLOR_SCHEME) == 0) {
      const auto v = scheme_value(value);
      static_cast<Loop*>(self)->publish(v ? color_scheme_preference(*v) : std::nullopt);
    }
    g_variant_unref(value);
  }

  static void on_read(GObject* source, GAsyncResult* res, gpointer self, bool old_method) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    auto* l = static_cast<Loop*>(self);
    if (reply == nullptr) {
      // Only an unknown ReadOne (an older portal) leads to a retry with Read, and only once. A
      // cancelled call during shutdown, or any other error, leaves the state unchanged.
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      const bool unknown = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      g_error_free(error);
      if (!cancelled && unknown && !old_method) l->read(true);
      return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const auto v = scheme_value(value);
    l->publish(v ? color_scheme_preference(*v) : std::nullopt);
    g_variant_unref(value);
    g_variant_unref(reply);
  }

  void read(bool old_method) {
    // GDBus checks the reply against (v). Unary + turns the captureless lambdas into plain
    // callbacks, each fixing which method was used.
    g_dbus_connection_call(
        bus, PORTAL_NAME, PORTAL_PATH, SETTINGS_IFACE, old_method ? "Read" : "ReadOne",
        g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS,
        cancel,
        old_method ? +[](GObject* s, GAsyncResult* r, gpointer p) { on_read(s, r, p, true); }
                   : +[](GObject* s, GAsyncResult* r, gpointer p) { on_read(s, r, p, false); },
        this);
  }

  static void on_connected(GObject*, GAsyncResult* res, gpointer self) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(res, &error);
    if (bus == nullptr) {
      g_error_free(error);
      return;
    }
    auto* l = static_cast<Loop*>(self);
    l->bus = bus;
    // The subscription is made before the first read, so a change made while that read is in
    // flight still arrives.
    l->subscription =
        g_dbus_connection_signal_subscribe(bus, PORTAL_NAME, SETTINGS_IFACE, "SettingChanged", PORTAL_PATH, APPEARANCE,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &Loop::on_signal, l, nullptr);
    l->read(false);
  }

  // Queued through g_main_context_invoke, so the loop is quit from its own thread.
  static gboolean quit(gpointer self) {
    g_main_loop_quit(static_cast<Loop*>(self)->loop);
    return G_SOURCE_REMOVE;
  }
};

SystemThemeWatcher::SystemThemeWatcher(std::function<void()> on_change) : on_change_(std::move(on_change)) {
  loop_ = std::make_unique<Loop>();
  loop_->owner = this;
  loop_->context = g_main_context_new();
  loop_->loop = g_main_loop_new(loop_->context, FALSE);
  loop_->cancel = g_cancellable_new();
  thread_ = std::thread([this] { run(); });
}

SystemThemeWatcher::~SystemThemeWatcher() {
  // Cancelling first makes a pending connect or read finish with a cancelled error instead of
  // acting.
  g_cancellable_cancel(loop_->cancel);
  g_main_context_invoke(loop_->context, &Loop::quit, loop_.get());
  if (thread_.joinable()) thread_.join();
  g_cancellable_cancel(loop_->cancel);
  g_object_unref(loop_->cancel);
  g_main_loop_unref(loop_->loop);
  g_main_context_unref(loop_->context);
}

std::optional<bool> SystemThemeWatcher::prefers_dark() const {
  const int s = state_.load();
  if (s < 0) return std::nullopt;
  return s == 1;
}

void SystemThemeWatcher::run() {
  Loop& l = *loop_;
  // Making the context the thread default makes GDBus deliver the async callbacks and signals to
  // this loop.
  g_main_context_push_thread_default(l.context);
  const std::string address = session_bus_address();
  if (!address.empty()) {
    g_dbus_connection_new_for_address(address.c_str(),
                                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, l.cancel, &Loop::on_connected, &l);
  }
  g_main_loop_run(l.loop);
  // Once the loop has ended, the subscription and the connection are closed so that no signal
  // reaches the Loop after the watcher is gone.
  if (l.bus != nullptr) {
    if (l.subscription != 0) g_dbus_connection_signal_unsubscribe(l.bus, l.subscription);
    g_dbus_connection_close_sync(l.bus, nullptr, nullptr);
    g_object_unref(l.bus);
    l.bus = nullptr;
  }
  // Let cancelled operations deliver their callbacks before the context goes away.
  while (g_main_context_iteration(l.context, FALSE)) {
  }
  g_main_context_pop_thread_default(l.context);
}

}  // namespace mireloft
