#pragma once

// Fault switches of the stand-in service: rules that a test sets to change how
// the service answers matching requests.
//
// A rule matches a request by scope ("api" for the JSON API, "storage" for
// storage requests), method (empty: any) and a glob pattern ("*" for any run of
// characters, "?" for one) on the request's subject: the endpoint path after
// "/api/desktop" for the API (for example "/download/*"), and for storage
// "file:{file id}", "put:{upload key}" or "part:{upload id}:{part number}".
// The first rule that matches and still has uses left applies; `skip` lets
// that many matching requests through first, `times` limits how many it changes.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake {

using Json = nlohmann::json;

struct FaultRule {
  std::uint64_t id = 0;
  // Matching.
  std::string scope = "api";
  std::string method;
  std::string match = "*";
  std::int64_t times = -1;  // uses left; -1 for no limit
  std::uint64_t skip = 0;   // matching requests let through before the rule applies
  std::uint64_t seen = 0;   // matching requests so far
  std::uint64_t hits = 0;   // requests changed so far

  // What the rule does; everything unset keeps the service's own behaviour.
  std::optional<int> status;                                 // answer with this status ...
  std::optional<std::string> body;                           // ... and this body (empty when only the status is set)
  std::optional<std::string> content_type;                   // content type of the answer
  std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers
  std::uint64_t delay_ms = 0;                                // wait before answering
  bool hold = false;                                         // answer once the rule is removed (delay_ms: at most)
  std::string drop;                          // "before_headers": close without an answer; "mid_body": cut the body
  std::uint64_t drop_after = 0;              // body bytes sent before a "mid_body" cut
  bool ignore_range = false;                 // storage: answer a ranged read with the whole object (200)
  std::optional<std::string> content_range;  // storage: replace Content-Range ("" leaves it out)
  std::optional<std::string> etag;           // storage: replace the ETag header ("" leaves it out)
  std::optional<std::string> last_modified;  // storage read: replace the Last-Modified header ("" leaves it out)
  bool no_length = false;                    // send the body without a length (chunked), ending cleanly
  std::optional<std::uint64_t> body_limit;   // send at most this many body bytes, as if that were all
  std::uint32_t redirect = 0;                // storage: a chain of this many redirects first
  int redirect_status = 302;
  bool redirect_relative = false;            // Location without scheme and host
  bool expire = false;                       // storage: treat the address as expired
  bool discard_if_gone = false;              // storage PUT: keep nothing when the sender has gone by then
  std::uint64_t rate = 0;                    // body bytes per second; 0 for no cap
  std::optional<std::uint64_t> stall_after;  // body bytes sent before a stall ...
  std::uint64_t stall_ms = 0;                // ... of this length

  Json to_json() const;
};

// Reads a rule from its JSON form; the text of a failure names the bad member.
std::optional<FaultRule> fault_rule_from_json(const Json& value, std::string& error);

bool glob_match(std::string_view pattern, std::string_view text);

class FaultTable {
 public:
  std::uint64_t add(FaultRule rule);
  bool remove(std::uint64_t id);
  void clear();
  Json list() const;
  // The rule that applies to this request (a copy), counting its use.
  std::optional<FaultRule> take(std::string_view scope, std::string_view method, std::string_view subject);
  // The wait a rule puts before its answer: `delay_ms`, or while the rule is
  // held, until it is removed.
  void wait_before_answer(const FaultRule& rule);

 private:
  mutable std::mutex mutex_;
  std::condition_variable removed_;
  std::vector<FaultRule> rules_;
  std::uint64_t next_id_ = 1;
};

}  // namespace fake
