/*
 * Sends HTTP requests through libcurl and hands back their answers, either as a stream or in one
 * piece, and also offers helpers that encode and parse URLs. Client::open takes a Session from the
 * Pool, keyed by scheme, host and port, and wraps it in a Transfer, which drives the session's
 * multi handle in its pump loop until the response head is in. The Response then pulls body bytes
 * through Transfer::read or pushes them to a sink through Transfer::stream. When the Response
 * drops the Transfer, the Transfer reads a short rest of the body or marks the connection for
 * closing, resets the handle and returns the session to the Pool. The Pool holds idle sessions per
 * host, ends them after the idle lifetime and caps them per host and in total.
 */
#include "api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "util/text.h"

namespace mireloft::http {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for socket activity may last before the abort check runs again.
constexpr int kPollSliceMs = 100;
// Body bytes buffered ahead of the reader before the transfer is paused.
constexpr std::size_t kPendingLimit = 64u << 10;
// A response closed with at most this much body left is read to its end so that
// its connection stays usable.
constexpr std::uint64_t kDrainLimit = 64u << 10;
// Upper bound on the drain that finish_and_release runs; drain turns it into an abort deadline for
// pump.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
// Socket buffers of one transfer. The receive buffer lives as long as its
// pooled handle: 64 KiB keeps ten downloads of 16 connections near 50 MiB, where
// 256 KiB took them past 80 MiB, without costing a single download speed.
constexpr long kReceiveBuffer = 64L << 10;
constexpr long kSendBuffer = 256L << 10;
// Idle connections of all hosts together.
constexpr std::size_t kMaxIdleTotal = 256;

// Calls curl_global_init at most once per process, even with several threads; Client::create calls
// it before it makes any handle.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Turns a curl result into a coarse kind: a timeout, any resolve, connect or TLS setup failure, or
// Other. Aborted never comes from here; pump reports it directly.
ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return ErrorKind::Connect;
    default:
      return ErrorKind::Other;
  }
}

std::string lower(std::string_view s) { return ascii_lower(s); }

// CR and LF are stripped as well, because header lines from curl still carry their line ending.
std::string_view trim_http_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Linear scan in which the first match wins, so of repeated headers only the first is seen. Names
// are stored lowercased by header_cb, so callers must pass a lowercase name.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view lower_name) {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return std::string_view(value);
  return std::nullopt;
}

// Scheme, host and port of an address: the key of the pool's idle lists.
std::string host_key(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return {};
  std::string key;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    key = std::string(scheme ? scheme : "") + "://" + (host ? host : "") + ":" + (port ? port : "");
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return key;
}

// Serves a body held in memory; because rewind always succeeds, seek_cb can let curl send it
// again.
class StringReader final : public BodyReader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  Result<std::size_t, std::string> read(std::span<std::byte> buffer) override {
    // offset_ never passes data_.size(), so the subtraction cannot wrap; at the end n is 0, which
    // marks the end of the body.
    std::size_t n = std::min(buffer.size(), data_.size() - offset_);
    std::memcpy(buffer.data(), data_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  bool rewind() override {
    offset_ = 0;
    return true;
  }

 private:
  std::string data_;
  std::size_t offset_ = 0;
};

}  // namespace

// An empty cause list gets a generic entry, so every Error has at least one cause.
Error make_error(ErrorKind kind, std::vector<std::string> causes) {
  if (causes.empty()) causes.emplace_back("request failed");
  return Error{kind, std::move(causes)};
}

// One easy handle with a multi handle of its own, which keeps the handle's
// connection between requests.
struct Session {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string key;
  Clock::time_point idle_since{};

