// The failure roads of an upload run, one table, against the stand-in service.

#include <optional>

#include "upload/engine_support.h"

namespace mireloft::upload::testing {
namespace {

using namespace std::chrono_literals;

// One row of the table: the faults set on the service before a single upload run, and the state,
// message, wait, session and count of start calls that run must end with.
struct Road {
  const char* name;
  bool multipart;  // 5000 bytes in one part, else a simple upload of 3000 bytes
  // Rules passed one by one to service.add_fault before the run; the service's log and faults are
  // cleared first, so only these act on the row.
  std::vector<Json> faults;
  TaskState state;
  std::optional<std::string> message;  // none: not checked
  // Checked only for Waiting rows: retry_at minus the time taken before the run must fall in
  // [retry_seconds, retry_seconds + 5) seconds, so 30 accepts a wait from 30 up to just under 35
  // seconds.
  std::uint64_t retry_seconds = 0;     // for Waiting
  // Compared with task->session().has_value() after every row, whatever its state, so Failed and
  // Done rows must let go of their session unless this is true.
  bool session_kept = false;
  // Exact count of POST /upload/start calls in the log for this row: rows with 2 expect a second
  // start within the same run, and the folder rows expect 0 because the run stops before any
  // upload begins.
  std::size_t starts = 1;
  // Passed to task_for; the rows with "Sub/" make the run list or create that folder before it
  // starts the upload.
  std::string remote_dir = {};
};

// Builds an api-scope rule for one method and endpoint that answers with the given status and the
// body serialized by dump(); rows that want the fault only once pass 1, the others keep the
// default -1.
Json api_fault(const char* method, const char* endpoint, int status, const Json& body, std::int64_t times = -1) {
  return {{"scope", "api"},   {"method", method},    {"match", endpoint},
          {"status", status}, {"body", body.dump()}, {"times", times}};
}

// Takes a rule holding only the storage answer (status, body, expire, drop, etag, times, skip) and
// adds scope, PUT and the match pattern to it; the rule is taken by value, so the caller's Json is
// left as it was.
Json storage_fault(const char* match, Json rule) {
  rule["scope"] = "storage";
  rule["method"] = "PUT";
  rule["match"] = match;
  return rule;
}

// The error text in these bodies is what the task's message must equal in the rows that use them,
// so changing a text here means changing those rows too.
const Json kErr503 = {{"ok", false}, {"error", "Busy for a moment"}};
const Json kErr500 = {{"ok", false}, {"error", "Boom"}};
const Json kErr401 = {{"ok", false}, {"error", "Session expired"}};
const Json kErr404 = {{"ok", false}, {"error", "Upload not found."}};
const Json kErrRefused = {{"ok", false}, {"error", "Upload metadata mismatch."}};
// Carries a code besides the error text; every use in this file answers with 409.
const Json kErrBeingCompleted = {{"ok", false}, {"error", "The upload is already being completed."}, {"code", "busy"}};

// Fields in order: name, multipart, faults, state, message, retry_seconds, session_kept, starts,
// remote_dir. The waits are read from the rows, not worked out here: a start answered 429 with
// retryAfter 2 expects 5 seconds, while a completion answered 429 with retryAfter 7 expects 7.
const Road kRoads[] = {
    {"start rate limited",
     false,
     {api_fault("POST", "/upload/start", 429, {{"error", "Slow down"}, {"retryAfter", 2}})},
     TaskState::Waiting,
     "Slow down",
     5,
     false,
     1},
    {"start answered 503",
     false,
     {api_fault("POST", "/upload/start", 503, kErr503)},
     TaskState::Waiting,
     "Busy for a moment",
     30,
     false,
     1},
    {"start answered 500",
     false,
     {api_fault("POST", "/upload/start", 500, kErr500)},
     TaskState::Failed,
     "Boom",
     0,
     false,
     1},
    {"start unauthorized",
     false,
     {api_fault("POST", "/upload/start", 401, kErr401)},
     TaskState::Failed,
     "Session expired",
     0,
     false,
     1},
    {"start neither simple nor multipart",
     false,
     {api_fault("POST", "/upload/start", 200, {{"ok", true}, {"simple", false}, {"key", "k"}})},
     TaskState::Failed,
     "The server did not start the upload.",
     0,
     false,
     1},
    {"start without a PUT address",
     false,
     {api_fault("POST", "/upload/start", 200, {{"ok", true}, {"simple", true}, {"putUrl", ""}, {"key", "k"}})},
     TaskState::Failed,
     "The server gave no upload address.",
     0,
     false,
     2},
    {"simple address expired",
     false,
     {storage_fault("put:*", {{"expire", true}})},
     TaskState::Waiting,
     "Storage refused the upload.",
     30,
     false,
     2},
    {"simple signature refused",
     false,
     {storage_fault("put:*", {{"status", 403}, {"body", "<Error><Code>SignatureDoesNotMatch</Code></Error>"}})},
     TaskState::Failed,
     "Storage refused the upload signature",
     0,
     false,
     2},
    {"simple body too large",
     false,
     {storage_fault("put:*", {{"status", 413}})},
     TaskState::Failed,
     "Storage answered 413",
     0,
     false,
     2},
    {"simple storage 500 once",
     false,
     {storage_fault("put:*", {{"status", 500}, {"times", 1}})},
     TaskState::Done,
     std::nullopt,
     0,
     false,
     1},
    {"simple connection dropped once",
     false,
     {storage_fault("put:*", {{"drop", "before_headers"}, {"times", 1}})},
     TaskState::Done,
     std::nullopt,
     0,
     false,
     1},
    {"part address expired once",
     true,
     {storage_fault("part:*", {{"expire", true}, {"times", 1}})},
     TaskState::Done,
     std::nullopt,
     0,
     false,
     1},
    {"part without ETag once",
     true,
     {storage_fault("part:*", {{"etag", ""}, {"times", 1}})},
     TaskState::Done,
     std::nullopt,
     0,
     false,
     1},
    {"part refused",
     true,
     {storage_fault("part:*", {{"status", 400}})},
     TaskState::Failed,
     "Storage answered 400",
     0,
     true,
     1},
    {"part storage 503 once",
     true,
     {storage_fault("part:*", {{"status", 503}, {"times", 1}})},
     TaskState::Done,
     std::nullopt,
     0,
     false,
     1},
    {"part of an upload the storage lost",
     true,
     {storage_fault("part:*", {{"status", 404}, {"body", "<Error><Code>NoSuchUpload</Code></Error>"}, {"times", 1}})},
     TaskState::Done,
     std::nullopt,
     0,
     false,
     2},
    {"part address 503 once",
     true,
     {api_fault("GET", "/upload/chunk-url", 503, kErr503, 1)},
     TaskState::Done,
     std::nullopt,
     0,
     false,
     1},
    {"part address unauthorized",
     true,
     {api_fault("GET", "/upload/chunk-url", 401, kErr401)},
     TaskState::Failed,
     "Session expired",
     0,
     true,
     1},
    {"part address of an unknown upload",
     true,
     {api_fault("GET", "/upload/chunk-url", 404, kErr404)},
     TaskState::Failed,
     "Upload not found.",
     0,
     false,
     2},
    {"part address without URL",
     true,
     {api_fault("GET", "/upload/chunk-url", 200, {{"ok", true}, {"url", ""}}, 1)},
     TaskState::Done,
     std::nullopt,
     0,
     false,
     1},
    {"completion 503 keeps the session",
     true,
     {api_fault("POST", "/upload/complete", 503, kErr503)},
     TaskState::Waiting,
     "Busy for a moment",
     30,
     true,
     1},
    {"completion rate limited keeps the session",
     true,
     {api_fault("POST", "/upload/complete", 429, {{"error", "Slow down"}, {"retryAfter", 7}})},
     TaskState::Waiting,
     "Slow down",
     7,
     true,
     1},
    {"completion unauthorized keeps the session",
     true,
     {api_fault("POST", "/upload/complete", 401, kErr401)},
     TaskState::Failed,
     "Session expired",
     0,
     true,
     1},
    {"completion lost in transport",
     true,
     {{{"scope", "api"}, {"match", "/upload/complete"}, {"drop", "before_headers"}}},
     TaskState::Waiting,
     std::nullopt,
     15,
     true,
     1},
    // The service is still putting the upload together: ask again later.
    {"completion being completed keeps the session",
     true,
     {api_fault("POST", "/upload/complete", 409, kErrBeingCompleted)},
     TaskState::Waiting,
     "The upload is already being completed.",
     15,
     true,
     1},
    {"simple completion being completed keeps the session",
     false,
     {api_fault("POST", "/upload/complete", 409, kErrBeingCompleted)},
     TaskState::Waiting,
     "The upload is already being completed.",
     15,
     true,
     1},
    {"completion of an unknown upload",
     true,
     {api_fault("POST", "/upload/complete", 404, kErr404)},
     TaskState::Failed,
     "Upload not found.",
     0,
     false,
     1},
    // A lasting refusal would be given again for the same upload.
    {"completion refused 400 drops the session",
     true,
     {api_fault("POST", "/upload/complete", 400, kErrRefused)},
     TaskState::Failed,
     "Upload metadata mismatch.",
     0,
     false,
     1},
    {"completion refused 403 drops the session",
     true,
     {api_fault("POST", "/upload/complete", 403, kErrRefused)},
     TaskState::Failed,
     "Upload metadata mismatch.",
     0,
     false,
     1},
    {"simple completion refused 422 drops the session",
     false,
     {api_fault("POST", "/upload/complete", 422, kErrRefused)},
     TaskState::Failed,
     "Upload metadata mismatch.",
     0,
     false,
     1},
    {"completion 500 keeps the session",
     true,
     {api_fault("POST", "/upload/complete", 500, kErr500)},
     TaskState::Failed,
     "Boom",
     0,
     true,
     1},
    {"simple completion 503 keeps the session",
     false,
     {api_fault("POST", "/upload/complete", 503, kErr503)},
     TaskState::Waiting,
     "Busy for a moment",
     30,
     true,
     1},
    {"folder with no usable id",
     false,
     {api_fault("POST", "/folders", 200, {{"ok", true}, {"file", {{"numericId", 0}, {"kind", "folder"}}}})},
     TaskState::Failed,
     "Could not create folder Sub",
     0,
     false,
     0,
     "Sub/"},
    {"folder listing 503",
     false,
     {api_fault("GET", "/files", 503, kErr503)},
     TaskState::Waiting,
     "Busy for a moment",
     30,
     false,
     0,
     "Sub/"},
};

// Adds nothing to EngineTest; service, api, run, task_for, make_file, count_api, stored and
// stored_puts used below come from that fixture.
class FaultRoads : public EngineTest {};

TEST_F(FaultRoads, EachRoadEndsInItsStateMessageAndSession) {
  // Numbers the rows from 1 and serves as both the file name and the pattern seed, so the bytes
  // one row stores cannot match another row's file.
  int n = 0;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    // Faults and log are cleared for each row; without this a lasting fault or the start and
    // completion counts of an earlier row would act on this one.
    service.clear_faults();
    service.clear_log();
    // With a threshold of 1000 the 5000-byte file goes multipart, while 16 MiB keeps the 3000-byte
    // file a simple upload.
    service.settings({{"multipart_threshold", road.multipart ? 1000 : 16 * MiB}});
    for (const Json& fault : road.faults) service.add_fault(fault);
    const std::uint64_t size = road.multipart ? 5000 : 3000;
    ++n;
    const fs::path file = make_file("road" + std::to_string(n) + ".bin", size, static_cast<std::uint64_t>(n));
    auto task = task_for(file, road.remote_dir);

    // Taken before the run, so retry_at minus this is at least the wait the engine set; the
    // 5-second margin checked below absorbs the time the run itself took.
    const auto before = Clock::now();
    run(task);
    // The message is streamed so that a wrong state shows the reason the task gave.
    EXPECT_EQ(task->state(), road.state) << task->message();
    if (road.message) {
      EXPECT_EQ(task->message(), *road.message);
    }
    // Checked for every row: a Done or Failed row with session_kept false proves the session was
    // dropped, not merely left unused.
    EXPECT_EQ(task->session().has_value(), road.session_kept);
    EXPECT_EQ(count_api("POST", "/upload/start"), road.starts);
    if (road.state == TaskState::Waiting) {
      // inner is read directly here, so the task's own mutex is held while retry_at and the
      // message are read.
      std::lock_guard lock(task->mutex);
      // ASSERT returns from the whole test, so a Waiting row without retry_at also skips every row
      // after it.
      ASSERT_TRUE(task->inner.retry_at);
      const auto wait = *task->inner.retry_at - before;
      EXPECT_GE(wait, std::chrono::seconds(road.retry_seconds));
      EXPECT_LT(wait, std::chrono::seconds(road.retry_seconds + 5));
      EXPECT_FALSE(task->inner.message.empty());
    }
    if (road.state == TaskState::Done) {
      // A Done row must hold the exact bytes of its file and show exactly one completion, so rows
      // that recover from a part fault do so before completing, not by completing twice.
      EXPECT_TRUE(stored(*task) == fake::pattern_bytes(static_cast<std::uint64_t>(n), size));
      EXPECT_EQ(count_api("POST", "/upload/complete"), 1u);
    }
  }
}

// A kept session resumes: the parts the storage holds are listed, not sent again.
TEST_F(FaultRoads, KeptSessionSurvivesListingTroubleAndCompletesWithoutResending) {
  // With the threshold at 1000, the 16 MiB + 3 byte file is sent as two parts, as the assertion on
  // the session's parts confirms.
  service.settings({{"multipart_threshold", 1000}});
  const fs::path file = make_file("resume.bin", 16 * MiB + 3, 5);
  auto task = task_for(file);
  // A lasting 503 on completion leaves the task Waiting with both parts recorded in its session;
  // the fault stays until removed below.
  const auto busy = service.add_fault(api_fault("POST", "/upload/complete", 503, kErr503));
  run(task);
  ASSERT_EQ(task->state(), TaskState::Waiting);
  ASSERT_EQ(task->session()->parts.size(), 2u);
  service.remove_fault(busy);
  // Two stored PUTs after the first run are the baseline: the runs below must not raise this
  // count.
  EXPECT_EQ(stored_puts(), 2u);

  // Each entry puts a one-shot fault on the parts listing and gives the state and message that run
  // must end with; 401 fails the task yet must still keep the session.
  const struct {
    int status;
    Json body;
    TaskState state;
    const char* message;
  } listing[] = {
      {503, kErr503, TaskState::Waiting, "Busy for a moment"},
      {401, kErr401, TaskState::Failed, "Session expired"},
      {429, {{"error", "Slow down"}, {"retryAfter", 1}}, TaskState::Waiting, "Slow down"},
  };
  for (const auto& l : listing) {
    SCOPED_TRACE(l.status);
    const auto fault = service.add_fault(api_fault("GET", "/upload/parts", l.status, l.body, 1));
    // After each run the task is Waiting or Failed, so it is put back to Queued before it is run
    // again.
    task->set_state(TaskState::Queued);
    run(task);
    EXPECT_EQ(task->state(), l.state);
    EXPECT_EQ(task->message(), l.message);
    ASSERT_TRUE(task->session().has_value()) << "a passing refusal drops nothing";
    EXPECT_EQ(task->session()->parts.size(), 2u);
    // The fault had times 1 and is removed anyway, so no listing fault is left for the next entry
    // or the final run.
    service.remove_fault(fault);
  }

  task->set_state(TaskState::Queued);
  // The fifth run of this task, with no fault left: the listing succeeds and only the completion
  // remains.
  run(task);
  ASSERT_EQ(task->state(), TaskState::Done) << task->message();
  EXPECT_EQ(stored_puts(), 2u) << "no part was sent twice";
  // One start over all five runs: every run after the first resumed the same session.
  EXPECT_EQ(count_api("POST", "/upload/start"), 1u);
  EXPECT_TRUE(stored(*task) == fake::pattern_bytes(5, 16 * MiB + 3));
}

// A resumed upload that the service refuses to list, or no longer knows, is
// completed again when all its parts were sent (the service may have completed
// it already); only when that fails too does a fresh upload start.
TEST_F(FaultRoads, ListingRefusedOrForgottenCompletesAgainOrStartsAFreshOne) {
  service.settings({{"multipart_threshold", 1000}});
  // service_completes false adds a one-shot 404 on the second completion, so the engine must then
  // start a fresh upload.
  const struct {
    const char* name;
    int listing_status;
    Json listing_body;
    bool service_completes;  // the second completion succeeds
    std::size_t starts;
  } cases[] = {
      {"forgotten, object kept", 404, kErr404, true, 1},   {"forgotten and never completed", 404, kErr404, false, 2},
      {"listing refused 400", 400, kErrRefused, false, 2}, {"listing refused 403", 403, kErrRefused, false, 2},
      {"listing refused 422", 422, kErrRefused, false, 2}, {"gone", 410, kErr404, false, 2},
  };
  // Each case gets its own seed and file name, so its stored bytes and its item on the service are
  // its own.
  std::uint64_t seed = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clear_faults();
    service.clear_log();
    // 4000 bytes with the threshold at 1000 make a single-part upload, which the assertion below
    // relies on.
    const fs::path file = make_file("lost" + std::to_string(seed) + ".bin", 4000, seed);
    auto task = task_for(file);
    const auto busy = service.add_fault(api_fault("POST", "/upload/complete", 503, kErr503));
    run(task);
    ASSERT_EQ(task->state(), TaskState::Waiting);
    ASSERT_EQ(task->session()->parts.size(), 1u);
    service.remove_fault(busy);
    // The listing fails once; with its one part already sent, the engine is expected to complete
    // again instead of sending it again.
    service.add_fault(api_fault("GET", "/upload/parts", c.listing_status, c.listing_body, 1));
    if (!c.service_completes) service.add_fault(api_fault("POST", "/upload/complete", 404, kErr404, 1));
    task->set_state(TaskState::Queued);
    run(task);
    ASSERT_EQ(task->state(), TaskState::Done) << task->message();
    // Starts and stored PUTs must match: a fresh upload sends its one part again, a second
    // completion sends nothing.
    EXPECT_EQ(count_api("POST", "/upload/start"), c.starts);
    EXPECT_EQ(stored_puts(), c.starts) << "the part is sent again only for a fresh upload";
    // Two completions are the 503 and the successful retry; three add the 404 that forced a fresh
    // upload, whose own completion is the third.
    EXPECT_EQ(count_api("POST", "/upload/complete"), c.service_completes ? 2u : 3u);
    EXPECT_TRUE(stored(*task) == fake::pattern_bytes(seed, 4000));
    EXPECT_EQ(task->session(), std::nullopt);
    ++seed;
  }
  // Items are not cleared between cases, so this counts the files left by all six: exactly one per
  // case, with none duplicated.
  std::size_t files = 0;
  for (const Json& item : service.items("ann"))
    if (item["kind"] != "folder") ++files;
  EXPECT_EQ(files, std::size(cases)) << "one file per upload, never two";
}

