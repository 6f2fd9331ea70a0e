// The control API of the stand-in service ("/_control/..."): set-up, inspection
// and fault switches for tests. Not part of the service it stands in for.

#include "pattern.h"
#include "service.h"

namespace fake {

namespace {

// Every control answer is a JSON body with the given status and the application/json type.
void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// A failure is always the object {"error": message}, so tests can match on one key.
void fail(httplib::Response& res, int status, const std::string& message) {
  reply(res, status, Json{{"error", message}});
}

// Returns the value of the first pair whose key matches exactly, so a key given twice keeps its
// first value. Returns nullopt when the key is absent, which callers turn into their own defaults.
std::optional<std::string> value_of(const Pairs& query, std::string_view key) {
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

// A key missing from the body leaves out untouched and still counts as success. A value that
// get<T> cannot convert throws, and that becomes an error naming the key instead of escaping the
// handler.
template <typename T>
bool read_setting(const Json& body, const char* key, T& out, std::string& error) {
  auto it = body.find(key);
  if (it == body.end()) return true;
  try {
    out = it->get<T>();
    return true;
  } catch (const std::exception&) {
    error = std::string("bad setting \"") + key + "\"";
    return false;
  }
}

// Echoes every setting, release included, so a caller can read back the whole set after changing
// any part of it.
Json settings_json(const Settings& s) {
  return Json{{"address_ttl_ms", s.address_ttl_ms},
              {"multipart_threshold", s.multipart_threshold},
              {"min_part_size", s.min_part_size},
              {"folder_list_limit", s.folder_list_limit},
              {"folder_files_first", s.folder_files_first},
              {"expired_status", s.expired_status},
              {"provider_id", s.provider_id},
              {"remote_total", s.remote_total},
              {"remote_duration_ms", s.remote_duration_ms},
              {"remote_results", s.remote_results},
              {"storage_base", s.storage_base},
              {"release", s.release},
              {"read_etag", s.read_etag},
              {"read_last_modified", s.read_last_modified},
              {"complete_busy_calls", s.complete_busy_calls}};
}

}  // namespace

// Dispatches one control call by method and path, and anything no branch matches gets 404 at the
// end. Each branch takes mutex_ itself (log_mutex_ for /log) only once it needs shared state.
void Service::control(const httplib::Request& req, httplib::Response& res, std::string_view path, const Pairs& query) {
  const std::string& method = req.method;
  Json body;
  // POST /files carries the file's raw bytes as its body, so only that call skips JSON parsing.
  // Any other POST or PUT with a non-empty body must be valid JSON or it gets 400.
  bool raw_body = method == "POST" && path == "/files";
  if (!raw_body && (method == "POST" || method == "PUT") && !req.body.empty()) {
    body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return fail(res, 400, "invalid JSON");
  }

  // Posting a username again replaces that account but keeps its user_id, and tokens map to the
  // username, so they still point to it. Without otp in the body, the account's code defaults to
  // 123456.
  if (method == "POST" && path == "/accounts") {
    if (!body.is_object() || !body.value("username", Json()).is_string() || !body.value("password", Json()).is_string())
      return fail(res, 400, "username and password are required");
    std::lock_guard lock(mutex_);
    Account a;
    a.username = body["username"].get<std::string>();
    a.password = body["password"].get<std::string>();
    a.two_factor = body.value("two_factor", false);
    a.otp = body.value("otp", std::string("123456"));
    if (body.contains("user") && body["user"].is_object()) a.user_extra = body["user"];
    auto existing = accounts_.find(a.username);
    a.user_id = existing != accounts_.end() ? existing->second.user_id : "u" + std::to_string(next_user_++);
    Json out = {{"username", a.username}, {"user_id", a.user_id}};
    accounts_[a.username] = std::move(a);
    return reply(res, 200, out);
  }

  // Each call issues another token for an existing account, and earlier tokens stay in tokens_.
  if (method == "POST" && path == "/tokens") {
    std::lock_guard lock(mutex_);
    std::string user = body.value("username", std::string());
    if (!accounts_.count(user)) return fail(res, 404, "no such account");
    std::string token = new_token("tok-", 16);
    tokens_[token] = user;
    return reply(res, 200, Json{{"token", token}});
  }

  // parent is a numeric id looked up with find_item, while id is an optional string id that must
  // not be taken yet. Every check runs before add_item, so a refused call adds nothing.
  if (method == "POST" && path == "/folders") {
    std::lock_guard lock(mutex_);
    Item item;
    item.owner = body.value("owner", std::string());
    item.name = body.value("name", std::string());
    item.folder = true;
    item.id = body.value("id", std::string());
    item.visibility = body.value("visibility", std::string("public"));
    if (body.contains("created_at") && body["created_at"].is_string()) item.created_at = body["created_at"];
    if (!accounts_.count(item.owner)) return fail(res, 404, "no such account");
    if (body.contains("parent") && !body["parent"].is_null()) {
      Item* p = find_item(body["parent"].get<std::int64_t>());
      if (!p || !p->folder) return fail(res, 404, "no such parent folder");
      item.parent = p->numeric_id;
    }
    if (!item.id.empty() && find_item_by_id(item.id)) return fail(res, 409, "id taken");
    return reply(res, 200, entry_json(add_item(std::move(item))));
  }

  // Bytes come from generate if it is present (pattern_bytes of that many bytes from seed, default
  // 1). Otherwise they come from the raw body, unless external_url is set, in which case the item
  // has no bytes. They are built before the lock is taken, so a large body or pattern does not
  // hold up other calls.
  if (method == "POST" && path == "/files") {
    Item item;
    item.owner = value_of(query, "owner").value_or("");
    item.name = value_of(query, "name").value_or("file.bin");
    item.id = value_of(query, "id").value_or("");
    item.visibility = value_of(query, "visibility").value_or("public");
    if (auto p = value_of(query, "password")) item.password = *p;
    item.external_url = value_of(query, "external_url").value_or("");
    if (auto g = value_of(query, "generate")) {
      std::uint64_t seed = std::stoull(value_of(query, "seed").value_or("1"));
      item.data = std::make_shared<const std::string>(pattern_bytes(seed, std::stoull(*g)));
    } else if (item.external_url.empty()) {
      item.data = std::make_shared<const std::string>(req.body);
    }
    // With bytes, size is their length whatever size says; for example, generate=1000 gives 1000.
    // An external file with size=5000 gets size 5000 and no data.
    item.size = item.data ? item.data->size() : std::stoull(value_of(query, "size").value_or("0"));
    std::lock_guard lock(mutex_);
    if (!accounts_.count(item.owner)) return fail(res, 404, "no such account");
    if (auto f = value_of(query, "folder")) {
      Item* p = find_item(std::stoll(*f));
      if (!p || !p->folder) return fail(res, 404, "no such folder");
      item.parent = p->numeric_id;
    }
    if (!item.id.empty() && find_item_by_id(item.id)) return fail(res, 409, "id taken");
    return reply(res, 200, entry_json(add_item(std::move(item))));
  }

  if (method == "POST" && path == "/bulk_files") {
    // `count` files of `size` pattern bytes (one shared copy) named
    // "f{n}.bin" in a folder: a folder as long as tests need, made in one call.
    // Their ids are "bulk{n}" with the file's numeric id, so making them does
    // not search the others.
    std::uint64_t count = std::stoull(value_of(query, "count").value_or("0"));
    std::uint64_t size = std::stoull(value_of(query, "size").value_or("1"));
    std::uint64_t seed = std::stoull(value_of(query, "seed").value_or("1"));
    // The pattern is made once, before the lock, however large count is.
    Bytes data = std::make_shared<const std::string>(pattern_bytes(seed, size));
    std::lock_guard lock(mutex_);
    const std::string owner = value_of(query, "owner").value_or("");
    if (!accounts_.count(owner)) return fail(res, 404, "no such account");
    std::optional<std::int64_t> parent;
    if (auto f = value_of(query, "folder")) {
      Item* p = find_item(std::stoll(*f));
      if (!p || !p->folder) return fail(res, 404, "no such folder");
      parent = p->numeric_id;
    }
    // With count 0 the owner and folder are still checked and the answer is {"count":0}. n starts
    // at 0 on every call, so a second call into the same folder repeats the names f0.bin, f1.bin
    // and so on.
    for (std::uint64_t n = 0; n < count; ++n) {
      Item item;
      item.owner = owner;
      item.name = "f" + std::to_string(n) + ".bin";
      item.id = "bulk" + std::to_string(next_numeric_id_);
      item.parent = parent;
      item.data = data;
      item.size = size;
      add_item(std::move(item));
    }
    return reply(res, 200, Json{{"count", count}});
  }

  if (method == "POST" && path == "/replace") {
    // New bytes for a stored file (raw body, or generate={size}&seed={n}): a new
    // version, as when its owner uploads it again under the same id.
    Bytes data;
    if (auto g = value_of(query, "generate")) {
      std::uint64_t seed = std::stoull(value_of(query, "seed").value_or("1"));
      data = std::make_shared<const std::string>(pattern_bytes(seed, std::stoull(*g)));
    } else {
      data = std::make_shared<const std::string>(req.body);
    }
    std::lock_guard lock(mutex_);
    Item* item = find_item_by_id(value_of(query, "file").value_or(""));
    // Only a stored file with its own bytes can be replaced. Folders and files known only by
    // external_url have no data and get 404.
    if (!item || item->folder || !item->data) return fail(res, 404, "no such stored file");
    item->data = std::move(data);
    item->size = item->data->size();
    // Each replacement raises version by one, and size follows the new bytes: replacing 10 bytes
    // with generate=4 gives size 4.
    ++item->version;
    return reply(res, 200, entry_json(*item));
  }

  if (method == "POST" && path == "/rename") {
    // A new name of any length (a query holds only a few kilobytes); a file's
    // extension follows its new name.
    if (!body.is_object() || !body.value("id", Json()).is_string() || !body.value("name", Json()).is_string())
      return fail(res, 400, "id and name are required");
    std::lock_guard lock(mutex_);
    Item* item = find_item_by_id(body["id"].get<std::string>());
    if (!item) return fail(res, 404, "no such item");
    item->name = body["name"].get<std::string>();
    // A folder's extension field is left as it was. Only a file's extension is recomputed from the
    // new name.
    if (!item->folder) item->extension = extension_of(item->name);
    return reply(res, 200, entry_json(*item));
  }

  // Lists every item, or only those of owner when it is given. Each entry is entry_json's fields
  // plus owner, trashed and the password in plain text (null when unset), for tests to inspect.
  if (method == "GET" && path == "/items") {
    std::lock_guard lock(mutex_);
    auto owner = value_of(query, "owner");
    Json out = Json::array();
    for (const auto& [n, item] : items_) {
      if (owner && item.owner != *owner) continue;
      Json j = entry_json(item);
      j["owner"] = item.owner;
      j["trashed"] = item.trashed;
      j["password_text"] = item.password ? Json(*item.password) : Json(nullptr);
      out.push_back(j);
    }
    return reply(res, 200, out);
  }

  // file finds a stored file by string id and wins if upload_key is also given. Otherwise
  // upload_key finds an upload, where part picks one stored part by number and no part means the
  // bytes sent in one request. Only the shared pointer is taken under the lock, and it keeps those
  // bytes alive while they are sent, even if the item is replaced meanwhile.
  if (method == "GET" && path == "/object") {
    Bytes data;
    {
      std::lock_guard lock(mutex_);
      if (auto id = value_of(query, "file")) {
        if (Item* item = find_item_by_id(*id)) data = item->data;
      } else if (auto key = value_of(query, "upload_key")) {
        auto up = uploads_.find(*key);
        if (up != uploads_.end()) {
          if (auto part = value_of(query, "part")) {
            auto p = up->second.parts.find(static_cast<std::uint32_t>(std::stoul(*part)));
            if (p != up->second.parts.end()) data = p->second.data;
          } else {
            data = up->second.simple_data;
          }
        }
      }
    }
    // An unknown item, upload or part, and an item without bytes such as a folder or an external
    // file, all answer 404.
    if (!data) return fail(res, 404, "no such object");
    res.status = 200;
    // Sent from the stored bytes themselves: a large object is not copied.
    res.set_content_provider(data->size(), "application/octet-stream",
                             [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // Each call writes at most 1 MiB starting at offset, and httplib
                               // asks again at the next offset until data->size() bytes are out.
                               // For example, a 3 MiB object goes out in three writes.
                               return sink.write(data->data() + offset, std::min<std::size_t>(length, 1 << 20));
                             });
    return;
  }

  // Reports every upload known to the service. For each it gives every stored part's number, ETag
  // and size, and the size of single-request bytes (null when none arrived). It also gives the id
  // of the file it completed (null before that) and whether a completion is under way.
  if (method == "GET" && path == "/uploads") {
    std::lock_guard lock(mutex_);
    Json out = Json::array();
    for (const auto& [key, up] : uploads_) {
      Json parts = Json::array();
      for (const auto& [n, p] : up.parts)
        parts.push_back(Json{{"PartNumber", n}, {"ETag", p.etag}, {"Size", p.data->size()}});
      out.push_back(Json{{"key", key},
                         {"uploadId", up.upload_id},
                         {"simple", up.simple},
                         {"name", up.name},
                         {"owner", up.owner},
                         {"size", up.size},
                         {"folder", up.folder ? Json(*up.folder) : Json(nullptr)},
                         {"visibility", up.visibility},
                         {"password", up.password},
                         {"parts", parts},
                         {"simple_size", up.simple_data ? Json(up.simple_data->size()) : Json(nullptr)},
                         {"completed_id", up.completed_id ? Json(*up.completed_id) : Json(nullptr)},
                         {"completing", up.completing.has_value()}});
    }
    return reply(res, 200, out);
  }

  // GET lists the rules, DELETE drops them all, and POST adds one read by fault_rule_from_json and
  // answers its id. Any other method on /faults falls through to the final 404.
  if (path == "/faults") {
    if (method == "GET") return reply(res, 200, faults_.list());
    if (method == "DELETE") {
      faults_.clear();
      return reply(res, 200, Json::object());
    }
    if (method == "POST") {
      std::string error;
      auto rule = fault_rule_from_json(body, error);
      if (!rule) return fail(res, 400, error);
      return reply(res, 200, Json{{"id", faults_.add(std::move(*rule))}});
    }
  }
  // The rule id is whatever follows "/faults/", which is 8 characters long: DELETE /faults/3
  // removes rule 3, or answers 404 if there is none.
  if (method == "DELETE" && path.rfind("/faults/", 0) == 0) {
    auto id = std::stoull(std::string(path.substr(8)));
    if (!faults_.remove(id)) return fail(res, 404, "no such fault");
    return reply(res, 200, Json::object());
  }

  // Any method but DELETE reads the log. since is exclusive: since=5 returns entries with seq 6
  // and up, so passing the last seq seen gives only newer calls. It defaults to 0.
  if (path == "/log") {
    std::lock_guard lock(log_mutex_);
    if (method == "DELETE") {
      log_.clear();
      return reply(res, 200, Json::object());
    }
    std::uint64_t since = std::stoull(value_of(query, "since").value_or("0"));
    Json out = Json::array();
    for (const auto& e : log_)
      if (e.seq > since) out.push_back(e.to_json());
    return reply(res, 200, out);
  }

  // Changes go into a copy, and settings_ is replaced only after every key has been read, so one
  // bad key fails with 400 and changes nothing. Any method other than POST only reads the
  // settings.
  if (path == "/settings") {
    std::lock_guard lock(mutex_);
    if (method == "POST") {
      if (!body.is_object()) return fail(res, 400, "settings are a JSON object");
      Settings s = settings_;
      std::string error;
      // The && chain stops at the first bad key, so error names only that one.
      bool ok = read_setting(body, "address_ttl_ms", s.address_ttl_ms, error) &&
                read_setting(body, "multipart_threshold", s.multipart_threshold, error) &&
                read_setting(body, "min_part_size", s.min_part_size, error) &&
                read_setting(body, "folder_list_limit", s.folder_list_limit, error) &&
                read_setting(body, "folder_files_first", s.folder_files_first, error) &&
                read_setting(body, "expired_status", s.expired_status, error) &&
                read_setting(body, "provider_id", s.provider_id, error) &&
                read_setting(body, "remote_total", s.remote_total, error) &&
                read_setting(body, "remote_duration_ms", s.remote_duration_ms, error) &&
                read_setting(body, "remote_results", s.remote_results, error) &&
                read_setting(body, "storage_base", s.storage_base, error) &&
                read_setting(body, "read_etag", s.read_etag, error) &&
                read_setting(body, "read_last_modified", s.read_last_modified, error) &&
                read_setting(body, "complete_busy_calls", s.complete_busy_calls, error);
      if (!ok) return fail(res, 400, error);
      // release is copied as raw JSON of any kind rather than through read_setting, so it can
      // never make the call fail.
      if (body.contains("release")) s.release = body["release"];
      settings_ = std::move(s);
    }
    return reply(res, 200, settings_json(settings_));
  }

  // Sets every entry of addresses_ to have expired one second ago, so the next check of any of
  // them finds it out of date. The answer gives how many there are.
  if (method == "POST" && path == "/expire") {
    std::lock_guard lock(mutex_);
    auto past = Clock::now() - std::chrono::seconds(1);
    for (auto& [token, a] : addresses_) a.expires = past;
    return reply(res, 200, Json{{"expired", addresses_.size()}});
  }

  fail(res, 404, "unknown control call");
}

}  // namespace fake
