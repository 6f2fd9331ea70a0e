// ApiClient end to end against the stand-in service over loopback: the request
// the service saw for every endpoint and the record the client built from the
// answer, the error mapping, and the transport failures.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include "support/net.h"

#include <atomic>
#include <thread>

#include "api/api_client.h"
#include "fake_service/harness.h"

namespace mireloft {
namespace {

using fake::Json;

// Builds the path segment of a file link with FakeService::encode, so that an id holding a space,
// a slash, '?' and '%' still fits in one segment of the resolve link.
std::string FakeServiceEncode(const std::string& s) { return fake::FakeService::encode(s); }
// A text as it appears inside a JSON string.
std::string Escaped(const std::string& s) {
  // dump() gives the text as a quoted JSON string, and the substr drops the two outer quotes. For
  // example, a"b dumps to "a\"b", and the result is a\"b, which is how an ETag appears inside a
  // request body.
  std::string d = Json(s).dump();
  return d.substr(1, d.size() - 2);
}

// Each test starts with account alice, her token set on a client created from the service's base
// URL, and an empty log only after a test clears it.
class ApiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc.add_account("alice", "pw");
    token = svc.token_for("alice");
    // The trailing "///" lets EnvelopeHeadersAndBody check that base_url() comes back without
    // trailing slashes.
    client = ApiClient::create(svc.base_url() + "///");
    client->set_token(token);
  }

  // The one API request the service saw since the log was cleared.
  fake::LoggedRequest only_request() {
    // Exactly one logged API request is expected. The log is cleared so the next check counts from
    // zero. An empty log yields a default request, so the caller's comparisons fail instead of
    // reading past the end. With more than one request, the last one is returned.
    auto log = svc.log_of("api");
    EXPECT_EQ(log.size(), 1u);
    svc.clear_log();
    return log.empty() ? fake::LoggedRequest{} : log.back();
  }

  // Checks the method, the target (path and query) and the exact body bytes. The body defaults to
  // empty for requests that carry none.
  void expect_request(const std::string& method, const std::string& target, const std::string& body = {}) {
    auto r = only_request();
    EXPECT_EQ(r.method, method);
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.body, body);
  }

  fake::FakeService svc;
  std::string token;
  std::shared_ptr<ApiClient> client;
};

TEST_F(ApiClientTest, EnvelopeHeadersAndBody) {
  EXPECT_EQ(client->base_url(), svc.base_url());
  // Without a token and with a cleared log, the login is the only request and must carry no
  // Authorization header.
  client->set_token(std::nullopt);
  svc.clear_log();
  auto outcome = client->login("alice", "pw");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  auto r = only_request();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/desktop/login");
  // The expected body is compact JSON with its keys in alphabetical order. The comparison is byte
  // for byte, so key order and spacing matter.
  EXPECT_EQ(r.body, R"({"password":"pw","remember":true,"username":"alice"})");
  EXPECT_EQ(r.header("Accept"), "application/json");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("User-Agent"), "MireloftDesktop/1.0.0 (windows)");
  EXPECT_FALSE(r.header("Authorization"));

  // A non-null signed_in() marks the signed-in outcome. Its token replaces the fixture's, and me()
  // must then send it as a Bearer header with an empty body.
  ASSERT_NE(outcome->signed_in(), nullptr);
  client->set_token(outcome->signed_in()->token);
  ASSERT_TRUE(client->me().ok());
  r = only_request();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/api/desktop/me");
  EXPECT_EQ(r.header("Authorization"), "Bearer " + outcome->signed_in()->token);
  EXPECT_EQ(r.body, "");
}

