// The desktop's dialogs on Linux: the portal's or zenity's file and folder choosers, and a
// file shown in the file manager through the session bus, else its folder opened.

#include "platform/desktop.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/system.h"

namespace mireloft::platform {

namespace {

// ---- starting a program and reading its output

struct Captured {
  // Set only once the program was spawned; when false, `exit_code` and `output` keep their
  // defaults.
  bool started = false;
  int exit_code = -1;  // -1 when it did not exit normally
  std::string output;
};

// Runs `args[0]` with `args` as its argument list through `spawn_program`. Standard input and
// error go to /dev/null and standard output goes into a pipe. All output is read to the end before
// the child is reaped, so a child that writes a lot never stalls on a full pipe.
Captured run_capture(const std::vector<std::string>& args) {
  Captured result;
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of other programs; the copy made onto descriptor 1 for the
  // child does not carry the flag, so the child still has its output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  std::vector<const char*> argv;
  // These pointers borrow from `args`, which outlives the spawn; the trailing null ends the list
  // as exec-style calls require.
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = spawn_program(pid, argv.data(), &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return result;
  }
  result.started = true;
  char buf[4096];
  // End of file comes only once every writer has closed the pipe, which is why the parent's own
  // write end was closed just above. EINTR retries the read; any other error ends reading and
  // keeps what was read so far.
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal leaves `exit_code` at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Runs zenity with `args` after the program name. The window is attached only when a parent is
// given and the installed zenity accepts it. Not starting, or exit 127, means no picker; any other
// nonzero exit, such as a cancelled dialog, gives empty paths that are still available.
PickerResult zenity(std::vector<std::string> args, bool several, const PickerParent& parent) {
  args.insert(args.begin(), "zenity");
  if (parent.x11_window != 0) {
    // An extra zenity run, made on every call that has a parent, only to read the version.
    const Captured version = run_capture({"zenity", "--version"});
    if (version.started && version.exit_code == 0 && zenity_takes_parent(version.output)) {
      args.emplace_back("--modal");
      args.push_back("--attach=" + std::to_string(parent.x11_window));
    }
  }
  const Captured c = run_capture(args);
  // 127: the program was found by the spawner's search but could not be run.
  if (!c.started || c.exit_code == 127) return PickerResult{{}, true};
  // Nonzero but not 127: no paths, and `unavailable` stays false, so callers fall back no further.
  if (c.exit_code != 0) return PickerResult{};
  return PickerResult{picker_output_paths(c.output, several), false};
}

// ---- the session bus

template <typename T, void (*Free)(T*)>
struct GFree {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};
// `g_object_unref` takes a gpointer, so this typed wrapper is what fits the deleter's `void
// (*)(T*)` parameter.
void unref_object(GDBusConnection* c) { g_object_unref(c); }
using BusPtr = std::unique_ptr<GDBusConnection, GFree<GDBusConnection, unref_object>>;
using VariantPtr = std::unique_ptr<GVariant, GFree<GVariant, g_variant_unref>>;

// A connection of our own to the session bus, when this session has one; never
// starts a bus. Not the shared connection of the process: a picker's signals are
// then seen only here, and a bus that went away is not kept.
BusPtr session_bus() {
  // Taken from DBUS_SESSION_BUS_ADDRESS, else built from the socket "$XDG_RUNTIME_DIR/bus" when
  // that exists; with neither, there is no bus.
  std::string address;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') {
    address = env;
  } else {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return nullptr;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code ec;
    if (!std::filesystem::exists(socket, ec)) return nullptr;
    // Escaping makes any unusual bytes in the runtime path valid inside a D-Bus address.
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    address = std::string("unix:path=") + escaped;
    g_free(escaped);
  }
  GError* error = nullptr;
  // MESSAGE_BUS_CONNECTION registers with the bus, which gives the connection the unique name that
  // `portal_pick` builds its request path from.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // The error text is dropped: a null connection is all callers test.
  if (error != nullptr) g_error_free(error);
  return BusPtr(bus);
}

// A blocking call whose failures (no such name, timeout, reply of another type) all come back as a
// null pointer. `args` may be null for methods without arguments.
VariantPtr call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
                GVariant* args, const GVariantType* reply, int timeout_ms) {
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, name, path, interface, method, args, reply, G_DBUS_CALL_FLAGS_NONE,
                                            timeout_ms, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return VariantPtr(r);
}

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooser = "org.freedesktop.portal.FileChooser";

// The chooser's "version" property. 0 stands for no portal, no answer within 3 s, or a value that
// is not a uint32.
std::uint32_t chooser_version(GDBusConnection* bus) {
  VariantPtr r = call(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", kChooser, "version"), G_VARIANT_TYPE("(v)"), 3000);
  if (!r) return 0;
  GVariant* boxed = nullptr;
  // "(v)" hands out a new reference, which `value` then owns.
  g_variant_get(r.get(), "(v)", &boxed);
  VariantPtr value(boxed);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return 0;
  return g_variant_get_uint32(value.get());
}

// Shared through a pointer between the wait loop in `portal_pick` and the two signal handlers;
// either handler ends the wait. `response` starts at 2, not 0, so a wait ended by the portal going
// away never reads as a success.
struct PortalWait {
  bool done = false;
  std::uint32_t response = 2;
  VariantPtr results;
};

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                 gpointer data) {
  auto* wait = static_cast<PortalWait*>(data);
  // Signals of any other shape are ignored and the wait goes on.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  // "@a{sv}" returns a new reference that `results` takes over.
  g_variant_get(params, "(u@a{sv})", &wait->response, &results);
  wait->results.reset(results);
  wait->done = true;
}

void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                      gpointer data) {
  auto* wait = static_cast<PortalWait*>(data);
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  // "&s" borrows the strings from `params`; nothing here needs freeing.
  g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
  // An empty new owner means the portal's name has no owner any more.
  if (new_owner == nullptr || *new_owner == '\0') wait->done = true;  // the portal went away
}

