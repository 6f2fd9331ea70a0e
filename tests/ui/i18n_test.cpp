/*
 * Tests the string tables and the language choice around them. The checks cover several things:
 * the key list must name every field of Strings once and in order, and the English table must be
 * filled in. Locale names and settings must map to the language codes. Placeholders are filled
 * from pairs, one pair after another. A translation document becomes a table that falls back to
 * English key by key. strings_for builds each language once, even when several threads ask for it
 * at the same moment.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "i18n/strings.h"
#include "support/temp_dir.h"

namespace mireloft {
namespace {

using testing::ScopedEnv;

// The static_assert makes Strings nothing but string_views. Each key's member pointer must then
// land at offset i times the size of one view. With 16-byte views, key 3 sits at byte 48. A key
// list out of field order fails here.
TEST(StringsTable, KeysNameEveryFieldOnceInFieldOrder) {
  static_assert(sizeof(Strings) == STRING_KEYS.size() * sizeof(std::string_view));
  const Strings table{};
  const auto* base = reinterpret_cast<const std::byte*>(&table);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < STRING_KEYS.size(); ++i) {
    const auto* field = reinterpret_cast<const std::byte*>(&(table.*(STRING_KEYS[i].field)));
    EXPECT_EQ(static_cast<std::size_t>(field - base), i * sizeof(std::string_view)) << STRING_KEYS[i].key;
    // insert reports false for a key already in the set, which catches a repeated key.
    EXPECT_TRUE(names.insert(STRING_KEYS[i].key).second) << "repeated key " << STRING_KEYS[i].key;
  }
  EXPECT_EQ(STRING_KEYS.front().key, "username");
  // The common texts end with all_done_toast; the notices of this build follow.
  EXPECT_EQ(STRING_KEYS[174].key, "all_done_toast");
  EXPECT_EQ(STRING_KEYS.back().key, "dl_folder_not_utf8");
}

TEST(StringsTable, EnglishTextsAreFilledAndTerminated) {
  for (const StringKey& k : STRING_KEYS) {
    const std::string_view text = ENGLISH.*(k.field);
    EXPECT_FALSE(text.empty()) << k.key;
    // Reading the byte just past the end checks that each view ends on a NUL, so data() can be
    // used as a C string.
    EXPECT_EQ(text.data()[text.size()], '\0') << k.key;
  }
  EXPECT_EQ(ENGLISH.dl_added, "Added {n} file(s).");
  EXPECT_EQ(ENGLISH.files_page, "Page {p} of {n}");
  EXPECT_EQ(ENGLISH.dl_sub_active, "{n} downloading · {speed}");
  EXPECT_EQ(ENGLISH.login_headline, "Download faster.\nShare smarter.");
  EXPECT_EQ(ENGLISH.set_language_system, "Linux language");
}

TEST(StringsTable, LanguagesInListOrder) {
  const std::vector<std::string_view> codes = {"en", "vi", "es", "pt", "fr", "de", "it",    "nl",   "pl",
                                               "tr", "ru", "uk", "id", "ja", "ko", "zh-CN", "zh-TW"};
  ASSERT_EQ(LANGUAGES.size(), codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(LANGUAGES[i].code, codes[i]);
  EXPECT_EQ(LANGUAGES[1].native_name, "Tiếng Việt");
  EXPECT_EQ(LANGUAGES[16].native_name, "繁體中文");
}

// A script or region subtag (Hant, TW, HK, MO) picks Traditional Chinese, and any other zh picks
// Simplified. "zh-TWX" and "zh-hantx" show how far a subtag match reaches. Case and the separator
// do not matter, and the old code "in" gives id. Unknown languages, empty or malformed names and
// non-ASCII bytes give en, while "fr-" still gives fr.
TEST(LanguageFromLocale, MapsLocaleNames) {
  const struct {
    std::string_view locale;
    std::string_view code;
  } cases[] = {
      {"pt-BR", "pt"},      {"zh-Hant-HK", "zh-TW"}, {"zh_TW", "zh-TW"}, {"zh-Hans-CN", "zh-CN"}, {"zh", "zh-CN"},
      {"ZH-HANT", "zh-TW"}, {"zh-sg", "zh-CN"},      {"zh-HK", "zh-TW"}, {"zh_MO", "zh-TW"},      {"zh-TWX", "zh-CN"},
      {"in-ID", "id"},      {"id_ID", "id"},         {"DE_de", "de"},    {"uk-UA", "uk"},         {"ja", "ja"},
      {"ko-KR", "ko"},      {"en-GB", "en"},         {"nb-NO", "en"},    {"he-IL", "en"},         {"", "en"},
      {"eng", "en"},        {"-de", "en"},           {"d", "en"},        {"fr-", "fr"},           {"es_419", "es"},
      {"ru\xC3\xA9", "en"}, {"zh-hantx", "zh-TW"},
  };
  for (const auto& c : cases) EXPECT_EQ(language_from_locale(c.locale), c.code) << c.locale;
}

TEST(ResolveLanguage, UsesAnExactCodeElseTheSystemLanguage) {
  const struct {
    std::string_view setting;
    std::optional<std::string> lc_all;
    std::string_view code;
  } cases[] = {
      {"de", "fr_FR.UTF-8", "de"},     {"zh-TW", std::nullopt, "zh-TW"},
      {"en", "ja_JP.UTF-8", "en"},     {"system", "pt_BR.UTF-8", "pt"},
      {"", "zh_TW.UTF-8", "zh-TW"},    {"EN", "fr_FR.UTF-8", "fr"},
      {"zh-tw", "ja_JP.UTF-8", "ja"},  {"xx", "ko_KR", "ko"},
      {"de ", "it_IT@euro", "it"},     {"system", "C", "en"},
      {"system", "nb_NO.UTF-8", "en"},
  };
  for (const auto& c : cases) {
    // Only LC_ALL changes from case to case, while LC_MESSAGES and LANG get no value. The system
    // language can then come from LC_ALL alone.
    ScopedEnv all("LC_ALL", c.lc_all);
    ScopedEnv messages("LC_MESSAGES", std::nullopt);
    ScopedEnv lang("LANG", std::nullopt);
    EXPECT_EQ(resolve_language(c.setting), c.code) << "setting '" << c.setting << "'";
  }
}

// The pairs are applied one after another over the whole text, and each one replaces every exact,
// case-sensitive {key}. In {"{a}", a→"{b}", b→"x"}, the first pair gives "{b}" and the second
// gives "x". With a repeated key "v", the first pair uses up every {v}, so the second finds
// nothing.
TEST(FillPlaceholders, ReplacesPairsInOrder) {
  const struct {
    std::string_view text;
    std::vector<Placeholder> pairs;
    std::string_view expected;
  } cases[] = {
      {"Page {p} of {n}", {{"p", "2"}, {"n", "5"}}, "Page 2 of 5"},
      {"Page {p} of {n}", {}, "Page {p} of {n}"},
      {"{n}{n}", {{"n", "1"}}, "11"},
      {"{link}: {error}", {{"link", "a"}, {"error", "b"}}, "a: b"},
      // A later pair replaces what an earlier value brought in; an earlier one does not.
      {"{a}", {{"a", "{b}"}, {"b", "x"}}, "x"},
      {"{b}", {{"a", "x"}, {"b", "{a}"}}, "{a}"},
      // A value holding its own pattern is not replaced again.
      {"{n} and {n}", {{"n", "{n}{n}"}}, "{n}{n} and {n}{n}"},
      {"{n}", {{"n", ""}}, ""},
      {"{N} {n} {ñ} { n }", {{"n", "7"}}, "{N} 7 {ñ} { n }"},
      {"{{n}}", {{"n", "1"}}, "{1}"},
      {"{nn} {n", {{"n", "1"}}, "{nn} {n"},
      {"{v}", {{"v", "1.0.0"}, {"v", "2"}}, "1.0.0"},
      {"", {{"n", "1"}}, ""},
      {"{}", {{"", "x"}}, "x"},
      {"Разом {n} · {speed}", {{"n", "3"}, {"speed", "2.50 MB/s"}}, "Разом 3 · 2.50 MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.pairs), c.expected) << c.text;
}

TEST(FillPlaceholders, InitializerListForm) {
  EXPECT_EQ(fill_placeholders(ENGLISH.dl_added, {{"n", std::to_string(3)}}), "Added 3 file(s).");
}

TEST(Translation, BlankOrMissingKeysFallBackToEnglishOneByOne) {
  TranslationMap map;
  for (const StringKey& k : STRING_KEYS) map[std::string(k.key)] = "T:" + std::string(k.key);
  map["st_done"] = "   ";
  map["st_failed"] = "";
  // Blank means white space only, including the ideographic space and the no-break space, and not
  // just ASCII. Text with real content keeps its spaces.
  map["cancel"] = "\t\n\u3000\u00a0";  // only Unicode white space
  map.erase("st_queued");
  map["remove"] = "  Weg  ";
  map["no_such_key"] = "ignored";

  const Strings table = build_strings(map);
  EXPECT_EQ(table.st_done, "Done");
  EXPECT_EQ(table.st_failed, "Failed");
  EXPECT_EQ(table.cancel, "Cancel");
  EXPECT_EQ(table.st_queued, "Queued");
  EXPECT_EQ(table.remove, "  Weg  ");  // kept exactly as written
  EXPECT_EQ(table.st_paused, "T:st_paused");
  EXPECT_EQ(table.username, "T:username");
  EXPECT_EQ(table.all_done_toast, "T:all_done_toast");
  // A fallback is the English text itself, not a copy.
  EXPECT_EQ(table.st_done.data(), ENGLISH.st_done.data());
  // Translated texts must also end on a NUL, just like the English ones.
  for (const StringKey& k : STRING_KEYS) {
    const std::string_view text = table.*(k.field);
    EXPECT_EQ(text.data()[text.size()], '\0') << k.key;
  }
}

TEST(Translation, LookupCopiesTheDocumentText) {
  TranslationMap map{{"verify", "Prüfen"}};
  // The entry is overwritten after the lookup, yet the returned view still reads the old text, so
  // the view does not point into the map's string. For a missing key, the English view passed in
  // comes back unchanged.
  const std::string_view found = lookup_or_english(map, "verify", ENGLISH.verify);
  map["verify"] = "changed";
  EXPECT_EQ(found, "Prüfen");
  EXPECT_EQ(lookup_or_english(map, "back", ENGLISH.back).data(), ENGLISH.back.data());
}

TEST(Translation, DocumentsOfAnotherShapeGiveEnglish) {
  // One bad value, such as "retry": 3 beside a good "st_done", empties the whole result. Only a
  // single JSON object of string values, in valid UTF-8 with nothing after it, is accepted.
  const std::string_view bad[] = {
      "",
      "not json",
      "[\"st_done\", \"Fertig\"]",
      "\"Fertig\"",
      "{\"st_done\": \"Fertig\", \"retry\": 3}",
      "{\"st_done\": \"Fertig\", \"retry\": null}",
      "{\"st_done\": {\"text\": \"Fertig\"}}",
      "{\"st_done\": \"Fertig\"",
      "{\"st_done\": \"Fertig\"} trailing",
      "{\"st_done\": \"Fer\xFFtig\"}",
  };
  for (const std::string_view doc : bad) {
    EXPECT_TRUE(parse_translation(doc).empty()) << doc;
  }
  // White space around the object is allowed. The unknown key "x" stays in the map, since only
  // build_strings ignores it.
  const TranslationMap good = parse_translation(" {\"st_done\": \"Fertig\", \"x\": \"y\"}\n");
  EXPECT_EQ(good.size(), 2u);
  EXPECT_EQ(build_strings(good).st_done, "Fertig");
  EXPECT_EQ(build_strings(parse_translation("{}")).retry, "Retry");
}

TEST(StringsFor, EnglishAndUnknownCodesGiveTheBuiltInTable) {
  // Only exact codes from the list get their own table. "EN", "zh-tw", "zh", "de ", "system" and
  // the empty string all get ENGLISH itself.
  for (const std::string_view code : {"en", "system", "", "xx", "EN", "zh-tw", "zh", "de "}) {
    EXPECT_EQ(&strings_for(code), &ENGLISH) << code;
  }
}

TEST(StringsFor, BuildsEachLanguageOnceAndKeepsIt) {
  const Strings* first = nullptr;
  std::vector<const Strings*> seen(8, nullptr);
  {
    // The jthreads join at the end of this block, so every slot of seen is written before it is
    // read below.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&seen, i] { seen[i] = &strings_for("fr"); });
    }
  }
  first = seen.front();
  for (const Strings* s : seen) EXPECT_EQ(s, first);
  EXPECT_EQ(&strings_for(std::string("fr")), first);
  EXPECT_NE(first, &ENGLISH);
  EXPECT_EQ(first->st_done, "Terminé");
  EXPECT_EQ(fill_placeholders(first->files_page, {{"p", "2"}, {"n", "5"}}), "Page 2 sur 5");

  const Strings& german = strings_for("de");
  EXPECT_NE(&german, first);
  EXPECT_EQ(german.tab_settings, "Einstellungen");
}

}  // namespace
}  // namespace mireloft