// The service completed the upload but its answer was lost: the next run
// completes it again and gets the same file, without sending a byte.
TEST_F(FaultRoads, CompletionWhoseAnswerWasLostIsCompletedAgainNotResent) {
  const struct {
    const char* name;
    bool multipart;
    std::optional<int> listing_status;  // none: the stand-in's own listing of a completed upload
  } cases[] = {
      {"simple", false, std::nullopt},
      {"multipart, completed upload lists no parts", true, std::nullopt},
      {"multipart, service forgot the completed upload", true, 404},
  };
  std::uint64_t seed = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clear_faults();
    service.clear_log();
    // The same threshold rule as the table: 1000 makes the multipart cases, 16 MiB keeps the
    // simple one.
    service.settings({{"multipart_threshold", c.multipart ? 1000 : 16 * MiB}});
    // 16 MiB + 3 bytes gives two parts, 3000 bytes one simple PUT; parts is the number of stored
    // PUTs the test expects after both runs.
    const std::uint64_t size = c.multipart ? 16 * MiB + 3 : 3000;
    const std::size_t parts = c.multipart ? 2 : 1;
    const std::string name = "done" + std::to_string(seed) + ".bin";
    auto task = task_for(make_file(name, size, seed));
    // Picks from the service's upload records only those with this case's file name, so the count
    // below ignores earlier cases.
    auto uploads_of_file = [&] {
      std::vector<Json> found;
      for (const Json& upload : service.uploads())
        if (upload["name"] == name) found.push_back(upload);
      return found;
    };
    // The service performs the completion; the answer never reaches the client
    // (nor that of the one repeat the transport makes on a reused connection).
    const auto lost =
        service.add_fault({{"scope", "api"}, {"match", "/upload/complete"}, {"drop", "before_headers"}, {"times", 2}});
    run(task);
    // Read before the rule is removed: hits is 1 or 2 depending on whether the transport repeated
    // the request, and the count of completions checked later depends on it.
    std::uint64_t dropped = 0;
    for (const Json& rule : service.faults())
      if (rule["id"] == lost) dropped = rule["hits"];
    service.remove_fault(lost);
    ASSERT_EQ(task->state(), TaskState::Waiting) << task->message();
    ASSERT_TRUE(task->session().has_value());
    const auto uploads = uploads_of_file();
    ASSERT_EQ(uploads.size(), 1u);
    // A completed_id set on the record shows the service finished the upload even though the
    // client saw only a dropped connection.
    ASSERT_TRUE(uploads[0]["completed_id"].is_string()) << "the service completed it";
    // The file id the lost completion made; the second run must end with a link to this same file.
    const std::string made = uploads[0]["completed_id"];

    // Only the third case adds a lasting 404 on the listing, so that completion must succeed
    // without any listing.
    if (c.listing_status) service.add_fault(api_fault("GET", "/upload/parts", *c.listing_status, kErr404));
    task->set_state(TaskState::Queued);
    run(task);
    ASSERT_EQ(task->state(), TaskState::Done) << task->message();
    // The link is built from the service's base URL, the id made by the first completion and
    // "/file", so a new file would fail this check.
    EXPECT_EQ(task->link(), service.base_url() + "/" + made + "/file");
    EXPECT_EQ(stored_puts(), parts) << "nothing was sent again";
    EXPECT_EQ(count_api("POST", "/upload/start"), 1u);
    // A dropped request reaches the log only after its connection was cut.
    EXPECT_TRUE(wait_until([&] { return count_api("POST", "/upload/complete") == dropped + 1; }, 10s))
        << count_api("POST", "/upload/complete") << " completions, " << dropped << " dropped";
    // Still one upload record for the file: the second run completed the old upload instead of
    // starting another.
    EXPECT_EQ(uploads_of_file().size(), 1u);
    EXPECT_TRUE(stored(*task) == fake::pattern_bytes(seed, size));
    ++seed;
  }
}