  // A limit of one connection means this multi handle keeps only the connection of its own easy
  // handle, and the next request on the session reuses it.
  Session() : multi(curl_multi_init()), easy(curl_easy_init()) {
    if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  // The easy handle goes before its multi handle; cleaning up the multi handle closes the
  // connection the session kept.
  ~Session() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// Shared through shared_ptr by the Client and every Transfer, so it lives until the last Response
// is gone. Each host list is ordered by idle_since, with the oldest at the front and the newest at
// the back, and empty lists are erased, never kept.
class Pool {
 public:
  explicit Pool(ClientOptions options) : options_(std::move(options)) {}
  ~Pool() {
    // The idle handles still refer to the share; they go first.
    idle_.clear();
    if (share_) curl_share_cleanup(share_);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Must succeed before any request, because configure attaches share_ to every handle. The DNS
  // cache and TLS sessions are shared across all pooled handles under the lock callbacks.
  bool init() {
    share_ = curl_share_init();
    if (!share_) return false;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Pool::lock_cb);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Pool::unlock_cb);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return true;
  }

  const ClientOptions& options() const { return options_; }
  CURLSH* share() const { return share_; }

  // Takes the most recently released session for the key from the back of its list, or makes a new
  // one. Expired sessions are moved out under the lock and destroyed after it, so closing
  // connections never blocks other threads. Returns nullptr when curl cannot create a handle.
  std::unique_ptr<Session> acquire(const std::string& key) {
    std::vector<std::unique_ptr<Session>> expired;
    std::unique_ptr<Session> session;
    {
      std::lock_guard lock(mutex_);
      collect_expired(expired);
      auto it = idle_.find(key);
      if (it != idle_.end() && !it->second.empty()) {
        session = std::move(it->second.back());
        it->second.pop_back();
        --idle_count_;
        if (it->second.empty()) idle_.erase(it);
      }
    }
    // Sessions are closed outside the lock.
    expired.clear();
    if (!session) session = std::make_unique<Session>();
    if (!session->multi || !session->easy) return nullptr;
    session->key = key;
    return session;
  }

  // The new arrival goes to the back with a fresh idle_since. Overflow first drops the front of
  // this host's list and then the globally oldest entry. For example, with max_idle_per_host 2 and
  // two sessions idle, a third release drops the oldest of the three. Dropped sessions die when
  // `dropped` leaves scope, after the lock is released.
  void release(std::unique_ptr<Session> session) {
    std::vector<std::unique_ptr<Session>> dropped;
    {
      std::lock_guard lock(mutex_);
      collect_expired(dropped);
      session->idle_since = Clock::now();
      auto& list = idle_[session->key];
      list.push_back(std::move(session));
      ++idle_count_;
      if (list.size() > options_.max_idle_per_host) {
        dropped.push_back(std::move(list.front()));
        list.pop_front();
        --idle_count_;
      }
      while (idle_count_ > kMaxIdleTotal) drop_oldest(dropped);
    }
  }

  std::size_t idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_count_;
  }

 private:
  // Because each list is ordered by idle_since, the scan stops at the first unexpired entry. The
  // steady clock keeps wall-clock changes from affecting expiry.
  void collect_expired(std::vector<std::unique_ptr<Session>>& out) {
    auto now = Clock::now();
    for (auto it = idle_.begin(); it != idle_.end();) {
      auto& list = it->second;
      while (!list.empty() && now - list.front()->idle_since > options_.idle_lifetime) {
        out.push_back(std::move(list.front()));
        list.pop_front();
        --idle_count_;
      }
      it = list.empty() ? idle_.erase(it) : std::next(it);
    }
  }

  // Only the front of each list is compared, since it is that list's oldest. Lists in the map are
  // never empty, so front() is valid.
  void drop_oldest(std::vector<std::unique_ptr<Session>>& out) {
    auto oldest = idle_.end();
    for (auto it = idle_.begin(); it != idle_.end(); ++it)
      if (oldest == idle_.end() || it->second.front()->idle_since < oldest->second.front()->idle_since) oldest = it;
    if (oldest == idle_.end()) return;
    out.push_back(std::move(oldest->second.front()));
    oldest->second.pop_front();
    --idle_count_;
    if (oldest->second.empty()) idle_.erase(oldest);
  }

  // One mutex per kind of shared data; the access mode is ignored, so shared and exclusive access
  // both take it whole.
  static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->share_locks_[static_cast<std::size_t>(data) % kLocks].lock();
  }
  static void unlock_cb(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->share_locks_[static_cast<std::size_t>(data) % kLocks].unlock();
  }

  // CURL_LOCK_DATA_LAST is one past the last lock kind, so every curl_lock_data value gets a slot.
  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  ClientOptions options_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, kLocks> share_locks_;
  // Mutable so that the const idle_count can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<std::unique_ptr<Session>>> idle_;
  std::size_t idle_count_ = 0;
};

