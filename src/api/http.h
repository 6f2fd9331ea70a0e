#pragma once

// A blocking HTTP client over libcurl, safe to use from any number of threads.
//
// One `Client` keeps one pool of connections that every thread using it shares:
// a request takes a warm connection to its host when one is idle and gives it
// back when its answer has been read. Nothing follows redirects: a 3xx answer is
// handed to the caller like any other. The client adds its User-Agent and
// nothing else (no Accept, no Expect): every other header is the request's own.
//
// A request is sent with `Client::open`, which returns as soon as the status line
// and the headers of the answer are in; the body is then read block by block with
// `Response::read`, whole with `Response::read_all`, or handed to a sink straight
// from the transfer's receive buffer with `Response::stream`. While a request is under
// way (sending its body, waiting for the answer or reading it) its `should_abort`
// check runs at least every 200 ms, so a stop request ends even a stalled
// transfer within a fraction of a second.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace mireloft::http {

// What kind of failure ended a request.
enum class ErrorKind : std::uint8_t {
  Timeout,  // the connect time-out or the request's time-out ran out, or the low-speed limit struck
  Connect,  // the connection could not be established: name resolution, TCP connect or TLS handshake
  Aborted,  // the request's `should_abort` check asked to stop
  Other,    // anything else: a dropped connection, a malformed answer, a failing body reader, a bad address
};

// A failed request: its kind and its chain of causes, outermost first. The last
// element is the innermost cause (the body reader's own text when a failing
// read ended the request). The chain is never empty.
struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::vector<std::string> causes;

  const std::string& text() const { return causes.front(); }      // the outermost description
  const std::string& innermost() const { return causes.back(); }  // the innermost cause
};

Error make_error(ErrorKind kind, std::vector<std::string> causes);

// The streaming body of a request (for example a file range that counts what it
// sends). The client calls `read` from the thread that sent the request, for each
// block it sends; 0 means the end of the body. A failing read ends the request
// with an `Other` error whose innermost cause is the reader's text.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual Result<std::size_t, std::string> read(std::span<std::byte> buffer) = 0;
  // Starts the body over from its first byte, for a request that is sent again on
  // a fresh connection after a pooled one turned out to be closed; false when the
  // body cannot be sent again (the request then fails).
  virtual bool rewind() { return false; }
};

// A request header (name, value) or a response header (lower-cased name, value).
using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// A lower limit on the transfer rate: the request fails as a time-out when fewer
// than `bytes_per_second` bytes per second move for `duration` in a row. With
// `bytes_per_second` 1 it is an idle time-out.
struct LowSpeed {
  std::uint64_t bytes_per_second = 1;
  std::chrono::seconds duration{30};
};

struct Request {
  std::string method = "GET";  // GET, POST, PUT, DELETE, HEAD, ...
  std::string url;             // absolute address, already encoded
  Headers headers;             // sent as given, in this order
  // A body held in memory (sent with its Content-Length), or none.
  std::optional<std::string> body;
  // A streaming body of exactly `body_length` bytes (sent with that Content-Length);
  // takes precedence over `body`.
  std::unique_ptr<BodyReader> body_reader;
  std::uint64_t body_length = 0;
  // The time-out of the whole request, its body included; replaces the client's
  // total time-out for this request. None: the client's own.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<LowSpeed> low_speed;
  // Polled at least every 200 ms while the request is under way; true ends it
  // with an `Aborted` error.
  std::function<bool()> should_abort;
};

struct ClientOptions {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{30000};
  // The time-out of a whole request; none for no limit.
  std::optional<std::chrono::milliseconds> total_timeout;
  // TCP keep-alive idle time and probe interval; none keeps the system's setting.
  std::optional<std::chrono::seconds> tcp_keepalive;
  // Idle connections kept per host (scheme, host and port).
  std::size_t max_idle_per_host = 8;
  // How long an idle connection is kept before it is closed.
  std::chrono::seconds idle_lifetime{90};
};

