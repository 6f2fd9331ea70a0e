// Reading of answer records, lenient identifiers, error mapping, versions and
// names: the pure parts of the service client.

#include <gtest/gtest.h>

#include "api/api_client.h"

namespace mireloft {
namespace {

// Each JSON value in these tests goes through parse_answer, the same parser used for service
// answers.
Json parse(std::string_view text) { return parse_answer(text); }

TEST(LenientId, ReadsIntegersAndIntegerTexts) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"42", 42},
      {"\"42\"", 42},
      {"\" 42\\t\"", 42},
      {"\"\\u00a042\\u3000\"", 42},  // Unicode white space around it
      {"\"+8\"", 8},
      {"\"-7\"", -7},
      {"-7", -7},
      {"\"007\"", 7},
      {"\"-0\"", 0},
      {"9223372036854775807", INT64_MAX},
      {"\"-9223372036854775808\"", INT64_MIN},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"\"9223372036854775808\"", std::nullopt},
      {"4.0", std::nullopt},
      {"1e3", std::nullopt},
      {"-0", std::nullopt},
      {"\"4.0\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"-\"", std::nullopt},
      {"\"+-1\"", std::nullopt},
      {"\"1_000\"", std::nullopt},
      {"\"0x10\"", std::nullopt},
      {"\"5 kB\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
  };
  // Accepted: JSON integers, and texts holding a decimal integer with an optional sign, leading
  // zeros and surrounding white space, Unicode spaces included. Refused: values outside int64,
  // fractions, exponents, a bare -0 number, hex, digit separators, units, empty texts and
  // non-number kinds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(parse_lenient_i64(parse(c.json)), c.want);
  }
  // lenient_i64 falls back to 0 where parsing fails. lenient_positive_i64 gives nullopt for 0 and
  // for negatives, and keeps positive values.
  EXPECT_EQ(lenient_i64(parse("\"x\"")), 0);
  EXPECT_EQ(lenient_positive_i64(parse("\"0\"")), std::nullopt);
  EXPECT_EQ(lenient_positive_i64(parse("-3")), std::nullopt);
  EXPECT_EQ(lenient_positive_i64(parse("\"12\"")), 12);
}

