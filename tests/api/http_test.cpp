// The blocking HTTP client against the stand-in service's storage: streaming,
// connection reuse, request bodies from readers, stops, time-outs and failures.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include "support/net.h"

#include <atomic>
#include <set>
#include <thread>

#include "api/api_client.h"
#include "fake_service/harness.h"

namespace mireloft {
namespace {

using Clock = std::chrono::steady_clock;

using testing::closed_port;

// Reads until a read returns zero bytes or an error. An error is recorded as a test failure but
// ends the loop normally, so the bytes that arrived before it are still returned and callers can
// compare them.
std::string read_body(http::Response& response) {
  std::string out;
  std::array<std::byte, 4096> buf{};
  for (;;) {
    auto n = response.read(buf);
    if (!n) ADD_FAILURE() << "read failed: " << n.error().innermost();
    if (!n || *n == 0) break;
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  return out;
}

// Hands out the string in pieces of at most 1000 bytes. Once fail_after bytes have been given, it
// returns the error "stopped" instead. With buffers of at least 1000 bytes and fail_after 100000,
// a 300000-byte string gives 100 reads of 1000 bytes, then the error on the 101st. The default
// SIZE_MAX is never reached.
class StringBody : public http::BodyReader {
 public:
  StringBody(std::string data, std::size_t fail_after = SIZE_MAX) : data_(std::move(data)), fail_after_(fail_after) {}
  Result<std::size_t, std::string> read(std::span<std::byte> buffer) override {
    if (pos_ >= fail_after_) return err(std::string("stopped"));
    // Each piece is the smallest of the caller's buffer, the bytes left and 1000. Once the whole
    // string is given, this is 0 and nothing is copied.
    std::size_t n = std::min({buffer.size(), data_.size() - pos_, std::size_t{1000}});
    std::memcpy(buffer.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t fail_after_;
};

class HttpTest : public ::testing::Test {
 protected:
  // Each test in this fixture runs signed in as "alice" through the client's token. Storage URLs
  // are then fetched through client->transfer().
  void SetUp() override {
    svc.add_account("alice", "pw");
    client = ApiClient::create(svc.base_url());
    client->set_token(svc.token_for("alice"));
  }
  // Asks the service for a download link to the file and returns its URL. If the link cannot be
  // had, it records a failure and returns an empty string.
  std::string read_url(const fake::CreatedItem& file) {
    auto link = client->download_link(file.id, std::nullopt);
    EXPECT_TRUE(link.ok());
    return link.ok() ? link->url : std::string();
  }
  // Builds a GET with a 30-second time-out. A non-empty range becomes a Range header; an empty one
  // asks for the whole body.
  http::Request get(const std::string& url, std::string range = {}) {
    http::Request r;
    r.url = url;
    if (!range.empty()) r.headers.emplace_back("Range", std::move(range));
    r.timeout = std::chrono::seconds(30);
    return r;
  }

  fake::FakeService svc;
  std::shared_ptr<ApiClient> client;
};

TEST_F(HttpTest, RangedReadsStreamAndReuseWarmConnections) {
  // 3 << 20 is 3145728 bytes, the total that the Content-Range headers below must report.
  std::string data = fake::FakeService::pattern(1, 3 << 20);
  std::string url = read_url(svc.create_file("alice", "big.bin", data));
  svc.clear_log();

  // Sequential chunk reads take the same connection.
  for (int i = 0; i < 3; ++i) {
    // Chunk i covers bytes i<<20 through (i<<20)+(1<<20)-1. For i = 1 this is
    // "bytes=1048576-2097151", expected back as 206 with that range and "/3145728".
    std::uint64_t first = static_cast<std::uint64_t>(i) << 20;
    auto r = client->transfer().open(
        get(url, "bytes=" + std::to_string(first) + "-" + std::to_string(first + (1 << 20) - 1)));
    ASSERT_TRUE(r.ok()) << r.error().innermost();
    EXPECT_EQ(r->status(), 206);
    EXPECT_EQ(r->header("content-range"),
              "bytes " + std::to_string(first) + "-" + std::to_string(first + (1 << 20) - 1) + "/3145728");
    EXPECT_EQ(r->content_length(), 1u << 20);
    EXPECT_EQ(read_body(*r), data.substr(static_cast<std::size_t>(first), 1 << 20));
  }
  // Only storage requests are logged here. Three chunks must give three entries, and the same
  // remote port on all three shows that one connection carried them all.
  auto log = svc.log_of("storage");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].remote_port, log[1].remote_port);
  EXPECT_EQ(log[1].remote_port, log[2].remote_port);
  // Storage requests carry the user agent and nothing of the service's own headers.
  EXPECT_EQ(log[0].header("User-Agent"), std::string(kUserAgent));
  EXPECT_FALSE(log[0].header("Authorization"));
  EXPECT_FALSE(log[0].header("Accept"));

  // Parallel workers keep at most one connection each.
  svc.clear_log();
  // Six threads each fetch four 100-byte ranges that start at w*1000+i. For example, worker 2's
  // third request asks for "bytes=2002-2101".
  std::vector<std::thread> workers;
  // Atomic because all six worker threads may increment it at once.
  std::atomic<int> failures{0};
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 4; ++i) {
        auto r = client->transfer().open(
            get(url, "bytes=" + std::to_string(w * 1000 + i) + "-" + std::to_string(w * 1000 + i + 99)));
        if (!r.ok() || r->status() != 206 || read_body(*r).size() != 100) ++failures;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Counts the distinct client ports across all 24 requests. No more than six means connections
  // were reused rather than opened per request, and at least one connection must be idle once the
  // workers have joined.
  std::set<int> ports;
  for (const auto& e : svc.log_of("storage")) ports.insert(e.remote_port);
  EXPECT_LE(ports.size(), 6u);
  EXPECT_GE(client->transfer().idle_connections(), 1u);
}

TEST_F(HttpTest, ClosingEarlyAndFailuresLeaveThePoolUsable) {
  std::string data = fake::FakeService::pattern(2, 1 << 20);
  std::string url = read_url(svc.create_file("alice", "f.bin", data));
  {
    // A one-byte range whose response leaves scope at the closing brace with its body unread.
    auto probe = client->transfer().open(get(url, "bytes=0-0"));
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe->status(), 206);
    // The probe's body is never read.
  }
  {
    // A whole-file GET of which just one read of up to 100 bytes is taken before it is dropped.
    auto whole = client->transfer().open(get(url));
    ASSERT_TRUE(whole.ok());
    std::array<std::byte, 100> buf{};
    ASSERT_TRUE(whole->read(buf).ok());
    // Dropped after 100 bytes of a large body.
  }
  // One-shot fault: the next matching storage answer is cut off after 5000 bytes of body.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"drop", "mid_body"}, {"drop_after", 5000}, {"times", 1}});
  {
    auto cut = client->transfer().open(get(url));
    ASSERT_TRUE(cut.ok());
    std::string got;
    std::array<std::byte, 4096> buf{};
    // Starts as a successful zero so the loop condition can assign each read's result. After the
    // loop it holds the error that ended it.
    Result<std::size_t, http::Error> n = std::size_t{0};
    while ((n = cut->read(buf)).ok() && *n > 0) got.append(reinterpret_cast<const char*>(buf.data()), *n);
    ASSERT_FALSE(n.ok());
    // The cut surfaces as ErrorKind::Other, after exactly the first 5000 bytes were delivered.
    EXPECT_EQ(n.error().kind, http::ErrorKind::Other);
    EXPECT_EQ(got, data.substr(0, 5000));
  }
  // After an unread body, an abandoned body and a cut connection, a fresh ranged request must
  // still succeed and return bytes 10 to 19.
  auto again = client->transfer().open(get(url, "bytes=10-19"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(read_body(*again), data.substr(10, 10));
}

TEST_F(HttpTest, PutStreamsFromAReaderAndReportsReaderFailures) {
  // With the threshold at 1 << 20 (1048576 bytes), a 300000-byte upload is below it. The start
  // answer must be simple and carry a single put URL.
  svc.settings({{"multipart_threshold", 1 << 20}});
  auto start = client->upload_start("u.bin", 300000, std::nullopt, 1, "");
  ASSERT_TRUE(start.ok());
  ASSERT_TRUE(start->simple);
  std::string data = fake::FakeService::pattern(3, 300000);

  http::Request put;
  put.method = "PUT";
  put.url = *start->putUrl;
  put.headers.emplace_back("Content-Type", "application/octet-stream");
  // The reader stops after 100000 of the declared 300000 bytes. Its text "stopped" must come back
  // as the innermost cause and also as the network text shown to users.
  put.body_reader = std::make_unique<StringBody>(data, 100000);
  put.body_length = data.size();
  auto failed = client->transfer().open(std::move(put));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().innermost(), "stopped");
  EXPECT_EQ(network_error_text(failed.error()), "stopped");

  // Reset to a fresh Request, since the previous one was moved into open.
  put = http::Request{};
  put.method = "PUT";
  put.url = *start->putUrl;
  put.body_reader = std::make_unique<StringBody>(data.substr(0, 1000));  // shorter than declared
  put.body_length = data.size();
  // A body reader that runs dry before body_length fails the request as ErrorKind::Other.
  auto short_body = client->transfer().open(std::move(put));
  ASSERT_FALSE(short_body.ok());
  EXPECT_EQ(short_body.error().kind, http::ErrorKind::Other);

  put = http::Request{};
  put.method = "PUT";
  put.url = *start->putUrl;
  put.body_reader = std::make_unique<StringBody>(data);
  put.body_length = data.size();
  // The full body: storage answers 200 with an ETag and records a simple upload of 300000 bytes.
  auto ok = client->transfer().open(std::move(put));
  ASSERT_TRUE(ok.ok()) << ok.error().innermost();
  EXPECT_EQ(ok->status(), 200);
  EXPECT_TRUE(ok->header("etag").has_value());
  EXPECT_EQ(svc.uploads()[0]["simple_size"], 300000);
  auto log = svc.log_of("storage");
  ASSERT_FALSE(log.empty());
  // The declared length goes out as Content-Length, with neither an Expect nor an Accept header.
  EXPECT_EQ(log.back().header("Content-Length"), "300000");
  EXPECT_FALSE(log.back().header("Expect"));
  EXPECT_FALSE(log.back().header("Accept"));
}

TEST_F(HttpTest, AbortCheckEndsAStalledReadWithinASecond) {
  std::string url = read_url(svc.create_generated_file("alice", "s.bin", 1 << 20, 4));
  // Storage sends 1000 bytes of the body, then holds the rest for 20000 ms.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"stall_after", 1000}, {"stall_ms", 20000}});
  std::atomic<bool> stop{false};
  http::Request r = get(url);
  // The abort check reads the flag that the stopper thread sets 300 ms after it starts.
  r.should_abort = [&] { return stop.load(); };
  auto response = client->transfer().open(std::move(r));
  ASSERT_TRUE(response.ok());
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  auto began = Clock::now();
  std::array<std::byte, 65536> buf{};
  Result<std::size_t, http::Error> n = std::size_t{0};
  // Reads until an error or the end of the body. The stop must end the stall as Aborted well
  // before the 20000 ms pause is over.
  while ((n = response->read(buf)).ok() && *n > 0) {
  }
  auto took = Clock::now() - began;
  stopper.join();
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind, http::ErrorKind::Aborted);
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(HttpTest, BodyGoesToASinkStraightFromTheReceiveBuffer) {
  const std::string data = fake::FakeService::pattern(5, 3 << 20);
  const std::string url = read_url(svc.create_file("alice", "sink.bin", data));
  // Makes a sink that appends each block to a string and keeps the size of the largest block.
  // Returning true asks for more.
  auto collect = [](std::string& to, std::size_t& largest) {
    return [&to, &largest](std::span<const std::byte> block) {
      largest = std::max(largest, block.size());
      to.append(reinterpret_cast<const char*>(block.data()), block.size());
      return true;
    };
  };
  {
    // What an earlier read left behind comes first, then the rest in curl's own blocks.
    auto whole = client->transfer().open(get(url));
    ASSERT_TRUE(whole.ok());
    std::array<std::byte, 100> head{};
    // A plain read of up to 100 bytes before streaming. The bytes it takes become the head of got,
    // so the joined result must equal the whole file.
    auto n = whole->read(head);
    ASSERT_TRUE(n.ok() && *n > 0);
    std::string got(reinterpret_cast<const char*>(head.data()), *n);
    std::size_t largest = 0;
    auto ended = whole->stream(collect(got, largest));
    ASSERT_TRUE(ended.ok()) << ended.error().innermost();
    // A true value says the body ran to its end rather than being refused by the sink.
    EXPECT_TRUE(*ended);
    EXPECT_TRUE(got == data) << got.size();
    // 128u << 10 is 131072 bytes, the most that any single block handed to the sink may hold.
    EXPECT_LE(largest, 128u << 10) << "blocks as the transfer receives them, never gathered";
  }
  {
    // A sink that refuses ends the transfer; the pool stays usable.
    auto whole = client->transfer().open(get(url));
    ASSERT_TRUE(whole.ok());
    std::size_t taken = 0;
    // The sink refuses once 1u << 20 bytes have been taken in total. stream then returns ok
    // holding false, before the 3145728-byte body is done.
    auto ended = whole->stream([&](std::span<const std::byte> block) {
      taken += block.size();
      return taken < (1u << 20);
    });
    ASSERT_TRUE(ended.ok());
    EXPECT_FALSE(*ended);
    EXPECT_LT(taken, data.size());
  }
  auto again = client->transfer().open(get(url, "bytes=10-19"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(read_body(*again), data.substr(10, 10));

  // A body cut short fails with what arrived handed over; a stop asked for
  // while the body stalls ends it.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"drop", "mid_body"}, {"drop_after", 5000}, {"times", 1}});
  {
    auto cut = client->transfer().open(get(url));
    ASSERT_TRUE(cut.ok());
    std::string got;
    std::size_t largest = 0;
    auto ended = cut->stream(collect(got, largest));
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error().kind, http::ErrorKind::Other);
    // The blocks that arrived before the cut reached the sink, and together they are exactly the
    // first 5000 bytes.
    EXPECT_EQ(got, data.substr(0, 5000));
  }
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"stall_after", 1000}, {"stall_ms", 20000}, {"times", 1}});
  std::atomic<bool> stop{false};
  http::Request stalled = get(url);
  stalled.should_abort = [&] { return stop.load(); };
  auto response = client->transfer().open(std::move(stalled));
  ASSERT_TRUE(response.ok());
  auto ended = response->stream([&](std::span<const std::byte>) {
    stop = true;  // the first block asks for the stop; the stall must not hold it up
    return true;
  });
  // The stop that the first block asked for ends the stalled stream as Aborted rather than as a
  // completed transfer.
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().kind, http::ErrorKind::Aborted);
}

