#pragma once

// The client of the service: its JSON API under "/api/desktop" of one base
// address, the answer records, the error kinds and their display texts, and the
// second HTTP client that carries all storage traffic.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/http.h"
#include "util/json.h"
#include "util/result.h"

namespace mireloft {

inline constexpr std::string_view kClientVersion = "1.0.0";
inline constexpr std::string_view kUserAgent = "MireloftDesktop/1.0.0 (windows)";
inline constexpr std::string_view kApiPrefix = "/api/desktop";
// The largest service answer that is read; a longer one fails as `Network`.
inline constexpr std::size_t kMaxAnswerBytes = 16u << 20;

// ---------------------------------------------------------------------------
// Errors

struct ApiError {
  enum class Kind : std::uint8_t { Unauthorized, RateLimited, PasswordRequired, Http, Network };

  Kind kind = Kind::Network;
  std::string message;            // empty for PasswordRequired
  std::uint64_t retry_after = 0;  // seconds to wait; RateLimited only
  std::uint16_t status = 0;       // HTTP status; Http only

  static ApiError unauthorized(std::string message);
  static ApiError rate_limited(std::string message, std::uint64_t retry_after);
  static ApiError password_required();
  static ApiError http(std::uint16_t status, std::string message);
  static ApiError network(std::string message);

  // "Password required." for PasswordRequired, "Network error: {}" for Network,
  // the message for the others.
  std::string display_text() const;
  // A failure that may pass by itself: a failed transport or a 5xx answer.
  bool is_transient() const;

  bool operator==(const ApiError&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ApiError& error);

// A failed answer turned into an error: `value` is the parsed answer (null when
// it did not parse), `body` the answer's text.
ApiError api_error_from_answer(std::uint16_t status, const Json& value, std::string_view body);

// The text of a failed transport: "timed out", "cannot connect to the server", or
// the innermost cause cut to 160 characters.
std::string network_error_text(const http::Error& error);

// ---------------------------------------------------------------------------
// Answer records

struct User {
  std::string id;
  std::string username;
  std::string email;
  std::string firstname;
  std::string planName;
  std::uint64_t storageUsed = 0;
  std::uint64_t storageLimit = 0;
  std::optional<std::uint64_t> maxFileSizeBytes;
  std::optional<std::string> maxFileSizeLabel;
  std::optional<std::string> expiryLabel;
  bool twoFactorEnabled = false;
  bool operator==(const User&) const = default;
};

struct Entry {
  std::string id;
  std::int64_t numericId = 0;
  std::string name;
  std::string extension;
  std::uint64_t size = 0;
  std::string kind;
  std::string visibility;
  std::optional<std::string> createdAt;
  std::uint64_t downloads = 0;
  bool password = false;
  std::optional<std::int64_t> parentId;
  std::optional<std::string> expiryAt;
  std::optional<std::string> purgeAt;

  // The name under which the item is shown and downloaded: the name, with "."
  // and the extension added unless the item is a folder, the extension is empty
  // or the name already ends with them (compared in lower case).
  std::string display_name() const;
  bool is_folder() const { return kind == "folder"; }
  bool is_private() const { return visibility == "private"; }
  bool operator==(const Entry&) const = default;
};

struct Crumb {
  std::int64_t id = 0;
  std::string hash;
  std::string name;
  bool operator==(const Crumb&) const = default;
};

struct FolderRef {
  std::int64_t id = 0;
  std::string hash;
  std::string name;
  bool operator==(const FolderRef&) const = default;
};

struct FileList {
  std::vector<Entry> files;
  std::uint64_t total = 0;
  std::uint64_t page = 0;
  std::uint64_t perPage = 0;
  std::vector<Crumb> breadcrumbs;
  bool operator==(const FileList&) const = default;
};

struct RemoteFile {
  std::string id;
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  bool password = false;
  std::optional<std::string> owner;
  bool operator==(const RemoteFile&) const = default;
};

// A shared folder as a link resolves to.
struct ResolvedFolder {
  std::string name;
  std::vector<RemoteFile> files;
  bool truncated = false;
  bool operator==(const ResolvedFolder&) const = default;
};

// What a shared link stands for: a folder with its files, or one file.
struct ResolvedLink {
  using Folder = ResolvedFolder;
  std::variant<Folder, RemoteFile> target;

