// Checks of the stand-in service itself, where its own logic could be wrong:
// ranged reads, address expiry, multipart assembly and the fault switches.

#include <gtest/gtest.h>

#include "fake_service/harness.h"

namespace {

using fake::FakeService;
using fake::Json;

// Header names are stored lowercased in arrival order, so header() must be asked with a lowercase
// name and returns the first match. code holds curl's result for the transfer, separate from the
// HTTP status.
struct Reply {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  CURLcode code = CURLE_OK;
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (k == name) return v;
    return std::nullopt;
  }
};

// A plain request with curl, outside the client under test.
Reply fetch(const std::string& method, const std::string& url, const std::vector<std::string>& headers = {},
            const std::string& body = {}) {
  Reply r;
  CURL* h = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& line : headers) list = curl_slist_append(list, line.c_str());
  // An empty "Expect:" header stops curl from waiting for a 100-continue reply before it sends a
  // body.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // NOSIGNAL keeps the 30-second time-out from relying on signals, since these tests run alongside
  // other threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  // CUSTOMREQUEST sets the verb. With POSTFIELDS set, curl sends the body as a POST would, and the
  // custom verb turns it into a PUT where asked.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (method == "POST" || method == "PUT") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    // An explicit size lets the body hold any bytes, including NUL.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
        static_cast<Reply*>(u)->body.append(d, s * n);
        // Returning the full byte count tells curl that everything was taken. Any other value
        // aborts the transfer.
        return s * n;
      });
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(
      h, CURLOPT_HEADERFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
        // Lines without a colon, such as the status line and the blank end line, are skipped.
        // Values lose their leading spaces and the trailing CR/LF.
        std::string line(d, s * n);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          std::string value = line.substr(colon + 1);
          while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
          while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
          static_cast<Reply*>(u)->headers.emplace_back(name, value);
        }
        return s * n;
      });
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &r);
  r.code = curl_easy_perform(h);
  // The status is read even after a failed transfer. No redirect option is set, so a 302 is
  // returned as is.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  return r;
}

class FakeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc.add_account("alice", "pw");
    token = svc.token_for("alice");
  }
  // A JSON body is sent only when one is given. The optional status pointer receives the HTTP
  // status of the answer.
  Json api(const std::string& method, const std::string& path, const Json& body = nullptr, long* status = nullptr) {
    Reply r = fetch(method, svc.base_url() + "/api/desktop" + path, {"Authorization: Bearer " + token},
                    body.is_null() ? "" : body.dump());
    if (status) *status = r.status;
    return Json::parse(r.body, nullptr, false);
  }
  std::string download_url(const std::string& id) {
    // A download address asked for with an empty password. The test file has none, so "url" is
    // present in the answer.
    return api("POST", "/download/" + id, Json{{"password", ""}})["url"].get<std::string>();
  }

  FakeService svc;
  std::string token;
};

TEST_F(FakeServiceTest, RangedReadsAnswerTheAskedBytes) {
  std::string data = FakeService::pattern(5, 1000);
  auto file = svc.create_file("alice", "a.bin", data);
  std::string url = download_url(file.id);
  struct Case {
    std::string range;
    long status;
    std::string content_range;
    std::size_t first, length;
  } cases[] = {
      {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
      {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
      {"bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},
      {"bytes=-5", 206, "bytes 995-999/1000", 995, 5},
      {"bytes=500-", 206, "bytes 500-999/1000", 500, 500},
      {"", 200, "", 0, 1000},
      {"bytes=1000-1001", 416, "bytes */1000", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Reply r = fetch("GET", url, c.range.empty() ? std::vector<std::string>{} : std::vector{"Range: " + c.range});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("content-range").value_or(""), c.content_range);
    if (c.status != 416) {
      EXPECT_EQ(r.body, data.substr(c.first, c.length));
    }
  }
}

TEST_F(FakeServiceTest, AddressesExpireAndRangeFaultsApply) {
  std::string data = FakeService::pattern(6, 4096);
  auto file = svc.create_file("alice", "b.bin", data);
  std::string url = download_url(file.id);

  // The rule matches this file only, and with ignore_range the one-byte range is answered with 200
  // and the whole file. "file:*" below matches any file.
  svc.add_fault({{"scope", "storage"}, {"match", "file:" + file.id}, {"ignore_range", true}, {"times", 1}});
  Reply whole = fetch("GET", url, {"Range: bytes=0-0"});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, data);

  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"content_range", "bytes 7-7/4096"}, {"times", 1}});
  EXPECT_EQ(fetch("GET", url, {"Range: bytes=0-0"}).header("content-range"), "bytes 7-7/4096");

  // Cut after 100 body bytes, curl reports a partial file but keeps the bytes it received.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"drop", "mid_body"}, {"drop_after", 100}, {"times", 1}});
  Reply cut = fetch("GET", url);
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut.body, data.substr(0, 100));

  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"drop", "before_headers"}, {"times", 1}});
  EXPECT_EQ(fetch("GET", url).code, CURLE_GOT_NOTHING);

  svc.add_fault(
      {{"scope", "storage"}, {"match", "file:*"}, {"redirect", 3}, {"redirect_relative", true}, {"times", 1}});
  // fetch does not follow redirects, so the first hop is seen: a 302 with a relative location
  // under /storage/r/.
  Reply hop = fetch("GET", url);
  EXPECT_EQ(hop.status, 302);
  EXPECT_EQ(hop.header("location").value_or("").rfind("/storage/r/", 0), 0u);

  // The expiry fault applies once, so only the first fetch gets 410, and the same address answers
  // the next range with 206.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"expire", true}, {"status", 410}, {"times", 1}});
  EXPECT_EQ(fetch("GET", url).status, 410);
  EXPECT_EQ(fetch("GET", url, {"Range: bytes=0-0"}).status, 206);

  // expire_addresses ends every address already handed out, and the expired_status setting makes
  // such addresses answer with 404.
  svc.settings({{"expired_status", 404}});
  svc.expire_addresses();
  Reply expired = fetch("GET", url, {"Range: bytes=0-0"});
  EXPECT_EQ(expired.status, 404);
  EXPECT_NE(expired.body.find("Request has expired"), std::string::npos);
  // A fresh address works again.
  EXPECT_EQ(fetch("GET", download_url(file.id), {"Range: bytes=0-0"}).status, 206);

  auto storage = svc.log_of("storage");
  ASSERT_FALSE(storage.empty());
  // The storage log keeps the request's Range header, and the last request logged was the range
  // fetch on the fresh address.
  EXPECT_EQ(storage.back().header("range"), "bytes=0-0");
}