TEST_F(HttpTest, TimeoutsRefusalsAndRedirects) {
  std::string url = read_url(svc.create_file("alice", "t.bin", "0123456789"));

  // The next storage answer is held back 3000 ms, ten times the 300 ms time-out set on this
  // request.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"delay_ms", 3000}, {"times", 1}});
  http::Request slow = get(url);
  slow.timeout = std::chrono::milliseconds(300);
  auto timed_out = client->transfer().open(std::move(slow));
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().kind, http::ErrorKind::Timeout);
  EXPECT_EQ(network_error_text(timed_out.error()), "timed out");

  // After 2 bytes the body stalls for 4000 ms. With low_speed set to 1 and one second, the read
  // ends as Timeout even though the request's own 30-second time-out is far off.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"stall_after", 2}, {"stall_ms", 4000}, {"times", 1}});
  http::Request idle = get(url);
  idle.low_speed = http::LowSpeed{1, std::chrono::seconds(1)};
  auto stalled = client->transfer().open(std::move(idle));
  ASSERT_TRUE(stalled.ok());
  std::array<std::byte, 64> buf{};
  Result<std::size_t, http::Error> n = std::size_t{0};
  while ((n = stalled->read(buf)).ok() && *n > 0) {
  }
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind, http::ErrorKind::Timeout);

  // A request to closed_port() cannot connect. It maps to ErrorKind::Connect and to the fixed text
  // checked below.
  auto refused = client->transfer().open(get("http://127.0.0.1:" + std::to_string(closed_port()) + "/x"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, http::ErrorKind::Connect);
  EXPECT_EQ(network_error_text(refused.error()), "cannot connect to the server");

  // A text that is not a URL fails at open as ErrorKind::Other.
  auto bad = client->transfer().open(get("not a url"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, http::ErrorKind::Other);

  // The one-shot redirect fault makes storage answer 302. open returns that answer without
  // following it, and fetching its Location gives a second 302.
  svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"redirect", 2}, {"times", 1}});
  auto moved = client->transfer().open(get(url));
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(moved->status(), 302);
  auto location = moved->header("location");
  ASSERT_TRUE(location);
  moved->close();
  auto next = client->transfer().open(get(std::string(*location)));
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->status(), 302);
}