  const Folder* folder() const { return std::get_if<Folder>(&target); }
  const RemoteFile* file() const { return std::get_if<RemoteFile>(&target); }
  bool operator==(const ResolvedLink&) const = default;
};

struct DownloadLink {
  std::string url;
  std::uint64_t expiresAt = 0;
  std::string name;
  std::uint64_t size = 0;
  bool operator==(const DownloadLink&) const = default;
};

struct UploadStart {
  bool simple = false;
  std::optional<std::string> putUrl;
  std::optional<std::string> uploadId;
  std::string key;
  std::int64_t providerId = 0;
  std::string metadata;
  bool operator==(const UploadStart&) const = default;
};

struct UploadedPart {
  std::uint32_t PartNumber = 0;
  std::string ETag;
  std::uint64_t Size = 0;
  bool operator==(const UploadedPart&) const = default;
};

struct RemoteJob {
  std::string url;
  bool ok = false;
  std::optional<std::string> jobId;
  std::optional<std::string> name;
  std::optional<std::string> error;
  bool operator==(const RemoteJob&) const = default;
};

struct RemoteProgress {
  std::string state;
  std::uint64_t copied = 0;
  std::uint64_t total = 0;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> error;
  bool operator==(const RemoteProgress&) const = default;
};

struct Release {
  std::string version;
  std::string minVersion;
  std::string notes;
  std::string url;
  std::uint64_t size = 0;
  bool operator==(const Release&) const = default;
};

// The steps of a sign-in.
struct SignedIn {
  std::string token;
  User user;
  bool operator==(const SignedIn&) const = default;
};
struct NeedTwoFactor {
  std::string challenge;
  bool operator==(const NeedTwoFactor&) const = default;
};

// The success of a sign-in step.
struct LoginOutcome {
  using SignedIn = mireloft::SignedIn;
  using NeedTwoFactor = mireloft::NeedTwoFactor;
  std::variant<SignedIn, NeedTwoFactor> step;

  const SignedIn* signed_in() const { return std::get_if<SignedIn>(&step); }
  const NeedTwoFactor* need_two_factor() const { return std::get_if<NeedTwoFactor>(&step); }
  bool operator==(const LoginOutcome&) const = default;
};

// ---------------------------------------------------------------------------
// Reading answers

// Lenient identifiers: a JSON integer, or a text holding an optionally signed
// decimal integer (white space around it ignored) that fits 64 signed bits.
std::optional<std::int64_t> parse_lenient_i64(const Json& value);
std::int64_t lenient_i64(const Json& value);                          // none gives 0
std::optional<std::int64_t> lenient_positive_i64(const Json& value);  // only values above 0

// Record readers: fill `out` from `value` by the record's rules, or give a
// description of the mismatch. `out` is left unspecified on failure.
Status<std::string> read_json(const Json& value, User& out);
Status<std::string> read_json(const Json& value, Entry& out);
Status<std::string> read_json(const Json& value, Crumb& out);
Status<std::string> read_json(const Json& value, FolderRef& out);
Status<std::string> read_json(const Json& value, FileList& out);
Status<std::string> read_json(const Json& value, RemoteFile& out);
Status<std::string> read_json(const Json& value, DownloadLink& out);
Status<std::string> read_json(const Json& value, UploadStart& out);
Status<std::string> read_json(const Json& value, UploadedPart& out);
Status<std::string> read_json(const Json& value, RemoteJob& out);
Status<std::string> read_json(const Json& value, RemoteProgress& out);
Status<std::string> read_json(const Json& value, Release& out);

// A list: the value must be an array and every element readable.
template <typename T>
Status<std::string> read_json(const Json& value, std::vector<T>& out) {
  if (!value.is_array()) return err(std::string("invalid type: ") + value.type_name() + ", expected a sequence");
  out.clear();
  out.reserve(value.size());
  for (const Json& element : value) {
    T item{};
    auto read = read_json(element, item);
    if (!read) return read;
    out.push_back(std::move(item));
  }
  return Ok{};
}

// Writes "mireloft: unexpected answer shape: {}" and a line break to standard error.
void report_unexpected_shape(std::string_view description);

// Reads a record from an answer; on a value of the wrong shape writes the
// standard-error line and gives the record's default.
template <typename T>
T read_answer_or_default(const Json& value) {
  T out{};
  auto read = read_json(value, out);
  if (!read) {
    report_unexpected_shape(read.error());
    return T{};
  }
  return out;
}

// The member `key` of an object, or null when the value is no object or lacks it.
const Json& member_or_null(const Json& value, std::string_view key);

// An answer body as the client reads it: invalid UTF-8 replaced by U+FFFD, then
// parsed as one JSON value (null when it does not parse).
std::string answer_text(std::string_view body);
Json parse_answer(std::string_view text);

// Reads a sign-in answer: a second-factor request, a token with its user, or
// `Http` 500 "Sign-in failed.".
Result<LoginOutcome, ApiError> parse_login_answer(const Json& answer);

// True when `candidate` is a newer version than `current`.
bool is_newer_version(std::string_view candidate, std::string_view current);

// Stored form of an upload start (inside a saved upload session): an object with
// "simple", "putUrl", "uploadId", "key", "providerId", "metadata" in this order.
OrderedJson upload_start_to_json(const UploadStart& start);
// Reads the stored form back (unknown keys skipped, missing keys defaulted);
// a value of the wrong kind gives a description of the mismatch.
Result<UploadStart, std::string> upload_start_from_json(const Json& value);

// ---------------------------------------------------------------------------
// The client

// Query pairs in the order they are sent.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// A finished part of a multipart upload: its number and the storage's ETag.
using PartTag = std::pair<std::uint32_t, std::string>;

class ApiClient {
 public:
  // Builds the client; stops the program with "http client: {}" on standard
  // error when an HTTP client cannot be built.
  static std::shared_ptr<ApiClient> create(std::string_view base_url);
  // The same, with the failure as a value.
  static Result<std::shared_ptr<ApiClient>, std::string> try_create(std::string_view base_url);