// A lasting refusal of the completion drops the session: resuming starts a new
// upload instead of being refused the same way for ever.
TEST_F(FaultRoads, CompletionRefusedForGoodStartsAFreshUploadOnResume) {
  service.settings({{"multipart_threshold", 1000}});
  // Each lasting refusal status is checked on its own file; its one-shot fault leaves the retry
  // after resume unhindered.
  for (int status : {400, 403, 422}) {
    SCOPED_TRACE(status);
    service.clear_faults();
    service.clear_log();
    // The status doubles as the seed, so the three files differ in content.
    const auto seed = static_cast<std::uint64_t>(status);
    auto task = task_for(make_file("refused" + std::to_string(status) + ".bin", 5000, seed));
    service.add_fault(api_fault("POST", "/upload/complete", status, kErrRefused, 1));
    run(task);
    ASSERT_EQ(task->state(), TaskState::Failed);
    EXPECT_EQ(task->message(), "Upload metadata mismatch.");
    EXPECT_EQ(task->session(), std::nullopt);
    // resume must accept a Failed task with no session; the run after it has to begin from a fresh
    // start.
    ASSERT_TRUE(task->resume());
    run(task);
    ASSERT_EQ(task->state(), TaskState::Done) << task->message();
    EXPECT_EQ(count_api("POST", "/upload/start"), 2u);
    // No listing call at all: with the session dropped there is nothing left to list.
    EXPECT_EQ(count_api("GET", "/upload/parts"), 0u);
    EXPECT_TRUE(stored(*task) == fake::pattern_bytes(seed, 5000));
  }
}

