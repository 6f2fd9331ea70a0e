// One run of a task against the stand-in service: link fetch, probe, roads,
// outcomes, and the faults of the storage and the service.

#include "download/chunked.h"
#include "download/engine_fixture.h"

namespace mireloft::download {
namespace {

using namespace testing_support;

using Json = fake::Json;
constexpr std::uint64_t kTwoChunks = 2 * kChunkSize + 1000;

Json storage_fault(Json members) {
  members["scope"] = "storage";
  members["match"] = "file:*";
  return members;
}

Json api_fault(Json members) {
  members["scope"] = "api";
  members["match"] = "/download/*";
  return members;
}

TEST_F(EngineTest, ServiceErrorsBecomeWaitsFailuresOrPasswordRequests) {
  auto file = svc.create_file("alice", "a.txt", "hello");
  struct Row {
    Json fault;
    TaskState state;
    std::uint64_t wait;  // seconds, for Waiting
    std::string message;
  };
  const std::vector<Row> rows = {
      // Rate limits wait the service's delay at once, clamped to 5 s .. 1 h.
      {{{"status", 429}, {"body", R"({"error":"Slow down","retryAfter":7})"}}, TaskState::Waiting, 7, "Slow down"},
      {{{"status", 429}, {"body", R"({"error":"Slow","retryAfter":1})"}}, TaskState::Waiting, 5, "Slow"},
      {{{"status", 429}, {"body", R"({"error":"Later","retryAfter":7200})"}}, TaskState::Waiting, 3600, "Later"},
      // Statuses from 600 up and refusals end the run without further attempts.
      {{{"status", 600}, {"body", R"({"error":"Odd"})"}}, TaskState::Waiting, 30, "Odd"},
      {{{"status", 404}, {"body", R"({"error":"File not found"})"}}, TaskState::Failed, 0, "File not found"},
      {{{"status", 401}, {"body", R"({"error":"Signed out"})"}}, TaskState::Failed, 0, "Signed out"},
  };
  for (const Row& row : rows) {
    svc.clear_faults();
    const auto before_calls = api_calls("/download/");
    svc.add_fault(api_fault(row.fault));
    auto task = task_for(file);
    const auto before = Clock::now();
    EXPECT_EQ(run(task), row.state) << row.fault.dump();
    EXPECT_EQ(task->message(), row.message);
    EXPECT_EQ(api_calls("/download/") - before_calls, 1u) << row.fault.dump();
    if (row.state == TaskState::Waiting) {
      ASSERT_TRUE(task->retry_at());
      const auto wait = std::chrono::duration_cast<std::chrono::seconds>(*task->retry_at() - before).count();
      EXPECT_GE(wait, static_cast<long>(row.wait));
      EXPECT_LE(wait, static_cast<long>(row.wait) + 1);
    }
  }
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(EngineTest, ServerErrorsAreRetriedFourTimesThenWait) {
  auto file = svc.create_file("alice", "a.txt", "hello");
  svc.add_fault(api_fault({{"status", 503}, {"body", R"({"error":"Maintenance"})"}}));
  auto task = task_for(file);
  const auto before = Clock::now();
  EXPECT_EQ(run(task), TaskState::Waiting);
  // Waits of 0.7, 1.4 and 2.8 s between four address requests.
  EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(4900));
  EXPECT_EQ(api_calls("/download/"), 4u);
  EXPECT_EQ(task->message(), "Maintenance");
  EXPECT_GE(*task->retry_at() - before, std::chrono::seconds(30));

  // A passing failure followed by an answer completes the same run.
  svc.clear_faults();
  svc.add_fault(api_fault({{"status", 502}, {"body", "<html>bad gateway</html>"}, {"times", 1}}));
  task->request_resume();
  ASSERT_TRUE(settles(task, TaskState::Queued, std::chrono::milliseconds(0)));
  EXPECT_EQ(run(task), TaskState::Done) << task->message();
  EXPECT_EQ(read_all(dir / "a.txt"), "hello");
}

TEST_F(EngineTest, PasswordIsAskedForAndWrongOnesAreReported) {
  fake::FileOptions options;
  options.password = "open sesame";
  auto file = svc.create_file("alice", "secret.txt", "treasure", options);
  auto m = manager();
  m->add_files({RemoteFile{file.id, file.name, "", file.size, true, std::nullopt}}, "", dir.path());
  auto task = m->snapshot().at(0);
  ASSERT_TRUE(settles(task, TaskState::NeedPassword));
  EXPECT_EQ(task->message(), "");
  m->resume(task->uid);  // only a password moves it on
  m->set_password(task->uid, "guess");
  ASSERT_TRUE(wait_until([&] { return task->message() == "Wrong password."; }));
  EXPECT_EQ(task->state(), TaskState::NeedPassword);
  EXPECT_FALSE(task->password());
  m->set_password(task->uid, "open sesame");
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  EXPECT_EQ(read_all(dir / "secret.txt"), "treasure");
  // The password went to the service in the request body, and nowhere else.
  const auto calls = svc.log_of("api");
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.back().json_body(), (Json{{"password", "open sesame"}}));
}

TEST_F(EngineTest, ExpiredAddressIsRefreshedOnceForAllWorkers) {
  auto file = svc.create_generated_file("alice", "big.bin", 4 * kChunkSize, 5);
  // The probe passes; the first two chunk reads (one per worker, both in flight
  // at once) are refused as expired.
  svc.add_fault(storage_fault({{"skip", 1}, {"times", 2}, {"expire", true}, {"delay_ms", 300}}));
  auto task = task_for(file);
  ASSERT_EQ(run(task, 2), TaskState::Done) << task->message();
  EXPECT_EQ(api_calls("/download/"), 2u) << "one refresh for both workers";
  EXPECT_TRUE(read_all(dir / "big.bin") == fake::FakeService::pattern(5, 4 * kChunkSize));
}

TEST_F(EngineTest, AddressThatKeepsExpiringEndsTheRun) {
  auto file = svc.create_generated_file("alice", "big.bin", kTwoChunks, 6);
  // Probes pass, chunk reads are refused: 31 refreshes are made, the 32nd is not.
  for (int i = 0; i < 40; ++i) {
    svc.add_fault(storage_fault({{"times", 1}, {"headers", {{"X-Probe", "passes"}}}}));
    svc.add_fault(storage_fault({{"times", 1}, {"expire", true}, {"status", 410}}));
  }
  auto task = task_for(file);
  EXPECT_EQ(run(task, 1), TaskState::Waiting);
  EXPECT_EQ(task->message(), "The download link keeps expiring.");
  EXPECT_EQ(api_calls("/download/"), 32u);
  EXPECT_GE(*task->retry_at() - Clock::now(), std::chrono::seconds(55));
  // The partial file and its record stay for the next run.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"big.bin.mlpart", "big.bin.mlpart.json"}));
}

TEST_F(EngineTest, RedirectsAreFollowedByHandWithinLimits) {
  auto file = svc.create_generated_file("alice", "r.bin", kChunkSize + 10, 7);
  svc.add_fault(storage_fault({{"redirect", 7}, {"times", 1}}));
  auto task = task_for(file);
  ASSERT_EQ(run(task), TaskState::Done) << task->message();
  EXPECT_TRUE(read_all(dir / "r.bin") == fake::FakeService::pattern(7, kChunkSize + 10));

  svc.clear_faults();
  svc.add_fault(storage_fault({{"redirect", 2}, {"redirect_relative", true}, {"redirect_status", 307}, {"times", 1}}));
  auto relative = task_for(file, "rel/");
  ASSERT_EQ(run(relative), TaskState::Done) << relative->message();

  // Eight redirects in a row fail every attempt.
  svc.clear_faults();
  svc.add_fault(storage_fault({{"redirect", 8}, {"skip", 0}}));
  auto too_many = task_for(file, "many/");
  EXPECT_EQ(run(too_many), TaskState::Waiting);
  EXPECT_EQ(too_many->message(), "Too many redirects");
  EXPECT_EQ(api_calls("/download/"), 2u + 4u);
}

TEST_F(EngineTest, RedirectToAnotherSchemeIsRefused) {
  auto file = svc.create_file("alice", "x.bin", "data");
  svc.add_fault(storage_fault({{"status", 302}, {"headers", {{"Location", "file:///etc/passwd"}}}}));
  auto task = task_for(file);
  EXPECT_EQ(run(task), TaskState::Waiting);
  EXPECT_EQ(task->message(), "Redirect to an address that is not http");
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(EngineTest, WebPagesAreRefusedOnEveryRoad) {
  auto file = svc.create_generated_file("alice", "page.bin", kTwoChunks, 8);
  const std::string refused = "The server sent a web page instead of the file (link refused). Retrying\u2026";
  // A ranged probe answered with a web page, then a whole-file probe: both refused, the third attempt passes.
  svc.add_fault(storage_fault({{"content_type", "text/html; charset=utf-8"}, {"times", 1}}));
  svc.add_fault(storage_fault({{"content_type", "text/html"}, {"ignore_range", true}, {"times", 1}}));
  auto task = task_for(file);
  ASSERT_EQ(run(task), TaskState::Done) << task->message();
  EXPECT_EQ(api_calls("/download/"), 3u);
  EXPECT_TRUE(read_all(dir / "page.bin") == fake::FakeService::pattern(8, kTwoChunks));

  // Always a web page: the run waits with the refusal.
  svc.clear_faults();
  svc.add_fault(storage_fault({{"content_type", "text/html"}}));
  auto always = task_for(file, "always/");
  EXPECT_EQ(run(always), TaskState::Waiting);
  EXPECT_EQ(always->message(), refused);
  EXPECT_FALSE(fs::exists(dir / "always" / "page.bin"));
}

class ChunkAnswers : public EngineTest {
 protected:
  // One chunk read of chunk 1 of a two-chunk file, with `fault` on the storage's answer.
  Status<ChunkError> read_chunk_1(const Json& fault) {
    svc.clear_faults();
    if (!fault.is_null()) svc.add_fault(storage_fault(fault));
    auto link = api->download_link(file.id, std::nullopt);
    EXPECT_TRUE(link);
    auto out = platform::File::open(dir / "out", platform::OpenMode::OpenOrCreate);
    EXPECT_TRUE(out);
    return get_chunk(api->transfer(), link->url, *out, 1, file.size, *task);
  }

  fake::CreatedItem file = svc.create_generated_file("alice", "c.bin", kTwoChunks, 9);
  std::shared_ptr<DownloadTask> task = task_for(file);
};

TEST_F(ChunkAnswers, RangeAndLengthAreChecked) {
  const std::string first = std::to_string(kChunkSize);
  const std::string last = std::to_string(2 * kChunkSize - 1);
  const std::string total = std::to_string(kTwoChunks);
  struct Row {
    Json fault;
    std::optional<ChunkError::Kind> error;  // none: accepted
    std::string message;
  };
  const std::vector<Row> rows = {
      {nullptr, std::nullopt, ""},
      {{{"content_range", ""}}, std::nullopt, ""},  // no header: not tested
      {{{"content_range", "bytes " + first + "-" + last + "/" + total}}, std::nullopt, ""},
      {{{"content_range", "bytes " + first + "-" + last + "/*"}}, std::nullopt, ""},
      {{{"content_range", "bytes 0-" + last + "/" + total}}, ChunkError::Kind::Message, "Storage sent the wrong range"},
      {{{"content_range", "bytes " + first + "-" + std::to_string(2 * kChunkSize + 5) + "/" + total}},
       ChunkError::Kind::Message,
       "Storage sent the wrong range"},
      {{{"content_range", "bytes " + first + "-" + last + "/" + std::to_string(kTwoChunks + 1)}},
       ChunkError::Kind::Message,
       "Storage sent the wrong range"},
      {{{"content_range", "bytes garbage"}}, ChunkError::Kind::Message, "Storage sent the wrong range"},
      {{{"ignore_range", true}}, ChunkError::Kind::RangeIgnored, ""},
      {{{"status", 410}}, ChunkError::Kind::LinkExpired, ""},
      {{{"status", 503}}, ChunkError::Kind::Message, "Storage answered 503"},
      // A web page, partial or whole, is refused as at the start of a run.
      {{{"content_type", "text/html"}},
       ChunkError::Kind::WebPage,
       "The server sent a web page instead of the file (link refused). Retrying\u2026"},
      {{{"status", 200}, {"content_type", "text/html; charset=utf-8"}, {"body", "<html>sign in</html>"}},
       ChunkError::Kind::WebPage,
       "The server sent a web page instead of the file (link refused). Retrying\u2026"},
      // A 206 answer whose body is longer than the range asked for.
      {{{"status", 206},
        {"headers", {{"Content-Range", "bytes " + first + "-" + last + "/" + total}}},
        {"body", std::string(kChunkSize + 7, 'x')}},
       ChunkError::Kind::Message,
       "Storage sent the wrong range"},
      {{{"drop", "mid_body"}, {"drop_after", 3000000}}, ChunkError::Kind::Message, ""},
  };
  for (const Row& row : rows) {
    task->done = 100;
    auto got = read_chunk_1(row.fault);
    if (!row.error) {
      EXPECT_TRUE(got) << row.fault.dump() << ": " << got.error().message;
      EXPECT_EQ(task->done.load(), 100 + kChunkSize);
      continue;
    }
    ASSERT_FALSE(got) << row.fault.dump();
    EXPECT_EQ(got.error().kind, *row.error) << row.fault.dump();
    if (!row.message.empty()) {
      EXPECT_EQ(got.error().message, row.message) << row.fault.dump();
    }
    // Bytes of a chunk that did not complete are taken back.
    EXPECT_EQ(task->done.load(), 100u) << row.fault.dump();
  }
}

TEST_F(EngineTest, DroppedBodiesAreFetchedAgainAndNeverCountTwice) {
  auto file = svc.create_generated_file("alice", "drop.bin", kTwoChunks, 10);
  // The probe passes; the first chunk body breaks off after 3 MB.
  svc.add_fault(storage_fault({{"skip", 1}, {"times", 1}, {"drop", "mid_body"}, {"drop_after", 3000000}}));
  auto task = task_for(file);
  ASSERT_EQ(run(task, 1), TaskState::Done) << task->message();
  EXPECT_TRUE(read_all(dir / "drop.bin") == fake::FakeService::pattern(10, kTwoChunks));
  EXPECT_EQ(storage_reads().size(), 1u + 3u + 1u) << "probe, 3 chunks, one of them again";

  // The whole-file road: the cut body makes the run wait; the next run starts over and completes.
  svc.clear_faults();
  svc.add_fault(storage_fault({{"ignore_range", true}, {"times", 1}}));
  svc.add_fault(storage_fault({{"ignore_range", true}, {"drop", "mid_body"}, {"drop_after", 5000000}, {"times", 1}}));
  svc.add_fault(storage_fault({{"ignore_range", true}}));
  auto whole = task_for(file, "whole/");
  EXPECT_EQ(run(whole), TaskState::Waiting);
  EXPECT_FALSE(whole->message().empty());
  EXPECT_FALSE(fs::exists(dir / "whole" / "drop.bin"));
  whole->request_resume();
  ASSERT_EQ(run(whole), TaskState::Done) << whole->message();
  EXPECT_TRUE(read_all(dir / "whole" / "drop.bin") == fake::FakeService::pattern(10, kTwoChunks));
  EXPECT_EQ(entries(dir / "whole"), std::vector<std::string>{"drop.bin"});
}

TEST_F(EngineTest, SizesTheStorageDoesNotConfirmAreNeverTrusted) {
  auto file = svc.create_generated_file("alice", "s.bin", 3000000, 11);
  // The whole-file answer announces another length than the probe: the file changed; never Done.
  svc.add_fault(storage_fault({{"ignore_range", true}, {"times", 1}}));
  svc.add_fault(storage_fault({{"status", 200}, {"body", std::string(3000010, 'z')}, {"times", 1}}));
  auto task = task_for(file);
  EXPECT_EQ(run(task), TaskState::Waiting);
  EXPECT_EQ(task->message(), "The file changed on the storage while it was downloading.");

  // A ranged probe without a total: the size the service gave is not trusted; the file is read whole.
  svc.clear_faults();
  svc.clear_log();
  svc.add_fault(storage_fault({{"content_range", "bytes 0-0/*"}, {"times", 1}}));
  auto unsure = task_for(file, "unsure/");
  unsure->size = 10;  // what the service said when the task was added
  ASSERT_EQ(run(unsure), TaskState::Done) << unsure->message();
  EXPECT_EQ(unsure->size.load(), 3000000u);
  EXPECT_TRUE(read_all(dir / "unsure" / "s.bin") == fake::FakeService::pattern(11, 3000000));
  EXPECT_EQ(storage_reads(), (std::vector<std::string>{"bytes=0-0", "(whole)"}));

  // A size no file can have fails the task instead of driving an allocation.
  svc.clear_faults();
  svc.add_fault(storage_fault({{"content_range", "bytes 0-0/18446744073709551615"}, {"times", 1}}));
  auto huge = task_for(file, "huge/");
  EXPECT_EQ(run(huge), TaskState::Failed);
  EXPECT_EQ(huge->message(), "The storage reports a size no file can have (18446744073709551615 bytes).");
  EXPECT_TRUE(entries(dir / "huge").empty());
}

TEST_F(EngineTest, EmptyFileAnsweredWith416IsDone) {
  auto file = svc.create_file("alice", "empty.txt", "");
  auto task = task_for(file);
  ASSERT_EQ(run(task), TaskState::Done) << task->message();
  EXPECT_EQ(read_all(dir / "empty.txt"), "");
  EXPECT_EQ(task->progress(), 1.0f);
  EXPECT_EQ(svc.log_of("storage").back().status, 416);
}

TEST_F(EngineTest, FinishedFilesNeverReplaceExistingOnes) {
  auto file = svc.create_generated_file("alice", "report.pdf", kChunkSize + 1, 12);
  ASSERT_TRUE(platform::write_file(dir / "report.pdf", "mine"));
  auto task = task_for(file);
  ASSERT_EQ(run(task), TaskState::Done) << task->message();
  EXPECT_EQ(task->final_path(), dir / "report (1).pdf");
  EXPECT_EQ(read_all(dir / "report.pdf"), "mine");
  // The whole-file road as well.
  svc.add_fault(storage_fault({{"ignore_range", true}}));
  auto whole = task_for(file);
  ASSERT_EQ(run(whole), TaskState::Done) << whole->message();
  EXPECT_EQ(whole->final_path(), dir / "report (2).pdf");
  EXPECT_EQ(read_all(dir / "report.pdf"), "mine");
  EXPECT_TRUE(read_all(dir / "report (2).pdf") == fake::FakeService::pattern(12, kChunkSize + 1));
}

TEST_F(EngineTest, SameNamesInOneFolderNeverShareAPartialFile) {
  auto a = svc.create_generated_file("alice", "same.bin", 2 * kChunkSize, 13);
  auto b = svc.create_generated_file("alice", "same.bin", 3 * kChunkSize + 5, 14);
  auto m = manager(2, 4);
  m->add_files({RemoteFile{a.id, a.name, "", a.size, false, std::nullopt},
                RemoteFile{b.id, b.name, "", b.size, false, std::nullopt}},
               "", dir.path());
  auto tasks = m->snapshot();
  ASSERT_EQ(tasks.size(), 2u);
  for (const auto& t : tasks) ASSERT_TRUE(settles(t, TaskState::Done)) << t->message();
  EXPECT_TRUE(read_all(*tasks[0]->final_path()) == fake::FakeService::pattern(13, 2 * kChunkSize));
  EXPECT_TRUE(read_all(*tasks[1]->final_path()) == fake::FakeService::pattern(14, 3 * kChunkSize + 5));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"same (1).bin", "same.bin"}));
}

