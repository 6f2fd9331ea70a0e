/*
 * Turns the embedded JSON translation documents into per-language Strings tables and decides which
 * language code applies. strings_for finds a code's document, parses it into a TranslationMap and
 * builds a table with English fallbacks. It caches that table under a mutex. Tables and their
 * texts are allocated once and never freed, so references to them stay valid for the whole run.
 * language_from_locale and resolve_language map settings and locale names onto supported codes,
 * and fill_placeholders substitutes "{name}" patterns in finished texts.
 */
#include "i18n/strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "config/local_state.h"
#include "util/embedded.h"
#include "util/json.h"
#include "util/text.h"

#if defined(__SANITIZE_ADDRESS__)
// Set when AddressSanitizer is active, detected through either the GCC macro or the clang feature
// test, so the deliberately never-freed allocations below can be kept out of leak reports.
#define MIRELOFT_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRELOFT_LEAK_CHECKED 1
#endif
#endif
#ifdef MIRELOFT_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

// Each declaration gives the `_view` accessor that DOCUMENTS stores.
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_vi)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_es)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_pt)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_fr)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_de)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_it)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_nl)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_pl)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_tr)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_ru)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_uk)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_id)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_ja)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_ko)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_zh_CN)
MIRELOFT_DECLARE_EMBEDDED(mireloft_i18n_zh_TW)