// One request in flight on a session.
class Transfer {
 public:
  // An empty error buffer lets failure() tell when curl wrote no detail.
  Transfer(std::shared_ptr<Pool> pool, std::unique_ptr<Session> session, Request request)
      : pool_(std::move(pool)), session_(std::move(session)), request_(std::move(request)) {
    errbuf_[0] = 0;
  }

  // Dropping a Transfer at any point, even with its body unread, gives the session back through
  // finish_and_release.
  ~Transfer() { finish_and_release(); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets up the handle and sends until the answer's head is in.
  Status<Error> start() {
    if (auto st = configure(); !st) return st;
    if (curl_multi_add_handle(session_->multi, session_->easy) != CURLM_OK)
      return err(make_error(ErrorKind::Other, {"cannot start the request"}));
    added_ = true;
    // head_done_ is set by header_cb on the blank line after a final status, or by write_cb on the
    // first body byte.
    auto st = pump([this] { return head_done_; });
    if (!st) return st;
    if (!head_done_) {
      // The transfer ended without a complete head.
      if (auto e = failure()) return err(*e);
      return err(make_error(ErrorKind::Other, {"the server sent no answer"}));
    }
    return Ok{};
  }

  std::uint16_t status() const { return status_; }
  Headers take_headers() { return std::move(headers_); }
  // Any other protocol version, or an unknown one, is reported as 0.
  int http_version() const {
    long v = 0;
    curl_easy_getinfo(session_->easy, CURLINFO_HTTP_VERSION, &v);
    if (v == CURL_HTTP_VERSION_2_0) return 2;
    if (v == CURL_HTTP_VERSION_1_0 || v == CURL_HTTP_VERSION_1_1) return 1;
    return 0;
  }

  // Pull mode. When nothing is pending, the caller's buffer becomes `direct_` and pump runs until
  // write_cb has put bytes there or left some in pending_. For example, with a 16 KiB buffer and a
  // 40 KiB chunk from curl, 16 KiB is returned now and 24 KiB waits in pending_, so the next call
  // copies it without pumping. Returns 0 at a clean end and an error after a failed transfer.
  Result<std::size_t, Error> read(std::span<std::byte> out) {
    if (out.empty()) return std::size_t{0};
    // Loops because pump can return with the transfer done and nothing delivered; the next pass
    // then reports the end or the failure.
    while (pending_pos_ == pending_.size()) {
      pending_.clear();
      pending_pos_ = 0;
      if (done_) {
        if (auto e = failure()) return err(*e);
        return std::size_t{0};
      }
      // Bytes that arrive now go straight into the caller's buffer; only what
      // does not fit is kept in `pending_`.
      direct_ = out;
      direct_filled_ = 0;
      // write_cb paused the transfer when pending_ reached its limit; since pending_ is now empty,
      // delivery resumes.
      if (paused_) {
        paused_ = false;
        curl_easy_pause(session_->easy, CURLPAUSE_CONT);
      }
      auto st = pump([this] { return direct_filled_ > 0 || pending_pos_ < pending_.size(); });
      std::size_t got = direct_filled_;
      // Cleared before returning, so write_cb never writes into a buffer the caller no longer
      // lends.
      direct_ = {};
      direct_filled_ = 0;
      if (!st) return err(st.error());
      if (got > 0) {
        body_read_ += got;
        return got;
      }
    }
    std::size_t n = std::min(out.size(), pending_.size() - pending_pos_);
    std::memcpy(out.data(), pending_.data() + pending_pos_, n);
    pending_pos_ += n;
    body_read_ += n;
    return n;
  }

  // Push mode: returns false when the sink refuses bytes, true when the body ended, and an error
  // when the transfer failed.
  Result<bool, Error> stream(const BodySink& sink) {
    // What came with the head (or after an earlier read) goes first.
    if (pending_pos_ < pending_.size()) {
      const std::span<const std::byte> rest(pending_.data() + pending_pos_, pending_.size() - pending_pos_);
      pending_pos_ = pending_.size();
      body_read_ += rest.size();
      if (!sink(rest)) return false;
    }
    // From here on nothing is held back: let the block go.
    std::vector<std::byte>().swap(pending_);
    pending_pos_ = 0;
    if (done_) {
      if (auto e = failure()) return err(*e);
      return true;
    }
    sink_ = &sink;
    if (paused_) {
      paused_ = false;
      curl_easy_pause(session_->easy, CURLPAUSE_CONT);
    }
    auto st = pump([this] { return sink_stopped_; });
    sink_ = nullptr;
    // Checked before the status, because a refusing sink makes write_cb return 0 and curl then
    // ends the transfer with a write error that would otherwise be reported as a failure.
    if (sink_stopped_) return false;
    if (!st) return err(st.error());
    if (auto e = failure()) return err(*e);
    return true;
  }

  // Content-Length of the answer; it is used only to decide whether finish_and_release drains.
  void set_expected_length(std::optional<std::uint64_t> length) { expected_length_ = length; }

  // Ends the request: reads a short rest of the body so the connection stays
  // usable, or drops the connection; then gives the session back to the pool.
  void finish_and_release() {
    // Runs at most once with effect: after release session_ is empty, so the destructor call after
    // close does nothing.
    if (!session_) return;
    if (added_) {
      // Drains only a healthy transfer whose remaining length is known and small. For example,
      // with a length of 100000 and 50000 read, 50000 is left, which is under 64 KiB, so it
      // drains; with 20000 read, 80000 is left and the connection is dropped instead.
      if (!done_ && !failed_ && head_done_ && expected_length_ && *expected_length_ >= body_read_ &&
          *expected_length_ - body_read_ <= kDrainLimit)
        drain();
      if (!done_) {
        // Abandoned mid-way: curl closes the connection when the handle leaves.
        curl_easy_setopt(session_->easy, CURLOPT_FORBID_REUSE, 1L);
      }
      curl_multi_remove_handle(session_->multi, session_->easy);
      added_ = false;
    }
    // Reset clears the callbacks and user data that point at this Transfer before the session can
    // serve another request; the header list is freed only afterwards, since the handle referred
    // to it.
    curl_easy_reset(session_->easy);
    if (headers_list_) {
      curl_slist_free_all(headers_list_);
      headers_list_ = nullptr;
    }
    pool_->release(std::move(session_));
  }

 private:
  template <typename Pred>
  Status<Error> pump(Pred ready) {
    while (!ready() && !done_) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(session_->multi, &running);
      if (mc != CURLM_OK) {
        failed_ = true;
        return err(make_error(ErrorKind::Other, {curl_multi_strerror(mc)}));
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(session_->multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          done_ = true;
          result_ = msg->data.result;
        }
      }
      if (ready() || done_) break;
      if (request_.should_abort && request_.should_abort()) {
        failed_ = true;
        return err(make_error(ErrorKind::Aborted, {"stopped"}));
      }
      long wait = kPollSliceMs;
      long curl_wait = -1;
      curl_multi_timeout(session_->multi, &curl_wait);
      if (curl_wait >= 0 && curl_wait < wait) wait = curl_wait;
      if (wait > 0) curl_multi_poll(session_->multi, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    if (done_ && result_ != CURLE_OK) failed_ = true;
    return Ok{};
  }

  // Swaps in a deadline-based abort hook for the duration, then restores the caller's hook. A
  // timeout sets failed_ and leaves done_ false, so the connection is then marked not to be
  // reused.
  void drain() {
    auto deadline = Clock::now() + kDrainTime;
    auto saved_abort = std::move(request_.should_abort);
    request_.should_abort = [deadline] { return Clock::now() > deadline; };
    std::array<std::byte, 16384> sink{};
    while (!done_) {
      auto n = read(sink);
      if (!n || *n == 0) break;
    }
    request_.should_abort = std::move(saved_abort);
  }

  // Only a finished, failed transfer yields an error. It holds curl's generic message plus the
  // error-buffer detail, with trailing line breaks trimmed and left out when it matches the
  // generic text. A body-reader error replaces that detail and forces the kind Other.
  std::optional<Error> failure() const {
    if (!done_ || result_ == CURLE_OK) return std::nullopt;
    std::vector<std::string> causes{curl_easy_strerror(result_)};
    std::string detail = errbuf_.data();
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (!detail.empty() && detail != causes.front()) causes.push_back(detail);
    if (reader_error_) {
      return make_error(ErrorKind::Other, {causes.front(), *reader_error_});
    }
    return make_error(kind_of(result_), std::move(causes));
  }

  // Reset first, so no option from an earlier request on the pooled handle carries over.
  Status<Error> configure() {
    CURL* h = session_->easy;
    const ClientOptions& o = pool_->options();
    curl_easy_reset(h);
    auto setup_failed = [](const char* what) {
      return err(make_error(ErrorKind::Other, {std::string("cannot set up the request: ") + what}));
    };
    if (curl_easy_setopt(h, CURLOPT_URL, request_.url.c_str()) != CURLE_OK) return setup_failed("address");
    curl_easy_setopt(h, CURLOPT_SHARE, pool_->share());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf_.data());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed; a 3xx answer reaches the caller as it is.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Uses HTTP/2 over TLS when the server agrees and HTTP/1.1 over plain HTTP.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!o.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, o.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
    // The request's own timeout wins over the client default. A value of 0 is raised to 1 ms,
    // because 0 would tell curl to wait without limit.
    std::optional<std::chrono::milliseconds> total = request_.timeout ? request_.timeout : o.total_timeout;
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total ? static_cast<long>(std::max<std::int64_t>(total->count(), 1)) : 0L);
    if (o.tcp_keepalive) {
      curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
      curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(o.tcp_keepalive->count()));
      curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(o.tcp_keepalive->count()));
    }
    if (request_.low_speed) {
      // Clamped so that a huge 64-bit rate does not overflow long.
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT,
                       static_cast<long>(std::min<std::uint64_t>(request_.low_speed->bytes_per_second, LONG_MAX)));
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request_.low_speed->duration.count()));
    }
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kSendBuffer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::header_cb);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::write_cb);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);

    bool has_accept = false;
    for (const auto& [name, value] : request_.headers) {
      if (lower(name) == "accept") has_accept = true;
      // A header whose name or value could split the request is refused.
      for (char c : name + value)
        if (c == '\r' || c == '\n' || c == '\0') return setup_failed("a header holds a line break");
      // curl sends "Name;" as a header with an empty value, while "Name:" would remove the header
      // instead.
      std::string line = name + (value.empty() ? ";" : ": " + value);
      headers_list_ = curl_slist_append(headers_list_, line.c_str());
    }
    // "Accept:" removes curl's default Accept unless the caller set one, and "Expect:" stops curl
    // from waiting for 100-continue before it sends a body.
    if (!has_accept) headers_list_ = curl_slist_append(headers_list_, "Accept:");
    headers_list_ = curl_slist_append(headers_list_, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_list_);

    // A string body becomes a StringReader, so both kinds of body go through read_cb and seek_cb;
    // the declared length is then the string's size.
    if (!request_.body_reader && request_.body) {
      body_length_ = request_.body->size();
      request_.body_reader = std::make_unique<StringReader>(std::move(*request_.body));
      request_.body.reset();
    } else {
      body_length_ = request_.body_reader ? request_.body_length : 0;
    }
    const std::string& m = request_.method;
    if (request_.body_reader) {
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &Transfer::read_cb);
      curl_easy_setopt(h, CURLOPT_READDATA, this);
      curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &Transfer::seek_cb);
      curl_easy_setopt(h, CURLOPT_SEEKDATA, this);
      // POST keeps its own verb; any other method with a body is sent as an upload, which is PUT
      // unless a custom verb replaces it.
      if (m == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_length_));
      } else {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_length_));
        if (m != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
      }
    } else if (m == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (m == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    return Ok{};
  }

  // The status line of each response clears the headers, so only the final response's headers
  // remain. The blank line ends a head: for example, "100 Continue" clears and waits, while 200
  // marks the head done. Folded lines are appended to the previous value, and lines without a
  // colon are skipped. It returns n each time, since any other count makes curl abort.
  static std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      self->headers_.clear();
      return n;
    }
    std::string_view content = trim_http_space(line);
    if (content.empty()) {
      long code = 0;
      curl_easy_getinfo(self->session_->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200 || code == 0 || code > 999) {
        self->status_ = static_cast<std::uint16_t>(std::clamp<long>(code, 0, 65535));
        self->head_done_ = true;
      } else {
        self->headers_.clear();  // an interim answer (1xx); the final one follows
      }
      return n;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !self->headers_.empty()) {
      self->headers_.back().second += " ";
      self->headers_.back().second += content;
      return n;
    }
    auto colon = content.find(':');
    if (colon == std::string_view::npos) return n;
    self->headers_.emplace_back(lower(trim_http_space(content.substr(0, colon))),
                                std::string(trim_http_space(content.substr(colon + 1))));
    return n;
  }

  // Sets the head as done if body bytes arrive before header_cb saw a final head. Returning
  // CURL_WRITEFUNC_PAUSE leaves the chunk unconsumed, and curl delivers it again once the transfer
  // is unpaused.
  static std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (!self->head_done_) {
      long code = 0;
      curl_easy_getinfo(self->session_->easy, CURLINFO_RESPONSE_CODE, &code);
      self->status_ = static_cast<std::uint16_t>(std::clamp<long>(code, 0, 65535));
      self->head_done_ = true;
    }
    if (self->sink_ != nullptr) {
      // Straight from curl's buffer to the sink; nothing is copied here.
      if (self->sink_stopped_ ||
          !(*self->sink_)(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), n))) {
        self->sink_stopped_ = true;
        return 0;  // ends the transfer
      }
      self->body_read_ += n;
      return n;
    }
    // At least 64 KiB already waits unread, so the transfer pauses instead of buffering more.
    if (self->pending_.size() - self->pending_pos_ >= kPendingLimit) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    std::size_t room = self->direct_.size() - self->direct_filled_;
    // Direct copying is allowed only while nothing is pending; otherwise newer bytes would
    // overtake older ones.
    if (room > 0 && self->pending_pos_ == self->pending_.size()) {
      std::size_t k = std::min(room, n);
      std::memcpy(self->direct_.data() + self->direct_filled_, bytes, k);
      self->direct_filled_ += k;
      bytes += k;
      n -= k;
      if (n == 0) return size * count;
    }
    // Once all pending bytes have been consumed, the buffer starts over instead of growing.
    if (self->pending_pos_ > 0 && self->pending_pos_ == self->pending_.size()) {
      self->pending_.clear();
      self->pending_pos_ = 0;
    }
    self->pending_.insert(self->pending_.end(), bytes, bytes + n);
    return size * count;
  }

  // Only a rewind to the start is supported, which lets curl send the body again; any other seek,
  // or a failed rewind, is refused.
  static int seek_cb(void* user, curl_off_t offset, int origin) {
    auto* self = static_cast<Transfer*>(user);
    if (offset != 0 || origin != SEEK_SET || !self->request_.body_reader->rewind()) return CURL_SEEKFUNC_CANTSEEK;
    self->body_sent_ = 0;
    return CURL_SEEKFUNC_OK;
  }

  // Never asks for more than the declared length. A reader that ends early or fails aborts the
  // upload, and its reason is kept in reader_error_ for failure().
  static std::size_t read_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::size_t room = size * count;
    std::uint64_t left = self->body_length_ - self->body_sent_;
    // Returning 0 tells curl that the body is complete.
    if (left == 0) return 0;
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, left));
    auto n = self->request_.body_reader->read(std::span<std::byte>(reinterpret_cast<std::byte*>(data), room));
    if (!n) {
      self->reader_error_ = std::move(n.error());
      return CURL_READFUNC_ABORT;
    }
    if (*n == 0) {
      self->reader_error_ = "the request body ended after " + std::to_string(self->body_sent_) + " of " +
                            std::to_string(self->body_length_) + " bytes";
      return CURL_READFUNC_ABORT;
    }
    // Clamped so that a reader reporting more than the room cannot push body_sent_ past what was
    // actually written.
    std::size_t got = std::min(*n, room);
    self->body_sent_ += got;
    return got;
  }

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Session> session_;
  Request request_;
  curl_slist* headers_list_ = nullptr;
  std::array<char, CURL_ERROR_SIZE + 1> errbuf_{};
  std::uint64_t body_length_ = 0;
  std::uint64_t body_sent_ = 0;
  std::optional<std::string> reader_error_;
  bool added_ = false;
  bool head_done_ = false;
  bool done_ = false;
  bool failed_ = false;
  bool paused_ = false;
  CURLcode result_ = CURLE_OK;
  std::uint16_t status_ = 0;
  Headers headers_;
  // Bytes that did not fit the caller's buffer; pending_pos_ is the read offset into them.
  std::vector<std::byte> pending_;
  std::size_t pending_pos_ = 0;
  // The caller's buffer, lent only while read pumps; direct_filled_ counts the bytes written into
  // it.
  std::span<std::byte> direct_;
  std::size_t direct_filled_ = 0;
  const BodySink* sink_ = nullptr;  // set while `stream` runs
  bool sink_stopped_ = false;
  std::uint64_t body_read_ = 0;
  std::optional<std::uint64_t> expected_length_;
};