// A resumed session lists what the storage holds even when it recorded no
// part: parts stored just before the program ended are not sent again.
TEST_F(FaultRoads, ResumedSessionWithoutRecordedPartsListsThem) {
  service.settings({{"multipart_threshold", 1000}});
  // 16 MiB + 3 bytes with threshold 1000: two parts, both stored during the first run.
  auto task = task_for(make_file("unrecorded.bin", 16 * MiB + 3, 60));
  const auto busy = service.add_fault(api_fault("POST", "/upload/complete", 503, kErr503));
  run(task);
  ASSERT_EQ(task->state(), TaskState::Waiting);
  service.remove_fault(busy);
  // As the list was last written: the session open, no part recorded yet.
  {
    std::lock_guard lock(task->mutex);
    // Emptying the recorded parts under the task's mutex makes the session look as if the program
    // ended before any part was written down.
    task->inner.session->parts.clear();
  }
  task->set_state(TaskState::Queued);
  run(task);
  ASSERT_EQ(task->state(), TaskState::Done) << task->message();
  // The log is not cleared between the runs, so these counts cover both: one listing, two stored
  // PUTs and two part addresses, all from the first run, mean the second run sent nothing.
  EXPECT_EQ(count_api("GET", "/upload/parts"), 1u);
  EXPECT_EQ(stored_puts(), 2u) << "no part was sent twice";
  EXPECT_EQ(count_api("GET", "/upload/chunk-url"), 2u);
  EXPECT_TRUE(stored(*task) == fake::pattern_bytes(60, 16 * MiB + 3));
}