TEST_F(EngineTest, StopRequestsEndStalledTransfersQuickly) {
  auto file = svc.create_generated_file("alice", "stall.bin", kTwoChunks, 15);
  // The probe passes, every chunk body stalls for a long time after 1 MB.
  svc.add_fault(storage_fault({{"skip", 1}, {"stall_after", 1000000}, {"stall_ms", 3000}}));
  auto task = task_for(file);
  ASSERT_TRUE(task->try_start());
  std::thread runner([&] { download_thread_main(api, task, 4); });
  ASSERT_TRUE(wait_until([&] { return task->done.load() >= 3000000; }));
  const auto asked = Clock::now();
  task->request_pause();
  runner.join();
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(task->state(), TaskState::Paused);
  // Only the short last chunk completed; nothing of the stalled ones counts, and
  // the partial file stays for later.
  EXPECT_EQ(task->done.load(), 1000u);
  EXPECT_EQ(load_progress_file(dir / "stall.bin.mlpart.json")->done, std::vector<std::uint32_t>{2});
  EXPECT_EQ(fs::file_size(dir / "stall.bin.mlpart"), kTwoChunks);

  // A stalled probe too, and a removal: the partial files go with it.
  svc.clear_faults();
  svc.add_fault(storage_fault({{"delay_ms", 3000}}));
  task->request_resume();
  ASSERT_TRUE(task->try_start());
  std::thread remover([&] { download_thread_main(api, task, 4); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto removed = Clock::now();
  EXPECT_TRUE(task->request_remove());
  remover.join();
  EXPECT_LT(Clock::now() - removed, std::chrono::seconds(1));
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(EngineTest, PauseEndsAStalledServiceCall) {
  auto file = svc.create_file("alice", "slow.txt", "data");
  svc.add_fault(api_fault({{"delay_ms", 3000}}));
  auto task = task_for(file);
  ASSERT_TRUE(task->try_start());
  std::thread runner([&] { download_thread_main(api, task, 4); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the address request is under way
  const auto asked = Clock::now();
  task->request_pause();
  runner.join();
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(task->state(), TaskState::Paused);
  EXPECT_TRUE(storage_reads().empty());
}

RemoteFile remote_file(const fake::CreatedItem& item) {
  return RemoteFile{item.id, item.name, "", item.size, false, std::nullopt};
}

TEST_F(EngineTest, FileThatChangesOnTheStorageIsStartedOver) {
  const std::uint64_t size = 3 * kChunkSize;
  const std::string changed = "The file changed on the storage while it was downloading.";
  auto file = svc.create_generated_file("alice", "v.bin", size, 30);
  const std::string first_etag = "\"" + file.id + "-v1\"";
  auto m = manager(1, 1);

  // Within one run: the probe saw the first version, the chunk answers name
  // the second one (the file was replaced between the two).
  svc.replace_generated_file(file.id, size, 31);
  svc.add_fault(storage_fault({{"etag", first_etag}, {"times", 1}}));
  ASSERT_TRUE(m->add_files({remote_file(file)}, "", dir / "one"));
  auto task = m->snapshot().back();
  ASSERT_TRUE(settles(task, TaskState::Waiting)) << task->message();
  EXPECT_EQ(task->message(), changed);
  EXPECT_FALSE(fs::exists(dir / "one" / "v.bin"));
  auto record = load_progress_file(dir / "one" / "v.bin.mlpart.json");
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->done.empty()) << "no chunk of the second version was taken for the first";
  m->resume(task->uid);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  EXPECT_TRUE(read_all(dir / "one" / "v.bin") == fake::FakeService::pattern(31, size)) << "chunks of two versions";
  EXPECT_EQ(entries(dir / "one"), std::vector<std::string>{"v.bin"});

  // After an address refresh, with only a Last-Modified date to tell versions
  // apart: the probe and the first chunk saw an older date, the second chunk's
  // address has expired, and the refreshed address names the current version.
  svc.clear_faults();
  svc.settings({{"read_etag", false}});
  svc.add_fault(storage_fault({{"last_modified", "Mon, 01 Jun 2026 08:00:00 GMT"}, {"times", 2}}));
  svc.add_fault(storage_fault({{"expire", true}, {"times", 1}}));
  ASSERT_TRUE(m->add_files({remote_file(file)}, "", dir / "two"));
  task = m->snapshot().back();
  ASSERT_TRUE(settles(task, TaskState::Waiting)) << task->message();
  EXPECT_EQ(task->message(), changed);
  EXPECT_EQ(api_calls("/download/"), 2u + 2u) << "the address was refreshed";
  record = load_progress_file(dir / "two" / "v.bin.mlpart.json");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->validator, "Last-Modified: Mon, 01 Jun 2026 08:00:00 GMT");
  EXPECT_EQ(record->done, std::vector<std::uint32_t>{0});
  m->resume(task->uid);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  EXPECT_TRUE(read_all(dir / "two" / "v.bin") == fake::FakeService::pattern(31, size));
  EXPECT_EQ(entries(dir / "two"), std::vector<std::string>{"v.bin"});

  // Across a pause (as across a restart): the progress record names the
  // version its chunks came from, and a new version is fetched whole.
  svc.settings({{"read_etag", true}});
  svc.clear_faults();
  // After the probe and the first chunk, the storage slows to a crawl.
  const auto slow = svc.add_fault(storage_fault({{"skip", 2}, {"rate", 512 << 10}}));
  ASSERT_TRUE(m->add_files({remote_file(file)}, "", dir / "three"));
  task = m->snapshot().back();
  ASSERT_TRUE(wait_until([&] { return task->done.load() > kChunkSize; }));
  m->pause(task->uid);
  ASSERT_TRUE(settles(task, TaskState::Paused));
  record = load_progress_file(dir / "three" / "v.bin.mlpart.json");
  ASSERT_TRUE(record);
  ASSERT_FALSE(record->done.empty());
  EXPECT_EQ(record->validator, "ETag: \"" + file.id + "-v2\"");
  EXPECT_EQ(task->validator(), record->validator);
  svc.replace_generated_file(file.id, size, 32);
  svc.remove_fault(slow);
  const std::uint64_t mark = svc.log().back().seq;
  m->resume(task->uid);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  EXPECT_TRUE(read_all(dir / "three" / "v.bin") == fake::FakeService::pattern(32, size)) << "chunks of two versions";
  EXPECT_EQ(storage_reads(mark).size(), 1u + 3u) << "probe and every chunk again";
  EXPECT_EQ(task->validator(), "ETag: \"" + file.id + "-v3\"");
}

TEST(StorageVersions, RecordedKindMustBeNamedTheSameWay) {
  const std::string date = "Tue, 01 Dec 2026 10:00:00 GMT";
  const StorageVersion both{"\"a\"", date}, etag_only{"\"a\"", std::nullopt}, date_only{std::nullopt, date},
      other_etag{"\"b\"", date}, none{};
  EXPECT_EQ(validator_of(both), "ETag: \"a\"");
  EXPECT_EQ(validator_of(date_only), "Last-Modified: " + date);
  EXPECT_FALSE(validator_of(none));
  struct Row {
    std::optional<std::string> recorded;
    StorageVersion answer;
    bool same;
  };
  const std::optional<std::string> etag = "ETag: \"a\"", modified = "Last-Modified: " + date;
  for (const Row& row : std::vector<Row>{
           {std::nullopt, none, true},  // nothing recorded: nothing to compare
           {std::nullopt, both, true},
           {etag, both, true},
           {etag, etag_only, true},
           {etag, other_etag, false},
           {etag, date_only, false},  // the ETag gave way to a date
           {etag, none, false},       // the ETag disappeared
           {modified, both, true},    // the date still names it
           {modified, other_etag, true},
           {modified, etag_only, false},  // the date gave way to an ETag
           {modified, none, false},
           {"Version: 3", both, false},
       }) {
    EXPECT_EQ(same_version(row.answer, row.recorded), row.same)
        << row.recorded.value_or("(none)") << " / " << row.answer.etag.value_or("-") << " "
        << row.answer.last_modified.value_or("-");
  }
}

// A download paused after its first chunk, then the file replaced on the
// storage, which from then on names its versions another way (or not at all).
struct VersionChange {
  std::string label;
  Json before;  // storage settings while the first chunk arrives
  Json after;   // storage settings once the file was replaced
  bool restart;
};

void PrintTo(const VersionChange& c, std::ostream* out) { *out << c.label; }

class VersionChanges : public EngineTest, public ::testing::WithParamInterface<VersionChange> {};

TEST_P(VersionChanges, FileNoLongerNamedAsRecordedStartsOverOnce) {
  const VersionChange& c = GetParam();
  const std::uint64_t size = 3 * kChunkSize;
  const fs::path list = dir / "downloads.json";
  svc.settings(c.before);
  auto file = svc.create_generated_file("alice", "v.bin", size, 40);
  auto m = manager(1, 1, list);
  // The probe and the first chunk come at once, then the storage slows to a crawl.
  const auto slow = svc.add_fault(storage_fault({{"skip", 2}, {"rate", 512 << 10}}));
  ASSERT_TRUE(m->add_files({remote_file(file)}, "", dir / "out"));
  auto task = m->snapshot().back();
  ASSERT_TRUE(wait_until([&] { return task->done.load() > kChunkSize; })) << task->message();
  m->pause(task->uid);
  ASSERT_TRUE(settles(task, TaskState::Paused));
  const auto first = load_progress_file(dir / "out" / "v.bin.mlpart.json");
  ASSERT_TRUE(first && first->done == std::vector<std::uint32_t>{0});
  ASSERT_TRUE(first->validator);
  EXPECT_EQ(task->validator(), first->validator);

  svc.remove_fault(slow);
  svc.replace_generated_file(file.id, size, 41);
  svc.settings(c.after);
  if (c.restart) {
    m->save();
    m = manager(1, 1, list);
    task = m->find(task->uid);
    ASSERT_TRUE(task);
    ASSERT_EQ(task->state(), TaskState::Paused);
  }
  const std::uint64_t mark = svc.log().back().seq;
  m->resume(task->uid);
  ASSERT_TRUE(settles(task, TaskState::Done)) << task->message();
  EXPECT_TRUE(read_all(dir / "out" / "v.bin") == fake::FakeService::pattern(41, size)) << "chunks of two versions";
  EXPECT_EQ(storage_reads(mark).size(), 1u + 3u) << "the probe and every chunk again, once";
  // What the new answers name is what counts from now on.
  const auto now = task->validator();
  if (c.after.value("read_etag", true)) {
    EXPECT_EQ(now, "ETag: \"" + file.id + "-v2\"");
  } else if (c.after.value("read_last_modified", true)) {
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->starts_with("Last-Modified: ")) << *now;
    EXPECT_NE(now, first->validator);
  } else {
    EXPECT_FALSE(now);
  }
  // The finish record goes once the list says the task is done.
  EXPECT_TRUE(wait_until([&] { return entries(dir / "out") == std::vector<std::string>{"v.bin"}; }))
      << entries(dir / "out").size();
}

INSTANTIATE_TEST_SUITE_P(
    Storage, VersionChanges,
    ::testing::Values(
        VersionChange{"EtagDisappears", Json::object(), {{"read_etag", false}, {"read_last_modified", false}}, false},
        VersionChange{"EtagGivesWayToDate", Json::object(), {{"read_etag", false}}, false},
        VersionChange{"DateGivesWayToEtagAfterRestart",
                      {{"read_etag", false}},
                      {{"read_etag", true}, {"read_last_modified", false}},
                      true}),
    [](const auto& info) { return info.param.label; });

TEST_F(EngineTest, ChunkAnswersWithoutTheProbedVersionAreAChange) {
  auto file = svc.create_generated_file("alice", "c.bin", kTwoChunks, 42);
  // The probe names one version; the chunk answers drop its ETag (keeping the
  // date), or name nothing at all.
  for (const Json& chunks : {Json{{"etag", ""}}, Json{{"etag", ""}, {"last_modified", ""}}}) {
    svc.clear_faults();
    svc.add_fault(storage_fault({{"etag", "\"probed\""}, {"times", 1}}));
    svc.add_fault(storage_fault(chunks));
    const std::string folder = chunks.size() == 1 ? "date/" : "nothing/";
    auto task = task_for(file, folder);
    EXPECT_EQ(run(task, 1), TaskState::Waiting) << folder;
    EXPECT_EQ(task->message(), "The file changed on the storage while it was downloading.");
    auto record = load_progress_file(dir / folder / "c.bin.mlpart.json");
    ASSERT_TRUE(record) << folder;
    EXPECT_TRUE(record->done.empty()) << folder << ": no chunk of an unnamed version was kept";
    EXPECT_FALSE(fs::exists(dir / folder / "c.bin"));

    // Once the storage names the file again, it starts over and completes.
    svc.clear_faults();
    task->request_resume();
    ASSERT_EQ(run(task, 1), TaskState::Done) << folder << task->message();
    EXPECT_TRUE(read_all(dir / folder / "c.bin") == fake::FakeService::pattern(42, kTwoChunks));
    EXPECT_EQ(entries(dir / folder), std::vector<std::string>{"c.bin"});
  }
}

TEST_F(EngineTest, WholeFileOfAnotherVersionIsRefused) {
  auto file = svc.create_generated_file("alice", "w.bin", 3000000, 34);
  // The probe names one version; the body that follows is of another.
  svc.add_fault(storage_fault({{"ignore_range", true}, {"times", 1}}));
  svc.add_fault(storage_fault({{"ignore_range", true}, {"etag", "\"other\""}, {"times", 1}}));
  auto task = task_for(file);
  EXPECT_EQ(run(task), TaskState::Waiting);
  EXPECT_EQ(task->message(), "The file changed on the storage while it was downloading.");
  EXPECT_FALSE(fs::exists(dir / "w.bin"));
}

TEST_F(EngineTest, WebPageInTheMiddleIsTreatedAsAtTheStart) {
  auto file = svc.create_generated_file("alice", "mid.bin", kTwoChunks, 35);
  const std::string refused = "The server sent a web page instead of the file (link refused). Retrying\u2026";
  // The probe and the first chunk pass; the second chunk is a page once: a
  // fresh address is fetched and the download completes.
  const Json page = {{"status", 200}, {"content_type", "text/html; charset=utf-8"}, {"body", "<html>sign in</html>"}};
  Json once = page;
  once["skip"] = 2;
  once["times"] = 1;
  svc.add_fault(storage_fault(once));
  auto task = task_for(file);
  ASSERT_EQ(run(task, 1), TaskState::Done) << task->message();
  EXPECT_EQ(api_calls("/download/"), 2u);
  EXPECT_TRUE(read_all(dir / "mid.bin") == fake::FakeService::pattern(35, kTwoChunks));

  // Pages from then on: the refresh refuses them four times, and the task
  // waits with the web-page message, as it would at the start.
  svc.clear_faults();
  Json always = page;
  always["skip"] = 1;
  svc.add_fault(storage_fault(always));
  auto again = task_for(file, "again/");
  const std::size_t before = api_calls("/download/");
  EXPECT_EQ(run(again, 1), TaskState::Waiting);
  EXPECT_EQ(again->message(), refused);
  EXPECT_EQ(api_calls("/download/") - before, 1u + 4u);
  EXPECT_FALSE(fs::exists(dir / "again" / "mid.bin"));
}

TEST_F(EngineTest, BodyWithoutLengthMustHoldTheServiceSize) {
  auto file = svc.create_generated_file("alice", "nolen.bin", 3000000, 36);
  // Neither the probe nor the body states a length; the body ends cleanly after 1 MB.
  svc.add_fault(storage_fault({{"ignore_range", true}, {"no_length", true}, {"times", 1}}));
  svc.add_fault(storage_fault({{"ignore_range", true}, {"no_length", true}, {"body_limit", 1000000}, {"times", 1}}));
  auto task = task_for(file);
  EXPECT_EQ(run(task), TaskState::Waiting);
  EXPECT_EQ(task->message(), "Connection closed early");
  EXPECT_FALSE(fs::exists(dir / "nolen.bin"));

  // The whole body, still without a length: complete.
  svc.clear_faults();
  svc.add_fault(storage_fault({{"ignore_range", true}, {"no_length", true}}));
  task->request_resume();
  ASSERT_EQ(run(task), TaskState::Done) << task->message();
  EXPECT_TRUE(read_all(dir / "nolen.bin") == fake::FakeService::pattern(36, 3000000));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"nolen.bin"});
}