  ApiClient(std::string base_url, http::Client api, http::Client transfer);
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // The base address without any trailing "/".
  const std::string& base_url() const { return base_url_; }
  // The client of service calls and the client of storage traffic.
  const http::Client& api() const { return api_; }
  const http::Client& transfer() const { return transfer_; }

  std::optional<std::string> token() const;
  void set_token(std::optional<std::string> token);

  // base_url + "/api/desktop" + path + the encoded query.
  std::string endpoint_url(std::string_view path, const QueryPairs& query = {}) const;
  // A request on the `api` client for an endpoint (no headers yet; `send` adds them).
  http::Request build_request(std::string method, std::string_view path, const QueryPairs& query = {}) const;
  // POST of the body (compact, keys in ascending order) to the endpoint, then `send`.
  Result<Json, ApiError> post_json(std::string_view path, const Json& body) const;
  // Adds Accept and the bearer token, sends on the `api` client and checks the answer.
  Result<Json, ApiError> send(http::Request request) const;

  // Sign-in, account and version.
  Result<LoginOutcome, ApiError> login(std::string_view username, std::string_view password) const;
  Result<LoginOutcome, ApiError> login_2fa(std::string_view challenge, std::string_view code) const;
  Result<User, ApiError> me() const;
  Result<Release, ApiError> latest_release() const;

  // Files and folders.
  Result<FileList, ApiError> list_files(std::optional<std::int64_t> folder, std::uint64_t page, std::string_view search,
                                        bool trash) const;
  Result<Entry, ApiError> update_file(const Entry& entry, std::string_view name, std::uint8_t visibility,
                                      const std::optional<std::string>& password) const;
  Status<ApiError> delete_files(std::span<const std::int64_t> ids, bool permanent) const;
  Status<ApiError> restore_files(std::span<const std::int64_t> ids) const;
  Result<Entry, ApiError> create_folder(std::string_view name, std::optional<std::int64_t> parent) const;
  Result<std::vector<FolderRef>, ApiError> list_folders() const;
  std::string file_web_link(std::string_view id) const;    // "{base}/{id}/file"
  std::string folder_web_link(std::string_view id) const;  // "{base}/{id}/folder"

  // Transfers.
  Result<ResolvedLink, ApiError> resolve(std::string_view link) const;
  Result<DownloadLink, ApiError> download_link(std::string_view file_id,
                                               const std::optional<std::string>& password) const;
  Result<UploadStart, ApiError> upload_start(std::string_view file_name, std::uint64_t file_size,
                                             std::optional<std::int64_t> folder, std::uint8_t visibility,
                                             std::string_view password) const;
  Result<std::vector<UploadedPart>, ApiError> upload_parts(const UploadStart& start) const;
  Result<std::string, ApiError> upload_chunk_url(const UploadStart& start, std::uint32_t part_number) const;
  Result<std::string, ApiError> upload_complete(const UploadStart& start, std::uint64_t file_size,
                                                std::span<const PartTag> parts) const;

  // Remote uploads.
  Result<std::vector<RemoteJob>, ApiError> remote_upload(std::span<const std::string> urls,
                                                         std::optional<std::int64_t> folder) const;
  Result<RemoteProgress, ApiError> remote_progress(std::string_view job_id) const;
  Status<ApiError> remote_cancel(std::string_view job_id) const;

 private:
  // Adds Accept and Authorization; fails when the token cannot go into a header.
  Status<ApiError> add_service_headers(http::Request& request) const;

  std::string base_url_;
  http::Client api_;
  http::Client transfer_;
  mutable std::shared_mutex token_mutex_;
  std::optional<std::string> token_;
};

// The settings of the two HTTP clients.
http::ClientOptions api_client_options();
http::ClientOptions transfer_client_options();

}  // namespace mireloft
