/*
 * Runs a fake HTTP backend with a JSON API under /api/desktop, a storage area under /storage/ and
 * a control channel under /_control/. `handle` picks the branch by path prefix, logs every
 * non-control request, and passes each answer through `deliver`, which an optional FaultRule can
 * reshape (dropped connection, cut or throttled body, chunked body, stall). The API keeps
 * accounts, tokens, items, uploads and remote jobs under `mutex_`, and mints short-lived storage
 * addresses that the storage branch later looks up to serve item bytes or store uploaded bodies.
 * An upload goes through `/upload/start`, then PUTs to the minted addresses, then
 * `/upload/complete`. Remote jobs are simulated, with progress worked out from elapsed time.
 */
#include "service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>

#include "pattern.h"

namespace fake {

namespace {

// A path counts as API only when it equals this prefix or goes on with '/', so "/api/desktopx"
// falls through to the 404 branch.
constexpr std::string_view kApiPrefix = "/api/desktop";
// Only the first 1 MiB of an API request body is copied into the log; `body_size` still records
// the full length.
constexpr std::size_t kLoggedBodyLimit = 1u << 20;
// Unshaped answers up to this size are sent in one piece. Larger ones, and chunked ones, are
// written in slices of this many bytes (256 KiB).
constexpr std::size_t kStreamSlice = 256u << 10;

// Used for case-insensitive sorting and search. The cast to unsigned char keeps `tolower` defined
// for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Accepts only plain decimal digits, with no sign, spaces or empty input. The 19-digit cap keeps
// `v * 10 + d` from overflowing, so a 20-digit value is rejected even when it would fit. Example:
// "007" gives 7, and "12a" gives none.
std::optional<std::uint64_t> to_u64(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// Strips one leading '-' and reuses `to_u64`. Magnitudes above INT64_MAX are rejected, so
// INT64_MIN itself is not accepted. "-" alone gives none, and "-0" gives 0.
std::optional<std::int64_t> to_i64(std::string_view s) {
  bool neg = !s.empty() && s.front() == '-';
  if (neg) s.remove_prefix(1);
  auto v = to_u64(s);
  if (!v || *v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return neg ? -static_cast<std::int64_t>(*v) : static_cast<std::int64_t>(*v);
}

// The first pair with the key wins and later duplicates are ignored. A key given without '='
// yields an empty string, not none.
std::optional<std::string> query_value(const Pairs& query, std::string_view key) {
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

Json error_json(std::string_view message) { return Json{{"ok", false}, {"error", message}}; }

Answer not_found(std::string_view message) { return Answer::json(404, error_json(message)); }
Answer bad_request(std::string_view message) { return Answer::json(400, error_json(message)); }
// Carries a "code" field in addition to the message, so clients can tell a missing login apart
// from other 401s.
Answer unauthenticated() {
  return Answer::json(401, Json{{"ok", false}, {"error", "Unauthenticated."}, {"code", "unauthenticated"}});
}

// Code and message are pasted into the XML as they are; every caller in this file passes fixed
// text.
std::string xml_error(std::string_view code, std::string_view message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + std::string(code) + "</Code><Message>" +
         std::string(message) + "</Message></Error>";
}

// Quoted hex of the content hash followed by the size in eight hex digits, so equal bodies get
// equal tags. A 5-byte body's tag ends in "00000005\"".
std::string etag_for(const std::string& data) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "\"%016zx%08zx\"", std::hash<std::string>{}(data), data.size());
  return buf;
}

// A Last-Modified date for a version of a file: one minute apart per version.
std::string http_date(std::uint64_t version) {
  // Version 0 gives the base instant, and each later version adds 60 seconds: version 3 is 180
  // seconds after version 0.
  const std::time_t when = static_cast<std::time_t>(1780000000 + 60 * version);
  std::tm tm{};
  ::gmtime_r(&when, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// The server's socket of the request's connection; -1 when it is not open.
int connection_fd(const httplib::Request& req) {
  // Scans descriptors from 3 up to the soft open-file limit (capped at 65536), looking for the
  // connected IPv4 socket whose local port, peer port and peer address equal the request's.
  // Descriptors that are not connected sockets fail `getsockname`/`getpeername` and are skipped.
  // IPv6 connections never match, so they give -1.
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  int max_fd = static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 65536));
  for (int fd = 3; fd < max_fd; ++fd) {
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (local.ss_family != AF_INET || peer.ss_family != AF_INET) continue;
    const auto* l = reinterpret_cast<const sockaddr_in*>(&local);
    const auto* p = reinterpret_cast<const sockaddr_in*>(&peer);
    // Socket ports are in network byte order, so they are converted before comparing with the
    // request's ports.
    if (ntohs(l->sin_port) != req.local_port || ntohs(p->sin_port) != req.remote_port) continue;
    char addr[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &p->sin_addr, addr, sizeof addr);
    // The peer address is compared as text, the same form the request carries.
    if (req.remote_addr != addr) continue;
    return fd;
  }
  return -1;
}

// Closes the connection a request came on, so that the client gets no answer.
void drop_connection(const httplib::Request& req) {
  // `shutdown` ends traffic both ways but leaves the descriptor open, so the server's own later
  // close of it still refers to this socket.
  if (int fd = connection_fd(req); fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Whether the client has closed its end of the request's connection.
bool connection_gone(const httplib::Request& req) {
  // A connection whose socket cannot be found is treated as gone.
  const int fd = connection_fd(req);
  if (fd < 0) return true;
  // A zero timeout makes this a snapshot; `POLLRDHUP` reports a peer that has shut down its
  // writing side.
  pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  // A failing `poll` is read as "still connected".
  if (::poll(&p, 1, 0) < 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  // Nothing readable and no hang-up flags means the peer is still there.
  if (!(p.revents & POLLIN)) return false;
  char byte = 0;
  // A readable socket whose peek returns 0 bytes has reached an orderly end of stream. Pending
  // data or a would-block result means the peer is still connected. `MSG_PEEK` leaves any data for
  // the server to read.
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// A byte range of a ranged read: "bytes=a-b", "bytes=a-" or "bytes=-n".
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
// None: no usable range (the whole object is sent); unsatisfiable ranges set `bad`.
std::optional<ByteRange> parse_range(std::string_view header, std::uint64_t size, bool& bad) {
  bad = false;
  std::string h = trim(header);
  // The "bytes=" unit is matched case-sensitively.
  if (h.rfind("bytes=", 0) != 0) return std::nullopt;
  std::string bounds = h.substr(6);
  if (bounds.find(',') != std::string::npos) return std::nullopt;
  auto dash = bounds.find('-');
  if (dash == std::string::npos) return std::nullopt;
  auto a = trim(std::string_view(bounds).substr(0, dash));
  auto b = trim(std::string_view(bounds).substr(dash + 1));
  ByteRange r;
  if (a.empty()) {
    auto n = to_u64(b);
    if (!n) return std::nullopt;
    // A zero-length suffix, or any suffix of an empty object, selects no bytes and is answered
    // with 416.
    if (*n == 0 || size == 0) {
      bad = true;
      return std::nullopt;
    }
    // A suffix longer than the object is clamped, so it selects the whole object.
    r.first = size - std::min(*n, size);
    r.last = size - 1;
    return r;
  }
  auto first = to_u64(a);
  if (!first) return std::nullopt;
  // An open end is treated as "to the largest value" and is clamped to the last byte below.
  std::optional<std::uint64_t> last = b.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : to_u64(b);
  // A reversed range is ignored rather than rejected, so the full object is sent.
  if (!last || *last < *first) return std::nullopt;
  // A start at or past the end selects nothing and is answered with 416.
  if (*first >= size) {
    bad = true;
    return std::nullopt;
  }
  r.first = *first;
  r.last = std::min(*last, size - 1);
  return r;
}

}  // namespace

// Keeps letters, digits and "-._*", turns a space into '+' and writes any other byte as uppercase
// %XX, so `parse_query` with plus-as-space decodes it back. Example: "a b/c" becomes "a+b%2Fc".
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Takes the text after the last dot. Names starting with their only dot and names ending in a dot
// have none. "archive.tar.gz" gives "gz", ".bashrc" gives "", and "file." gives "".
std::string extension_of(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// A '%' not followed by two hex digits is copied as it is, so "100%" and "%zz" pass through
// unchanged.
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      // Two hex digits make one byte: "%2F" becomes '/'.
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Splits on '&' and keeps pair order and duplicates. Empty parts from "&&" or a trailing '&' are
// skipped, and a key with no '=' gets an empty value. Example: "a=1&&b&c=x%20y" gives (a,1),
// (b,""), (c,"x y").
Pairs parse_query(std::string_view raw) {
  Pairs out;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view part = raw.substr(0, amp);
    // Once the last '&' is consumed, `raw` becomes empty, which ends the loop.
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string k = percent_decode(part.substr(0, eq), true);
    std::string v = eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1), true);
    out.emplace_back(std::move(k), std::move(v));
  }
  return out;
}

// Headers are written as [name, value] arrays, not an object, so their order and any repeated
// names survive.
Json LogEntry::to_json() const {
  Json h = Json::array();
  for (const auto& [k, v] : headers) h.push_back(Json::array({k, v}));
  return Json{{"seq", seq},       {"scope", scope}, {"method", method},
              {"target", target}, {"path", path},   {"query", query},
              {"headers", h},     {"body", body},   {"body_size", body_size},
              {"status", status}, {"fault", fault}, {"remote_port", remote_port}};
}

Answer Answer::json(int status, const Json& body) { return text(status, body.dump(), "application/json"); }

// The body is held in a shared const string, so streaming providers can keep it alive after the
// Answer is gone. `length` starts at the full body size; `deliver` and the storage branch narrow
// it for ranges and limits.
Answer Answer::text(int status, std::string body, std::string content_type) {
  Answer a;
  a.status = status;
  a.content_type = std::move(content_type);
  a.length = body.size();
  a.data = std::make_shared<const std::string>(std::move(body));
  return a;
}

// Seeding from `random_device` makes tokens, keys and item ids differ between runs.
Service::Service(std::string self_base) : self_base_(std::move(self_base)), rng_(std::random_device{}()) {}

// ---------------------------------------------------------------------------
// Dispatch

void Service::handle(const httplib::Request& req, httplib::Response& res) {
  // Ranges are this service's business: it answers them itself (or ignores them on request).
  const_cast<httplib::Request&>(req).ranges.clear();

  // Only the first '?' separates path from query; any later '?' belongs to the query.
  std::string_view target = req.target;
  auto qmark = target.find('?');
  std::string_view raw_path = target.substr(0, qmark);
  std::string_view raw_query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);
  // The query is decoded with '+' as a space, as for form data.
  Pairs query = parse_query(raw_query);

  // Control requests skip logging and fault rules. `substr(9)` keeps the slash, so `control` gets
  // a path such as "/reset".
  if (raw_path.rfind("/_control/", 0) == 0) {
    control(req, res, raw_path.substr(9), query);
    return;
  }

  // The entry is filled in before dispatch and appended at the end, so its `seq` reflects the
  // order in which requests finished, not the order they arrived.
  LogEntry log;
  log.method = req.method;
  log.target = req.target;
  log.path = std::string(raw_path);
  log.query = std::string(raw_query);
  for (const auto& [k, v] : req.headers) {
    // The server lists connection details among the headers; these are left out so the logged
    // headers are what the client sent.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    log.headers.emplace_back(k, v);
  }
  log.body_size = req.body.size();
  log.remote_port = req.remote_port;

  if (raw_path.rfind(kApiPrefix, 0) == 0 &&
      (raw_path.size() == kApiPrefix.size() || raw_path[kApiPrefix.size()] == '/')) {
    log.scope = "api";
    // Only API bodies are kept in the log, capped at `kLoggedBodyLimit`. Storage bodies are logged
    // by size only.
    log.body = req.body.size() <= kLoggedBodyLimit ? req.body : req.body.substr(0, kLoggedBodyLimit);
    // `sub` is either empty or starts with '/', for example "/files/update".
    std::string_view sub = raw_path.substr(kApiPrefix.size());
    // The rule is looked up by scope, method and sub-path; any rule found is recorded in the log
    // by its id.
    auto fault = faults_.take("api", req.method, sub);
    if (fault) log.fault = fault->id;
    if (fault) faults_.wait_before_answer(*fault);
    Answer answer;
    // A rule with its own status or body replaces the whole answer and `api` is never called, so
    // no state changes; a faulted login, for example, issues no token.
    if (fault && (fault->status || fault->body)) {
      answer = Answer::text(fault->status.value_or(200), fault->body.value_or(""),
                            fault->content_type.value_or("application/json"));
    } else {
      answer = api(req, req.method, sub, query);
      // `api` has released `mutex_` by the time it returns, so the wait for a pending completion
      // polls without blocking other requests.
      if (!answer.await_completion.empty()) answer = await_completion(answer.await_completion);
      if (fault && fault->content_type) answer.content_type = *fault->content_type;
    }
    log.status = answer.status;
    // A connection dropped before any headers is logged with status 0, whatever the answer would
    // have been.
    if (fault && fault->drop == "before_headers") log.status = 0;
    deliver(req, res, std::move(answer), fault);
  } else if (raw_path.rfind("/storage/", 0) == 0) {
    log.scope = "storage";
    // -1 is a sentinel: the storage branch sets `log.status` itself only for dropped or discarded
    // requests. Otherwise the response status is copied afterwards.
    log.status = -1;
    storage(req, res, raw_path, query, log);
    if (log.status == -1) log.status = res.status;
  } else {
    log.scope = "other";
    deliver(req, res, not_found("Not found."), std::nullopt);
    log.status = 404;
  }

  // The log has its own lock, separate from `mutex_`, so appending never waits on API work.
  std::lock_guard lock(log_mutex_);
  log.seq = next_seq_++;
  log_.push_back(std::move(log));
}

// Fault handling in order: a drop before headers; the answer's and rule's headers; an empty body;
// the body limit; chunked mode without a length; the small unshaped fast path; and otherwise a
// content provider that can cut, stall or throttle.
void Service::deliver(const httplib::Request& req, httplib::Response& res, Answer answer,
                      const std::optional<FaultRule>& fault) {
  if (fault && fault->drop == "before_headers") {
    drop_connection(req);
    // The client never reads this status because its connection is already shut down; it only
    // gives the server a value to hold.
    res.status = 500;
    return;
  }
  res.status = answer.status;
  for (const auto& [k, v] : answer.headers) res.set_header(k, v);
  if (fault)
    for (const auto& [k, v] : fault->headers) res.set_header(k, v);
  // With no body, only the content type is set. A "mid_body" drop has nothing to cut here, so the
  // connection is shut down straight away.
  if (!answer.data || answer.length == 0) {
    if (!answer.content_type.empty()) res.set_header("Content-Type", answer.content_type);
    if (fault && fault->drop == "mid_body") drop_connection(req);
    return;
  }
  // The declared length shrinks along with the body, so the client sees a complete but shorter
  // body rather than a truncated one.
  if (fault && fault->body_limit) answer.length = std::min<std::size_t>(answer.length, *fault->body_limit);
  if (fault && fault->no_length) {
    // No Content-Length: the body is sent in chunks and its end says it is complete.
    Bytes data = answer.data;
    // `base` is the start of a ranged read within the shared data; provider offsets count from
    // there.
    const std::size_t base = answer.offset;
    const std::size_t length = answer.length;
    res.set_chunked_content_provider(answer.content_type,
                                     [data, base, length](std::size_t offset, httplib::DataSink& sink) {
                                       // The server passes in the bytes already sent as `offset`;
                                       // each call writes up to 256 KiB and calls `done()` after
                                       // the last slice. For a 600 KiB body, calls at 0, 256 KiB
                                       // and 512 KiB write 256, 256 and 88 KiB.
                                       const std::size_t n = std::min(length - offset, kStreamSlice);
                                       // Returning false when a write fails makes the server
                                       // abandon the response.
                                       if (n > 0 && !sink.write(data->data() + base + offset, n)) return false;
                                       if (offset + n >= length) sink.done();
                                       return true;
                                     });
    return;
  }
  // Any rule that cuts or times the body forces the provider path, even for bodies small enough
  // for `set_content`.
  bool shaped = fault && (fault->drop == "mid_body" || fault->rate || fault->stall_after);
  if (!shaped && answer.length <= kStreamSlice) {
    res.set_content(answer.data->data() + answer.offset, answer.length, answer.content_type);
    return;
  }
  // `drop_after` applies only to "mid_body" drops; UINT64_MAX means the body is never cut.
  std::uint64_t drop_after = fault && fault->drop == "mid_body" ? fault->drop_after : UINT64_MAX;
  std::uint64_t rate = fault ? fault->rate : 0;
  std::optional<std::uint64_t> stall_after = fault ? fault->stall_after : std::nullopt;
  std::uint64_t stall_ms = fault ? fault->stall_ms : 0;
  // The flag is shared by pointer so the stall happens only once across all provider calls, even
  // though the lambda holds copies.
  auto stalled = std::make_shared<bool>(false);
  Bytes data = answer.data;
  std::size_t base = answer.offset;
  res.set_content_provider(answer.length, answer.content_type,
                           [data, base, drop_after, rate, stall_after, stall_ms, stalled](
                               std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // Once the cut point is reached, returning false makes the server
                             // abort mid-body; the client has received exactly `drop_after` bytes.
                             if (offset >= drop_after) return false;
                             // The sleep runs on the first call at or past `stall_after`, before
                             // any later bytes are written.
                             if (stall_after && offset >= *stall_after && !*stalled) {
                               *stalled = true;
                               std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
                             }
                             std::size_t slice =
                                 rate ? static_cast<std::size_t>(std::max<std::uint64_t>(rate / 20, 1)) : kStreamSlice;
                             std::size_t n = std::min(length, slice);
                             // The slice is clipped so the last write ends exactly at the cut
                             // point. With `drop_after` 1000 and 4096-byte slices, 1000 bytes go
                             // out and the next call returns false.
                             if (drop_after != UINT64_MAX)
                               n = static_cast<std::size_t>(std::min<std::uint64_t>(n, drop_after - offset));
                             // The slice is clipped at the stall point so the pause falls between
                             // writes, right before the first byte past `stall_after`.
                             if (stall_after && !*stalled && offset < *stall_after)
                               n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *stall_after - offset));
                             if (n == 0) return false;
                             if (!sink.write(data->data() + base + offset, n)) return false;
                             // Sleeping in proportion to the bytes just written holds the average
                             // near `rate`.
                             if (rate) std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / rate));
                             return true;
                           });
}