TEST_F(ApiClientTest, SignInStepsAccountAndVersion) {
  // The test relies on these arguments: the code 654321 is accepted at the second step,
  // twoFactorEnabled comes back true, and the map sets the plan fields of the user record.
  svc.add_account("bob", "secret", true, "654321", {{"planName", "Pro"}, {"maxFileSizeLabel", "5 GB"}});
  svc.clear_log();
  auto first = client->login("bob", "secret");
  ASSERT_TRUE(first.ok());
  ASSERT_NE(first->need_two_factor(), nullptr);
  std::string challenge = first->need_two_factor()->challenge;
  EXPECT_FALSE(challenge.empty());
  svc.clear_log();

  auto wrong = client->login_2fa(challenge, "000000");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), ApiError::http(400, "Invalid code."));
  svc.clear_log();

  auto second = client->login_2fa(challenge, "654321");
  ASSERT_TRUE(second.ok());
  expect_request("POST", "/api/desktop/login/2fa", R"({"challenge":")" + challenge + R"(","otp":"654321"})");
  ASSERT_NE(second->signed_in(), nullptr);
  const User& user = second->signed_in()->user;
  EXPECT_EQ(user.username, "bob");
  EXPECT_EQ(user.planName, "Pro");
  EXPECT_EQ(user.maxFileSizeLabel, "5 GB");
  // Only the label was given, so the byte count stays unset.
  EXPECT_EQ(user.maxFileSizeBytes, std::nullopt);
  EXPECT_TRUE(user.twoFactorEnabled);

  // Neither login call changed the client's token, so me() below still answers for alice. The
  // failed login's error maps to its own display text.
  auto bad = client->login("bob", "nope");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display_text(), "Invalid username or password.");
  svc.clear_log();

  svc.create_file("alice", "a.bin", std::string(1234, 'a'));
  auto me = client->me();
  ASSERT_TRUE(me.ok());
  EXPECT_EQ(me->username, "alice");
  // The 1234-byte file counts toward storageUsed. The limit expected is 10 << 30 = 10737418240
  // bytes.
  EXPECT_EQ(me->storageUsed, 1234u);
  EXPECT_EQ(me->storageLimit, 10ull << 30);

  svc.settings(
      {{"release", {{"version", "1.2.0"}, {"minVersion", "1.0.0"}, {"notes", "n"}, {"url", "u"}, {"size", 9}}}});
  svc.clear_log();
  auto release = client->latest_release();
  ASSERT_TRUE(release.ok());
  expect_request("GET", "/api/desktop/version");
  // All five release fields come through unchanged, and "1.2.0" must rank as newer than
  // kClientVersion.
  EXPECT_EQ(*release, (Release{"1.2.0", "1.0.0", "n", "u", 9}));
  EXPECT_TRUE(is_newer_version(release->version, kClientVersion));
}