// An upload that the service is still putting together waits as any retry
// does, its session kept: it asks again when its time comes, a pause holds it
// past that time, and a remove takes it off the list for good. Every road that
// completes ends with the one file.
TEST_F(FaultRoads, UploadBeingCompletedWaitsLikeAnyRetry) {
  service.settings({{"multipart_threshold", 1000}});
  // Each case either lets the wait run out, adds a busy listing, pauses the task, or removes it
  // before the retry comes due.
  enum class Act { None, ListingBusyToo, Pause, Remove };
  const struct {
    const char* name;
    Act act;
  } cases[] = {
      {"asked again when due", Act::None},
      {"its listing busy too", Act::ListingBusyToo},
      {"paused while waiting", Act::Pause},
      {"removed while waiting", Act::Remove},
  };
  std::uint64_t seed = 80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clear_faults();
    service.clear_log();
    // No scheduler thread: each step below is one scheduler pass, and a retry
    // is due 15 ms after it was set.
    auto manager = UploadManager::create(api, 1, 4, std::nullopt, false);
    manager->set_wait_scale(WaitScale{1ms, 1ms});
    const std::string name = "busy" + std::to_string(seed) + ".bin";
    const fs::path paths[] = {make_file(name, 5000, seed)};
    // Adds the single file with a default destination; snapshot then holds exactly that one task.
    manager->add(paths, UploadDestination{});
    auto task = manager->snapshot().at(0);
    // A task counts as settled once it is neither Queued nor Running, whatever state it ended in.
    auto settled = [&] { return task->state() != TaskState::Queued && task->state() != TaskState::Running; };
    // Due when no retry time is set or that time has passed; the test waits on this before each
    // tick that should start a retry.
    auto due = [&] {
      std::lock_guard lock(task->mutex);
      return !task->inner.retry_at || *task->inner.retry_at <= Clock::now();
    };
    // Counts the service's items under "ann" named like this case's file, to show how many files a
    // case produced.
    auto copies = [&] {
      std::size_t n = 0;
      for (const Json& item : service.items("ann"))
        if (item["name"] == name) ++n;
      return n;
    };

    // One 409 on the first completion; the retry's completion then goes through.
    service.add_fault(api_fault("POST", "/upload/complete", 409, kErrBeingCompleted, 1));
    // One pass of the manager; the task runs without further ticks, so the test waits for it to
    // settle.
    manager->tick();
    ASSERT_TRUE(wait_until(settled, 20s));
    ASSERT_EQ(task->state(), TaskState::Waiting);
    EXPECT_EQ(task->message(), "The upload is already being completed.");
    // Copied so the later checks can compare whole sessions and show the same session was kept.
    const auto kept = task->session();
    ASSERT_TRUE(kept) << "the session of an upload being completed is kept";
    EXPECT_EQ(kept->parts.size(), 1u);

    // A 409 on the listing of the resumed session must also leave the task Waiting with the
    // session unchanged, before the final retry.
    if (c.act == Act::ListingBusyToo) {
      service.add_fault(api_fault("GET", "/upload/parts", 409, kErrBeingCompleted, 1));
      ASSERT_TRUE(wait_until(due, 20s));
      manager->tick();
      ASSERT_TRUE(wait_until([&] { return count_api("GET", "/upload/parts") == 1 && settled(); }, 20s));
      ASSERT_EQ(task->state(), TaskState::Waiting);
      EXPECT_EQ(task->session(), kept);
    }
    // Pause and remove are applied while the task is Waiting, before its retry time comes.
    if (c.act == Act::Pause) manager->pause(task->uid);
    if (c.act == Act::Remove) manager->remove(task->uid);
    // Waiting for due first makes sure the tick below is one at which an unpaused task would be
    // started.
    ASSERT_TRUE(wait_until(due, 20s));
    manager->tick();

    if (c.act == Act::Pause) {
      EXPECT_EQ(task->state(), TaskState::Paused) << "a paused wait is not started when its time comes";
      EXPECT_EQ(task->session(), kept);
      // Resume and one more tick start the paused task, which then must end Done like the other
      // cases.
      manager->resume(task->uid);
      manager->tick();
    }
    if (c.act == Act::Remove) {
      // The removed task stays in its last state: no further completion is made and no file is
      // created for it.
      EXPECT_EQ(manager->find(task->uid), nullptr);
      EXPECT_EQ(task->state(), TaskState::Waiting) << "a removed task is never started again";
      EXPECT_EQ(count_api("POST", "/upload/complete"), 1u);
      EXPECT_EQ(copies(), 0u);
    } else {
      ASSERT_TRUE(wait_until(settled, 20s));
      ASSERT_EQ(task->state(), TaskState::Done) << task->message();
      EXPECT_EQ(count_api("POST", "/upload/start"), 1u);
      EXPECT_EQ(stored_puts(), 1u) << "nothing was sent again";
      // Two completions: the 409 and the one that succeeded; with no second start and one PUT, the
      // part was never sent again.
      EXPECT_EQ(count_api("POST", "/upload/complete"), 2u);
      EXPECT_TRUE(stored(*task) == fake::pattern_bytes(seed, 5000));
      EXPECT_EQ(copies(), 1u);
    }
    ++seed;
  }
}