// ---------------------------------------------------------------------------
// JSON API

Answer Service::api(const httplib::Request& req, std::string_view method, std::string_view path, const Pairs& query) {
  // Only POST bodies are parsed, without throwing. Invalid JSON gets 400 before the lock is taken
  // and before any route is matched, so even an unknown POST path is answered 400.
  Json body;
  if (method == "POST") {
    body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return bad_request("Invalid JSON.");
  }
  // Every API handler below runs with `mutex_` held for the whole call.
  std::lock_guard lock(mutex_);

  std::optional<std::string> user;
  // An unknown or missing token leaves `user` empty rather than failing; only routes that need a
  // user answer 401.
  std::string auth = req.get_header_value("Authorization");
  if (auth.rfind("Bearer ", 0) == 0) {
    auto it = tokens_.find(auth.substr(7));
    if (it != tokens_.end()) user = it->second;
  }

  // Login, 2FA, version, resolve and download are reachable without a token; resolve and download
  // check visibility themselves.
  if (method == "POST" && path == "/login") return login(body);
  if (method == "POST" && path == "/login/2fa") return login_2fa(body);
  if (method == "GET" && path == "/version") return Answer::json(200, settings_.release);
  if (method == "POST" && path == "/resolve") return resolve(user, body);
  if (method == "POST" && path.rfind("/download/", 0) == 0) {
    std::string_view id = path.substr(10);
    // The id is the single segment after "/download/"; an empty id or one containing '/' is 404.
    // It is then percent-decoded with '+' kept.
    if (id.empty() || id.find('/') != std::string_view::npos) return not_found("File not found.");
    return download(user, percent_decode(id, false), body);
  }

  // A known path with an unsupported method passes the login check and falls through to the final
  // 404. An unknown path is 404 even without a token, and a known path without a token is 401.
  bool known = path == "/me" || path == "/files" || path == "/files/update" || path == "/files/delete" ||
               path == "/files/restore" || path == "/folders" || path.rfind("/upload/", 0) == 0;
  if (!known) return not_found("Not found.");
  if (!user) return unauthenticated();
  const std::string& u = *user;

  if (method == "GET" && path == "/me") return me(u);
  if (method == "GET" && path == "/files") return list_files(u, query);
  if (method == "POST" && path == "/files/update") return update_file(u, body);
  if (method == "POST" && path == "/files/delete") return delete_files(u, body);
  if (method == "POST" && path == "/files/restore") return restore_files(u, body);
  if (method == "POST" && path == "/folders") return create_folder(u, body);
  if (method == "GET" && path == "/folders") return list_folders(u);
  if (method == "POST" && path == "/upload/start") return upload_start(u, body);
  if (method == "GET" && path == "/upload/parts") return upload_parts(u, query);
  if (method == "GET" && path == "/upload/chunk-url") return upload_chunk_url(u, query);
  if (method == "POST" && path == "/upload/complete") return upload_complete(u, query, body);
  if (method == "POST" && path == "/upload/remote") return remote_upload(u, body);
  if (method == "GET" && path == "/upload/remote/progress") return remote_progress(u, query);
  if (method == "POST" && path == "/upload/remote/cancel") return remote_cancel(u, body);
  return not_found("Not found.");
}