TEST_F(ApiClientTest, FilesAndFoldersEndpoints) {
  auto docs = svc.create_folder("alice", "Docs");
  auto sub = svc.create_folder("alice", "Sub", docs.numeric_id);
  auto file = svc.create_file("alice", "Report.pdf", "pdf!", fake::FileOptions().in(docs.numeric_id));
  svc.create_file("alice", "top notes.txt", "t");
  svc.clear_log();

  // A search of only blanks and a tab is dropped, so the query has no search parameter. perPage is
  // always 100 in these requests.
  auto page = client->list_files(docs.numeric_id, 1, " \t", false);
  ASSERT_TRUE(page.ok()) << page.error();
  expect_request("GET", "/api/desktop/files?page=1&perPage=100&folder=" + std::to_string(docs.numeric_id));
  ASSERT_EQ(page->files.size(), 2u);
  // Folders are listed before files, so Sub comes ahead of Report.pdf.
  EXPECT_EQ(page->files[0].name, "Sub");  // folders first
  EXPECT_EQ(page->files[0].kind, "folder");
  EXPECT_EQ(page->files[1].id, file.id);
  EXPECT_EQ(page->files[1].numericId, file.numeric_id);
  EXPECT_EQ(page->files[1].parentId, docs.numeric_id);
  EXPECT_EQ(page->files[1].size, 4u);
  EXPECT_EQ(page->files[1].display_name(), "Report.pdf");
  EXPECT_EQ(page->total, 2u);
  EXPECT_EQ(page->perPage, 100u);
  ASSERT_EQ(page->breadcrumbs.size(), 1u);
  // The listing of Docs carries one crumb, built from its numeric id, its string id and its name.
  EXPECT_EQ(page->breadcrumbs[0], (Crumb{docs.numeric_id, docs.id, "Docs"}));

  // The search is trimmed and its inner space is form-encoded as '+'. Page 0 is sent as given.
  // With no folder, the query has no folder parameter.
  auto found = client->list_files(std::nullopt, 0, "  top notes ", false);
  ASSERT_TRUE(found.ok());
  expect_request("GET", "/api/desktop/files?page=0&perPage=100&search=top+notes");
  ASSERT_EQ(found->files.size(), 1u);

  // A negative folder id is passed into the query unchanged, and trash adds trash=1. The answer
  // for an unknown folder is still a success.
  auto missing = client->list_files(-5, 2, "", true);
  ASSERT_TRUE(missing.ok());
  expect_request("GET", "/api/desktop/files?page=2&perPage=100&folder=-5&trash=1");

  // Only numericId identifies the entry: the entry's own name is never sent. Visibility 0 comes
  // back as "private", and a password key appears in the body only when one is passed.
  Entry target;
  target.numericId = file.numeric_id;
  target.name = "ignored";
  auto renamed = client->update_file(target, "Final.pdf", 0, std::nullopt);
  ASSERT_TRUE(renamed.ok());
  expect_request("POST", "/api/desktop/files/update",
                 R"({"id":)" + std::to_string(file.numeric_id) + R"(,"name":"Final.pdf","visibility":0})");
  EXPECT_EQ(renamed->name, "Final.pdf");
  EXPECT_EQ(renamed->visibility, "private");
  ASSERT_TRUE(client->update_file(target, "Final.pdf", 1, std::string("pw")).ok());
  expect_request(
      "POST", "/api/desktop/files/update",
      R"({"id":)" + std::to_string(file.numeric_id) + R"(,"name":"Final.pdf","password":"pw","visibility":1})");

  // A delete that is not permanent moves both items to trash, so the trash listing counts 2.
  // Restoring sends the same ids. A permanent delete with an empty list still sends a request,
  // with an empty array.
  std::vector<std::int64_t> ids{sub.numeric_id, file.numeric_id};
  ASSERT_TRUE(client->delete_files(ids, false).ok());
  expect_request("POST", "/api/desktop/files/delete",
                 R"({"ids":[)" + std::to_string(sub.numeric_id) + "," + std::to_string(file.numeric_id) +
                     R"(],"permanent":false})");
  auto trash = client->list_files(std::nullopt, 1, "", true);
  ASSERT_TRUE(trash.ok());
  EXPECT_EQ(trash->total, 2u);
  svc.clear_log();
  ASSERT_TRUE(client->restore_files(ids).ok());
  expect_request("POST", "/api/desktop/files/restore",
                 R"({"ids":[)" + std::to_string(sub.numeric_id) + "," + std::to_string(file.numeric_id) + "]}");
  ASSERT_TRUE(client->delete_files({}, true).ok());
  expect_request("POST", "/api/desktop/files/delete", R"({"ids":[],"permanent":true})");

  // Quotes in the name are escaped in the JSON body, and a folder at the top level sends
  // "folder":null.
  auto made = client->create_folder("New \"one\"", std::nullopt);
  ASSERT_TRUE(made.ok());
  expect_request("POST", "/api/desktop/folders", R"({"folder":null,"name":"New \"one\""})");
  EXPECT_EQ(made->kind, "folder");
  EXPECT_GT(made->numericId, 0);
  ASSERT_TRUE(client->create_folder("Inner", made->numericId).ok());
  expect_request("POST", "/api/desktop/folders",
                 R"({"folder":)" + std::to_string(made->numericId) + R"(,"name":"Inner"})");

  // Four folders exist by now: Docs, Sub (restored above), New "one" and Inner. In each one, id
  // holds the numeric id and hash holds the string id.
  auto folders = client->list_folders();
  ASSERT_TRUE(folders.ok());
  expect_request("GET", "/api/desktop/folders");
  ASSERT_EQ(folders->size(), 4u);
  EXPECT_EQ((*folders)[0].name, "Docs");
  EXPECT_EQ((*folders)[0].id, docs.numeric_id);
  EXPECT_EQ((*folders)[0].hash, docs.id);

  // Web links join the base URL, the id and the kind without encoding, so the space in "a b" stays
  // as is.
  EXPECT_EQ(client->file_web_link("a b"), svc.base_url() + "/a b/file");
  EXPECT_EQ(client->folder_web_link("xyz"), svc.base_url() + "/xyz/folder");
}