// The portal's file chooser; none when no portal answers (or it cannot pick
// folders when folders are asked for).
std::optional<PickerResult> portal_pick(bool directory, bool several, const std::optional<std::filesystem::path>& start,
                                        const PickerParent& parent) {
  // With no bus, or a chooser too old or absent, the result is none and the caller falls back to
  // zenity. Otherwise the result is engaged even when the user cancels.
  BusPtr bus = session_bus();
  if (!bus) return std::nullopt;
  const std::uint32_t version = chooser_version(bus.get());
  // Folders are asked of a chooser only from version 3 on.
  if (version == 0 || (directory && version < 3)) return std::nullopt;

  // The static atomic counter keeps tokens distinct between calls, including calls on different
  // threads; the process id keeps them distinct between processes.
  static std::atomic<unsigned> counter{0};
  const std::string token = "mireloft" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  // The unique name without its leading ':' and with '.' made '_'. For example, ":1.42" becomes
  // "1_42", giving the handle "/org/freedesktop/portal/desktop/request/1_42/mireloft<pid>_<n>".
  std::string sender = g_dbus_connection_get_unique_name(bus.get()) + 1;
  for (char& c : sender)
    if (c == '.') c = '_';
  std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;

  // A private context made the thread default before subscribing, so the handlers run only when
  // this loop iterates it, not on any other loop of the thread.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  PortalWait wait;
  // Subscribed before OpenFile is called, so a Response that comes right after the call cannot be
  // missed.
  guint response_sub = g_dbus_connection_signal_subscribe(bus.get(), kPortal, "org.freedesktop.portal.Request",
                                                          "Response", handle.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                          on_response, &wait, nullptr);
  // Filtered on the portal's name through arg0, so the wait also ends if the portal quits
  // mid-dialog.
  const guint owner_sub = g_dbus_connection_signal_subscribe(
      bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", kPortal,
      G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, &wait, nullptr);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(several));
  if (directory) g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
  // The portal takes the folder as a nul-terminated byte string, not as UTF-8 text.
  if (start && !start->empty())
    g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(start->c_str()));
  // The portal's way of naming the window the chooser is modal to.
  char parent_handle[32] = "";
  // The window id in hex; 32 bytes hold "x11:", 16 hex digits and the terminator.
  if (parent.x11_window != 0)
    std::snprintf(parent_handle, sizeof parent_handle, "x11:%llx", static_cast<unsigned long long>(parent.x11_window));
  // The title is empty. Passing `&options` to g_variant_new ends the builder. The 10 s timeout
  // covers only the call; the user's time in the dialog is not bounded. A failed call leaves
  // `result` empty.
  VariantPtr reply = call(bus.get(), kPortal, kPortalPath, kChooser, "OpenFile",
                          g_variant_new("(ssa{sv})", parent_handle, "", &options), G_VARIANT_TYPE("(o)"), 10000);
  std::optional<PickerResult> result;
  if (reply) {
    const char* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    if (handle != path) {
      // An older portal chose its own request path.
      g_dbus_connection_signal_unsubscribe(bus.get(), response_sub);
      handle = path;
      response_sub = g_dbus_connection_signal_subscribe(bus.get(), kPortal, "org.freedesktop.portal.Request",
                                                        "Response", handle.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        on_response, &wait, nullptr);
    }
    while (!wait.done) g_main_context_iteration(context, TRUE);
    // From here on an answer exists: a cancel or failure gives empty paths and no fallback to
    // zenity.
    result = PickerResult{};
    if (wait.response == 0 && wait.results) {
      const char** uris = nullptr;
      // "^a&s" borrows the strings; only the array itself is freed below.
      if (g_variant_lookup(wait.results.get(), "uris", "^a&s", &uris) && uris != nullptr) {
        for (const char** u = uris; *u != nullptr; ++u) {
          // URIs that do not convert to a local file name are skipped.
          gchar* local = g_filename_from_uri(*u, nullptr, nullptr);
          if (local != nullptr) {
            result->paths.emplace_back(local);
            g_free(local);
          }
        }
        g_free(static_cast<gpointer>(uris));
      }
    }
  }
  g_dbus_connection_signal_unsubscribe(bus.get(), response_sub);
  g_dbus_connection_signal_unsubscribe(bus.get(), owner_sub);
  while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return result;
}

}  // namespace