// form_encode writes a space as '+' and escapes '~' as %7E, while encode_path_segment writes %20,
// keeps '~' and escapes '/', '?' and '%'. resolve_url keeps only scheme and host for an absolute
// path, keeps the base's directory for a relative one, and takes a full URL as given.
TEST(HttpUrls, EncodingAndResolution) {
  EXPECT_EQ(http::form_encode("a b&c=d/é*-._~"), "a+b%26c%3Dd%2F%C3%A9*-._%7E");
  EXPECT_EQ(http::encode_path_segment("a b/c?d%é~"), "a%20b%2Fc%3Fd%25%C3%A9~");
  EXPECT_EQ(http::query_string({{"page", "1"}, {"search", "x y"}}), "?page=1&search=x+y");
  EXPECT_EQ(http::query_string({}), "");
  EXPECT_EQ(http::resolve_url("http://h:1/a/b?q=1", "/f/abc").value(), "http://h:1/f/abc");
  EXPECT_EQ(http::resolve_url("http://h:1/a/b?q=1", "c?d=2").value(), "http://h:1/a/c?d=2");
  EXPECT_EQ(http::resolve_url("http://h:1/a", "https://o/x").value(), "https://o/x");
  EXPECT_FALSE(http::parse_url("no scheme here").ok());
  EXPECT_FALSE(http::parse_url("").ok());
  // A quote and a tab count as visible. DEL (0x7f) and any non-ASCII byte do not.
  EXPECT_TRUE(http::is_visible_ascii("\"abc\"\t"));
  EXPECT_FALSE(http::is_visible_ascii("a\x7f"));
  EXPECT_FALSE(http::is_visible_ascii("é"));
}

}  // namespace
}  // namespace mireloft