TEST_F(ApiClientTest, ResolveAndDownloadLinks) {
  auto shared = svc.create_folder("alice", "Shared");
  auto inner = svc.create_folder("alice", "inner", shared.numeric_id);
  svc.create_file("alice", "a.txt", "a", fake::FileOptions().in(shared.numeric_id));
  svc.create_file("alice", "b.txt", "bb", fake::FileOptions().in(inner.numeric_id));
  auto odd =
      svc.create_file("alice", "odd.bin", "odd", fake::FileOptions().with_password("sesame").with_id("a b/c?d%"));
  svc.clear_log();

  std::string link = svc.base_url() + "/" + shared.id + "/folder";
  auto folder = client->resolve(link);
  ASSERT_TRUE(folder.ok());
  expect_request("POST", "/api/desktop/resolve", R"({"link":")" + link + R"("})");
  ASSERT_NE(folder->folder(), nullptr);
  EXPECT_EQ(folder->folder()->name, "Shared");
  // The resolved folder lists files from its subfolders too. b.txt in inner comes first with path
  // "inner", and a.txt directly in Shared has an empty path.
  ASSERT_EQ(folder->folder()->files.size(), 2u);
  EXPECT_EQ(folder->folder()->files[0].name, "b.txt");
  EXPECT_EQ(folder->folder()->files[0].path, "inner");
  EXPECT_EQ(folder->folder()->files[0].owner, "alice");
  EXPECT_EQ(folder->folder()->files[1].path, "");
  EXPECT_FALSE(folder->folder()->truncated);

  // With folder_list_limit at 1, the answer keeps one file and marks the listing truncated.
  svc.settings({{"folder_list_limit", 1}});
  auto cut = client->resolve(link);
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(cut->folder()->truncated);
  EXPECT_EQ(cut->folder()->files.size(), 1u);

  // The link carries the encoded id, while the resolved file reports the raw id. password is true
  // because the file was created with one.
  auto single = client->resolve(svc.base_url() + "/" + FakeServiceEncode("a b/c?d%") + "/file");
  ASSERT_TRUE(single.ok()) << single.error();
  ASSERT_NE(single->file(), nullptr);
  EXPECT_EQ(single->file()->id, "a b/c?d%");
  EXPECT_EQ(single->file()->size, 3u);
  EXPECT_TRUE(single->file()->password);

  // A text that is not a link is answered as HTTP 404, not as a network error.
  auto gone = client->resolve("nothing-here");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, ApiError::Kind::Http);
  EXPECT_EQ(gone.error().status, 404);
  svc.clear_log();

  // The id goes into the path percent-encoded; without a password the body holds an empty one.
  auto locked = client->download_link(odd.id, std::nullopt);
  // The missing password is reported as password_required(), and the id in the path is encoded as
  // shown on the next lines.
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error(), ApiError::password_required());
  expect_request("POST", "/api/desktop/download/a%20b%2Fc%3Fd%25", R"({"password":""})");
  auto link_ok = client->download_link(odd.id, std::string("sesame"));
  ASSERT_TRUE(link_ok.ok());
  expect_request("POST", "/api/desktop/download/a%20b%2Fc%3Fd%25", R"({"password":"sesame"})");
  EXPECT_EQ(link_ok->name, "odd.bin");
  EXPECT_EQ(link_ok->size, 3u);
  EXPECT_GT(link_ok->expiresAt, 0u);
  // rfind(…, 0) == 0 checks that the download URL begins with the base URL followed by
  // "/storage/".
  EXPECT_EQ(link_ok->url.rfind(svc.base_url() + "/storage/", 0), 0u);
}

TEST_F(ApiClientTest, UploadEndpointsAssembleAMultipartUpload) {
  // A threshold of 100 bytes sends the 2500-byte upload down the multipart path, in parts of 1000,
  // 1000 and 500 bytes.
  svc.settings({{"multipart_threshold", 100}});
  auto dest = svc.create_folder("alice", "Up");
  std::string data = fake::FakeService::pattern(8, 2500);
  svc.clear_log();

  // The name with a space and '&' goes into the JSON body unencoded. The keys appear in
  // alphabetical order, with an empty description and password.
  auto start = client->upload_start("x y&z.bin", 2500, dest.numeric_id, 0, "");
  ASSERT_TRUE(start.ok()) << start.error();
  expect_request("POST", "/api/desktop/upload/start",
                 R"({"description":"","file":"x y&z.bin","fileSize":2500,"folder":)" + std::to_string(dest.numeric_id) +
                     R"(,"password":"","visibility":0})");
  ASSERT_FALSE(start->simple);
  ASSERT_TRUE(start->uploadId);
  EXPECT_EQ(start->providerId, 3);
  // The key and the upload id are form-encoded as they appear in the expected query strings.
  std::string key_q = http::form_encode(start->key);
  std::string id_q = http::form_encode(*start->uploadId);

  std::vector<PartTag> tags;
  // Each part gets its own URL from the API and is PUT straight to storage through the transfer
  // client. Part 3 is substr(2000, 1000), which yields only the last 500 bytes.
  for (std::uint32_t part = 1; part <= 3; ++part) {
    auto url = client->upload_chunk_url(*start, part);
    ASSERT_TRUE(url.ok()) << url.error();
    expect_request("GET", "/api/desktop/upload/chunk-url?uploadId=" + id_q + "&part-number=" + std::to_string(part) +
                              "&key=" + key_q + "&providerId=3");
    http::Request put;
    put.method = "PUT";
    put.url = *url;
    put.body = data.substr((part - 1) * 1000, 1000);
    auto answer = client->transfer().open(std::move(put));
    ASSERT_TRUE(answer.ok());
    ASSERT_EQ(answer->status(), 200);
    // Each PartTag pairs a part number with the ETag returned by the storage PUT. upload_complete
    // needs these tags later.
    tags.emplace_back(part, std::string(*answer->header("etag")));
  }
  svc.clear_log();

  auto parts = client->upload_parts(*start);
  ASSERT_TRUE(parts.ok());
  expect_request("GET", "/api/desktop/upload/parts?uploadId=" + id_q + "&key=" + key_q + "&providerId=3");
  ASSERT_EQ(parts->size(), 3u);
  // The parts listing reports part 3 with the ETag from its PUT and a size of 500.
  EXPECT_EQ((*parts)[2], (UploadedPart{3, tags[2].second, 500}));

  // The completion query carries only key and providerId. The upload id, the parts in order, the
  // file size and the metadata go in the body, and the stored file must equal the uploaded bytes.
  auto id = client->upload_complete(*start, 2500, tags);
  ASSERT_TRUE(id.ok()) << id.error();
  auto r = only_request();
  EXPECT_EQ(r.target, "/api/desktop/upload/complete?key=" + key_q + "&providerId=3");
  EXPECT_EQ(r.body, R"({"MultipartUpload":{"Parts":[{"ETag":")" + Escaped(tags[0].second) +
                        R"(","PartNumber":1},{"ETag":")" + Escaped(tags[1].second) + R"(","PartNumber":2},{"ETag":")" +
                        Escaped(tags[2].second) + R"(","PartNumber":3}]},"UploadId":")" + *start->uploadId +
                        R"(","filesize":2500,"metadata":)" + Json(start->metadata).dump() + "}");
  EXPECT_EQ(svc.stored_file(*id), data);
}

