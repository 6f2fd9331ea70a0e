/*
 * Turns fault rules into JSON and back, matches request subjects against glob patterns, and keeps
 * the active rules in a mutex-guarded table. A control request parses a rule with
 * fault_rule_from_json and hands it to FaultTable::add, which assigns its id. Each served request
 * calls take with its scope, method and subject; take counts the use and returns a copy of the
 * rule, and the caller then passes that copy to wait_before_answer. remove and clear signal the
 * condition variable, so removing a held rule releases the answers waiting on it.
 */
#include "faults.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace fake {

// Matching fields and counters are always written. Action members appear only when set or
// different from their defaults. redirect_status and redirect_relative are written only with a
// nonzero redirect, and stall_ms only with stall_after.
Json FaultRule::to_json() const {
  Json j = {{"id", id},       {"scope", scope}, {"method", method}, {"match", match},
            {"times", times}, {"skip", skip},   {"seen", seen},     {"hits", hits}};
  if (status) j["status"] = *status;
  if (body) j["body"] = *body;
  if (content_type) j["content_type"] = *content_type;
  if (!headers.empty()) {
    Json h = Json::object();
    for (const auto& [k, v] : headers) h[k] = v;
    j["headers"] = h;
  }
  if (delay_ms) j["delay_ms"] = delay_ms;
  if (hold) j["hold"] = true;
  if (!drop.empty()) j["drop"] = drop;
  if (drop_after) j["drop_after"] = drop_after;
  if (ignore_range) j["ignore_range"] = true;
  if (content_range) j["content_range"] = *content_range;
  if (etag) j["etag"] = *etag;
  if (last_modified) j["last_modified"] = *last_modified;
  if (no_length) j["no_length"] = true;
  if (body_limit) j["body_limit"] = *body_limit;
  if (redirect) {
    j["redirect"] = redirect;
    j["redirect_status"] = redirect_status;
    j["redirect_relative"] = redirect_relative;
  }
  if (expire) j["expire"] = true;
  if (discard_if_gone) j["discard_if_gone"] = true;
  if (rate) j["rate"] = rate;
  if (stall_after) {
    j["stall_after"] = *stall_after;
    j["stall_ms"] = stall_ms;
  }
  return j;
}

namespace {

// An absent or null member leaves `out` untouched, so the FaultRule default stays (scope "api",
// times -1). Any conversion exception becomes an error naming the key.
template <typename T>
bool get(const Json& obj, const char* key, T& out, std::string& error) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  try {
    out = it->get<T>();
    return true;
  } catch (const std::exception&) {
    error = std::string("bad member \"") + key + "\"";
    return false;
  }
}

// The value is converted into a temporary first, so `out` stays empty both when the member is
// absent and when conversion fails.
template <typename T>
bool get_opt(const Json& obj, const char* key, std::optional<T>& out, std::string& error) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  T value{};
  if (!get(obj, key, value, error)) return false;
  out = std::move(value);
  return true;
}

}  // namespace

std::optional<FaultRule> fault_rule_from_json(const Json& value, std::string& error) {
  if (!value.is_object()) {
    error = "a fault rule is a JSON object";
    return std::nullopt;
  }
  static const char* const kKnown[] = {"scope",
                                       "method",
                                       "match",
                                       "times",
                                       "skip",
                                       "status",
                                       "body",
                                       "content_type",
                                       "headers",
                                       "delay_ms",
                                       "hold",
                                       "drop",
                                       "drop_after",
                                       "ignore_range",
                                       "content_range",
                                       "etag",
                                       "last_modified",
                                       "no_length",
                                       "body_limit",
                                       "redirect",
                                       "redirect_status",
                                       "redirect_relative",
                                       "expire",
                                       "discard_if_gone",
                                       "rate",
                                       "stall_after",
                                       "stall_ms"};
  // Every key must be in kKnown, so a misspelt member is rejected rather than silently ignored.
  for (const auto& [key, unused] : value.items()) {
    bool known = false;
    for (const char* k : kKnown) known = known || key == k;
    if (!known) {
      error = "unknown member \"" + key + "\"";
      return std::nullopt;
    }
  }
  FaultRule r;
  // The && chain stops at the first failed member, so `error` names the first bad one in this
  // order. headers is parsed separately below.
  bool ok = get(value, "scope", r.scope, error) && get(value, "method", r.method, error) &&
            get(value, "match", r.match, error) && get(value, "times", r.times, error) &&
            get(value, "skip", r.skip, error) && get_opt(value, "status", r.status, error) &&
            get_opt(value, "body", r.body, error) && get_opt(value, "content_type", r.content_type, error) &&
            get(value, "delay_ms", r.delay_ms, error) && get(value, "hold", r.hold, error) &&
            get(value, "drop", r.drop, error) && get(value, "drop_after", r.drop_after, error) &&
            get(value, "ignore_range", r.ignore_range, error) &&
            get_opt(value, "content_range", r.content_range, error) && get_opt(value, "etag", r.etag, error) &&
            get_opt(value, "last_modified", r.last_modified, error) && get(value, "no_length", r.no_length, error) &&
            get_opt(value, "body_limit", r.body_limit, error) && get(value, "redirect", r.redirect, error) &&
            get(value, "redirect_status", r.redirect_status, error) &&
            get(value, "redirect_relative", r.redirect_relative, error) && get(value, "expire", r.expire, error) &&
            get(value, "discard_if_gone", r.discard_if_gone, error) && get(value, "rate", r.rate, error) &&
            get_opt(value, "stall_after", r.stall_after, error) && get(value, "stall_ms", r.stall_ms, error);
  if (!ok) return std::nullopt;
  // headers must be an object whose values are all strings. Pairs are kept in the order items()
  // yields them.
  if (auto it = value.find("headers"); it != value.end() && !it->is_null()) {
    if (!it->is_object()) {
      error = "bad member \"headers\"";
      return std::nullopt;
    }
    for (const auto& [k, v] : it->items()) {
      if (!v.is_string()) {
        error = "bad member \"headers\"";
        return std::nullopt;
      }
      r.headers.emplace_back(k, v.get<std::string>());
    }
  }
  if (r.scope != "api" && r.scope != "storage") {
    error = "scope must be \"api\" or \"storage\"";
    return std::nullopt;
  }
  // An empty drop means no drop.
  if (!r.drop.empty() && r.drop != "before_headers" && r.drop != "mid_body") {
    error = "drop must be \"before_headers\" or \"mid_body\"";
    return std::nullopt;
  }
  if (r.redirect > 64) {
    error = "redirect chains are limited to 64";
    return std::nullopt;
  }
  return r;
}