TEST(AnswerRecords, ReadFieldsByKindAndRefuseWrongKinds) {
  // The unknown key "extra" is ignored, a null optional stays unset, and fields missing from the
  // text keep their defaults, such as the empty firstname.
  auto user = read_answer_or_default<User>(parse(R"({"id":"u1","username":"al","email":"a@b","storageUsed":5,
      "maxFileSizeBytes":null,"maxFileSizeLabel":"2 GB","expiryLabel":null,"twoFactorEnabled":true,"extra":[1]})"));
  EXPECT_EQ(user.id, "u1");
  EXPECT_EQ(user.storageUsed, 5u);
  EXPECT_EQ(user.maxFileSizeBytes, std::nullopt);
  EXPECT_EQ(user.maxFileSizeLabel, "2 GB");
  EXPECT_TRUE(user.twoFactorEnabled);
  EXPECT_EQ(user.firstname, "");

  // Each of these makes the whole record the wrong shape.
  const char* bad_users[] = {
      R"({"storageUsed":1.5})",
      R"({"storageLimit":-1})",
      R"({"twoFactorEnabled":null})",
      R"({"id":7})",
      R"({"storageUsed":"5"})",
      R"({"email":null})",
      R"({"storageUsed":-0})",
      "null",
      R"({"storageUsed":18446744073709551616})",
      "[]",
  };
  // Unsigned counts refuse fractions, negatives, -0 and 2^64. A non-optional bool or text refuses
  // null. A number where a text is wanted, a text where a number is wanted, and any non-object are
  // refused.
  for (const char* text : bad_users) {
    SCOPED_TRACE(text);
    User u;
    EXPECT_FALSE(read_json(parse(text), u).ok());
  }
  // 18446744073709551615 is UINT64_MAX, the largest storageLimit accepted.
  User big;
  ASSERT_TRUE(read_json(parse(R"({"storageLimit":18446744073709551615})"), big).ok());
  EXPECT_EQ(big.storageLimit, UINT64_MAX);

  // numericId and parentId are read leniently, so " 17 " becomes 17 and "12" becomes 12. createdAt
  // may be null, and purgeAt takes a text.
  auto entry = read_answer_or_default<Entry>(parse(
      R"({"id":"ab","numericId":" 17 ","name":"n","parentId":"12","createdAt":null,"purgeAt":"t","password":true})"));
  EXPECT_EQ(entry.numericId, 17);
  EXPECT_EQ(entry.parentId, 12);
  EXPECT_EQ(entry.createdAt, std::nullopt);
  EXPECT_EQ(entry.purgeAt, "t");
  EXPECT_TRUE(entry.password);
  // A bad lenient id does not spoil the record. numericId 17.5 reads as 0, and parentId stays
  // unset for 0, negatives, null, text and fractions.
  for (const char* parent : {"0", "-4", "null", "\"x\"", "17.5"}) {
    Entry e;
    ASSERT_TRUE(read_json(parse(std::string(R"({"numericId":17.5,"parentId":)") + parent + "}"), e).ok());
    EXPECT_EQ(e.numericId, 0);
    EXPECT_EQ(e.parentId, std::nullopt) << parent;
  }
  Entry e;
  // createdAt may be null or a text, but a number makes the record the wrong shape.
  EXPECT_FALSE(read_json(parse(R"({"createdAt":5})"), e).ok());

  // One bad element spoils the whole list and so the record holding it.
  FileList list;
  EXPECT_FALSE(read_json(parse(R"({"files":[{"id":"a"},{"id":"b","size":-1}],"total":2})"), list).ok());
  std::vector<UploadedPart> parts;
  // PartNumber must fit in 32 unsigned bits: 4294967296 is refused and 4294967295 is accepted.
  EXPECT_FALSE(read_json(parse(R"([{"PartNumber":4294967296}])"), parts).ok());
  ASSERT_TRUE(read_json(parse(R"([{"PartNumber":4294967295,"ETag":"e","Size":3}])"), parts).ok());
  EXPECT_EQ(parts[0].PartNumber, 4294967295u);

  UploadStart start;
  // providerId " -12 " is read leniently as -12, and the absent putUrl stays unset.
  ASSERT_TRUE(
      read_json(parse(R"({"simple":false,"uploadId":"u","key":"k","providerId":" -12 ","metadata":"m"})"), start).ok());
  EXPECT_EQ(start.providerId, -12);
  EXPECT_EQ(start.putUrl, std::nullopt);
  // A fractional providerId reads as 0 without failing. simple, however, must be a real bool, not
  // the text "true".
  ASSERT_TRUE(read_json(parse(R"({"providerId":1.5})"), start).ok());
  EXPECT_EQ(start.providerId, 0);
  EXPECT_FALSE(read_json(parse(R"({"simple":"true"})"), start).ok());
}

