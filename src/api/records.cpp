// Answer records of the service and their lenient reading.

#include <cstdio>
#include <limits>

#include "api/api_client.h"
#include "util/text.h"

namespace mireloft {

namespace {

// Gives a short description of a JSON value's kind for error texts. A string keeps at most its
// first 40 bytes, followed by "...", and is shown quoted through dump, so "abc" appears as string
// "abc".
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string: {
      std::string s = v.get<std::string>();
      if (s.size() > 40) s = s.substr(0, 40) + "...";
      return "string " + Json(s).dump();
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Accepts an unsigned or a non-negative signed integer and nothing else. For example, 7 gives 7,
// while -1, 7.0 and "7" give none.
std::optional<std::uint64_t> as_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

// Reads the members of one record from a JSON object, stopping at the first
// member of a kind the field does not accept.
class Fields {
 public:
  // A value that is not an object records its error at once. After that, find returns null, so
  // every later member reader does nothing and status reports this first error.
  Fields(const Json& value, const char* record) : value_(value), record_(record) {
    if (!value.is_object()) error_ = "invalid type: " + describe(value) + ", expected struct " + record;
  }

  bool ok() const { return !error_; }
  Status<std::string> status() const {
    if (error_) return err(*error_);
    return Ok{};
  }

  // An absent key leaves out at whatever value it held before. A present key of the wrong kind
  // records the error, and every member after it is skipped.
  Fields& text(const char* key, std::string& out) {
    if (const Json* v = find(key)) {
      if (v->is_string())
        out = v->get<std::string>();
      else
        mismatch(key, *v, "a string");
    }
    return *this;
  }
  // An explicit null empties out, so an earlier value does not survive it.
  Fields& opt_text(const char* key, std::optional<std::string>& out) {
    if (const Json* v = find(key)) {
      if (v->is_string())
        out = v->get<std::string>();
      else if (v->is_null())
        out.reset();
      else
        mismatch(key, *v, "a string or null");
    }
    return *this;
  }
  Fields& u64(const char* key, std::uint64_t& out) {
    if (const Json* v = find(key)) {
      if (auto n = as_u64(*v))
        out = *n;
      else
        mismatch(key, *v, "u64");
    }
    return *this;
  }
  Fields& opt_u64(const char* key, std::optional<std::uint64_t>& out) {
    if (const Json* v = find(key)) {
      if (v->is_null())
        out.reset();
      else if (auto n = as_u64(*v))
        out = *n;
      else
        mismatch(key, *v, "u64 or null");
    }
    return *this;
  }
  // Refuses any value above 4294967295 as well as every non-integer. For example, 4294967296 fails
  // with "expected u32".
  Fields& u32(const char* key, std::uint32_t& out) {
    if (const Json* v = find(key)) {
      auto n = as_u64(*v);
      if (n && *n <= std::numeric_limits<std::uint32_t>::max())
        out = static_cast<std::uint32_t>(*n);
      else
        mismatch(key, *v, "u32");
    }
    return *this;
  }
  Fields& flag(const char* key, bool& out) {
    if (const Json* v = find(key)) {
      if (v->is_boolean())
        out = v->get<bool>();
      else
        mismatch(key, *v, "a boolean");
    }
    return *this;
  }
  // Hands the whole member to the read_json overload for the vector. A failure keeps that
  // overload's text and adds the key and record to it, so the chain of enclosing members shows in
  // the final text.
  template <typename T>
  Fields& list(const char* key, std::vector<T>& out) {
    if (const Json* v = find(key)) {
      auto read = read_json(*v, out);
      if (!read) error_ = std::string(read.error()) + " in `" + key + "` of " + record_;
    }
    return *this;
  }
  // Never records an error. A value that cannot be read becomes 0 through lenient_i64. Like the
  // other readers, it is skipped once an error stands.
  Fields& lenient(const char* key, std::int64_t& out) {
    if (ok()) {
      auto it = value_.find(key);
      if (it != value_.end()) out = lenient_i64(*it);
    }
    return *this;
  }
  // Zero, a negative number or an unreadable value becomes none. For example, "12" gives 12, and 0
  // or "" gives none.
  Fields& lenient_positive(const char* key, std::optional<std::int64_t>& out) {
    if (ok()) {
      auto it = value_.find(key);
      if (it != value_.end()) out = lenient_positive_i64(*it);
    }
    return *this;
  }

 private:
  // Returns null both for an absent key and for any call after an error. This is what makes the
  // first failure final.
  const Json* find(const char* key) {
    if (!ok()) return nullptr;
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
  }
  // Only reached through find, which requires ok(), so it never overwrites an earlier error.
  void mismatch(const char* key, const Json& v, const char* expected) {
    error_ = "invalid type: " + describe(v) + ", expected " + expected + " in `" + key + "` of " + record_;
  }

  const Json& value_;
  const char* record_;
  std::optional<std::string> error_;
};

// An unsigned decimal number of 64 bits, with one optional leading "+".
std::optional<std::uint64_t> parse_version_part(std::string_view part) {
  // Digits only, after trimming and one optional "+". The check keeps v*10+d at or below the
  // 64-bit maximum: "18446744073709551615" is read, and "18446744073709551616" gives none.
  std::string t = trim_unicode(part);
  std::string_view s = t;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Splits at every dot and reads each part. A part that cannot be read counts as 0, so "1.2.x"
// gives [1,2,0], "1..3" gives [1,0,3] and "" gives [0].
std::vector<std::uint64_t> version_numbers(std::string_view text) {
  std::vector<std::uint64_t> out;
  std::size_t start = 0;
  for (;;) {
    auto dot = text.find('.', start);
    // For the last part, dot is npos, so the count is huge and substr clamps it to the rest of the
    // text.
    out.push_back(parse_version_part(text.substr(start, dot - start)).value_or(0));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lenient identifiers

std::optional<std::int64_t> parse_lenient_i64(const Json& value) {
  // Unsigned values above the signed 64-bit maximum cannot be represented and give none.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_string()) return std::nullopt;
  // A string is trimmed and may carry one leading sign. Any other character, or no digit at all,
  // gives none.
  std::string t = trim_unicode(value.get_ref<const std::string&>());
  std::string_view s = t;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate as a negative number so that the smallest value fits.
  std::int64_t v = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Division truncates toward zero, so this test passes exactly when v*10-d stays at or above
    // the minimum. For example, "-9223372036854775808" accumulates to kMin without overflowing.
    if (v < (kMin + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (negative) return v;
  // The positive form of kMin does not fit, so "9223372036854775808" accumulates to kMin and is
  // refused here.
  if (v == kMin) return std::nullopt;
  return -v;
}

// Any unreadable value, whether null, a float, an out-of-range number or a non-numeric string,
// reads as 0.
std::int64_t lenient_i64(const Json& value) { return parse_lenient_i64(value).value_or(0); }

std::optional<std::int64_t> lenient_positive_i64(const Json& value) {
  auto v = parse_lenient_i64(value);
  if (v && *v > 0) return v;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Record readers

Status<std::string> read_json(const Json& value, User& out) {
  // Each member reader runs in order on the same Fields. Members that are absent keep the values
  // out already had, and the first mismatch decides the returned status.
  return Fields(value, "User")
      .text("id", out.id)
      .text("username", out.username)
      .text("email", out.email)
      .text("firstname", out.firstname)
      .text("planName", out.planName)
      .u64("storageUsed", out.storageUsed)
      .u64("storageLimit", out.storageLimit)
      .opt_u64("maxFileSizeBytes", out.maxFileSizeBytes)
      .opt_text("maxFileSizeLabel", out.maxFileSizeLabel)
      .opt_text("expiryLabel", out.expiryLabel)
      .flag("twoFactorEnabled", out.twoFactorEnabled)
      .status();
}

// The numeric id is read leniently, so a string or number is accepted and an unreadable one
// becomes 0. parentId keeps only positive values, so 0, negatives or "" mean no parent.
Status<std::string> read_json(const Json& value, Entry& out) {
  return Fields(value, "Entry")
      .text("id", out.id)
      .lenient("numericId", out.numericId)
      .text("name", out.name)
      .text("extension", out.extension)
      .u64("size", out.size)
      .text("kind", out.kind)
      .text("visibility", out.visibility)
      .opt_text("createdAt", out.createdAt)
      .u64("downloads", out.downloads)
      .flag("password", out.password)
      .lenient_positive("parentId", out.parentId)
      .opt_text("expiryAt", out.expiryAt)
      .opt_text("purgeAt", out.purgeAt)
      .status();
}

Status<std::string> read_json(const Json& value, Crumb& out) {
  return Fields(value, "Crumb").lenient("id", out.id).text("hash", out.hash).text("name", out.name).status();
}

Status<std::string> read_json(const Json& value, FolderRef& out) {
  return Fields(value, "FolderRef").lenient("id", out.id).text("hash", out.hash).text("name", out.name).status();
}

// Both lists are read element by element by their own record readers. An error in an element
// carries the key and "FileList" after its own text.
Status<std::string> read_json(const Json& value, FileList& out) {
  return Fields(value, "FileList")
      .list("files", out.files)
      .u64("total", out.total)
      .u64("page", out.page)
      .u64("perPage", out.perPage)
      .list("breadcrumbs", out.breadcrumbs)
      .status();
}

Status<std::string> read_json(const Json& value, RemoteFile& out) {
  return Fields(value, "RemoteFile")
      .text("id", out.id)
      .text("name", out.name)
      .text("path", out.path)
      .u64("size", out.size)
      .flag("password", out.password)
      .opt_text("owner", out.owner)
      .status();
}

Status<std::string> read_json(const Json& value, DownloadLink& out) {
  return Fields(value, "DownloadLink")
      .text("url", out.url)
      .u64("expiresAt", out.expiresAt)
      .text("name", out.name)
      .u64("size", out.size)
      .status();
}

// providerId is lenient, so a string or number is accepted and anything unreadable becomes 0.
// putUrl and uploadId accept null.
Status<std::string> read_json(const Json& value, UploadStart& out) {
  return Fields(value, "UploadStart")
      .flag("simple", out.simple)
      .opt_text("putUrl", out.putUrl)
      .opt_text("uploadId", out.uploadId)
      .text("key", out.key)
      .lenient("providerId", out.providerId)
      .text("metadata", out.metadata)
      .status();
}

// PartNumber must fit 32 bits. The capitalized keys are matched exactly as written.
Status<std::string> read_json(const Json& value, UploadedPart& out) {
  return Fields(value, "UploadedPart")
      .u32("PartNumber", out.PartNumber)
      .text("ETag", out.ETag)
      .u64("Size", out.Size)
      .status();
}

Status<std::string> read_json(const Json& value, RemoteJob& out) {
  return Fields(value, "RemoteJob")
      .text("url", out.url)
      .flag("ok", out.ok)
      .opt_text("jobId", out.jobId)
      .opt_text("name", out.name)
      .opt_text("error", out.error)
      .status();
}

Status<std::string> read_json(const Json& value, RemoteProgress& out) {
  return Fields(value, "RemoteProgress")
      .text("state", out.state)
      .u64("copied", out.copied)
      .u64("total", out.total)
      .opt_text("id", out.id)
      .opt_text("name", out.name)
      .opt_text("error", out.error)
      .status();
}

Status<std::string> read_json(const Json& value, Release& out) {
  return Fields(value, "Release")
      .text("version", out.version)
      .text("minVersion", out.minVersion)
      .text("notes", out.notes)
      .text("url", out.url)
      .u64("size", out.size)
      .status();
}

// Builds the whole line first and writes it with one fwrite, then flushes so the line appears
// immediately.
void report_unexpected_shape(std::string_view description) {
  std::string line = "mireloft: unexpected answer shape: ";
  line += description;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Returns a reference to one shared static null when the value is not an object or lacks the key.
// The reference therefore stays valid after the call.
const Json& member_or_null(const Json& value, std::string_view key) {
  static const Json kNull;
  if (!value.is_object()) return kNull;
  auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

// ---------------------------------------------------------------------------
// Answers

std::string answer_text(std::string_view body) {
  // Valid UTF-8 is copied unchanged. Only invalid text goes through the decode_utf8 and
  // encode_utf8 round trip.
  if (is_valid_utf8(body)) return std::string(body);
  return encode_utf8(decode_utf8(body));
}

// Rewrites each bare -0 outside strings to -0.0 before parsing. The scan tracks quotes and
// backslash escapes so that text inside strings is untouched. -0.5, -05 and exponents such as 1e-0
// are left alone because of the following or preceding character. For example, {"a":-0} becomes
// {"a":-0.0}.
Json parse_answer(std::string_view text) {
  // A bare -0 is a number with a sign but no integer kind of its own; it reads as
  // a floating-point zero, so that integer fields refuse it.
  std::vector<std::size_t> bare_minus_zero;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0') {
      char prev = i > 0 ? text[i - 1] : ' ';
      char next = i + 2 < text.size() ? text[i + 2] : ' ';
      bool in_exponent = prev == 'e' || prev == 'E';
      bool more = next == '.' || next == 'e' || next == 'E' || (next >= '0' && next <= '9');
      if (!in_exponent && !more) bare_minus_zero.push_back(i);
    }
  }
  std::string patched;
  if (!bare_minus_zero.empty()) {
    std::size_t from = 0;
    for (std::size_t at : bare_minus_zero) {
      patched.append(text.substr(from, at - from));
      patched += "-0.0";
      // Skips the two characters "-0" that were just replaced.
      from = at + 2;
    }
    patched.append(text.substr(from));
    text = patched;
  }
  // Parses with no callback and with exceptions off. Input that is not valid JSON yields a
  // discarded value, which is returned as null.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return Json();
  return value;
}

// A true requires2fa takes precedence over any token, and a missing or non-string challenge
// becomes "". Otherwise a non-empty string token signs in, with the user read from "user" or from
// null. Every other shape, including a non-object, fails as HTTP 500.
Result<LoginOutcome, ApiError> parse_login_answer(const Json& answer) {
  if (answer.is_object()) {
    auto two = answer.find("requires2fa");
    if (two != answer.end() && two->is_boolean() && two->get<bool>()) {
      auto ch = answer.find("challenge");
      LoginOutcome out;
      out.step = LoginOutcome::NeedTwoFactor{ch != answer.end() && ch->is_string() ? ch->get<std::string>() : ""};
      return out;
    }
    auto token = answer.find("token");
    if (token != answer.end() && token->is_string() && !token->get_ref<const std::string&>().empty()) {
      LoginOutcome out;
      out.step = LoginOutcome::SignedIn{token->get<std::string>(),
                                        read_answer_or_default<User>(member_or_null(answer, "user"))};
      return out;
    }
  }
  return err(ApiError::http(500, "Sign-in failed."));
}

// Compares the parts numerically, so "1.10" is newer than "1.9". When the shared parts are equal,
// the longer list wins, so "1.2.0" counts as newer than "1.2".
bool is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = version_numbers(candidate);
  auto b = version_numbers(current);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  return a.size() > b.size();
}

// Folders and entries without an extension show their name as is. Otherwise the extension is
// appended unless the name already ends with it, ignoring case. For example, "Report.PDF" with
// extension "pdf" stays as it is, and "Report" becomes "Report.pdf".
std::string Entry::display_name() const {
  if (kind == "folder" || extension.empty()) return name;
  std::string lname = lower_unicode(name);
  std::string suffix = "." + lower_unicode(extension);
  if (lname.size() >= suffix.size() && lname.compare(lname.size() - suffix.size(), suffix.size(), suffix) == 0)
    return name;
  return name + "." + extension;
}

// Writes the same keys read_json reads for UploadStart, in a fixed order. Absent optionals are
// written as null, which opt_text reads back as none, so upload_start_from_json can read this
// output again.
OrderedJson upload_start_to_json(const UploadStart& start) {
  OrderedJson j = OrderedJson::object();
  j["simple"] = start.simple;
  j["putUrl"] = start.putUrl ? OrderedJson(*start.putUrl) : OrderedJson(nullptr);
  j["uploadId"] = start.uploadId ? OrderedJson(*start.uploadId) : OrderedJson(nullptr);
  j["key"] = start.key;
  j["providerId"] = start.providerId;
  j["metadata"] = start.metadata;
  return j;
}

// Wraps read_json, returning either the filled record or the reader's error text.
Result<UploadStart, std::string> upload_start_from_json(const Json& value) {
  UploadStart out;
  auto read = read_json(value, out);
  if (!read) return err(std::move(read.error()));
  return out;
}

}  // namespace mireloft