TEST_F(ApiClientTest, SimpleUploadAndCompletionAnswers) {
  // This 5-byte upload is given the simple path with a single putUrl, and no folder is sent as
  // JSON null.
  auto start = client->upload_start("s.txt", 5, std::nullopt, 1, "pw");
  ASSERT_TRUE(start.ok());
  ASSERT_TRUE(start->simple);
  ASSERT_TRUE(start->putUrl);
  EXPECT_EQ(svc.log_of("api").back().json_body()["folder"], nullptr);
  http::Request put;
  put.method = "PUT";
  put.url = *start->putUrl;
  put.body = "hello";
  ASSERT_EQ(client->transfer().open(std::move(put))->status(), 200);
  svc.clear_log();

  // On a simple start the tags are ignored: the completion body holds only filesize and metadata.
  std::vector<PartTag> ignored{{1, "e"}};
  auto id = client->upload_complete(*start, 5, ignored);
  ASSERT_TRUE(id.ok()) << id.error();
  auto r = only_request();
  EXPECT_EQ(r.body, R"({"filesize":5,"metadata":)" + Json(start->metadata).dump() + "}");
  EXPECT_EQ(svc.stored_file(*id), "hello");

  // The file id rule is checked against a start that has only a key. A string "id" wins, even an
  // empty one. A non-string id falls back to a string "shared_id". With neither present, or with a
  // non-string shared_id, the call fails with 500.
  UploadStart multi;
  multi.key = "k";
  struct Case {
    std::string body;
    std::optional<std::string> id;
  } cases[] = {
      {R"({"id":5,"shared_id":"sh"})", "sh"}, {R"({"id":""})", ""},
      {R"({"id":"a","shared_id":"b"})", "a"}, {R"({})", std::nullopt},
      {R"({"shared_id":7})", std::nullopt},
  };
  for (const auto& c : cases) {
    // The fault replaces the next /upload/complete answer, once, with status 200 and the case's
    // body.
    svc.add_fault({{"match", "/upload/complete"}, {"status", 200}, {"body", c.body}, {"times", 1}});
    auto got = client->upload_complete(multi, 1, {});
    if (c.id) {
      ASSERT_TRUE(got.ok()) << c.body;
      EXPECT_EQ(*got, *c.id);
    } else {
      ASSERT_FALSE(got.ok()) << c.body;
      EXPECT_EQ(got.error(), ApiError::http(500, "Upload finished without a file id."));
    }
  }
  svc.clear_log();
  // With no fault, a default start still sends a full multipart body: empty Parts, a null UploadId
  // and empty metadata.
  client->upload_complete(multi, 1, {});
  EXPECT_EQ(only_request().body, R"({"MultipartUpload":{"Parts":[]},"UploadId":null,"filesize":1,"metadata":""})");

  // A chunk-url answer whose url is null becomes a 500 error, "No upload URL.".
  svc.add_fault({{"match", "/upload/chunk-url"}, {"status", 200}, {"body", R"({"ok":true,"url":null})"}, {"times", 1}});
  auto no_url = client->upload_chunk_url(multi, 1);
  ASSERT_FALSE(no_url.ok());
  EXPECT_EQ(no_url.error(), ApiError::http(500, "No upload URL."));
  svc.clear_log();
  // A default start sends an empty uploadId and providerId 0 in the query.
  client->upload_chunk_url(multi, 7);
  EXPECT_EQ(only_request().target, "/api/desktop/upload/chunk-url?uploadId=&part-number=7&key=k&providerId=0");

  // Here "simple" is a string rather than a boolean. The client prints "unexpected answer shape"
  // to stderr and returns a default UploadStart instead of an error.
  svc.add_fault({{"match", "/upload/start"}, {"status", 200}, {"body", R"({"simple":"yes","key":"k"})"}, {"times", 1}});
  ::testing::internal::CaptureStderr();
  auto odd = client->upload_start("z", 1, std::nullopt, 1, "");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("mireloft: unexpected answer shape: "), std::string::npos);
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(*odd, UploadStart{});
}