// A wrongly shaped answer writes exactly one stderr line that starts with the fixed prefix and
// names the offending field, and the default Release is returned. A well-shaped answer writes
// nothing.
TEST(AnswerRecords, WrongShapeWritesOneLineAndGivesTheDefault) {
  ::testing::internal::CaptureStderr();
  // "version" is a number here where a text is wanted.
  auto release = read_answer_or_default<Release>(parse(R"({"version":1,"notes":"x"})"));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(release, Release{});
  EXPECT_EQ(err.rfind("mireloft: unexpected answer shape: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_NE(err.find("version"), std::string::npos);

  ::testing::internal::CaptureStderr();
  auto fine = read_answer_or_default<Release>(parse(R"({"version":"2.0","size":3})"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fine.version, "2.0");
}

TEST(ErrorMapping, MessageKindAndWait) {
  // A text "error" wins even when empty. Otherwise "Error" is used, then "message". A body that is
  // not a JSON object gives its raw text cut to 200 characters, where "é" counts as one. An HTML
  // body gives "Server error (status)".
  struct Case {
    int status;
    std::string body;
    ApiError want;
  } cases[] = {
      {200, "", ApiError::http(200, "")},
      {200, "null", ApiError::http(200, "null")},
      {200, R"({"ok":false,"error":"Quota"})", ApiError::http(200, "Quota")},
      {500, "  <html><body>oops</body></html>", ApiError::http(500, "Server error (500)")},
      {502, std::string(300, 'x'), ApiError::http(502, std::string(200, 'x'))},
      {500, "é" + std::string(250, 'y'), ApiError::http(500, "é" + std::string(199, 'y'))},
      {400, R"({"error":5,"Error":"B","message":"C"})", ApiError::http(400, "B")},
      {400, R"({"error":"","message":"C"})", ApiError::http(400, "")},
      {400, R"({"message":"C"})", ApiError::http(400, "C")},
      {400, R"(["error"])", ApiError::http(400, R"(["error"])")},
      {401, R"({"error":"Session expired"})", ApiError::unauthorized("Session expired")},
      {403, R"({"error":"E","code":"unauthenticated"})", ApiError::unauthorized("E")},
      {401, R"({"error":"E","code":"password"})", ApiError::password_required()},
      {401, R"({"error":"E","code":"rate_limited"})", ApiError::unauthorized("E")},
      {400, R"({"error":"E","code":"Password"})", ApiError::http(400, "E")},
      {429, R"({"error":"Slow down","retryAfter":7})", ApiError::rate_limited("Slow down", 7)},
      {429, R"({"error":"S"})", ApiError::rate_limited("S", 60)},
      {429, R"({"error":"S","retryAfter":-5})", ApiError::rate_limited("S", 60)},
      {429, R"({"error":"S","retryAfter":2.5})", ApiError::rate_limited("S", 60)},
      {429, R"({"error":"S","retryAfter":"30"})", ApiError::rate_limited("S", 60)},
      {429, R"({"error":"S","retryAfter":0})", ApiError::rate_limited("S", 0)},
      {429, R"({"error":"S","retryAfter":100000})", ApiError::rate_limited("S", 100000)},
      {429, R"({"error":"U","code":"unauthenticated"})", ApiError::unauthorized("U")},
      {200, R"({"error":"R","code":"rate_limited"})", ApiError::rate_limited("R", 60)},
  };
  // code "unauthenticated" on 401, 403 or 429 maps to unauthorized, and code "rate_limited" on 200
  // maps to rate_limited. For 429, retryAfter is kept when it is a non-negative integer; anything
  // else becomes 60.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    EXPECT_EQ(api_error_from_answer(static_cast<std::uint16_t>(c.status), parse(c.body), c.body), c.want);
  }
}

// Network errors get the prefix "Network error: ". The other kinds show their message alone, and
// password_required shows a fixed text.
TEST(ErrorMapping, DisplayTexts) {
  EXPECT_EQ(ApiError::password_required().display_text(), "Password required.");
  EXPECT_EQ(ApiError::network("timed out").display_text(), "Network error: timed out");
  EXPECT_EQ(ApiError::http(500, "Boom").display_text(), "Boom");
  EXPECT_EQ(ApiError::unauthorized("Gone").display_text(), "Gone");
  EXPECT_EQ(ApiError::rate_limited("Wait", 5).display_text(), "Wait");

  // Timeout and Connect map to fixed texts. Other gives the innermost cause, cut to 160 characters
  // as the 170-character case shows.
  EXPECT_EQ(network_error_text(http::make_error(http::ErrorKind::Timeout, {"a", "b"})), "timed out");
  EXPECT_EQ(network_error_text(http::make_error(http::ErrorKind::Connect, {"a"})), "cannot connect to the server");
  EXPECT_EQ(network_error_text(http::make_error(http::ErrorKind::Other, {"outer", "inner"})), "inner");
  std::string long_cause(170, 'z');
  EXPECT_EQ(network_error_text(http::make_error(http::ErrorKind::Other, {long_cause})), std::string(160, 'z'));
}

// Network errors and HTTP statuses 500 to 599 are transient. 499, 600, other client statuses, rate
// limits, sign-outs and password prompts are not.
TEST(ErrorMapping, OnlyTransportFailuresAnd5xxMayPassByThemselves) {
  EXPECT_TRUE(ApiError::network("timed out").is_transient());
  EXPECT_TRUE(ApiError::http(500, "Boom").is_transient());
  EXPECT_TRUE(ApiError::http(503, "Busy").is_transient());
  EXPECT_TRUE(ApiError::http(599, "Odd").is_transient());
  EXPECT_FALSE(ApiError::http(499, "Closed").is_transient());
  EXPECT_FALSE(ApiError::http(600, "Odd").is_transient());
  EXPECT_FALSE(ApiError::http(404, "Gone").is_transient());
  EXPECT_FALSE(ApiError::rate_limited("Wait", 5).is_transient());  // waits as the service says instead
  EXPECT_FALSE(ApiError::unauthorized("Signed out").is_transient());
  EXPECT_FALSE(ApiError::password_required().is_transient());
}

TEST(LoginAnswer, StepsAndFailures) {
  // requires2fa true asks for a second step, with an empty challenge when none is given. A token
  // beside it does not make it a sign-in.
  auto two = parse_login_answer(parse(R"({"requires2fa":true})"));
  ASSERT_TRUE(two.ok());
  ASSERT_NE(two->need_two_factor(), nullptr);
  EXPECT_EQ(two->need_two_factor()->challenge, "");
  auto both = parse_login_answer(parse(R"({"requires2fa":true,"challenge":"c","token":"t"})"));
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->need_two_factor()->challenge, "c");

  // requires2fa given as the text "true" does not count, so the token signs in.
  auto signed_in = parse_login_answer(parse(R"({"requires2fa":"true","token":"t","user":{"username":"al"}})"));
  ASSERT_TRUE(signed_in.ok());
  ASSERT_NE(signed_in->signed_in(), nullptr);
  EXPECT_EQ(signed_in->signed_in()->token, "t");
  EXPECT_EQ(signed_in->signed_in()->user.username, "al");

  // An empty or non-text token, a non-bool requires2fa, or a non-object body all give the same
  // http 500 "Sign-in failed.".
  for (const char* text : {R"({"token":""})", R"({"token":5})", R"({"requires2fa":1})", "[]", "null"}) {
    auto r = parse_login_answer(parse(text));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), ApiError::http(500, "Sign-in failed."));
  }

  ::testing::internal::CaptureStderr();
  // A missing user writes the shape line but still signs in, with a default User.
  auto no_user = parse_login_answer(parse(R"({"token":"t"})"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("mireloft: unexpected answer shape: "), std::string::npos);
  ASSERT_TRUE(no_user.ok());
  EXPECT_EQ(no_user->signed_in()->user, User{});
}

