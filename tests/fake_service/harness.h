#pragma once

// Test-side handle of the stand-in service: starts the fake_service program on a
// free loopback port, offers typed calls to its control API, and stops it when
// the handle goes. Header-only; needs libcurl and nlohmann json, which every test
// executable already links. Failures of the control calls throw
// std::runtime_error (the running test then fails with that text).

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "pattern.h"

extern char** environ;

namespace fake {

using Json = nlohmann::json;

// One request as the service saw it.
struct LoggedRequest {
  std::uint64_t seq = 0;
  std::string scope;                                         // "api", "storage" or "other"
  std::string method;                                        // as sent
  std::string target;                                        // path and query as sent (still encoded)
  std::string path;                                          // the target without its query
  std::string query;                                         // the query without "?", still encoded
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;                                          // API bodies only
  std::uint64_t body_size = 0;
  int status = 0;           // the status answered; 0 when the connection was dropped
  std::uint64_t fault = 0;  // id of the fault rule that applied
  int remote_port = 0;      // the client's port: requests with equal ports came on one connection

  // The first header with this name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < k.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(k[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      if (same) return v;
    }
    return std::nullopt;
  }
  Json json_body() const { return Json::parse(body, nullptr, false); }
};

struct FileOptions {
  std::optional<std::int64_t> folder;   // numeric id of the parent folder; none for the root
  std::optional<std::string> password;  // the file's download password
  std::string visibility = "public";    // or "private"
  std::string id;                       // the text id to give it; empty for a generated one

  // Chainable setters: FileOptions().in(folder).with_password("pw").
  FileOptions& in(std::int64_t parent) { return folder = parent, *this; }
  FileOptions& with_password(std::string text) { return password = std::move(text), *this; }
  FileOptions& with_id(std::string text) { return id = std::move(text), *this; }
  FileOptions& as_private() { return visibility = "private", *this; }
};

// An item the control API created: its ids and the entry as /files lists it.
struct CreatedItem {
  std::string id;
  std::int64_t numeric_id = 0;
  std::string name;
  std::uint64_t size = 0;
  Json entry;
};