TEST_F(ApiClientTest, RemoteUploadEndpoints) {
  // A 60-second job duration keeps the job in "downloading" for the rest of this block, with a
  // total of 1000 bytes.
  svc.settings({{"remote_duration_ms", 60000}, {"remote_total", 1000}});
  svc.clear_log();
  // The second URL fails only as an item: ok false, no jobId and "Not a web address.", while the
  // call as a whole succeeds. The first job's name is the last segment of its URL path.
  std::vector<std::string> urls{"https://example.test/a/file.iso", "ftp://nope"};
  auto jobs = client->remote_upload(urls, std::nullopt);
  ASSERT_TRUE(jobs.ok()) << jobs.error();
  expect_request("POST", "/api/desktop/upload/remote",
                 R"({"folder":null,"urls":["https://example.test/a/file.iso","ftp://nope"]})");
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_TRUE((*jobs)[0].ok);
  EXPECT_EQ((*jobs)[0].name, "file.iso");
  ASSERT_TRUE((*jobs)[0].jobId);
  EXPECT_FALSE((*jobs)[1].ok);
  EXPECT_EQ((*jobs)[1].jobId, std::nullopt);
  EXPECT_EQ((*jobs)[1].error, "Not a web address.");

  // Until the job is done, its progress carries no file id.
  auto progress = client->remote_progress(*(*jobs)[0].jobId);
  ASSERT_TRUE(progress.ok());
  expect_request("GET", "/api/desktop/upload/remote/progress?jobId=" + *(*jobs)[0].jobId);
  EXPECT_EQ(progress->state, "downloading");
  EXPECT_EQ(progress->total, 1000u);
  EXPECT_EQ(progress->id, std::nullopt);

  // After a cancel, the progress reads "cancelled". An unknown job reads "unknown" on progress but
  // is answered with 404 on cancel.
  ASSERT_TRUE(client->remote_cancel(*(*jobs)[0].jobId).ok());
  expect_request("POST", "/api/desktop/upload/remote/cancel", R"({"jobId":")" + *(*jobs)[0].jobId + R"("})");
  EXPECT_EQ(client->remote_progress(*(*jobs)[0].jobId)->state, "cancelled");
  EXPECT_EQ(client->remote_progress("job-none")->state, "unknown");
  auto missing = client->remote_cancel("job-none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().status, 404);

  // A duration of 0 lets the next job finish at once, with copied equal to the total and a file id
  // set. The folder id is sent as a number.
  svc.settings({{"remote_duration_ms", 0}});
  auto target = svc.create_folder("alice", "R");
  std::vector<std::string> one{"http://example.test/done.bin"};
  auto quick = client->remote_upload(one, target.numeric_id);
  ASSERT_TRUE(quick.ok());
  EXPECT_EQ(svc.log_of("api").back().json_body()["folder"], target.numeric_id);
  auto done = client->remote_progress(*(*quick)[0].jobId);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->state, "done");
  EXPECT_EQ(done->copied, 1000u);
  ASSERT_TRUE(done->id);

  // The start has its own success rule: a "results" array wins over status and "ok".
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::size_t jobs;
  } cases[] = {
      {500, R"({"results":[{"url":"u","ok":true,"jobId":"j"}]})", true, 1},
      {200, R"({"ok":false,"results":[]})", true, 0},
      {200, R"({"ok":true})", false, 0},
      {200, R"({"results":{}})", false, 0},
      {200, R"({"results":[{"url":"u","ok":"yes"}]})", true, 0},
  };
  // Tracing the cases: status 500 with a results array still succeeds with 1 job, and ok false
  // with an empty array succeeds with 0 jobs. Without a results array, or with an object in its
  // place, the call fails and keeps the answer's status. An item whose ok is "yes" is left out of
  // the jobs.
  for (const auto& c : cases) {
    svc.add_fault({{"match", "/upload/remote"}, {"status", c.status}, {"body", c.body}, {"times", 1}});
    auto got = client->remote_upload(one, std::nullopt);
    EXPECT_EQ(got.ok(), c.ok) << c.body;
    if (got.ok()) {
      EXPECT_EQ(got->size(), c.jobs) << c.body;
    } else {
      EXPECT_EQ(got.error().status, c.status) << c.body;
    }
  }
  // A body that breaks off is a network error, not an empty answer.
  svc.add_fault({{"match", "/upload/remote"}, {"drop", "mid_body"}, {"drop_after", 5}, {"times", 1}});
  // The connection drops after 5 body bytes, which yields a network error.
  auto broken = client->remote_upload(one, std::nullopt);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind, ApiError::Kind::Network);

  // A negative total does not fit the record. As with upload_start, the client writes to stderr
  // and returns a default RemoteProgress.
  svc.add_fault(
      {{"match", "/upload/remote/progress"}, {"status", 200}, {"body", R"({"state":"x","total":-1})"}, {"times", 1}});
  ::testing::internal::CaptureStderr();
  auto odd = client->remote_progress("j");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(*odd, RemoteProgress{});
}