// Storage used is the sum of sizes of every file the user owns, trashed files included; folders
// add nothing.
Json Service::user_json(const Account& a) const {
  std::uint64_t used = 0;
  for (const auto& [id, item] : items_)
    if (item.owner == a.username && !item.folder) used += item.size;
  Json u = {{"id", a.user_id},
            {"username", a.username},
            {"email", a.username + "@example.test"},
            {"firstname", a.username},
            {"planName", "Free"},
            {"storageUsed", used},
            {"storageLimit", std::uint64_t{10} << 30},
            {"maxFileSizeBytes", nullptr},
            {"maxFileSizeLabel", nullptr},
            {"expiryLabel", nullptr},
            {"twoFactorEnabled", a.two_factor}};
  // Keys in `user_extra` are written last, so they can override any of the fixed fields above.
  for (const auto& [k, v] : a.user_extra.items()) u[k] = v;
  return u;
}

// Folders report an empty extension. `parentId` is null at the root, and `purgeAt` is a fixed
// instant for trashed items and null otherwise.
Json Service::entry_json(const Item& item) const {
  return Json{{"id", item.id},
              {"numericId", item.numeric_id},
              {"name", item.name},
              {"extension", item.folder ? "" : item.extension},
              {"size", item.size},
              {"kind", item.folder ? "folder" : "file"},
              {"visibility", item.visibility},
              {"createdAt", item.created_at},
              {"downloads", item.downloads},
              {"password", item.password.has_value()},
              {"parentId", item.parent ? Json(*item.parent) : Json(nullptr)},
              {"expiryAt", nullptr},
              {"purgeAt", item.trashed ? Json("2024-06-01T12:00:00Z") : Json(nullptr)}};
}

// `path` is the folder path relative to the resolved folder, joined with '/'; it is "" for a
// single file or a file at the folder's top.
Json Service::remote_file_json(const Item& item, const std::string& path) const {
  return Json{{"id", item.id},
              {"name", item.name},
              {"path", path},
              {"size", item.size},
              {"password", item.password.has_value()},
              {"owner", item.owner}};
}

// An unknown user and a wrong password get the same message. An account with 2FA gets a challenge
// instead of a token.
Answer Service::login(const Json& body) {
  if (!body.is_object() || !body.value("username", Json()).is_string() || !body.value("password", Json()).is_string())
    return bad_request("Username and password are required.");
  auto it = accounts_.find(body["username"].get<std::string>());
  if (it == accounts_.end() || it->second.password != body["password"].get<std::string>())
    return Answer::json(400, Json{{"ok", false}, {"error", "Invalid username or password."}});
  if (it->second.two_factor) {
    // Twelve random bytes become 24 hex characters after "ch-"; tokens below use 16 bytes, so 32
    // hex characters.
    std::string challenge = new_token("ch-", 12);
    challenges_[challenge] = it->first;
    return Answer::json(200, Json{{"ok", true}, {"requires2fa", true}, {"challenge", challenge}});
  }
  std::string token = new_token("tok-", 16);
  tokens_[token] = it->first;
  return Answer::json(200, Json{{"ok", true}, {"token", token}, {"user", user_json(it->second)}});
}

