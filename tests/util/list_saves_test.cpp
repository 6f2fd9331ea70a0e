// When a manager writes its task list, and how its writer spells JSON texts.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "util/json.h"
#include "util/list_saves.h"

namespace mireloft {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ListSaves, ListIsWrittenOnRequestOrAtTheIntervalOnlyWhenSomethingIsNew) {
  struct Case {
    const char* what;
    bool request;  // a change asked for a save
    bool change;   // a change counted since the last save
    bool running;
    ListSaves::Clock::duration since;
    bool due;
  };
  // At rest a change is written only strictly past 30 s, so 30 s is not due and 31 s is. A request
  // is due at once. While a run is active, a save falls due past 3 s even with no change counted.
  const Case cases[] = {
      {"nothing new at rest, long after the last save", false, false, false, seconds(600), false},
      {"a change at rest, before the interval", false, true, false, seconds(29), false},
      {"a change at rest, at the interval", false, true, false, seconds(30), false},
      {"a change at rest, past the interval", false, true, false, seconds(31), true},
      {"a request, at once", true, true, false, milliseconds(300), true},
      {"a run's progress, past the 3 s interval", false, false, true, milliseconds(3100), true},
      {"a run's progress, before it", false, false, true, milliseconds(2900), false},
  };
  for (const Case& c : cases) {
    auto requested = std::make_shared<std::atomic<bool>>(false);
    ListSaves saves(requested);
    if (c.change) saves.changed();
    if (c.request) saves.changed_now();
    EXPECT_EQ(saves.due(c.running, c.since), c.due) << c.what;
    // Calling due() consumes the shared request flag, whatever it answers.
    EXPECT_FALSE(requested->load()) << c.what << ": the request is taken";
  }
}

TEST(ListSaves, SaveThatReachedTheDiskSettlesOnlyTheChangesItHolds) {
  auto requested = std::make_shared<std::atomic<bool>>(false);
  ListSaves saves(requested);
  saves.changed_now();
  // The version is captured when the save begins writing.
  const std::uint64_t held = saves.version();
  saves.changed();  // made while the save wrote the list
  // Settling only up to the captured version leaves the change made during the write still
  // pending.
  saves.saved(held);
  EXPECT_TRUE(saves.due(false, seconds(31))) << "the later change is still to be written";
  saves.saved(saves.version());
  EXPECT_FALSE(saves.due(false, seconds(3600)));
  // A save that failed records nothing: the change stays due.
  saves.changed();
  EXPECT_TRUE(saves.due(false, seconds(31)));

  // A scheduler with nothing to watch sleeps until a save falls due.
  EXPECT_EQ(saves.rest(seconds(10)), milliseconds(20250));
  saves.saved(saves.version());
  // With nothing pending, the scheduler sleeps for the fixed idle period; a request shortens the
  // sleep to kPace.
  EXPECT_EQ(saves.rest(seconds(10)), ListSaves::kIdleSleep);
  saves.changed_now();
  EXPECT_EQ(saves.rest(seconds(10)), ListSaves::kPace);
}

TEST(JsonText, WrittenAsTheJsonLibraryWritesIt) {
  const std::string texts[] = {"",
                               "plain",
                               "quote \" backslash \\ slash /",
                               "\b\f\n\r\t",
                               std::string("\x00\x01\x1f\x7f", 4),
                               "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
                               "report \"Q1\".pdf"};
  for (const std::string& text : texts) {
    std::string out = "x";
    ASSERT_TRUE(append_json_text(out, text)) << text;
    EXPECT_EQ(out, "x" + Json(text).dump(-1, ' ', false, Json::error_handler_t::strict)) << text;
  }
  // Invalid UTF-8: a lone Latin-1 byte, an overlong encoding, a surrogate, a code point above
  // U+10FFFF and a truncated sequence.
  const std::string not_utf8[] = {"caf\xe9", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "cut \xe6\x97"};
  for (const std::string& text : not_utf8) {
    std::string out = "x";
    EXPECT_FALSE(append_json_text(out, text)) << text;
    // On failure nothing is appended, so the caller's buffer is left exactly as it was.
    EXPECT_EQ(out, "x");
    EXPECT_THROW((void)Json(text).dump(-1, ' ', false, Json::error_handler_t::strict), Json::exception)
        << "the library refuses it too";
  }
}

}  // namespace
}  // namespace mireloft