// ---------------------------------------------------------------------------

Response::Response(std::unique_ptr<Transfer> transfer, std::uint16_t status, Headers headers)
    : transfer_(std::move(transfer)), status_(status), headers_(std::move(headers)) {
  // The parsed Content-Length sets the limit check in read_all and the drain decision in the
  // Transfer.
  if (auto v = header("content-length")) content_length_ = parse_decimal(*v);
  if (transfer_) {
    http_version_ = transfer_->http_version();
    transfer_->set_expected_length(content_length_);
  }
}

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

std::optional<std::string_view> Response::header(std::string_view lower_name) const {
  return find_header(headers_, lower_name);
}

// After an error the transfer is destroyed, which releases its session, and later reads return 0.
Result<std::size_t, Error> Response::read(std::span<std::byte> buffer) {
  if (!transfer_) return std::size_t{0};
  auto n = transfer_->read(buffer);
  if (!n) transfer_.reset();
  return n;
}

Result<bool, Error> Response::stream(const BodySink& sink) {
  if (!transfer_) return true;
  auto ended = transfer_->stream(sink);
  if (!ended) transfer_.reset();
  return ended;
}

// The limit is checked against Content-Length before any read and again as bytes arrive. For
// example, a limit of 1000 with a declared 2000 fails at once. On success the transfer is closed,
// so its session goes back to the pool.
Result<std::string, Error> Response::read_all(std::size_t limit) {
  std::string body;
  if (content_length_ && *content_length_ > limit)
    return err(make_error(ErrorKind::Other, {"the answer is longer than " + std::to_string(limit) + " bytes"}));
  if (content_length_) body.reserve(static_cast<std::size_t>(*content_length_));
  std::array<std::byte, 65536> buffer{};
  for (;;) {
    auto n = read(buffer);
    if (!n) return err(std::move(n.error()));
    if (*n == 0) break;
    if (body.size() + *n > limit) {
      close();
      return err(make_error(ErrorKind::Other, {"the answer is longer than " + std::to_string(limit) + " bytes"}));
    }
    body.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  close();
  return body;
}

// Destroying the transfer drains a short rest or marks the connection not to be reused, then
// returns the session.
void Response::close() { transfer_.reset(); }

std::optional<std::string_view> Reply::header(std::string_view lower_name) const {
  return find_header(headers, lower_name);
}

// ---------------------------------------------------------------------------

Client::Client(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

// A per-host idle limit of 0 is raised to 1. A probe handle checks that curl works before any
// Client exists.
Result<Client, std::string> Client::create(ClientOptions options) {
  global_init();
  if (options.max_idle_per_host == 0) options.max_idle_per_host = 1;
  auto pool = std::make_shared<Pool>(std::move(options));
  if (!pool->init()) return err(std::string("cannot create the connection pool"));
  // Check that the library can make a handle at all.
  CURL* probe = curl_easy_init();
  if (!probe) return err(std::string("cannot create a transfer handle"));
  curl_easy_cleanup(probe);
  return Client(std::move(pool));
}

// Acquires a session for the address's host key, sends the request and waits for the head; the
// body stays unread until the Response is used.
Result<Response, Error> Client::open(Request request) const {
  std::string key = host_key(request.url);
  auto session = pool_->acquire(key);
  if (!session) return err(make_error(ErrorKind::Other, {"cannot create a transfer handle"}));
  auto transfer = std::make_unique<Transfer>(pool_, std::move(session), std::move(request));
  auto started = transfer->start();
  if (!started) return err(std::move(started.error()));
  std::uint16_t status = transfer->status();
  Headers headers = transfer->take_headers();
  return Response(std::move(transfer), status, std::move(headers));
}

// Reads the whole body up to body_limit; read_all releases the session before the Reply is built.
Result<Reply, Error> Client::fetch(Request request, std::size_t body_limit) const {
  auto response = open(std::move(request));
  if (!response) return err(std::move(response.error()));
  auto body = response->read_all(body_limit);
  if (!body) return err(std::move(body.error()));
  return Reply{response->status(), response->headers(), std::move(*body)};
}

const ClientOptions& Client::options() const { return pool_->options(); }
std::size_t Client::idle_connections() const { return pool_->idle_count(); }

// ---------------------------------------------------------------------------

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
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

// Returns an empty string for no pairs; otherwise the first pair gets "?". For example, {q:"a b",
// n:"1"} gives "?q=a+b&n=1".
std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    out += out.empty() ? "?" : "&";
    out += form_encode(k);
    out += "=";
    out += form_encode(v);
  }
  return out;
}