Answer Service::login_2fa(const Json& body) {
  if (!body.is_object() || !body.value("challenge", Json()).is_string() || !body.value("otp", Json()).is_string())
    return bad_request("Challenge and code are required.");
  auto ch = challenges_.find(body["challenge"].get<std::string>());
  // A challenge that is unknown, or already used, reads as an expired sign-in.
  if (ch == challenges_.end())
    return Answer::json(400, Json{{"ok", false}, {"error", "The sign-in request expired. Sign in again."}});
  const Account& account = accounts_.at(ch->second);
  // A wrong code leaves the challenge in place, so the client can retry; it is erased only on
  // success.
  if (account.otp != body["otp"].get<std::string>())
    return Answer::json(400, Json{{"ok", false}, {"error", "Invalid code."}});
  challenges_.erase(ch);
  std::string token = new_token("tok-", 16);
  // Each successful login adds a new token; earlier tokens for the same user stay valid.
  tokens_[token] = account.username;
  return Answer::json(200, Json{{"ok", true}, {"token", token}, {"user", user_json(account)}});
}

Answer Service::me(const std::string& user) {
  return Answer::json(200, Json{{"ok", true}, {"user", user_json(accounts_.at(user))}});
}

// Returns the live (untrashed) direct children of `parent` for one owner, with none meaning the
// root. They are sorted folders first, then by lower-cased name, then by numeric id, so ties
// between equal names still get a fixed order.
std::vector<const Item*> Service::children(const std::string& owner, std::optional<std::int64_t> parent) const {
  std::vector<const Item*> out;
  for (const auto& [id, item] : items_)
    if (item.owner == owner && !item.trashed && item.parent == parent) out.push_back(&item);
  std::sort(out.begin(), out.end(), [](const Item* a, const Item* b) {
    // When exactly one of the two is a folder, the folder sorts first.
    if (a->folder != b->folder) return a->folder;
    std::string la = lower(a->name), lb = lower(b->name);
    if (la != lb) return la < lb;
    return a->numeric_id < b->numeric_id;
  });
  return out;
}

Answer Service::list_files(const std::string& user, const Pairs& query) {
  // Missing or non-numeric values fall back to page 1 and 100 per page without an error. `perPage`
  // is clamped to 1–1000, and page 0 is accepted.
  std::uint64_t page = to_u64(query_value(query, "page").value_or("1")).value_or(1);
  std::uint64_t per =
      std::clamp<std::uint64_t>(to_u64(query_value(query, "perPage").value_or("100")).value_or(100), 1, 1000);
  std::optional<std::int64_t> folder;
  if (auto f = query_value(query, "folder")) {
    // A folder value that is not a 64-bit integer is rejected, unlike page and perPage.
    folder = to_i64(*f);
    if (!folder) return bad_request("Invalid folder.");
  }
  std::string search = trim(query_value(query, "search").value_or(""));
  // Only the exact value "1" selects the trash; "true" or "yes" do not.
  bool trash = query_value(query, "trash") == std::optional<std::string>("1");

  Json crumbs = Json::array();
  // Breadcrumbs are built only when browsing a folder outside the trash. The folder must be a live
  // folder of this user, and the chain runs from the top-level ancestor down to the folder itself:
  // for A > B, [A, B].
  if (folder && !trash) {
    Item* f = find_item(*folder);
    if (!f || !f->folder || f->owner != user || f->trashed) return not_found("Folder not found.");
    std::vector<const Item*> chain;
    // Walks parent links upward; a parent id with no item behind it ends the chain there.
    for (const Item* c = f; c; c = c->parent ? find_item(*c->parent) : nullptr) chain.push_back(c);
    std::reverse(chain.begin(), chain.end());
    for (const Item* c : chain) crumbs.push_back(Json{{"id", c->numeric_id}, {"hash", c->id}, {"name", c->name}});
  }

  std::vector<const Item*> list;
  // Trash and search are flat filters over all of the user's items. In the trash the folder is
  // ignored. A search inside a folder matches its direct children only, not deeper descendants.
  if (trash || !search.empty()) {
    std::string needle = lower(search);
    for (const auto& [id, item] : items_) {
      if (item.owner != user || item.trashed != trash) continue;
      // The match is a case-insensitive substring of the name.
      if (!needle.empty() && lower(item.name).find(needle) == std::string::npos) continue;
      if (folder && !trash && item.parent != folder) continue;
      list.push_back(&item);
    }
    std::sort(list.begin(), list.end(), [](const Item* a, const Item* b) {
      if (a->folder != b->folder) return a->folder;
      std::string la = lower(a->name), lb = lower(b->name);
      if (la != lb) return la < lb;
      return a->numeric_id < b->numeric_id;
    });
  } else {
    list = children(user, folder);
  }

  Json files = Json::array();
  // Page 0 is treated like page 1. Page 3 with 50 per page returns entries 100–149; `total` always
  // counts the whole filtered list.
  std::uint64_t start = page > 0 ? (page - 1) * per : 0;
  for (std::uint64_t i = start; i < list.size() && i < start + per; ++i)
    files.push_back(entry_json(*list[static_cast<std::size_t>(i)]));
  return Answer::json(200, Json{{"ok", true},
                                {"files", files},
                                {"total", list.size()},
                                {"page", page},
                                {"perPage", per},
                                {"breadcrumbs", crumbs}});
}

// A name must accompany every update. Visibility 0 means private and any other integer means
// public. An empty password string clears the password.
Answer Service::update_file(const std::string& user, const Json& body) {
  if (!body.is_object() || !body.value("id", Json()).is_number_integer()) return bad_request("Invalid id.");
  Item* item = find_item(body["id"].get<std::int64_t>());
  if (!item || item->owner != user) return not_found("Not found.");
  const Json& name = body.value("name", Json());
  if (!name.is_string() || trim(name.get<std::string>()).empty()) return bad_request("Name is required.");
  // The new name, stored untrimmed, is applied before the visibility and password checks, so a
  // request rejected by those checks still leaves the rename in place.
  item->name = name.get<std::string>();
  if (body.contains("visibility")) {
    if (!body["visibility"].is_number_integer()) return bad_request("Invalid visibility.");
    item->visibility = body["visibility"].get<int>() == 0 ? "private" : "public";
  }
  if (body.contains("password")) {
    if (!body["password"].is_string()) return bad_request("Invalid password.");
    std::string p = body["password"].get<std::string>();
    item->password = p.empty() ? std::nullopt : std::optional<std::string>(p);
  }
  return Answer::json(200, Json{{"ok", true}, {"file", entry_json(*item)}});
}

// Child ids are collected before recursing, because erasing from `items_` while iterating it would
// invalidate the loop. Every descendant is removed, whatever its owner or trash flag.
void Service::remove_tree(std::int64_t numeric_id) {
  std::vector<std::int64_t> kids;
  for (const auto& [id, item] : items_)
    if (item.parent == numeric_id) kids.push_back(id);
  for (auto k : kids) remove_tree(k);
  items_.erase(numeric_id);
}

// Ids that are missing or belong to someone else are skipped. A non-integer id stops the loop with
// 400, after the earlier ids have already been handled. A soft delete flags only the named item;
// its descendants keep their own flag.
Answer Service::delete_files(const std::string& user, const Json& body) {
  if (!body.is_object() || !body.value("ids", Json()).is_array()) return bad_request("ids must be a list.");
  // Anything but a boolean true, including a missing field, means a soft delete to the trash.
  bool permanent = body.value("permanent", Json(false)).is_boolean() && body["permanent"].get<bool>();
  for (const Json& id : body["ids"]) {
    if (!id.is_number_integer()) return bad_request("Invalid id.");
    Item* item = find_item(id.get<std::int64_t>());
    if (!item || item->owner != user) continue;
    if (permanent)
      remove_tree(item->numeric_id);
    else
      item->trashed = true;
  }
  return Answer::json(200, Json{{"ok", true}});
}