// Answers of the service (status and body) and what the caller gets for them.
TEST_F(ApiClientTest, ErrorMappingTable) {
  // The table checks these mappings: 401 becomes unauthorized and 429 becomes rate_limited with
  // retryAfter, both with the service's text. 403 with code "password" becomes password_required.
  // An HTML body becomes "Server error (N)", while plain text is kept. ok false fails even with
  // status 200. "message" stands in when "error" is absent. Only a boolean false counts: "false"
  // as a string, or a JSON array, succeeds.
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::optional<ApiError> error;  // none: the call succeeds
    std::string display;
  } cases[] = {
      {401, R"({"ok":false,"error":"Session expired","code":"unauthenticated"})", "application/json",
       ApiError::unauthorized("Session expired"), "Session expired"},
      {429, R"({"ok":false,"error":"Too many requests","retryAfter":12})", "application/json",
       ApiError::rate_limited("Too many requests", 12), "Too many requests"},
      {403, R"({"ok":false,"error":"Locked","code":"password"})", "application/json", ApiError::password_required(),
       "Password required."},
      {500, "<!DOCTYPE html><html>Bad gateway</html>", "text/html", ApiError::http(500, "Server error (500)"),
       "Server error (500)"},
      {503, "upstream unavailable", "text/plain", ApiError::http(503, "upstream unavailable"), "upstream unavailable"},
      {200, R"({"ok":false,"error":"Quota"})", "application/json", ApiError::http(200, "Quota"), "Quota"},
      {200, "", "application/json", ApiError::http(200, ""), ""},
      {200, "null", "application/json", ApiError::http(200, "null"), "null"},
      {404, R"({"message":"No route"})", "application/json", ApiError::http(404, "No route"), "No route"},
      {200, R"({"ok":"false","user":{"username":"z"}})", "application/json", std::nullopt, ""},
      {200, R"({"ok":true,"user":{"username":"z","id":5}})", "application/json", std::nullopt, ""},
      {200, "[1,2]", "application/json", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The content type is set per case, so the HTML answer and the plain-text answer are told
    // apart.
    svc.add_fault(
        {{"match", "/me"}, {"status", c.status}, {"body", c.body}, {"content_type", c.content_type}, {"times", 1}});
    ::testing::internal::CaptureStderr();
    auto got = client->me();
    ::testing::internal::GetCapturedStderr();
    if (c.error) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), *c.error);
      EXPECT_EQ(got.error().display_text(), c.display);
    } else {
      EXPECT_TRUE(got.ok());
    }
  }

  // Transport failures.
  auto quick = http::Client::create([] {
    // A 400 ms total time-out, against the 2500 ms delay below, must end as "timed out".
    auto o = api_client_options();
    o.total_timeout = std::chrono::milliseconds(400);
    return o;
  }());
  auto transfer = http::Client::create(transfer_client_options());
  // The client is built directly from two HTTP clients: the impatient one for API calls and a
  // second one for transfers.
  ApiClient impatient(svc.base_url(), std::move(*quick), std::move(*transfer));
  svc.add_fault({{"match", "/version"}, {"delay_ms", 2500}, {"times", 1}});
  auto late = impatient.latest_release();
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), ApiError::network("timed out"));
  EXPECT_EQ(late.error().display_text(), "Network error: timed out");
  // The remote-upload start and the upload completion set time-outs of their own,
  // which replace the client's total.
  impatient.set_token(token);
  // The 900 ms delay is past the 400 ms total, yet both calls get the service's answer. The
  // remote-upload start succeeds, and the completion of a default start is answered with 404.
  svc.add_fault({{"match", "/upload/remote"}, {"delay_ms", 900}, {"times", 1}});
  EXPECT_TRUE(impatient.remote_upload(std::vector<std::string>{"http://x.test/a"}, std::nullopt).ok());
  svc.add_fault({{"match", "/upload/complete*"}, {"delay_ms", 900}, {"times", 1}});
  auto completed = impatient.upload_complete(UploadStart{}, 1, {});
  ASSERT_FALSE(completed.ok());
  EXPECT_EQ(completed.error().status, 404);  // the service's answer, not a time-out

  // A port with nothing listening maps to "cannot connect to the server".
  auto nowhere = ApiClient::create("http://127.0.0.1:" + std::to_string(testing::closed_port()));
  auto refused = nowhere->me();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ApiError::network("cannot connect to the server"));

  // A base URL without a scheme or host still fails as a network error, with a message that is not
  // empty.
  auto unusable = ApiClient::create("mailbox");
  auto bad = unusable->latest_release();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, ApiError::Kind::Network);
  EXPECT_FALSE(bad.error().message.empty());

  // A pooled connection that dies unanswered is tried once more on a fresh one.
  svc.add_fault({{"match", "/me"}, {"drop", "before_headers"}, {"times", 1}});
  EXPECT_TRUE(client->me().ok());
  svc.add_fault({{"match", "/files/update"}, {"drop", "before_headers"}, {"times", 1}});
  Entry entry;
  EXPECT_EQ(client->update_file(entry, "n", 1, std::nullopt).error().kind,
            ApiError::Kind::Http);  // 404 after the retry
  // Without "times" the fault drops every try, so after the one retry the call fails as a network
  // error. clear_faults removes this rule.
  svc.add_fault({{"match", "/me"}, {"drop", "before_headers"}});
  auto dropped = client->me();
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error().kind, ApiError::Kind::Network);
  svc.clear_faults();
}