// A pause or remove asked for while a slow service call is under way is kept
// when that call then fails passingly: the task ends paused, not waiting for a
// timed retry that would start it again.
TEST_F(FaultRoads, StopDuringAFailingServiceCallIsNotLost) {
  service.settings({{"multipart_threshold", 1000}});
  // Builds an api rule that holds its one request until the rule is removed, then answers with the
  // given status and body or drops the connection.
  auto slow = [](const char* method, const char* endpoint, Json rule) {
    rule["scope"] = "api";
    rule["method"] = method;
    rule["match"] = endpoint;
    rule["hold"] = true;  // answered once the test lets it go
    rule["times"] = 1;
    return rule;
  };
  // Cuts the connection before any header is sent, so the call fails in transport instead of with
  // a status.
  const Json drop = {{"drop", "before_headers"}};
  const struct {
    const char* name;
    Json fault;
    bool resumed;  // the task holds a session from an earlier run
    std::string remote_dir;
  } cases[] = {
      {"folder walk answered 503", slow("GET", "/files", {{"status", 503}, {"body", kErr503.dump()}}), false, "Sub/"},
      {"start rate limited",
       slow("POST", "/upload/start",
            {{"status", 429}, {"body", Json{{"error", "Slow down"}, {"retryAfter", 1}}.dump()}}),
       false, ""},
      {"start lost in transport", slow("POST", "/upload/start", drop), false, ""},
      {"listing lost in transport", slow("GET", "/upload/parts", drop), true, ""},
      {"listing answered 503", slow("GET", "/upload/parts", {{"status", 503}, {"body", kErr503.dump()}}), true, ""},
      {"completion answered 503", slow("POST", "/upload/complete", {{"status", 503}, {"body", kErr503.dump()}}), false,
       ""},
  };
  // Two runs per case, one for pause and one for remove, each on a file with its own seed.
  std::uint64_t seed = 70;
  for (const auto& c : cases) {
    for (const std::uint8_t stop : {kControlPause, kControlRemove}) {
      SCOPED_TRACE(std::string(c.name) + (stop == kControlPause ? ", paused" : ", removed"));
      // Only faults are cleared; no count from the log is checked in this test.
      service.clear_faults();
      auto task = task_for(make_file("stop" + std::to_string(seed) + ".bin", 5000, seed), c.remote_dir);
      ++seed;
      // Cases that fail on the listing need a session from an earlier run, made here with a 503 on
      // completion and put back to Queued.
      if (c.resumed) {
        const auto busy = service.add_fault(api_fault("POST", "/upload/complete", 503, kErr503));
        run(task);
        ASSERT_EQ(task->state(), TaskState::Waiting);
        service.remove_fault(busy);
        task->set_state(TaskState::Queued);
      }
      // Kept before the run, so a paused task can be checked to still hold this very session.
      const auto had_session = task->session();
      const auto fault = service.add_fault(c.fault);
      // The run goes on its own thread because it blocks on the held call while the test asks for
      // the stop.
      std::thread runner([&] { run(task); });
      // Waits until the held call has reached the service, so the stop is asked for while that
      // call is under way.
      const bool asked = wait_until([&] { return service.fault_seen(fault) > 0; }, 20s);
      if (stop == kControlPause) {
        task->request_pause();
      } else {
        task->request_remove();
      }
      // Removing the rule releases the held call, which then fails, after the stop was already
      // requested.
      service.remove_fault(fault);
      runner.join();
      // Checked only after join: an ASSERT before it would destroy a joinable thread, which ends
      // the program.
      ASSERT_TRUE(asked) << "the slow call was never made";
      // Both pause and remove end in Paused, not in a timed Waiting that would start the task
      // again.
      EXPECT_EQ(task->state(), TaskState::Paused) << task->message();
      if (stop == kControlRemove) {
        EXPECT_EQ(task->session(), std::nullopt) << "a removed upload lets go of its session";
      } else if (had_session) {
        EXPECT_EQ(task->session(), had_session) << "a paused upload keeps its session";
      }
    }
  }
}