Answer Service::restore_files(const std::string& user, const Json& body) {
  if (!body.is_object() || !body.value("ids", Json()).is_array()) return bad_request("ids must be a list.");
  for (const Json& id : body["ids"]) {
    if (!id.is_number_integer()) return bad_request("Invalid id.");
    Item* item = find_item(id.get<std::int64_t>());
    if (item && item->owner == user) item->trashed = false;
  }
  return Answer::json(200, Json{{"ok", true}});
}

// A missing or null folder puts the new folder at the root. The name is stored untrimmed, and
// duplicate names are accepted.
Answer Service::create_folder(const std::string& user, const Json& body) {
  if (!body.is_object() || !body.value("name", Json()).is_string() || trim(body["name"].get<std::string>()).empty())
    return bad_request("Name is required.");
  std::optional<std::int64_t> parent;
  const Json& f = body.value("folder", Json());
  if (!f.is_null()) {
    if (!f.is_number_integer()) return bad_request("Invalid folder.");
    Item* p = find_item(f.get<std::int64_t>());
    if (!p || !p->folder || p->owner != user || p->trashed) return not_found("Folder not found.");
    parent = p->numeric_id;
  }
  Item item;
  item.owner = user;
  item.name = body["name"].get<std::string>();
  item.folder = true;
  item.parent = parent;
  Item& added = add_item(std::move(item));
  return Answer::json(200, Json{{"ok", true}, {"file", entry_json(added)}});
}

// Lists every live folder of the user as one flat list, sorted by lower-cased name only; the
// relative order of equal names is not fixed, since `std::sort` is not stable.
Answer Service::list_folders(const std::string& user) {
  std::vector<const Item*> list;
  for (const auto& [id, item] : items_)
    if (item.owner == user && item.folder && !item.trashed) list.push_back(&item);
  std::sort(list.begin(), list.end(), [](const Item* a, const Item* b) { return lower(a->name) < lower(b->name); });
  Json folders = Json::array();
  for (const Item* i : list) folders.push_back(Json{{"id", i->numeric_id}, {"hash", i->id}, {"name", i->name}});
  return Answer::json(200, Json{{"ok", true}, {"folders", folders}});
}

Answer Service::resolve(const std::optional<std::string>& user, const Json& body) {
  if (!body.is_object() || !body.value("link", Json()).is_string()) return bad_request("A link is required.");
  std::string link = trim(body["link"].get<std::string>());
  auto q = link.find_first_of("?#");
  // The query and fragment are cut off before splitting, and trailing slashes are removed.
  if (q != std::string::npos) link.resize(q);
  while (!link.empty() && link.back() == '/') link.pop_back();
  std::vector<std::string> segments;
  // `start <= size` also yields the segment after the last '/', so an empty link gives one empty
  // segment and ends in 404.
  for (std::size_t start = 0; start <= link.size();) {
    auto slash = link.find('/', start);
    if (slash == std::string::npos) slash = link.size();
    segments.push_back(link.substr(start, slash - start));
    start = slash + 1;
  }
  std::string id;
  if (segments.size() >= 2 && (segments.back() == "file" || segments.back() == "folder"))
    id = segments[segments.size() - 2];
  else if (!segments.empty())
    id = segments.back();
  id = percent_decode(id, false);
  Item* item = id.empty() ? nullptr : find_item_by_id(id);
  if (!item || item->trashed || (item->visibility == "private" && item->owner != user.value_or("")))
    return not_found("This link does not exist or was removed.");
  if (!item->folder)
    return Answer::json(200, Json{{"ok", true}, {"kind", "file"}, {"file", remote_file_json(*item, "")}});

  Json files = Json::array();
  bool truncated = false;
  // Depth-first over live children, in `children` order, optionally with files moved ahead of
  // subfolders by a stable partition that keeps name order in each group. Folders are not listed
  // themselves, so empty folders add nothing. The limit counts files only.
  std::function<void(const Item&, const std::string&)> walk = [&](const Item& folder, const std::string& path) {
    std::vector<const Item*> listed = children(folder.owner, folder.numeric_id);
    if (settings_.folder_files_first) {
      std::stable_partition(listed.begin(), listed.end(), [](const Item* child) { return !child->folder; });
    }
    for (const Item* child : listed) {
      if (truncated) return;
      if (child->folder) {
        walk(*child, path.empty() ? child->name : path + "/" + child->name);
      } else if (files.size() >= settings_.folder_list_limit) {
        truncated = true;
      } else {
        files.push_back(remote_file_json(*child, path));
      }
    }
  };
  walk(*item, "");
  return Answer::json(200, Json{{"ok", true},
                                {"kind", "folder"},
                                {"folder", Json{{"id", item->id}, {"name", item->name}}},
                                {"files", files},
                                {"truncated", truncated}});
}

// A passworded file compares the given password, or "" when none is given, with the stored one and
// answers 403 with code "password" on a mismatch. The download counter goes up only after that
// check, including for external links.
Answer Service::download(const std::optional<std::string>& user, const std::string& file_id, const Json& body) {
  Item* item = find_item_by_id(file_id);
  if (!item || item->folder || item->trashed || (item->visibility == "private" && item->owner != user.value_or("")))
    return not_found("File not found.");
  if (item->password) {
    std::string given = body.is_object() && body.value("password", Json()).is_string()
                            ? body["password"].get<std::string>()
                            : std::string();
    if (given != *item->password)
      return Answer::json(403, Json{{"ok", false}, {"error", "This file needs a password."}, {"code", "password"}});
  }
  ++item->downloads;
  std::string url;
  auto expires = Clock::now() + std::chrono::milliseconds(settings_.address_ttl_ms);
  // Items with an external address hand it out directly and mint no storage address.
  if (!item->external_url.empty()) {
    url = item->external_url;
  } else {
    Address a;
    a.kind = Address::Kind::Read;
    a.file_id = item->id;
    a.expires = expires;
    url = storage_address(a, "r");
  }
  // `expiresAt` is the current Unix time in seconds plus the address lifetime, truncated to whole
  // seconds.
  auto unix_now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return Answer::json(
      200, Json{{"ok", true},
                {"url", url},
                {"expiresAt", static_cast<std::uint64_t>(unix_now.count()) + settings_.address_ttl_ms / 1000},
                {"name", item->name},
                {"size", item->size}});
}

// The size must be a non-negative integer. Visibility defaults to 1 (public) and a non-string
// password to "". Sizes at or below `multipart_threshold` get a single PUT address now; larger
// ones get an upload id and ask for part addresses later. The metadata string returned here must
// be sent back unchanged to complete.
Answer Service::upload_start(const std::string& user, const Json& body) {
  if (!body.is_object()) return bad_request("Invalid request.");
  const Json& file = body.value("file", Json());
  const Json& size = body.value("fileSize", Json());
  if (!file.is_string() || trim(file.get<std::string>()).empty()) return bad_request("A file name is required.");
  if (!size.is_number_unsigned() && !(size.is_number_integer() && size.get<std::int64_t>() >= 0))
    return bad_request("Invalid file size.");
  std::optional<std::int64_t> folder;
  const Json& f = body.value("folder", Json());
  if (!f.is_null()) {
    if (!f.is_number_integer()) return bad_request("Invalid folder.");
    Item* p = find_item(f.get<std::int64_t>());
    if (!p || !p->folder || p->owner != user || p->trashed) return not_found("Folder not found.");
    folder = p->numeric_id;
  }
  Upload up;
  up.owner = user;
  up.name = file.get<std::string>();
  up.size = size.get<std::uint64_t>();
  up.folder = folder;
  // A visibility that is present but not an integer also falls back to 1.
  up.visibility = body.value("visibility", Json(1)).is_number_integer() ? body["visibility"].get<int>() : 1;
  up.password = body.value("password", Json("")).is_string() ? body["password"].get<std::string>() : "";
  up.simple = up.size <= settings_.multipart_threshold;
  // Key form: "uploads/", 16 random hex characters, "/", then the file name as given.
  up.key = "uploads/" + new_token("", 8) + "/" + up.name;
  up.provider_id = settings_.provider_id;
  up.metadata = Json{{"folder", folder ? Json(*folder) : Json(nullptr)}, {"name", up.name}, {"owner", user}}.dump();
  Json answer = {{"ok", true},    {"simple", up.simple},          {"putUrl", nullptr},      {"uploadId", nullptr},
                 {"key", up.key}, {"providerId", up.provider_id}, {"metadata", up.metadata}};
  if (up.simple) {
    Address a;
    a.kind = Address::Kind::PutSimple;
    a.upload_key = up.key;
    a.expires = Clock::now() + std::chrono::milliseconds(settings_.address_ttl_ms);
    answer["putUrl"] = storage_address(a, "w");
  } else {
    up.upload_id = "upl-" + new_token("", 12);
    answer["uploadId"] = up.upload_id;
  }
  // The key is copied first because `up` is moved into the map on the next line.
  std::string key = up.key;
  uploads_[key] = std::move(up);
  return Answer::json(200, answer);
}