class Pool;
class Transfer;

// Takes one block of a body, straight from the transfer's receive buffer (valid
// only during the call); false stops the transfer.
using BodySink = std::function<bool(std::span<const std::byte>)>;

// An answer whose status and headers are in; its body is read with `read`.
// Closing a response (or destroying it) before its body has ended drops the
// connection, unless little of the body is left, which is then read and thrown
// away so the connection can serve the next request.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response();

  std::uint16_t status() const { return status_; }
  // Every header of the final answer, names lower-cased, values with the white
  // space around them removed, in the order they came.
  const Headers& headers() const { return headers_; }
  // The first header with this lower-cased name.
  std::optional<std::string_view> header(std::string_view lower_name) const;
  // The body's length when the answer states it with a readable Content-Length.
  std::optional<std::uint64_t> content_length() const { return content_length_; }
  // The HTTP version of the answer: 1 for HTTP/1.x, 2 for HTTP/2, 0 when unknown.
  int http_version() const { return http_version_; }

  // Reads up to `buffer.size()` bytes of the body; 0 at its end.
  Result<std::size_t, Error> read(std::span<std::byte> buffer);
  // Reads the rest of the body; fails when it holds more than `limit` bytes.
  Result<std::string, Error> read_all(std::size_t limit);
  // Hands the rest of the body to `sink` block by block as it arrives, without
  // copying it anywhere first: the only memory it takes is the transfer's own
  // receive buffer. True when the body has ended, false when `sink` stopped it
  // (the connection is then dropped), or the error that ended the request (an
  // `Aborted` one when `should_abort` asked).
  Result<bool, Error> stream(const BodySink& sink);
  void close();

 private:
  friend class Client;
  Response(std::unique_ptr<Transfer> transfer, std::uint16_t status, Headers headers);

  std::unique_ptr<Transfer> transfer_;
  std::uint16_t status_ = 0;
  Headers headers_;
  std::optional<std::uint64_t> content_length_;
  int http_version_ = 0;
};

// A whole answer read into memory.
struct Reply {
  std::uint16_t status = 0;
  Headers headers;  // names lower-cased
  std::string body;
  std::optional<std::string_view> header(std::string_view lower_name) const;
};

class Client {
 public:
  // Builds a client; the text of a failure says what could not be set up.
  static Result<Client, std::string> create(ClientOptions options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Sends the request and returns once the answer's status and headers are in.
  Result<Response, Error> open(Request request) const;
  // Sends the request and reads its whole answer; a body of more than
  // `body_limit` bytes fails the request.
  Result<Reply, Error> fetch(Request request, std::size_t body_limit) const;

  const ClientOptions& options() const;
  // Idle connections the pool holds now (all hosts).
  std::size_t idle_connections() const;

 private:
  explicit Client(std::shared_ptr<Pool> pool);
  std::shared_ptr<Pool> pool_;
};

// Form encoding of a query value or key (application/x-www-form-urlencoded):
// ASCII letters, digits and * - . _ stay, the blank becomes "+", every other
// byte becomes %XX.
std::string form_encode(std::string_view text);
// "?k1=v1&k2=v2" with both sides form-encoded; the empty text for no pairs.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs);
// Percent-encoding of one path segment: ASCII letters, digits and - . _ ~ stay,
// every other byte (the "/" included) becomes %XX.
std::string encode_path_segment(std::string_view text);

// Parses an absolute address and gives it in normalized form, or the parser's
// error text.
Result<std::string, std::string> parse_url(std::string_view text);
// Resolves `reference` (absolute, or relative such as "/f/abc" or "x?y") against
// the absolute address `base`; the result in normalized form, or the parser's
// error text.
Result<std::string, std::string> resolve_url(std::string_view base, std::string_view reference);

// True when every byte is visible ASCII (32 to 126) or a tab.
bool is_visible_ascii(std::string_view text);

}  // namespace mireloft::http
