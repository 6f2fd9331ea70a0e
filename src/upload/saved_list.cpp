/*
 * Reads and writes the saved list of upload tasks as JSON text. Saving builds each record by hand
 * while holding that task's mutex, and writes the password only in its protected form: a mark
 * followed by base64 of the sealed bytes. Loading checks that the text is UTF-8, parses it
 * strictly and rebuilds every task, and one bad record fails the whole list. A missing file gives
 * an empty list, while an unreadable one is set aside under a ".unreadable" name. Saving writes
 * the whole list through a ".json.tmp" file with owner-only permissions.
 */
#include "upload/saved_list.h"

#include <cerrno>
#include <limits>

#include "config/local_state.h"
#include "platform/file.h"
#include "util/file_names.h"
#include "util/list_saves.h"
#include "util/text.h"

namespace mireloft::upload {

namespace fs = std::filesystem;

namespace {

// The standard base64 alphabet, indexed by a 6-bit value.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each three input bytes into 24 bits and writes them as four 6-bit symbols; a tail of one
// or two bytes is padded with '='. For the single byte 0x4D, v is 0x4D0000, the symbols are 19 and
// 16, and the output is "TQ==".
std::string base64_encode(std::string_view bytes) {
  std::string out;
  // (n + 2) / 3 * 4 is the exact output length; for 5 bytes that is 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += kBase64[v >> 6 & 63];
    out += kBase64[v & 63];
  }
  // rest is 0, 1 or 2; with 1, only 8 data bits exist, so only the first two symbols carry them.
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += rest == 2 ? kBase64[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// Refuses a length that is not a multiple of 4, any character outside the alphabet, '=' anywhere
// but the last two places of the final group, and a data character after '='. An empty text
// decodes to an empty result.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t v = 0;
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      int d = 0;
      // A padding place adds zero bits, so the 24-bit group stays aligned while pad counts the
      // bytes to drop.
      if (c == '=' && last && j >= 2) {
        ++pad;
      } else {
        if (pad > 0) return std::nullopt;
        d = value(c);
        if (d < 0) return std::nullopt;
      }
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    // "TQ==" has a pad of 2, so only the top byte, 0x4D, is written.
    out += static_cast<char>(v >> 16 & 0xFF);
    if (pad < 2) out += static_cast<char>(v >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

// An unsigned JSON number above INT64_MAX is refused rather than wrapped. Floats, strings and
// other types fail as well.
bool read_i64(const Json& v, std::int64_t& out) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return true;
  }
  return false;
}

// A text or null; a missing key reads as none.
bool read_optional_text(const Json* v, std::optional<std::string>& out) {
  if (v == nullptr || v->is_null()) {
    out.reset();
    return true;
  }
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// Accepts 1 to 10 decimal digits; ten digits cannot overflow the 64-bit sum, and the result is
// then checked against the 32-bit range. Leading zeros are accepted, so "007" reads as 7.
bool read_part_number(std::string_view key, std::uint32_t& out) {
  if (key.empty() || key.size() > 10) return false;
  std::uint64_t n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

// Reads the fields in a fixed order and fails on the first bad one, naming it. target, password,
// link, file_id and session may be missing or null. The stored password is turned back into plain
// text by read_stored_password. The saved state is passed through state_after_restart before it is
// set.
Result<std::shared_ptr<UploadTask>, std::string> task_from_json(const Json& record) {
  if (!record.is_object()) return err(std::string("a task is not an object"));
  std::uint64_t uid = 0, size = 0, sent = 0;
  std::string path, name, remote_dir, target_label, message, password;
  std::optional<std::int64_t> target;
  std::optional<std::string> link, file_id;
  std::optional<Session> session;
  if (!read_json_u64(json_member(record, "uid"), uid)) return err(std::string("uid"));
  if (!read_json_text(json_member(record, "path"), path)) return err(std::string("path"));
  if (!read_json_text(json_member(record, "name"), name)) return err(std::string("name"));
  if (!read_json_u64(json_member(record, "size"), size)) return err(std::string("size"));
  if (!read_json_text(json_member(record, "remote_dir"), remote_dir)) return err(std::string("remote_dir"));
  if (const Json* v = json_member(record, "target"); v != nullptr && !v->is_null()) {
    std::int64_t t = 0;
    if (!read_i64(*v, t)) return err(std::string("target"));
    target = t;
  }
  if (!read_json_text(json_member(record, "target_label"), target_label)) return err(std::string("target_label"));
  const Json* is_public = json_member(record, "public");
  // Unlike password, "public" must be present and must be a boolean.
  if (is_public == nullptr || !is_public->is_boolean()) return err(std::string("public"));
  if (const Json* v = json_member(record, "password"); v != nullptr && !read_json_text(v, password))
    return err(std::string("password"));
  if (!read_json_u64(json_member(record, "sent"), sent)) return err(std::string("sent"));
  const Json* state_json = json_member(record, "state");
  if (state_json == nullptr) return err(std::string("state"));
  auto state = state_from_json(*state_json);
  if (!state) return err(std::string("state"));
  if (!read_json_text(json_member(record, "message"), message)) return err(std::string("message"));
  if (!read_optional_text(json_member(record, "link"), link)) return err(std::string("link"));
  if (!read_optional_text(json_member(record, "file_id"), file_id)) return err(std::string("file_id"));
  if (const Json* v = json_member(record, "session"); v != nullptr && !v->is_null()) {
    auto s = session_from_json(*v);
    if (!s) return err("session: " + s.error());
    session = std::move(s.value());
  }

  StoredPassword pw = read_stored_password(password);
  auto task = std::shared_ptr<UploadTask>(new UploadTask{
      .uid = uid,
      .path = fs::path(path),
      .name = std::move(name),
      .size = size,
      .remote_dir = std::move(remote_dir),
      .target = target,
      .target_label = std::move(target_label),
      .is_public = is_public->get<bool>(),
      .password = std::move(pw.plain),
      .password_stored = std::move(pw.stored),
      .password_usable = pw.usable,
  });
  task->sent.store(sent);
  task->inner.message = std::move(message);
  task->inner.link = std::move(link);
  task->inner.file_id = std::move(file_id);
  task->inner.session = std::move(session);
  task->state_value = state_after_restart(*state);
  return task;
}

}  // namespace

// An empty password gives an empty result. If sealing fails, the stored text is the bare mark and
// the password is unusable, which password_problem_text recognizes later.
StoredPassword protect_password(std::string_view plain) {
  if (plain.empty()) return {};
  auto sealed = protect_data(plain);
  if (!sealed) return {std::string(), std::string(kProtectedMark), false};
  return {std::string(plain), std::string(kProtectedMark) + base64_encode(*sealed), true};
}

// A stored text without the mark is taken as a plain password and sealed now, so the next save
// writes it protected. A bare mark decodes to nothing and is not unsealed. The result is usable
// only when unsealing gives non-empty UTF-8; otherwise the stored text is kept as it was.
StoredPassword read_stored_password(std::string_view stored) {
  if (stored.empty()) return {};
  if (stored.substr(0, kProtectedMark.size()) != kProtectedMark) return protect_password(stored);
  auto sealed = base64_decode(stored.substr(kProtectedMark.size()));
  std::optional<std::string> plain;
  if (sealed && !sealed->empty()) plain = unprotect_data(*sealed);
  if (!plain || plain->empty() || !is_valid_utf8(*plain)) return {std::string(), std::string(stored), false};
  return {std::move(*plain), std::string(stored), true};
}

std::string_view password_problem_text(const UploadTask& task) {
  // A bare mark means sealing failed; any other unusable value means unsealing failed.
  return task.password_stored == kProtectedMark ? kPasswordNotProtected : kPasswordUnreadable;
}

// JSON object keys must be text, so part numbers become decimal keys, which session_from_json
// reads back. file_mtime is left out when there is none.
OrderedJson session_to_json(const Session& session) {
  OrderedJson parts = OrderedJson::object();
  for (const auto& [number, etag] : session.parts) parts[std::to_string(number)] = etag;
  OrderedJson out = OrderedJson::object();
  out["start"] = upload_start_to_json(session.start);
  out["part_size"] = session.part_size;
  out["parts"] = std::move(parts);
  if (session.file_mtime) out["file_mtime"] = *session.file_mtime;
  return out;
}

// start and part_size are required. Each part key must pass read_part_number and each ETag must be
// text, or the whole session is refused.
Result<Session, std::string> session_from_json(const Json& value) {
  if (!value.is_object()) return err(std::string("not an object"));
  Session session;
  const Json* start = json_member(value, "start");
  if (start == nullptr) return err(std::string("start is missing"));
  auto read_start = upload_start_from_json(*start);
  if (!read_start) return err("start: " + read_start.error());
  session.start = std::move(read_start.value());
  if (!read_json_u64(json_member(value, "part_size"), session.part_size)) return err(std::string("part_size"));
  const Json* parts = json_member(value, "parts");
  if (parts == nullptr || !parts->is_object()) return err(std::string("parts"));
  for (const auto& [key, etag] : parts->items()) {
    std::uint32_t number = 0;
    if (!read_part_number(key, number) || !etag.is_string()) return err("parts: " + key);
    session.parts[number] = etag.get<std::string>();
  }
  if (const Json* v = json_member(value, "file_mtime"); v != nullptr && !v->is_null()) {
    std::int64_t mtime = 0;
    if (!read_i64(*v, mtime)) return err(std::string("file_mtime"));
    session.file_mtime = mtime;
  }
  return session;
}

namespace {

// A text as the list writes it; one that is not UTF-8 has its bad bytes replaced.
void append_text(std::string& out, std::string_view text) {
  if (append_json_text(out, text)) return;
  // The replace handler writes U+FFFD in place of invalid UTF-8, so the list stays valid JSON.
  out += OrderedJson(std::string(text)).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_text(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

// The lock keeps the record's fields consistent with one another. The keys match what
// task_from_json reads. Only password_stored is written, never the plain password, and the state
// is saved through saved_state().
void append_saved_upload(std::string& out, const UploadTask& task) {
  std::lock_guard lock(task.mutex);
  out += "{\"uid\":";
  out += std::to_string(task.uid);
  out += ",\"path\":";
  append_text(out, task.path.string());
  out += ",\"name\":";
  append_text(out, task.name);
  out += ",\"size\":";
  out += std::to_string(task.size);
  out += ",\"remote_dir\":";
  append_text(out, task.remote_dir);
  out += ",\"target\":";
  out += task.target ? std::to_string(*task.target) : std::string("null");
  out += ",\"target_label\":";
  append_text(out, task.target_label);
  out += task.is_public ? ",\"public\":true" : ",\"public\":false";
  out += ",\"password\":";
  append_text(out, task.password_stored);
  out += ",\"sent\":";
  out += std::to_string(task.sent.load());
  out += ",\"state\":";
  append_text(out, state_name(task.saved_state()));
  out += ",\"message\":";
  append_text(out, task.inner.message);
  out += ",\"link\":";
  append_optional_text(out, task.inner.link);
  out += ",\"file_id\":";
  append_optional_text(out, task.inner.file_id);
  out += ",\"session\":";
  if (task.inner.session) {
    out += session_to_json(*task.inner.session).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  } else {
    out += "null";
  }
  out += '}';
}

Result<std::vector<std::shared_ptr<UploadTask>>, std::string> parse_upload_list(std::string_view text) {
  // Checked before parsing; parse_upload_list refuses non-UTF-8 input as a whole.
  if (!is_valid_utf8(text)) return err(std::string("not UTF-8 text"));
  auto value = parse_json_strict(text);
  if (!value) return err(std::string("not JSON"));
  if (!value->is_array()) return err(std::string("not a list"));
  std::vector<std::shared_ptr<UploadTask>> tasks;
  tasks.reserve(value->size());
  for (const Json& record : *value) {
    auto task = task_from_json(record);
    if (!task) return err("a bad record: " + task.error());
    tasks.push_back(std::move(task.value()));
  }
  return tasks;
}

// Only a missing file (ENOENT) returns at once, with may_save left as default. Any other read
// error, or text that does not parse, is set aside. next_uid is one past the largest uid: uids 3
// and 7 give 8.
LoadedList load_upload_list(const fs::path& path) {
  LoadedList out;
  auto text = platform::read_file(path, kTaskListFileLimit);
  if (!text && text.error().code == ENOENT) return out;
  if (text) {
    auto tasks = parse_upload_list(*text);
    if (tasks) {
      for (const auto& task : *tasks) out.next_uid = std::max(out.next_uid, task->uid + 1);
      out.tasks = std::move(tasks.value());
      return out;
    }
  }
  // Unreadable: keep it beside the new list rather than write over it.
  std::string aside_name = path.stem().string() + ".unreadable" + path.extension().string();
  out.may_save = keep_damaged_file(path, path.parent_path() / aside_name, {}, "the upload list starts empty");
  return out;
}

std::string upload_list_to_json(const std::vector<std::shared_ptr<UploadTask>>& tasks) {
  std::string text = "[";
  for (const auto& task : tasks) {
    // A comma goes before every record but the first; a length above 1 means something follows
    // "[".
    if (text.size() > 1) text += ',';
    append_saved_upload(text, *task);
  }
  text += ']';
  return text;
}

Status<std::string> save_upload_list(const fs::path& path, const std::vector<std::shared_ptr<UploadTask>>& tasks) {
  const std::string text = upload_list_to_json(tasks);
  fs::path tmp = path;
  // "uploads.json" becomes "uploads.json.tmp", since replace_extension adds the dot.
  tmp.replace_extension("json.tmp");
  // The list holds protected passwords and local paths: private to the user.
  auto written = platform::write_file_replacing(path, tmp, text, 0600);
  // Only the error's message is passed on.
  if (!written) return err(written.error().message);
  return Ok{};
}

}  // namespace mireloft::upload