// Keeps only unreserved characters, so "/" is escaped and a segment cannot add path levels. For
// example, "a b/c" becomes "a%20b%2Fc".
std::string encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

namespace {

// On success returns the whole URL in curl's normalized form; on failure returns curl's message
// for the code.
Result<std::string, std::string> url_result(CURLU* u, CURLUcode rc) {
  if (rc != CURLUE_OK) return err(std::string(curl_url_strerror(rc)));
  char* out = nullptr;
  rc = curl_url_get(u, CURLUPART_URL, &out, 0);
  if (rc != CURLUE_OK) return err(std::string(curl_url_strerror(rc)));
  std::string s = out;
  curl_free(out);
  return s;
}

// Owns a CURLU for one call; u is null when curl could not allocate one, which the callers check.
struct UrlHandle {
  CURLU* u = curl_url();
  ~UrlHandle() { curl_url_cleanup(u); }
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;
};

// NUL would cut the string passed to curl, and spaces and line breaks are rejected before curl
// sees the text.
bool has_nul_or_space(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c == '\0' || c == ' ' || c == '\r' || c == '\n'; });
}

}  // namespace

Result<std::string, std::string> parse_url(std::string_view text) {
  if (has_nul_or_space(text)) return err(std::string("Malformed input to a URL function"));
  UrlHandle h;
  if (!h.u) return err(std::string("out of memory"));
  std::string s(text);
  auto rc = curl_url_set(h.u, CURLUPART_URL, s.c_str(), 0);
  return url_result(h.u, rc);
}

Result<std::string, std::string> resolve_url(std::string_view base, std::string_view reference) {
  if (has_nul_or_space(base) || has_nul_or_space(reference))
    return err(std::string("Malformed input to a URL function"));
  UrlHandle h;
  if (!h.u) return err(std::string("out of memory"));
  std::string b(base);
  auto rc = curl_url_set(h.u, CURLUPART_URL, b.c_str(), 0);
  if (rc != CURLUE_OK) return err(std::string(curl_url_strerror(rc)));
  std::string r(reference);
  rc = curl_url_set(h.u, CURLUPART_URL, r.c_str(), 0);
  return url_result(h.u, rc);
}

// Accepts tab and the printable ASCII range 32 to 126; an empty text passes.
bool is_visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c <= 126);
  });
}

}  // namespace mireloft::http