TEST_F(FaultRoads, FileChangedSinceTheSessionBeganIsSentAnewWhole) {
  service.settings({{"multipart_threshold", 1000}});
  // Two parts at threshold 1000; the 503 on completion leaves the session open with both parts
  // recorded.
  const fs::path file = make_file("changing.bin", 16 * MiB + 10, 11);
  auto task = task_for(file);
  const auto busy = service.add_fault(api_fault("POST", "/upload/complete", 503, kErr503));
  run(task);
  ASSERT_EQ(task->state(), TaskState::Waiting);
  service.remove_fault(busy);

  // Same length, new contents: the old parts must not be mixed in.
  ASSERT_TRUE(platform::write_file(file, fake::pattern_bytes(12, 16 * MiB + 10)));
  // Moving the write time 2 seconds ahead makes the change visible by time as well, even if the
  // rewrite landed on the same timestamp.
  fs::last_write_time(file, fs::last_write_time(file) + 2s);
  task->set_state(TaskState::Queued);
  run(task);
  ASSERT_EQ(task->state(), TaskState::Done) << task->message();
  // A second start and no listing: the session was set aside before it was used.
  EXPECT_EQ(count_api("POST", "/upload/start"), 2u);
  EXPECT_EQ(count_api("GET", "/upload/parts"), 0u) << "the old session was not even listed";
  EXPECT_TRUE(stored(*task) == fake::pattern_bytes(12, 16 * MiB + 10));

  // Another length: the task fails and says why.
  auto other = task_for(make_file("grown.bin", 100, 13));
  ASSERT_TRUE(platform::write_file(dir / "grown.bin", fake::pattern_bytes(13, 101)));
  run(other);
  EXPECT_EQ(other->state(), TaskState::Failed);
  EXPECT_EQ(other->message(), kFileChangedOnDisk);
}