TEST(Versions, ComparedPartByPartAsNumbers) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"1.0.1", "1.0.0", true},
      {"1.0.0", "1.0.0", false},
      {"1.0", "1.0.0", false},
      {"1.0.0", "1.0", true},
      {"1.0.0.0", "1.0.0", true},
      {"1.0.0.", "1.0.0", true},
      {"2", "1.0.0", true},
      {"beta.2", "1.0.0", false},
      {" 1 . 1 ", "1.0.0", true},
      {"\xC2\xA0"
       "1.1",
       "1.0.0", true},
      {"", "1.0.0", false},
      {"1.10", "1.9", true},
      {"+1.0.1", "1.0.0", true},
      {"-2", "1.0.0", false},
      {"18446744073709551616", "1", false},  // one above the largest part counts as 0
      {"18446744073709551615", "1", true},
  };
  // Parts are trimmed of white space, including a no-break space, and compared as numbers, so
  // "1.10" beats "1.9". When the shared parts are equal, the candidate with more parts is newer,
  // so "1.0.0" beats "1.0" and "1.0.0." beats "1.0.0". A candidate that cannot be read as a
  // number, such as "beta.2" or "-2", is not newer than "1.0.0".
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate;
}

TEST(Entries, DisplayNameAddsTheExtensionOnlyWhenMissing) {
  struct Case {
    const char* name;
    const char* extension;
    const char* kind;
    const char* want;
  } cases[] = {
      {"Report", "PDF", "file", "Report.PDF"},
      {"report.pdf", "PDF", "file", "report.pdf"},
      {"archive.tar", "gz", "file", "archive.tar.gz"},
      {"pdf", "pdf", "file", "pdf.pdf"},
      {"Photos", "jpg", "folder", "Photos"},
      {"Photos", "jpg", "Folder", "Photos.jpg"},
      {"notes", "", "file", "notes"},
      {"ÉTÉ.ÉCRIT", "écrit", "file", "ÉTÉ.ÉCRIT"},   // compared in Unicode lower case
      {"ΚΑΛΟΣ.ΟΔΟΣ", "ΟΔΟΣ", "file", "ΚΑΛΟΣ.ΟΔΟΣ"},  // final sigma on both sides
  };
  // The extension is added with a dot unless the name already ends in "." plus the extension,
  // compared without case. So "pdf" becomes "pdf.pdf". Kind "folder" in lower case skips the
  // extension, and an empty extension adds nothing.
  for (const auto& c : cases) {
    Entry e;
    e.name = c.name;
    e.extension = c.extension;
    e.kind = c.kind;
    EXPECT_EQ(e.display_name(), c.want) << c.name;
  }
}