// Matches on the key and on the decimal text of the provider id. The upload id in the query is
// checked only when asked; completion checks it in the body instead.
Upload* Service::find_upload(const Pairs& query, bool check_upload_id) {
  auto key = query_value(query, "key");
  auto provider = query_value(query, "providerId");
  if (!key || !provider) return nullptr;
  auto it = uploads_.find(*key);
  if (it == uploads_.end() || std::to_string(it->second.provider_id) != *provider) return nullptr;
  if (check_upload_id && query_value(query, "uploadId").value_or("") != it->second.upload_id) return nullptr;
  return &it->second;
}

// Simple uploads have no parts, so they are answered as not found.
Answer Service::upload_parts(const std::string& user, const Pairs& query) {
  Upload* up = find_upload(query, true);
  if (!up || up->owner != user || up->simple) return not_found("Upload not found.");
  Json parts = Json::array();
  for (const auto& [n, p] : up->parts)
    parts.push_back(Json{{"PartNumber", n}, {"ETag", p.etag}, {"Size", p.data->size()}});
  return Answer::json(200, Json{{"ok", true}, {"parts", parts}});
}

// Part numbers run from 1 to 10000. Each call mints a new address, and once the upload is
// completed no more are given out.
Answer Service::upload_chunk_url(const std::string& user, const Pairs& query) {
  Upload* up = find_upload(query, true);
  if (!up || up->owner != user || up->simple || up->completed_id) return not_found("Upload not found.");
  auto n = to_u64(query_value(query, "part-number").value_or(""));
  if (!n || *n < 1 || *n > 10000) return bad_request("Invalid part number.");
  Address a;
  a.kind = Address::Kind::PutPart;
  a.upload_key = up->key;
  a.part = static_cast<std::uint32_t>(*n);
  a.expires = Clock::now() + std::chrono::milliseconds(settings_.address_ttl_ms);
  return Answer::json(200, Json{{"ok", true}, {"url", storage_address(a, "w")}});
}

Answer Service::upload_complete(const std::string& user, const Pairs& query, const Json& body) {
  Upload* up = find_upload(query, false);
  if (!up || up->owner != user) return not_found("Upload not found.");
  // While a completion is pending, each call counts down `busy_calls_left`, and the call that
  // reaches zero finishes it but is still refused. With `complete_busy_calls` 2, the first call
  // waits, the second gets 409, and the third gets 409 and finishes; the first then answers 200.
  if (up->completing) {
    // Still being put together: refused, and the last refusal sees it done.
    if (--up->busy_calls_left == 0) finish_completion(*up);
    return Answer::json(409,
                        Json{{"ok", false}, {"error", "The upload is already being completed."}, {"code", "busy"}});
  }
  // Once completed, any further call returns the same id without looking at the body again.
  if (up->completed_id)
    return Answer::json(200, Json{{"ok", true}, {"id", *up->completed_id}, {"shared_id", *up->completed_id}});
  if (!body.is_object()) return bad_request("Invalid request.");
  // The metadata must equal the exact string issued by `upload_start`.
  if (body.value("metadata", Json()) != Json(up->metadata)) return bad_request("Upload metadata mismatch.");
  const Json& filesize = body.value("filesize", Json());
  if (!filesize.is_number_integer() || filesize.get<std::uint64_t>() != up->size)
    return bad_request("File size mismatch.");

  Bytes data;
  if (up->simple) {
    if (!up->simple_data) return bad_request("Nothing was uploaded.");
    if (up->simple_data->size() != up->size)
      return bad_request("Size mismatch: stored " + std::to_string(up->simple_data->size()) + " bytes.");
    data = up->simple_data;
  } else {
    if (body.value("UploadId", Json()) != Json(up->upload_id)) return bad_request("Upload id mismatch.");
    const Json& parts = body.value("MultipartUpload", Json::object()).value("Parts", Json());
    if (!parts.is_array() || parts.empty()) return bad_request("No parts given.");
    auto joined = std::make_shared<std::string>();
    joined->reserve(static_cast<std::size_t>(up->size));
    std::uint32_t expected = 1;
    // Parts must be listed as 1, 2, 3… with no gaps, each already stored and with its ETag
    // matching, and every part but the last must reach `min_part_size`. Stored parts beyond the
    // listed ones are ignored. For three parts and a 5 MiB minimum, parts 1 and 2 need 5 MiB each,
    // and part 3 may be any size.
    for (const Json& p : parts) {
      if (!p.is_object() || !p.value("PartNumber", Json()).is_number_integer() || !p.value("ETag", Json()).is_string())
        return bad_request("Invalid part list.");
      auto n = p["PartNumber"].get<std::uint32_t>();
      if (n != expected)
        return bad_request("Parts must be listed in order from 1; got part " + std::to_string(n) + ".");
      auto stored = up->parts.find(n);
      if (stored == up->parts.end()) return bad_request("Part " + std::to_string(n) + " was not uploaded.");
      if (stored->second.etag != p["ETag"].get<std::string>())
        return bad_request("Part " + std::to_string(n) + ": ETag does not match.");
      // `expected < parts.size()` holds for every listed part except the last.
      if (expected < parts.size() && stored->second.data->size() < settings_.min_part_size)
        return bad_request("Part " + std::to_string(n) + " is too small.");
      joined->append(*stored->second.data);
      ++expected;
    }
    // The joined parts must add up to exactly the size declared at start.
    if (joined->size() != up->size)
      return bad_request("Size mismatch: the parts hold " + std::to_string(joined->size()) + " bytes.");
    data = std::move(joined);
  }

  Item item;
  item.owner = user;
  item.name = up->name;
  item.extension = extension_of(up->name);
  item.size = up->size;
  item.parent = up->folder;
  item.visibility = up->visibility == 0 ? "private" : "public";
  if (!up->password.empty()) item.password = up->password;
  item.data = data;
  // The finished item is staged in `completing`; it joins `items_` only in `finish_completion`.
  up->completing = std::move(item);
  if (settings_.complete_busy_calls > 0) {
    up->busy_calls_left = settings_.complete_busy_calls;
    // This placeholder answer only carries the key; `handle` replaces it with the result of
    // `await_completion`.
    Answer later;
    later.await_completion = up->key;
    return later;
  }
  finish_completion(*up);
  return Answer::json(200, Json{{"ok", true}, {"id", *up->completed_id}, {"shared_id", *up->completed_id}});
}

// Moves the staged item into `items_`, records its id for repeat calls and drops the upload's own
// references to the part and simple data; the item keeps the joined bytes.
void Service::finish_completion(Upload& up) {
  Item& added = add_item(std::move(*up.completing));
  up.completing.reset();
  up.completed_id = added.id;
  up.parts.clear();
  up.simple_data.reset();
}

