#pragma once

// The stand-in service: the JSON API under "/api/desktop", the storage under
// "/storage/", and the control API under "/_control/" that tests use to set it
// up, inspect it and switch faults on. All state lives in memory.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>

#include "faults.h"

namespace fake {

using Clock = std::chrono::steady_clock;
using Bytes = std::shared_ptr<const std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Settings {
  std::uint64_t address_ttl_ms = 3600 * 1000;     // life of a storage address
  std::uint64_t multipart_threshold = 16u << 20;  // uploads above this size go in parts
  std::uint64_t min_part_size = 0;                // smallest part but the last at completion
  std::size_t folder_list_limit = 1000;           // files listed for a shared folder
  // A shared folder lists each folder's own files before its sub-folders'
  // (by default the sub-folders come first, as /files lists them).
  bool folder_files_first = false;
  int expired_status = 403;  // storage answer to an expired address
  std::int64_t provider_id = 3;
  std::uint64_t remote_total = 10u << 20;  // bytes of a remote-upload job
  std::uint64_t remote_duration_ms = 2000;
  // Above 0: a remote upload answers with this many results (jobs made from the
  // addresses sent, taken round in turn), however many addresses were sent.
  std::uint64_t remote_results = 0;
  std::string storage_base;        // prefix of storage addresses; empty for this service
  bool read_etag = true;           // storage reads name the file's version with an ETag ...
  bool read_last_modified = true;  // ... and a Last-Modified date
  // Completion calls refused with 409 "busy" while an upload is put together
  // after its first completion call, which answers once that has ended.
  std::uint64_t complete_busy_calls = 0;
  Json release = {{"version", "1.0.0"}, {"minVersion", "1.0.0"}, {"notes", ""}, {"url", ""}, {"size", 0}};
};

struct Account {
  std::string username;
  std::string password;
  std::string user_id;
  bool two_factor = false;
  std::string otp = "123456";
  Json user_extra = Json::object();  // members laid over the account's user record
};

struct Item {
  std::int64_t numeric_id = 0;
  std::string id;
  std::string owner;
  std::string name;
  std::string extension;
  bool folder = false;
  std::uint64_t size = 0;
  std::string visibility = "public";
  std::optional<std::string> password;
  std::optional<std::int64_t> parent;
  bool trashed = false;
  std::uint64_t downloads = 0;
  std::string created_at = "2024-05-01T12:00:00Z";
  Bytes data;                 // the stored bytes of a file
  std::uint64_t version = 1;  // raised whenever the stored bytes are replaced
  std::string external_url;   // a file kept elsewhere: handed out as its download address
};

struct Address {
  enum class Kind { Read, PutSimple, PutPart };
  Kind kind = Kind::Read;
  std::string file_id;
  std::string upload_key;
  std::uint32_t part = 0;
  Clock::time_point expires;
};

struct StoredPart {
  Bytes data;
  std::string etag;
};

struct Upload {
  std::string key;
  std::string upload_id;  // empty for a simple upload
  std::string owner;
  std::string name;
  std::string metadata;
  bool simple = true;
  std::uint64_t size = 0;
  std::optional<std::int64_t> folder;
  int visibility = 1;
  std::string password;
  std::int64_t provider_id = 0;
  std::map<std::uint32_t, StoredPart> parts;
  Bytes simple_data;
  std::string simple_etag;
  std::optional<std::string> completed_id;
  // While the upload is put together: the file it becomes, and the completion
  // calls still to be refused as busy before it does.
  std::optional<Item> completing;
  std::uint64_t busy_calls_left = 0;
};

struct RemoteJob {
  std::string id;
  std::string url;
  std::string owner;
  std::string name;
  std::optional<std::int64_t> folder;
  Clock::time_point started;
  std::uint64_t total = 0;
  bool cancelled = false;
  bool fails = false;
  std::optional<std::string> file_id;
};

struct LogEntry {
  std::uint64_t seq = 0;
  std::string scope;  // "api" or "storage"
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // path as sent, without the query
  std::string query;   // query as sent, without "?"
  Pairs headers;
  std::string body;  // API bodies; storage bodies are only counted
  std::uint64_t body_size = 0;
  int status = 0;
  std::uint64_t fault = 0;  // id of the fault rule that applied, 0 for none
  int remote_port = 0;      // the client's port: equal ports mean one connection
  Json to_json() const;
};

// What a handler answers; the body is a slice of shared bytes.
struct Answer {
  int status = 200;
  std::string content_type;
  Pairs headers;
  Bytes data;
  std::size_t offset = 0;
  std::size_t length = 0;
  // An upload key: the answer is its id, given once its completion has ended.
  std::string await_completion;
  static Answer json(int status, const Json& body);
  static Answer text(int status, std::string body, std::string content_type);
};

class Service {
 public:
  explicit Service(std::string self_base);
  void handle(const httplib::Request& req, httplib::Response& res);