TEST_F(ApiClientTest, TokenThatCouldSplitAHeaderIsNeverSent) {
  // Each token holds CR, LF or NUL; the explicit length keeps the NUL byte in the third one. The
  // request never reaches the service: the log stays empty for both me() and remote_upload.
  for (std::string bad : {std::string("abc\r\nX-Evil: 1"), std::string("abc\ndef"), std::string("ab\0c", 4)}) {
    client->set_token(bad);
    svc.clear_log();
    auto got = client->me();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind, ApiError::Kind::Network);
    EXPECT_TRUE(svc.log().empty());
    auto jobs = client->remote_upload(std::vector<std::string>{"http://x.test/f"}, std::nullopt);
    ASSERT_FALSE(jobs.ok());
    EXPECT_TRUE(svc.log().empty());
  }
}

TEST_F(ApiClientTest, OversizedAnswersFailAsNetworkErrors) {
  // The note alone is 16 MiB plus 10 bytes, so the body is just over the 16 MiB cap and fails as a
  // network error. The 2 MiB note below fits.
  std::string huge = R"({"ok":true,"notes":")" + std::string((16u << 20) + 10, 'n') + R"("})";
  svc.add_fault({{"match", "/version"}, {"status", 200}, {"body", huge}, {"times", 1}});
  auto got = client->latest_release();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), ApiError::network("the service's answer is larger than 16 MiB"));
  // A large answer within the cap is read.
  std::string fits = R"({"version":"9","notes":")" + std::string(2u << 20, 'n') + R"("})";
  svc.add_fault({{"match", "/version"}, {"status", 200}, {"body", fits}, {"times", 1}});
  auto ok = client->latest_release();
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->version, "9");
}

// Eight threads make 15 listings each, 120 calls in all, while another thread sets the token 50
// times. Every listing must return all 5 files, and at most 8 idle connections may remain
// afterwards.
TEST_F(ApiClientTest, CallsFromManyThreadsAtOnce) {
  for (int i = 0; i < 5; ++i) svc.create_file("alice", "f" + std::to_string(i), "x");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 15; ++i) {
        auto page = client->list_files(std::nullopt, 1, "", false);
        if (!page.ok() || page->files.size() != 5) ++failures;
      }
    });
  }
  std::thread toggler([&] {
    for (int i = 0; i < 50; ++i) client->set_token(token);
  });
  for (auto& t : threads) t.join();
  toggler.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(client->api().idle_connections(), 8u);
}

}  // namespace
}  // namespace mireloft