// Polls every 10 ms, taking `mutex_` only for each check, until another completion call finishes
// the upload. After one minute it answers 504.
Answer Service::await_completion(const std::string& key) {
  const auto give_up = Clock::now() + std::chrono::minutes(1);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      const Upload& up = uploads_.at(key);
      if (up.completed_id)
        return Answer::json(200, Json{{"ok", true}, {"id", *up.completed_id}, {"shared_id", *up.completed_id}});
    }
    if (Clock::now() > give_up) return Answer::json(504, Json{{"ok", false}, {"error", "Completion timed out."}});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Answer Service::remote_upload(const std::string& user, const Json& body) {
  if (!body.is_object() || !body.value("urls", Json()).is_array()) return bad_request("urls must be a list.");
  std::optional<std::int64_t> folder;
  const Json& f = body.value("folder", Json());
  if (!f.is_null()) {
    if (!f.is_number_integer()) return bad_request("Invalid folder.");
    Item* p = find_item(f.get<std::int64_t>());
    if (!p || !p->folder || p->owner != user) return not_found("Folder not found.");
    folder = p->numeric_id;
  }
  Json results = Json::array();
  const Json& urls = body["urls"];
  // A positive `remote_results` setting fixes the number of results, cycling through the given
  // urls. Two urls with a setting of 5 use urls 0, 1, 0, 1, 0, each making its own job.
  const std::size_t answers =
      settings_.remote_results > 0 && !urls.empty() ? static_cast<std::size_t>(settings_.remote_results) : urls.size();
  for (std::size_t i = 0; i < answers; ++i) {
    const Json& u = urls[i % urls.size()];
    std::string url = u.is_string() ? u.get<std::string>() : std::string();
    // Entries that are not strings or not http(s) addresses get a failed result and no job.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
      results.push_back(
          Json{{"url", url}, {"ok", false}, {"jobId", nullptr}, {"name", nullptr}, {"error", "Not a web address."}});
      continue;
    }
    RemoteJob job;
    job.id = "job-" + std::to_string(next_job_++);
    job.url = url;
    job.owner = user;
    std::string path = url.substr(0, url.find_first_of("?#"));
    auto slash = path.find_last_of('/');
    job.name = slash == std::string::npos || slash + 1 >= path.size() || path.find("://") + 2 == slash
                   ? "download"
                   : percent_decode(path.substr(slash + 1), false);
    job.folder = folder;
    job.started = Clock::now();
    job.total = settings_.remote_total;
    // Any url containing "error" makes a job that ends in the error state.
    job.fails = url.find("error") != std::string::npos;
    results.push_back(Json{{"url", url}, {"ok", true}, {"jobId", job.id}, {"name", job.name}, {"error", nullptr}});
    remote_jobs_[job.id] = std::move(job);
  }
  return Answer::json(200, Json{{"ok", true}, {"results", results}});
}

// Jobs finish lazily: progress and cancel calls call this, and once the configured duration has
// passed it adds the file. Cancelled, finished and failing jobs are left alone.
void Service::advance_remote(RemoteJob& job) {
  if (job.cancelled || job.file_id || job.fails) return;
  auto elapsed = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - job.started).count());
  if (elapsed < settings_.remote_duration_ms) return;
  Item item;
  item.owner = job.owner;
  item.name = job.name;
  item.extension = extension_of(job.name);
  item.size = job.total;
  item.parent = job.folder;
  // The stored bytes are pattern data from seed 7, capped at 64 MiB, while the item's size reports
  // the full job total.
  item.data = std::make_shared<const std::string>(pattern_bytes(7, std::min<std::uint64_t>(job.total, 64u << 20)));
  job.file_id = add_item(std::move(item)).id;
}

Answer Service::remote_progress(const std::string& user, const Pairs& query) {
  auto id = query_value(query, "jobId").value_or("");
  auto it = remote_jobs_.find(id);
  Json out = {{"ok", true},    {"state", "unknown"}, {"copied", 0},     {"total", 0},
              {"id", nullptr}, {"name", nullptr},    {"error", nullptr}};
  // An unknown job, or one owned by someone else, is answered 200 with state "unknown" rather than
  // 404.
  if (it == remote_jobs_.end() || it->second.owner != user) return Answer::json(200, out);
  RemoteJob& job = it->second;
  advance_remote(job);
  auto elapsed = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - job.started).count());
  // A zero duration is raised to 1 ms so the divisions below cannot divide by zero.
  std::uint64_t duration = std::max<std::uint64_t>(settings_.remote_duration_ms, 1);
  out["total"] = job.total;
  out["name"] = job.name;
  if (job.cancelled) {
    out["state"] = "cancelled";
    // Progress grows linearly until the duration is up: total 1000, duration 2000 ms and 500 ms
    // elapsed give 250 copied.
    out["copied"] = job.total * std::min(elapsed, duration) / duration;
  } else if (job.fails && elapsed >= duration / 2) {
    out["state"] = "error";
    out["error"] = "The remote server answered 404.";
  } else if (job.file_id) {
    out["state"] = "done";
    out["copied"] = job.total;
    out["id"] = *job.file_id;
  } else {
    out["state"] = "downloading";
    out["copied"] = job.total * std::min(elapsed, duration) / duration;
  }
  return Answer::json(200, out);
}

Answer Service::remote_cancel(const std::string& user, const Json& body) {
  if (!body.is_object() || !body.value("jobId", Json()).is_string()) return bad_request("A job id is required.");
  auto it = remote_jobs_.find(body["jobId"].get<std::string>());
  if (it == remote_jobs_.end() || it->second.owner != user) return not_found("Job not found.");
  // Advancing first means a job whose time is already up completes, and the cancel then succeeds
  // without changing it.
  advance_remote(it->second);
  if (!it->second.file_id) it->second.cancelled = true;
  return Answer::json(200, Json{{"ok", true}});
}

// ---------------------------------------------------------------------------
// Storage