 private:
  // Areas of the service.
  void control(const httplib::Request& req, httplib::Response& res, std::string_view path, const Pairs& query);
  Answer api(const httplib::Request& req, std::string_view method, std::string_view path, const Pairs& query);
  void storage(const httplib::Request& req, httplib::Response& res, std::string_view path, const Pairs& query,
               LogEntry& log);
  void deliver(const httplib::Request& req, httplib::Response& res, Answer answer,
               const std::optional<FaultRule>& fault);

  // API endpoints; called with the state lock held.
  Answer login(const Json& body);
  Answer login_2fa(const Json& body);
  Answer me(const std::string& user);
  Answer list_files(const std::string& user, const Pairs& query);
  Answer update_file(const std::string& user, const Json& body);
  Answer delete_files(const std::string& user, const Json& body);
  Answer restore_files(const std::string& user, const Json& body);
  Answer create_folder(const std::string& user, const Json& body);
  Answer list_folders(const std::string& user);
  Answer resolve(const std::optional<std::string>& user, const Json& body);
  Answer download(const std::optional<std::string>& user, const std::string& file_id, const Json& body);
  Answer upload_start(const std::string& user, const Json& body);
  Answer upload_parts(const std::string& user, const Pairs& query);
  Answer upload_chunk_url(const std::string& user, const Pairs& query);
  Answer upload_complete(const std::string& user, const Pairs& query, const Json& body);
  Answer remote_upload(const std::string& user, const Json& body);
  Answer remote_progress(const std::string& user, const Pairs& query);
  Answer remote_cancel(const std::string& user, const Json& body);

  // Helpers; called with the state lock held.
  Json user_json(const Account& account) const;
  Json entry_json(const Item& item) const;
  Json remote_file_json(const Item& item, const std::string& path) const;
  Item* find_item(std::int64_t numeric_id);
  Item* find_item_by_id(std::string_view id);
  Item& add_item(Item item);
  Upload* find_upload(const Pairs& query, bool check_upload_id);
  void finish_completion(Upload& upload);
  // Without the state lock: the answer to the first completion call of an
  // upload that is being put together, once that has ended.
  Answer await_completion(const std::string& key);
  std::string new_token(std::string_view prefix, std::size_t bytes);
  std::string new_item_id();
  std::string storage_address(Address address, const std::string& kind);
  void remove_tree(std::int64_t numeric_id);
  std::vector<const Item*> children(const std::string& owner, std::optional<std::int64_t> parent) const;
  void advance_remote(RemoteJob& job);

  std::string self_base_;
  std::mutex mutex_;  // guards everything below
  Settings settings_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::string> tokens_;      // token -> user
  std::map<std::string, std::string> challenges_;  // challenge -> user
  std::map<std::int64_t, Item> items_;
  std::map<std::string, Address> addresses_;
  std::map<std::string, Upload> uploads_;  // by key
  std::map<std::string, RemoteJob> remote_jobs_;
  std::int64_t next_numeric_id_ = 101;
  std::uint64_t next_user_ = 1;
  std::uint64_t next_job_ = 1;
  std::mt19937_64 rng_;

  FaultTable faults_;

  std::mutex log_mutex_;
  std::vector<LogEntry> log_;
  std::uint64_t next_seq_ = 1;
};

// A file's extension as the service records it: what follows the name's last full
// stop, none for a name that starts or ends with its only one.
std::string extension_of(const std::string& name);
// Percent-decoding; `plus_is_space` for form-encoded query parts.
std::string percent_decode(std::string_view text, bool plus_is_space);
std::string form_encode(std::string_view text);
// Splits a raw query into decoded pairs, in order.
Pairs parse_query(std::string_view raw);

}  // namespace fake