// For example, "a\nb\n\nc\n" with `several` gives "a", "b", "c". A lone "\n" gives no paths.
// Without `several`, "x y\n" gives the single path "x y".
std::vector<std::filesystem::path> picker_output_paths(std::string_view output, bool several) {
  if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
  std::vector<std::filesystem::path> paths;
  if (output.empty()) return paths;
  if (!several) {
    paths.emplace_back(std::string(output));
    return paths;
  }
  std::size_t start = 0;
  // `<=` lets the last piece, which has no line end after it, be taken; `start` then passes the
  // size and ends the loop.
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    if (end > start) paths.emplace_back(std::string(output.substr(start, end - start)));
    start = end + 1;
  }
  return paths;
}

std::string file_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path.string()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      // The high four bits, then the low four, as uppercase hex digits.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The copy gives sscanf the nul-terminated text it needs. For example, "3.42.1\n" reads as 3 and
// 42, which gives true; "4.0.1", "3.92.0" and "3.8" all give false.
bool zenity_takes_parent(std::string_view version) {
  unsigned major = 0;
  unsigned minor = 0;
  const std::string text(version);
  if (std::sscanf(text.c_str(), "%u.%u", &major, &minor) != 2) return false;
  // 3.90 on are the GTK 4 releases, which dropped attaching to a window by its X11 id.
  return major == 3 && minor >= 10 && minor < 90;
}

// Newline as the separator lets `picker_output_paths` split zenity's output at line ends.
PickerResult pick_files(const PickerParent& parent) {
  if (auto r = portal_pick(false, true, std::nullopt, parent)) return *r;
  return zenity({"--file-selection", "--multiple", "--separator=\n"}, true, parent);
}

PickerResult pick_folders(const PickerParent& parent) {
  if (auto r = portal_pick(true, true, std::nullopt, parent)) return *r;
  return zenity({"--file-selection", "--directory", "--multiple", "--separator=\n"}, true, parent);
}

PickerResult pick_folder(const std::optional<std::filesystem::path>& start, const PickerParent& parent) {
  if (auto r = portal_pick(true, false, start, parent)) return *r;
  std::vector<std::string> args{"--file-selection", "--directory"};
  if (start && !start->empty()) args.push_back("--filename=" + start->string() + "/");
  return zenity(std::move(args), false, parent);
}

// Asks the bus's FileManager1 service to show the file when that name is owned or can be
// activated. With no bus or no such service, the file's folder is opened through the default
// handler instead.
bool show_in_file_manager(const std::filesystem::path& file) {
  if (BusPtr bus = session_bus()) {
    GVariantBuilder uris;
    // The builder is consumed by g_variant_new when the message is built, and cleared otherwise
    // below; it must be ended exactly one of these two ways.
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    const std::string uri = file_uri(file);
    g_variant_builder_add(&uris, "s", uri.c_str());
    // Asked without waiting for the answer; a file manager that is not running is
    // started by the bus.
    VariantPtr owner =
        call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
             g_variant_new("(s)", "org.freedesktop.FileManager1"), G_VARIANT_TYPE("(b)"), 2000);
    // True when the name has an owner now, or, failing that, when the bus lists it as one it can
    // start.
    bool known = false;
    if (owner) {
      gboolean has = FALSE;
      g_variant_get(owner.get(), "(b)", &has);
      known = has != FALSE;
    }
    if (!known) {
      VariantPtr names = call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), 2000);
      if (names) {
        GVariantIter* iter = nullptr;
        g_variant_get(names.get(), "(as)", &iter);
        const char* name = nullptr;
        while (g_variant_iter_loop(iter, "&s", &name))
          if (std::string_view(name) == "org.freedesktop.FileManager1") known = true;
        g_variant_iter_free(iter);
      }
    }
    if (known) {
      // Sent without waiting for an answer.
      GDBusMessage* message = g_dbus_message_new_method_call(
          "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems");
      g_dbus_message_set_body(message, g_variant_new("(ass)", &uris, ""));
      // With no reply expected, sending does not wait. The flush makes the message leave before
      // the connection is dropped at the end of this scope.
      g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
      const gboolean sent =
          g_dbus_connection_send_message(bus.get(), message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
      g_object_unref(message);
      g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
      // Success here means only that the message was sent, not that a file manager showed the
      // file.
      if (sent != FALSE) return true;
      return open_with_default_handler(file.parent_path().empty() ? "." : file.parent_path().string());
    }
    // Reached only when the builder was not consumed above.
    g_variant_builder_clear(&uris);
  }
  // With an empty parent, a bare name such as "notes.txt" opens ".".
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  return open_with_default_handler(folder.string());
}

}  // namespace mireloft::platform