TEST_F(FaultRoads, FileThatShrinksDuringAPutFailsThatPutAtOnce) {
  const fs::path file = make_file("shrink.bin", 4000, 14);
  auto task = task_for(file);
  // The declared size is 4 MiB larger than the 4000-byte file, so the range sent below reaches
  // past the file's end.
  auto start = api->upload_start("shrink.bin", 4000 + 4 * MiB, std::nullopt, 1, "");
  ASSERT_TRUE(start) << start.error();
  // The range reaches beyond the file's end, as it does once a file shrank.
  task->sent.store(0);
  const auto before = std::chrono::steady_clock::now();
  auto put = put_range(*api, *start->putUrl, task, 0, 4000 + 4 * MiB, std::nullopt);
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().kind, PutError::Kind::FileChanged);
  EXPECT_EQ(put.error().message, kFileChangedWhileUploading);
  // The put must fail by itself and quickly, instead of waiting on a body that can never be read
  // in full.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "the request must not hang";
  EXPECT_EQ(task->sent.load(), 0u);
}

TEST_F(FaultRoads, DamagedSavedSessionsStartAFreshUpload) {
  service.settings({{"multipart_threshold", 1000}});
  // Three saved sessions, each damaged in a different field; with 20000 bytes and threshold 1000 a
  // fresh upload needs one part.
  const Session damaged[] = {
      {UploadStart{false, std::nullopt, "upl-x", "k", 3, ""}, 0, {{1, "e"}}, std::nullopt},
      {UploadStart{false, std::nullopt, "upl-x", "k", 3, ""}, 1, {{4294967295u, "e"}}, std::nullopt},
      {UploadStart{false, std::nullopt, std::nullopt, "k", 3, ""}, 16 * MiB, {}, std::nullopt},
  };
  std::uint64_t n = 20;
  for (const Session& session : damaged) {
    SCOPED_TRACE(n);
    const fs::path file = make_file("damaged" + std::to_string(n) + ".bin", 20000, n);
    auto task = task_for(file);
    Session stamped = session;
    // Stamped with the file's own time, so only the damage can set it aside.
    const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(file)).time_since_epoch();
    stamped.file_mtime = std::chrono::duration_cast<std::chrono::nanoseconds>(written).count();
    task->inner.session = stamped;
    service.clear_log();
    run(task);
    EXPECT_EQ(task->state(), TaskState::Done) << task->message();
    EXPECT_TRUE(stored(*task) == fake::pattern_bytes(n, 20000));
    // A single part address is the fresh upload's one part: no address was asked for under the
    // damaged session.
    EXPECT_EQ(count_api("GET", "/upload/chunk-url"), 1u) << "the damaged session was not used";
    ++n;
  }
}

TEST_F(FaultRoads, PartWorkersGiveUpAfterNineFailuresInARow) {
  service.settings({{"multipart_threshold", 1000}});
  auto task = task_for(make_file("tired.bin", 3000, 30));
  auto start = api->upload_start("tired.bin", 3000, std::nullopt, 1, "");
  ASSERT_TRUE(start);
  // A session with no recorded parts and 16 MiB as the part size also given to the worker below.
  task->inner.session = Session{*start, 16 * MiB, {}, 0};

  // Builds a fresh worker state with part 1 queued and a 1 ms backoff unit, so the retries between
  // failures take little time.
  auto part_run = [&] {
    auto run = std::make_unique<PartRun>();
    run->task = task;
    run->api = api;
    run->start = *start;
    run->part_size = 16 * MiB;
    run->dirty = dirty;
    run->backoff_unit = 1ms;
    run->queue.push_back(1);
    return run;
  };
  {
    // A lasting 500 on every part PUT: the worker gives up with a 30-second retry, puts the part
    // back and counts nothing as sent.
    service.add_fault(storage_fault("part:*", {{"status", 500}}));
    auto run = part_run();
    upload_part_worker(*run);
    ASSERT_TRUE(run->failure);
    EXPECT_EQ(*run->failure, UploadOutcome::retry(30, std::string(kInterrupted)));
    EXPECT_EQ(run->queue.size(), 1u) << "the part goes back to the queue";
    EXPECT_EQ(task->sent.load(), 0u);
    service.clear_faults();
  }
  {
    // A lasting 503 on the part address ends the worker the same way, carrying the service's own
    // error text.
    service.add_fault(api_fault("GET", "/upload/chunk-url", 503, kErr503));
    auto run = part_run();
    upload_part_worker(*run);
    ASSERT_TRUE(run->failure);
    EXPECT_EQ(*run->failure, UploadOutcome::retry(30, "Busy for a moment"));
    service.clear_faults();
  }
  {
    // Clearing the log makes the stored PUT count below cover this block alone.
    service.clear_log();
    // Eight failures, a success, eight failures more: the count starts again.
    service.add_fault(storage_fault("part:*", {{"status", 500}, {"times", 8}}));
    // This rule lets one PUT through before failing eight more, so the success comes between the
    // two runs of eight failures.
    service.add_fault(storage_fault("part:*", {{"status", 500}, {"times", 8}, {"skip", 1}}));
    auto run = part_run();
    // Part 1 queued twice makes two rounds: each streak of eight failures ends in a success that
    // starts the count again, so nine in a row is never reached.
    run->queue.push_back(1);  // the same part twice: a second round
    upload_part_worker(*run);
    EXPECT_FALSE(run->failure);
    // Both rounds store part 1, giving two stored PUTs but one entry in parts.
    EXPECT_EQ(run->parts.size(), 1u);
    EXPECT_EQ(stored_puts(), 2u);
  }
}

}  // namespace
}  // namespace mireloft::upload::testing