class FakeService {
 public:
#ifdef MIRELOFT_FAKE_SERVICE
  FakeService() : FakeService(MIRELOFT_FAKE_SERVICE) {}
#endif
  explicit FakeService(const std::string& program) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("fake service: pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string flag = "--exit-on-stdin-eof";
    char* argv[] = {const_cast<char*>(program.c_str()), flag.data(), nullptr};
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      ::close(out[0]);
      ::close(stdin_);
      throw std::runtime_error("fake service: cannot start " + program);
    }
    // The first line is "PORT {n}".
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      auto n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.rfind("PORT ", 0) != 0) {
      stop();
      throw std::runtime_error("fake service: no port from " + program);
    }
    port_ = std::stoi(line.substr(5));
    base_url_ = "http://127.0.0.1:" + std::to_string(port_);
  }

  ~FakeService() { stop(); }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:{port}": the base address to give the client under test.
  const std::string& base_url() const { return base_url_; }

  // --- raw control calls ---------------------------------------------------

  // Sends a request to the service; gives the status and the body.
  std::pair<long, std::string> request(const std::string& method, const std::string& path_and_query,
                                       const std::string& body = {},
                                       const std::string& content_type = "application/json") const {
    CURL* h = curl_easy_init();
    if (!h) throw std::runtime_error("fake service: curl");
    std::string url = base_url_ + path_and_query;
    std::string answer;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + content_type).c_str());
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (method == "POST" || method == "PUT") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    // The answer grows in place: a large object is stored once, not copied as it grows.
    struct Sink {
      CURL* handle;
      std::string* out;
    } sink{h, &answer};
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
          auto* to = static_cast<Sink*>(u);
          curl_off_t length = -1;
          if (to->out->empty() &&
              curl_easy_getinfo(to->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            to->out->reserve(static_cast<std::size_t>(length));
          to->out->append(d, s * n);
          return s * n;
        });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    if (code != CURLE_OK)
      throw std::runtime_error("fake service: " + method + " " + path_and_query + ": " + curl_easy_strerror(code));
    return {status, std::move(answer)};
  }

  // A control call with a JSON body and a JSON answer; throws unless it succeeds.
  Json control(const std::string& method, const std::string& path_and_query, const Json& body = nullptr) const {
    auto [status, text] = request(method, "/_control" + path_and_query, body.is_null() ? "" : body.dump());
    if (status < 200 || status > 299)
      throw std::runtime_error("fake service: " + method + " /_control" + path_and_query + " answered " +
                               std::to_string(status) + ": " + text);
    return Json::parse(text);
  }

  // --- accounts --------------------------------------------------------------

  // Adds (or replaces) an account. `user` members are laid over its /me record.
  void add_account(const std::string& username, const std::string& password, bool two_factor = false,
                   const std::string& otp = "123456", const Json& user = Json::object()) const {
    control(
        "POST", "/accounts",
        Json{{"username", username}, {"password", password}, {"two_factor", two_factor}, {"otp", otp}, {"user", user}});
  }
  // A fresh session token of the account, without going through /login.
  std::string token_for(const std::string& username) const {
    return control("POST", "/tokens", Json{{"username", username}})["token"].get<std::string>();
  }

  // --- files and folders -----------------------------------------------------

  // `created_at`: the folder's "createdAt" as listed (empty: the service's default).
  CreatedItem create_folder(const std::string& owner, const std::string& name,
                            std::optional<std::int64_t> parent = std::nullopt, const std::string& id = {},
                            const std::string& created_at = {}) const {
    Json body = {{"owner", owner}, {"name", name}, {"parent", parent ? Json(*parent) : Json(nullptr)}};
    if (!id.empty()) body["id"] = id;
    if (!created_at.empty()) body["created_at"] = created_at;
    return created(control("POST", "/folders", body));
  }

  CreatedItem create_file(const std::string& owner, const std::string& name, std::string_view bytes,
                          const FileOptions& options = {}) const {
    return created_file(owner, name, "", bytes, options);
  }
  // A file of `size` bytes of pattern_bytes(seed, size), made inside the service.
  CreatedItem create_generated_file(const std::string& owner, const std::string& name, std::uint64_t size,
                                    std::uint64_t seed, const FileOptions& options = {}) const {
    return created_file(owner, name, "&generate=" + std::to_string(size) + "&seed=" + std::to_string(seed), {},
                        options);
  }
  // A file kept elsewhere (for example on a web server of a benchmark): /download
  // hands out `url` itself.
  CreatedItem create_external_file(const std::string& owner, const std::string& name, std::uint64_t size,
                                   const std::string& url, const FileOptions& options = {}) const {
    return created_file(owner, name, "&size=" + std::to_string(size) + "&external_url=" + encode(url), {}, options);
  }

  // `count` files "f0.bin", "f1.bin"... of `size` pattern bytes (seed 1) in a
  // folder (by numeric id), made in one call; their ids are "bulk" and a number.
  void create_bulk_files(const std::string& owner, std::int64_t folder, std::uint64_t count,
                         std::uint64_t size = 1) const {
    auto [status, body] =
        request("POST", "/_control/bulk_files?owner=" + encode(owner) + "&folder=" + std::to_string(folder) +
                            "&count=" + std::to_string(count) + "&size=" + std::to_string(size));
    if (status != 200) throw std::runtime_error("bulk files: " + body);
  }

  // New bytes for a stored file under the same id: a new version (its ETag and
  // Last-Modified change). Gives the entry.
  Json replace_file(const std::string& file_id, std::string_view bytes) const {
    return replaced("/_control/replace?file=" + encode(file_id), bytes);
  }
  Json replace_generated_file(const std::string& file_id, std::uint64_t size, std::uint64_t seed) const {
    return replaced("/_control/replace?file=" + encode(file_id) + "&generate=" + std::to_string(size) +
                        "&seed=" + std::to_string(seed),
                    {});
  }

  // Gives an item (by text id) a new name of any length, longer than an address holds.
  CreatedItem rename_item(const std::string& id, const std::string& name) const {
    return created(control("POST", "/rename", Json{{"id", id}, {"name", name}}));
  }
  // Every item (of one owner, or of all), with "owner", "trashed" and "password_text" added.
  Json items(const std::string& owner = {}) const {
    return control("GET", owner.empty() ? "/items" : "/items?owner=" + encode(owner));
  }
  // The stored bytes of a file (by text id), for example one a test uploaded.
  std::optional<std::string> stored_file(const std::string& file_id) const {
    auto [status, body] = request("GET", "/_control/object?file=" + encode(file_id));
    if (status != 200) return std::nullopt;
    return body;
  }
  // The bytes stored for one part of an unfinished multipart upload.
  std::optional<std::string> stored_part(const std::string& upload_key, std::uint32_t part) const {
    auto [status, body] =
        request("GET", "/_control/object?upload_key=" + encode(upload_key) + "&part=" + std::to_string(part));
    if (status != 200) return std::nullopt;
    return body;
  }
  // Every upload the service has started, with its stored parts.
  Json uploads() const { return control("GET", "/uploads"); }

  // --- faults, log, settings -------------------------------------------------

  // Adds a fault rule (see README.md); gives its id.
  std::uint64_t add_fault(const Json& rule) const {
    return control("POST", "/faults", rule)["id"].get<std::uint64_t>();
  }
  void remove_fault(std::uint64_t id) const { control("DELETE", "/faults/" + std::to_string(id)); }
  void clear_faults() const { control("DELETE", "/faults"); }
  // The rules with their "seen" and "hits" counts.
  Json faults() const { return control("GET", "/faults"); }
  // How many requests the fault rule `id` has matched so far; 0 once it is gone.
  std::uint64_t fault_seen(std::uint64_t id) const {
    for (const Json& rule : faults())
      if (rule["id"] == id) return rule["seen"].get<std::uint64_t>();
    return 0;
  }

  // Requests to the API and the storage with a sequence number above `since`.
  std::vector<LoggedRequest> log(std::uint64_t since = 0) const {
    std::vector<LoggedRequest> out;
    for (const Json& e : control("GET", "/log?since=" + std::to_string(since))) {
      LoggedRequest r;
      r.seq = e["seq"];
      r.scope = e["scope"];
      r.method = e["method"];
      r.target = e["target"];
      r.path = e["path"];
      r.query = e["query"];
      for (const Json& h : e["headers"]) r.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
      r.body = e["body"];
      r.body_size = e["body_size"];
      r.status = e["status"];
      r.fault = e["fault"];
      r.remote_port = e["remote_port"];
      out.push_back(std::move(r));
    }
    return out;
  }
  // The logged requests of one scope ("api" or "storage").
  std::vector<LoggedRequest> log_of(const std::string& scope) const {
    std::vector<LoggedRequest> out;
    for (auto& r : log())
      if (r.scope == scope) out.push_back(std::move(r));
    return out;
  }
  void clear_log() const { control("DELETE", "/log"); }

  // Changes settings (see README.md) and gives all of them.
  Json settings(const Json& changes = Json::object()) const { return control("POST", "/settings", changes); }
  // Makes every storage address handed out so far expired.
  void expire_addresses() const { control("POST", "/expire"); }

  static std::string pattern(std::uint64_t seed, std::uint64_t size) { return pattern_bytes(seed, size); }

  static std::string encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
      auto c = static_cast<unsigned char>(ch);
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
        out.push_back(ch);
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
    return out;
  }

 private:
  static CreatedItem created(const Json& entry) {
    CreatedItem c;
    c.id = entry["id"];
    c.numeric_id = entry["numericId"];
    c.name = entry["name"];
    c.size = entry["size"];
    c.entry = entry;
    return c;
  }

  CreatedItem created_file(const std::string& owner, const std::string& name, const std::string& extra,
                           std::string_view bytes, const FileOptions& o) const {
    std::string q = "/_control/files?owner=" + encode(owner) + "&name=" + encode(name) + extra +
                    "&visibility=" + encode(o.visibility);
    if (o.folder) q += "&folder=" + std::to_string(*o.folder);
    if (o.password) q += "&password=" + encode(*o.password);
    if (!o.id.empty()) q += "&id=" + encode(o.id);
    auto [status, text] = request("POST", q, std::string(bytes), "application/octet-stream");
    if (status != 200) throw std::runtime_error("fake service: creating " + name + " answered " + text);
    return created(Json::parse(text));
  }

  Json replaced(const std::string& target, std::string_view bytes) const {
    auto [status, text] = request("POST", target, std::string(bytes), "application/octet-stream");
    if (status != 200) throw std::runtime_error("fake service: replacing answered " + text);
    return Json::parse(text);
  }

  void stop() {
    if (stdin_ >= 0) {
      ::close(stdin_);
      stdin_ = -1;
    }
    if (pid_ <= 0) return;
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
  std::string base_url_;
};

}  // namespace fake