TEST_F(EngineTest, PartialFileWithADamagedOrMissingRecordIsTakenOverAndNeverLeftBehind) {
  auto file = svc.create_generated_file("alice", "d.bin", kTwoChunks, 37);
  struct Road {
    std::string folder;
    Json fault;
  };
  for (const Road& road : {Road{"ranged", nullptr}, Road{"whole", storage_fault({{"ignore_range", true}})}}) {
    svc.clear_faults();
    if (!road.fault.is_null()) svc.add_fault(road.fault);
    // A record cut short, or none at all (deleted, or never written).
    for (const std::optional<std::string>& record :
         {std::optional<std::string>("{\"file_id\":\"" + file.id + "\",\"si"), std::optional<std::string>()}) {
      const std::string label = road.folder + (record ? "-damaged" : "-missing");
      const fs::path folder = dir / label;
      fs::create_directories(folder);
      ASSERT_TRUE(platform::write_file(folder / "d.bin.mlpart", std::string(1 << 20, 'x')));
      if (record) {
        ASSERT_TRUE(platform::write_file(folder / "d.bin.mlpart.json", *record));
      }
      auto task = task_for(file, label + "/");
      ASSERT_EQ(run(task), TaskState::Done) << label << ": " << task->message();
      EXPECT_TRUE(read_all(folder / "d.bin") == fake::FakeService::pattern(37, kTwoChunks)) << label;
      EXPECT_EQ(entries(folder), std::vector<std::string>{"d.bin"}) << label;
    }
  }
}

TEST_F(EngineTest, FolderInPlaceOfTheRecordFailsWithoutLeavingFiles) {
  auto file = svc.create_generated_file("alice", "r.bin", kTwoChunks, 43);
  fs::create_directories(dir / "r.bin.mlpart.json");
  auto task = task_for(file);
  EXPECT_EQ(run(task), TaskState::Failed);
  EXPECT_EQ(task->message(), "Cannot write " + (dir / "r.bin.mlpart.json").string() + ": Is a directory");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"r.bin.mlpart.json"});
}

}  // namespace
}  // namespace mireloft::download
