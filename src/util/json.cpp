/*
 * Parses JSON strictly and reads and writes saved records. parse_json_strict refuses a byte-order
 * mark and invalid UTF-8, then drives StrictSax through nlohmann's SAX parser, which builds the
 * document on a stack of open containers and aborts on a repeated key. The readers each accept one
 * JSON kind, and append_json_text escapes text without building a JSON value.
 */
#include "util/json.h"

#include <set>
#include <string>
#include <vector>

#include "util/text.h"

namespace mireloft {

namespace {

// Builds the document like nlohmann's own DOM parser, and fails on a repeated key.
class StrictSax {
 public:
  explicit StrictSax(std::size_t duplicate_depth) : duplicate_depth_(duplicate_depth) {}

  Json result;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    if (!put(Json::object())) return false;
    keys_.emplace_back();
    return true;
  }
  bool key(std::string& k) {
    // keys_ has one set per open object (arrays add none), so its size is the object nesting
    // depth; with duplicate_depth 1 only the outermost object is checked.
    if (keys_.size() <= duplicate_depth_ && !keys_.back().insert(k).second) return false;
    key_ = k;
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return put(Json::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  // Returning false makes sax_parse return false, which parse_json_strict turns into none.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Places a value where the parser is; containers become the new position.
  bool put(Json v) {
    const bool container = v.is_object() || v.is_array();
    Json* slot;
    if (stack_.empty()) {
      result = std::move(v);
      slot = &result;
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(v));
      slot = &stack_.back()->back();
    } else {
      slot = &((*stack_.back())[key_] = std::move(v));
    }
    // A pointer on the stack stays valid because a container only gains members while it is on
    // top; its parent is not touched until it is closed.
    if (container) stack_.push_back(slot);
    return true;
  }

  std::size_t duplicate_depth_;
  std::vector<Json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string key_;
};

}  // namespace

std::optional<Json> parse_json_strict(std::string_view text, std::size_t duplicate_depth) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  if (!is_valid_utf8(text)) return std::nullopt;
  StrictSax sax(duplicate_depth);
  // strict true refuses anything but white space after the value; ignore_comments false makes
  // comments an error.
  bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false);
  if (!ok) return std::nullopt;
  return std::move(sax.result);
}

const Json* json_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool read_json_text(const Json* value, std::string& out) {
  if (value == nullptr || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool read_json_u64(const Json* value, std::uint64_t& out) {
  // The parser gives every non-negative integer as unsigned; "-0" is signed.
  if (value == nullptr || !value->is_number_unsigned()) return false;
  out = value->get<std::uint64_t>();
  return true;
}

bool read_json_flag(const Json* value, bool& out) {
  if (value == nullptr || !value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

bool append_json_text(std::string& out, std::string_view text) {
  // Checked before anything is written, so a failure leaves out unchanged.
  if (!is_valid_utf8(text)) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x20 up, UTF-8 sequences included, are copied unchanged in runs; only quotes,
    // backslashes and control bytes break a run.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        break;
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
  return true;
}

// The strict error handler makes dump throw on a string that is not UTF-8 instead of replacing
// bytes.
std::string to_compact_json(const Json& value) {
  // nlohmann's object keeps its keys sorted by std::less, that is by bytes.
  return value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

}  // namespace mireloft