TEST(UploadStartStoredForm, KeepsKeyOrderAndReadsBack) {
  UploadStart s;
  s.simple = false;
  s.uploadId = "up\"1";
  s.key = "k";
  s.providerId = -3;
  s.metadata = "m";
  // The stored form writes the fields in a fixed order, writes an unset putUrl as null, and
  // escapes the quote inside uploadId.
  EXPECT_EQ(upload_start_to_json(s).dump(),
            R"({"simple":false,"putUrl":null,"uploadId":"up\"1","key":"k","providerId":-3,"metadata":"m"})");
  auto back = upload_start_from_json(Json::parse(upload_start_to_json(s).dump()));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
  // Reading back accepts providerId as a text and ignores unknown keys, but refuses a key that is
  // not a text.
  auto text_id = upload_start_from_json(Json::parse(R"({"providerId":"7","extra":1})"));
  ASSERT_TRUE(text_id.ok());
  EXPECT_EQ(text_id->providerId, 7);
  EXPECT_FALSE(upload_start_from_json(Json::parse(R"({"key":5})")).ok());
}

TEST(Answers, BodiesAreReadAsUtf8AndJson) {
  // An invalid byte becomes U+FFFD, written in UTF-8 as EF BF BD, while the bytes around it are
  // kept.
  EXPECT_EQ(answer_text("a\xFF"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  // Empty or broken text parses to null rather than failing, and surrounding white space is
  // skipped.
  EXPECT_TRUE(parse_answer("").is_null());
  EXPECT_TRUE(parse_answer("{").is_null());
  EXPECT_EQ(parse_answer("  {\"a\":1}\n"), Json::parse(R"({"a":1})"));
  // A bare -0 is not an integer; inside texts and exponents it stays as it is.
  Json v = parse_answer(R"({"a":-0,"b":"-0","c":1e-0,"d":[-0]})");
  // -0 becomes a float both as an object value and as an array element, while the text "-0" is
  // left untouched.
  EXPECT_TRUE(v["a"].is_number_float());
  EXPECT_EQ(v["b"], "-0");
  EXPECT_TRUE(v["d"][0].is_number_float());
}

}  // namespace
}  // namespace mireloft