// Example: for "a*c" against "abbc", 'a' matches and '*' records star=1, mark=1. 'c' then fails
// against each 'b', and each failure retries one character later (t=2, then t=3) until 'c'
// matches, giving true. An empty pattern matches only empty text.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty run, so "ab*" matches "ab".
  return p == pattern.size();
}

std::uint64_t FaultTable::add(FaultRule rule) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and are never reused after removal, so a rule id is never 0.
  rule.id = next_id_++;
  rules_.push_back(std::move(rule));
  return rules_.back().id;
}

bool FaultTable::remove(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(rules_.begin(), rules_.end(), [id](const FaultRule& r) { return r.id == id; });
    if (it == rules_.end()) return false;
    rules_.erase(it);
  }
  // Notification happens after the lock is released, so held answers that wake can take the mutex
  // at once and recheck their rule.
  removed_.notify_all();
  return true;
}

void FaultTable::clear() {
  {
    std::lock_guard lock(mutex_);
    rules_.clear();
  }
  removed_.notify_all();
}

// A rule that is not held sleeps for delay_ms without the lock. A held rule waits until no rule in
// the table has its id; the id is still valid because `rule` is the copy returned by take.
void FaultTable::wait_before_answer(const FaultRule& rule) {
  if (!rule.hold) {
    if (rule.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(rule.delay_ms));
    return;
  }
  // A held answer never waits longer than a minute: a test that forgets to
  // let it go still ends.
  const auto limit = std::chrono::milliseconds(rule.delay_ms ? rule.delay_ms : 60000);
  std::unique_lock lock(mutex_);
  // The predicate is checked first, so a rule that is already gone returns at once. The lock is
  // released while waiting, so add, take and remove keep working.
  removed_.wait_for(lock, limit, [&] {
    return std::none_of(rules_.begin(), rules_.end(), [&](const FaultRule& r) { return r.id == rule.id; });
  });
}

Json FaultTable::list() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto& r : rules_) out.push_back(r.to_json());
  return out;
}

// Rules are tried in the order they were added, and the first match decides.
std::optional<FaultRule> FaultTable::take(std::string_view scope, std::string_view method, std::string_view subject) {
  std::lock_guard lock(mutex_);
  for (auto& r : rules_) {
    if (r.scope != scope) continue;
    if (!r.method.empty() && r.method != method) continue;
    if (!glob_match(r.match, subject)) continue;
    // An exhausted rule is passed over, so a later rule can still apply. A times of -1 never
    // reaches 0.
    if (r.times == 0) continue;
    ++r.seen;
    // While skipping, the request gets the service's normal behaviour and later rules are not
    // tried. Example: with skip 2, seen becomes 1 and then 2 with no fault; the third request sets
    // seen 3 and hits 1.
    if (r.seen <= r.skip) return std::nullopt;
    ++r.hits;
    if (r.times > 0) --r.times;
    // The copy carries the updated counters and stays valid after the lock is released.
    return r;
  }
  return std::nullopt;
}

}  // namespace fake