void Service::storage(const httplib::Request& req, httplib::Response& res, std::string_view path, const Pairs& query,
                      LogEntry& log) {
  auto xml = [](int status, std::string_view code, std::string_view message) {
    return Answer::text(status, xml_error(code, message), "application/xml");
  };
  // The path looks like "/storage/<kind>/<token>"; everything after the kind's slash, further
  // slashes included, is the token.
  std::string_view rest = path.substr(9);  // after "/storage/"
  auto slash = rest.find('/');
  std::string kind(rest.substr(0, slash));
  std::string token = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash + 1));

  Address address;
  Bytes object;
  std::string subject;
  // The setting is copied while the lock is held, so the checks below can run without it.
  int expired_status = 403;
  Pairs version_headers;  // what names the stored version of a file
  {
    std::lock_guard lock(mutex_);
    expired_status = settings_.expired_status;
    auto it = addresses_.find(token);
    // The kind "r" must name a read address, and any other kind must name a write address. A
    // mismatch is answered as a missing key, so a read address cannot be used to upload.
    if (it == addresses_.end() || (kind == "r") != (it->second.kind == Address::Kind::Read)) {
      deliver(req, res, xml(404, "NoSuchKey", "The specified key does not exist."), std::nullopt);
      return;
    }
    // The address is copied so the lock can be released before any waiting or streaming.
    address = it->second;
    if (address.kind == Address::Kind::Read) {
      // The subject text is the fault key for storage requests: "file:<id>", "put:<key>" or
      // "part:<upload id>:<number>".
      subject = "file:" + address.file_id;
      if (Item* item = find_item_by_id(address.file_id)) {
        // If the item was deleted after the address was minted, `object` stays empty and the read
        // is answered 404 further down.
        object = item->data;
        if (settings_.read_etag)
          version_headers.emplace_back("ETag", "\"" + item->id + "-v" + std::to_string(item->version) + "\"");
        if (settings_.read_last_modified) version_headers.emplace_back("Last-Modified", http_date(item->version));
      }
    } else if (address.kind == Address::Kind::PutSimple) {
      subject = "put:" + address.upload_key;
    } else {
      auto up = uploads_.find(address.upload_key);
      subject =
          "part:" + (up == uploads_.end() ? std::string() : up->second.upload_id) + ":" + std::to_string(address.part);
    }
  }

  // A hop of a redirect chain carries the number of hops still to come.
  std::optional<FaultRule> fault;
  // A request carrying "hops" is one step of a redirect chain: no rule is looked up, and one is
  // built that redirects again with one hop fewer. A rule with three redirects sends the client
  // through hops=2, hops=1 and then hops=0, which is served normally.
  auto hops = query_value(query, "hops");
  if (hops) {
    auto left = to_u64(*hops).value_or(0);
    if (left > 0) {
      fault = FaultRule{};
      fault->redirect = static_cast<std::uint32_t>(left);
      fault->redirect_status = 302;
      fault->redirect_relative = query_value(query, "rel").has_value();
    }
  } else {
    fault = faults_.take("storage", req.method, subject);
    if (fault) log.fault = fault->id;
  }
  if (fault) faults_.wait_before_answer(*fault);
  if (fault && fault->drop == "before_headers") {
    log.status = 0;
    deliver(req, res, Answer{}, fault);
    return;
  }
  if (fault && fault->redirect > 0) {
    // The query is rebuilt without "hops" and "rel", so parameters such as "expires" survive every
    // hop.
    std::string next = std::string(path) + "?";
    for (const auto& [k, v] : query)
      if (k != "hops" && k != "rel") next += form_encode(k) + "=" + form_encode(v) + "&";
    next += "hops=" + std::to_string(fault->redirect - 1);
    if (fault->redirect_relative) next += "&rel=1";
    Answer a = Answer::text(fault->redirect_status, "", "");
    // A relative Location carries only the path and query; otherwise it is prefixed with this
    // service's base address.
    a.headers.emplace_back("Location", fault->redirect_relative ? next : self_base_ + next);
    deliver(req, res, std::move(a), std::nullopt);
    return;
  }
  // Expiry is checked after the redirects, so the hops themselves are answered even past the
  // deadline. A rule's `expire` flag forces expiry.
  bool expired = Clock::now() > address.expires || (fault && fault->expire);
  if (expired) {
    // A rule's status overrides the configured status for expired addresses.
    int status = fault && fault->status ? *fault->status : expired_status;
    deliver(req, res, xml(status, "AccessDenied", "Request has expired"), fault);
    return;
  }
  // A rule with its own status or body answers in place of the real operation, so a faulted PUT
  // stores nothing.
  if (fault && (fault->status || fault->body)) {
    deliver(req, res,
            Answer::text(fault->status.value_or(200), fault->body.value_or(""),
                         fault->content_type.value_or("application/xml")),
            fault);
    return;
  }

  if (address.kind == Address::Kind::Read) {
    if (req.method != "GET" && req.method != "HEAD") {
      deliver(req, res, xml(405, "MethodNotAllowed", "The method is not allowed."), std::nullopt);
      return;
    }
    if (!object) {
      deliver(req, res, xml(404, "NoSuchKey", "The specified key does not exist."), std::nullopt);
      return;
    }
    Answer a;
    a.data = object;
    a.content_type = fault && fault->content_type ? *fault->content_type : "application/octet-stream";
    a.headers.emplace_back("Accept-Ranges", "bytes");
    // A rule can replace the ETag or Last-Modified value, and an empty replacement leaves that
    // header out.
    for (auto& [name, value] : version_headers) {
      if (fault && name == "ETag" && fault->etag) value = *fault->etag;
      if (fault && name == "Last-Modified" && fault->last_modified) value = *fault->last_modified;
      if (!value.empty()) a.headers.emplace_back(name, value);
    }
    std::uint64_t size = object->size();
    std::string range_header = req.get_header_value("Range");
    bool bad = false;
    std::optional<ByteRange> range;
    // With `ignore_range` set, the Range header is not parsed and the full object is sent with
    // 200.
    if (!range_header.empty() && !(fault && fault->ignore_range)) range = parse_range(range_header, size, bad);
    if (bad) {
      Answer e = xml(416, "InvalidRange", "The requested range is not satisfiable");
      e.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      deliver(req, res, std::move(e), fault);
      return;
    }
    // For size 1000 and "bytes=100-199": offset 100, length 100 and "bytes 100-199/1000".
    if (range) {
      a.status = 206;
      a.offset = static_cast<std::size_t>(range->first);
      a.length = static_cast<std::size_t>(range->last - range->first + 1);
      std::string cr =
          "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" + std::to_string(size);
      if (fault && fault->content_range) cr = *fault->content_range;
      // A rule can replace the Content-Range value, and an empty replacement leaves the header
      // out.
      if (!cr.empty()) a.headers.emplace_back("Content-Range", cr);
    } else {
      a.status = 200;
      a.length = static_cast<std::size_t>(size);
    }
    deliver(req, res, std::move(a), fault);
    return;
  }

  // A PUT of a simple upload or of one part.
  if (req.method != "PUT") {
    deliver(req, res, xml(405, "MethodNotAllowed", "The method is not allowed."), std::nullopt);
    return;
  }
  // A body cut short (the client gave up part-way) is never stored, as a real storage would not.
  if (std::string length = req.get_header_value("Content-Length");
      !length.empty() && length != std::to_string(req.body.size())) {
    deliver(req, res, xml(400, "IncompleteBody", "The body is shorter than its Content-Length."), std::nullopt);
    return;
  }
  // The body is copied and hashed before the lock is taken, keeping the locked section short.
  auto data = std::make_shared<const std::string>(req.body);
  std::string etag = etag_for(*data);
  {
    std::lock_guard lock(mutex_);
    auto up = uploads_.find(address.upload_key);
    // Unknown uploads, and uploads already completed, accept no further bodies.
    if (up == uploads_.end() || up->second.completed_id) {
      deliver(req, res, xml(404, "NoSuchUpload", "The specified upload does not exist."), std::nullopt);
      return;
    }
    // Looked at under the lock, so a listing that follows the sender's exit
    // never misses a part that is stored after all.
    if (fault && fault->discard_if_gone && connection_gone(req)) {
      log.status = 0;
      res.status = 499;
      return;
    }
    // A repeated PUT to the same address or part replaces the earlier bytes and ETag.
    if (address.kind == Address::Kind::PutSimple) {
      up->second.simple_data = data;
      up->second.simple_etag = etag;
    } else {
      up->second.parts[address.part] = StoredPart{data, etag};
    }
  }
  Answer a = Answer::text(200, "", "");
  if (fault && fault->etag) etag = *fault->etag;
  // The ETag goes out only when it is non-empty, so a rule's empty ETag sends no ETag header.
  if (!etag.empty()) a.headers.emplace_back("ETag", etag);
  deliver(req, res, std::move(a), fault);
}

// ---------------------------------------------------------------------------
// Helpers

Item* Service::find_item(std::int64_t numeric_id) {
  auto it = items_.find(numeric_id);
  return it == items_.end() ? nullptr : &it->second;
}

// A linear search, since items are keyed by numeric id and not by string id.
Item* Service::find_item_by_id(std::string_view id) {
  for (auto& [n, item] : items_)
    if (item.id == id) return &item;
  return nullptr;
}

// Numeric ids come from a counter that goes up by one per item. An empty string id gets a fresh
// random one, and a file without an extension gets one from its name.
Item& Service::add_item(Item item) {
  item.numeric_id = next_numeric_id_++;
  if (item.id.empty()) item.id = new_item_id();
  if (!item.folder && item.extension.empty()) item.extension = extension_of(item.name);
  auto n = item.numeric_id;
  return items_[n] = std::move(item);
}

std::string Service::new_token(std::string_view prefix, std::size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(prefix);
  for (std::size_t i = 0; i < bytes; ++i) {
    // Each byte comes from the low 8 bits of one generator draw and becomes two lowercase hex
    // characters, so the result holds the prefix plus 2 × `bytes` characters.
    auto b = static_cast<unsigned>(rng_() & 0xFF);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string Service::new_item_id() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (;;) {
    std::string id;
    // Ten characters from the 62-character alphabet; a draw that collides with an existing id is
    // thrown away and drawn again.
    for (int i = 0; i < 10; ++i) id.push_back(kChars[rng_() % 62]);
    if (!find_item_by_id(id)) return id;
  }
}

std::string Service::storage_address(Address address, const std::string& kind) {
  std::string token = new_token("", 16);
  // The deadline is kept on `Clock`; the time still left is added to the system clock to get the
  // Unix seconds shown in the address. The storage branch checks the stored deadline, not this
  // query value.
  auto unix_expiry = std::chrono::duration_cast<std::chrono::seconds>(
                         (std::chrono::system_clock::now() + (address.expires - Clock::now())).time_since_epoch())
                         .count();
  addresses_[token] = std::move(address);
  // A configured `storage_base` replaces this service's own base, giving addresses such as
  // "<base>/storage/r/<token>?expires=<seconds>".
  std::string base = settings_.storage_base.empty() ? self_base_ : settings_.storage_base;
  return base + "/storage/" + kind + "/" + token + "?expires=" + std::to_string(unix_expiry);
}

}  // namespace fake