TEST_F(FakeServiceTest, MultipartUploadIsAssembledWhenEveryETagMatches) {
  // A 10-byte threshold makes the 2500-byte start multipart, uploaded in three PUTs of 1000, 1000
  // and 500 bytes.
  svc.settings({{"multipart_threshold", 10}});
  auto folder = svc.create_folder("alice", "up");
  std::string data = FakeService::pattern(9, 2500);
  Json start = api("POST", "/upload/start",
                   {{"description", ""},
                    {"file", "c d.bin"},
                    {"fileSize", 2500},
                    {"folder", folder.numeric_id},
                    {"password", ""},
                    {"visibility", 0}});
  ASSERT_FALSE(start["simple"].get<bool>());
  // The query carries the upload id as returned, the encoded key and the provider id. The
  // completion query below drops the upload id.
  std::string q = "?uploadId=" + start["uploadId"].get<std::string>() +
                  "&key=" + FakeService::encode(start["key"].get<std::string>()) +
                  "&providerId=" + std::to_string(start["providerId"].get<std::int64_t>());
  std::vector<std::string> etags;
  for (int part = 1; part <= 3; ++part) {
    Json u = api("GET", "/upload/chunk-url" + q + "&part-number=" + std::to_string(part));
    Reply put = fetch("PUT", u["url"], {}, data.substr(static_cast<std::size_t>(part - 1) * 1000, 1000));
    ASSERT_EQ(put.status, 200);
    etags.push_back(put.header("etag").value());
  }
  Json listed = api("GET", "/upload/parts" + q);
  ASSERT_EQ(listed["parts"].size(), 3u);
  EXPECT_EQ(listed["parts"][2]["Size"], 500);

  auto complete = [&](std::vector<std::string> tags, long* status) {
    Json parts = Json::array();
    // Part numbers follow the tag order, from 1 upwards.
    for (std::size_t i = 0; i < tags.size(); ++i) parts.push_back({{"ETag", tags[i]}, {"PartNumber", i + 1}});
    std::string cq = "?key=" + FakeService::encode(start["key"].get<std::string>()) +
                     "&providerId=" + std::to_string(start["providerId"].get<std::int64_t>());
    return api("POST", "/upload/complete" + cq,
               {{"MultipartUpload", {{"Parts", parts}}},
                {"UploadId", start["uploadId"]},
                {"filesize", 2500},
                {"metadata", start["metadata"]}},
               status);
  };
  long status = 0;
  auto wrong = etags;
  // A wrong ETag for part 2 fails the completion with 400. Giving only two parts, 2000 of the 2500
  // bytes, also fails, with ok false.
  wrong[1] = "\"nope\"";
  EXPECT_EQ(complete(wrong, &status)["error"], "Part 2: ETag does not match.");
  EXPECT_EQ(status, 400);
  EXPECT_EQ(complete({etags[0], etags[1]}, &status)["ok"], false);  // 2000 of 2500 bytes

  // With every ETag matching, the stored bytes equal the upload. The new item sits in the folder,
  // with the uploaded name and private visibility.
  Json done = complete(etags, &status);
  ASSERT_EQ(status, 200) << done.dump();
  EXPECT_EQ(svc.stored_file(done["id"]).value(), data);
  Json item;
  for (const Json& i : svc.items("alice"))
    if (i["id"] == done["id"]) item = i;
  EXPECT_EQ(item["name"], "c d.bin");
  EXPECT_EQ(item["parentId"], folder.numeric_id);
  EXPECT_EQ(item["visibility"], "private");
  // Completing again gives the same file.
  EXPECT_EQ(complete(etags, &status)["id"], done["id"]);
}

TEST_F(FakeServiceTest, ApiFaultsReplaceAnswersAndAreCounted) {
  // With skip 1, the first /me call passes through untouched. The second is replaced with 429 and
  // retryAfter 7. With times 1, the third is answered normally.
  svc.add_fault({{"scope", "api"},
                 {"match", "/me"},
                 {"status", 429},
                 {"body", R"({"ok":false,"retryAfter":7})"},
                 {"skip", 1},
                 {"times", 1}});
  long status = 0;
  api("GET", "/me", nullptr, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(api("GET", "/me", nullptr, &status)["retryAfter"], 7);
  EXPECT_EQ(status, 429);
  api("GET", "/me", nullptr, &status);
  EXPECT_EQ(status, 200);
  // seen counts the skipped call and the replaced one, 2. hits counts only the replaced answer. A
  // rule with an unknown key throws runtime_error when it is added.
  Json rules = svc.faults();
  EXPECT_EQ(rules[0]["seen"], 2);
  EXPECT_EQ(rules[0]["hits"], 1);
  EXPECT_THROW(svc.add_fault({{"scope", "api"}, {"bogus", 1}}), std::runtime_error);
}

}  // namespace