namespace mireloft {

namespace {

struct Document {
  std::string_view code;
  // Called each time the document is needed; the returned view covers the embedded bytes.
  std::string_view (*bytes)();
};

// The languages that have a document: every language but English.
constexpr std::array<Document, 16> DOCUMENTS{{
    {"vi", mireloft_i18n_vi_view},
    {"es", mireloft_i18n_es_view},
    {"pt", mireloft_i18n_pt_view},
    {"fr", mireloft_i18n_fr_view},
    {"de", mireloft_i18n_de_view},
    {"it", mireloft_i18n_it_view},
    {"nl", mireloft_i18n_nl_view},
    {"pl", mireloft_i18n_pl_view},
    {"tr", mireloft_i18n_tr_view},
    {"ru", mireloft_i18n_ru_view},
    {"uk", mireloft_i18n_uk_view},
    {"id", mireloft_i18n_id_view},
    {"ja", mireloft_i18n_ja_view},
    {"ko", mireloft_i18n_ko_view},
    {"zh-CN", mireloft_i18n_zh_CN_view},
    {"zh-TW", mireloft_i18n_zh_TW_view},
}};

// Linear, exact and case-sensitive search over the 16 entries; "en" has no entry, so it and any
// unknown code yield nullptr.
const Document* find_document(std::string_view code) {
  for (const Document& d : DOCUMENTS) {
    if (d.code == code) return &d;
  }
  return nullptr;
}

// Copies a text into memory that is never freed, NUL-terminated.
std::string_view leak_text(std::string_view text) {
  char* copy = new char[text.size() + 1];
  // An empty view may have a null data(), and memcpy with a null pointer is undefined even for
  // zero bytes, so the copy is skipped; the result is then a one-byte buffer holding only the
  // terminator.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
#ifdef MIRELOFT_LEAK_CHECKED
  // Marks the block as intentionally kept so the leak checker does not report it.
  __lsan_ignore_object(copy);
#endif
  return {copy, text.size()};
}

// The tables built so far, by language code. Created on first use and never
// destroyed, so the tables stay reachable until the process ends.
struct StringsCache {
  std::mutex mutex;
  // std::less<> lets find take the caller's string_view without first building a std::string.
  std::map<std::string, const Strings*, std::less<>> tables;
};

StringsCache& strings_cache() {
  // A function-local static is initialized once even when several threads call first at the same
  // time, and because the pointer is never deleted the mutex is never destroyed at exit.
  static StringsCache* cache = new StringsCache;
  return *cache;
}

}  // namespace

std::string_view translation_document(std::string_view code) {
  const Document* d = find_document(code);
  return d ? d->bytes() : std::string_view{};
}

TranslationMap parse_translation(std::string_view document) {
  // Parsing is asked not to throw; whatever it returns for empty or malformed input, only an
  // object passes the next check.
  const Json doc = Json::parse(document.begin(), document.end(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return {};
  TranslationMap map;
  for (const auto& [key, value] : doc.items()) {
    // A single non-text value discards the whole document rather than one key, so every text then
    // falls back to English.
    if (!value.is_string()) return {};
    map.insert_or_assign(key, value.get<std::string>());
  }
  return map;
}

std::string_view lookup_or_english(const TranslationMap& map, std::string_view key, std::string_view english) {
  const auto it = map.find(key);
  if (it == map.end()) return english;
  // Blank means empty after trim_unicode, so a value of "  " gives the English text.
  if (trim_unicode(it->second).empty()) return english;
  // Each hit allocates a copy that is never freed; strings_for builds each language once, so this
  // happens once per key per language.
  return leak_text(it->second);
}

Strings build_strings(const TranslationMap& map) {
  Strings table;
  for (const StringKey& k : STRING_KEYS) {
    // Reads and writes the same member through the pointer-to-member: for {"save", &Strings::save}
    // the field becomes the document's "save" text or ENGLISH.save.
    table.*(k.field) = lookup_or_english(map, k.key, ENGLISH.*(k.field));
  }
  return table;
}

const Strings& strings_for(std::string_view code) {
  const Document* document = find_document(code);
  // English needs neither the lock nor the cache.
  if (document == nullptr) return ENGLISH;

  StringsCache& cache = strings_cache();
  std::unique_lock<std::mutex> lock(cache.mutex, std::defer_lock);
  try {
    // std::mutex::lock may throw std::system_error; the process stops with a message rather than
    // handing out a table without the lock.
    lock.lock();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "mireloft: translation cache lock unusable: %s\n", e.what());
    std::abort();
  }
  // A hit returns the table built earlier, and the unique_lock releases the mutex on return.
  if (const auto it = cache.tables.find(code); it != cache.tables.end()) return *it->second;

  // Built under the lock, so each language is built once per run.
  const Strings* table = new Strings(build_strings(parse_translation(document->bytes())));
#ifdef MIRELOFT_LEAK_CHECKED
  __lsan_ignore_object(table);
#endif
  // The key is copied because code is only a view owned by the caller.
  cache.tables.emplace(std::string(code), table);
  return *table;
}

std::string language_from_locale(std::string_view name) {
  std::string lowered(name);
  // Only ASCII letters are lowercased and '_' becomes '-', so "zh_TW" turns into "zh-tw".
  for (char& c : lowered) {
    if (c == '_') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view text = lowered;
  // With no '-' the whole name is the primary tag; "pt-br" gives "pt".
  const std::string_view primary = text.substr(0, text.find('-'));
  // Exactly two characters are required, so "C", "POSIX" and three-letter tags all give "en".
  if (primary.size() != 2) return "en";
  if (primary == "zh") {
    // The script is checked before the region: "zh-hant-hk" matches here, and so does "zh-hant"
    // with no region.
    if (text.find("hant") != std::string_view::npos) return "zh-TW";
    if (text.ends_with("-tw") || text.ends_with("-hk") || text.ends_with("-mo")) return "zh-TW";
    return "zh-CN";
  }
  // "in" is the older ISO 639 code for Indonesian.
  if (primary == "in") return "id";
  for (const std::string_view code :
       {"en", "vi", "es", "pt", "fr", "de", "it", "nl", "pl", "tr", "ru", "uk", "id", "ja", "ko"}) {
    if (primary == code) return std::string(code);
  }
  return "en";
}

std::string resolve_language(std::string_view setting) {
  for (const Language& language : LANGUAGES) {
    // Only an exact match is kept, so "zh-tw" or an empty setting fall through to the system
    // language.
    if (language.code == setting) return std::string(setting);
  }
  return language_from_locale(system_language());
}

std::string fill_placeholders(std::string_view text, std::span<const Placeholder> pairs) {
  std::string result(text);
  std::string pattern;
  std::string next;
  for (const Placeholder& pair : pairs) {
    pattern.assign("{").append(pair.name).append("}");
    std::size_t from = 0;
    std::size_t found = result.find(pattern);
    // A name absent from the text costs no copy.
    if (found == std::string::npos) continue;
    next.clear();
    while (found != std::string::npos) {
      // Copies the text up to the match and then the value; the search resumes after the pattern
      // in result, so a pair never rescans its own inserted value.
      next.append(result, from, found - from).append(pair.value);
      from = found + pattern.size();
      found = result.find(pattern, from);
    }
    next.append(result, from, std::string::npos);
    // Swapping keeps both buffers' capacity for the next pair, and next is cleared before its next
    // use; "Page {p} of {n}" with p=2 then n=5 becomes "Page 2 of {n}", then "Page 2 of 5".
    result.swap(next);
  }
  return result;
}

std::string fill_placeholders(std::string_view text, std::initializer_list<Placeholder> pairs) {
  // The initializer list's array lives until the end of the full expression containing the call,
  // so the span stays valid throughout.
  return fill_placeholders(text, std::span<const Placeholder>(pairs.begin(), pairs.size()));
}

}  // namespace mireloft
