/*
 * Builds the service client and its error model. Each call forms a URL from the base address, the
 * API prefix, a path and query pairs, then adds an Accept header and, when a token is set, a
 * bearer header. The request goes out on the `api` HTTP client, and the answer body is read up to
 * kMaxAnswerBytes and parsed as JSON. `send` accepts only a 2xx answer that parsed and does not
 * carry "ok": false; anything else becomes an ApiError through api_error_from_answer. Most
 * endpoint methods then hand a member of the answer to read_answer_or_default, which turns a
 * wrongly shaped answer into the record's default rather than an error. The token sits behind a
 * shared mutex, so concurrent calls can read it while set_token replaces it.
 */
#include "api/api_client.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>

#include "util/text.h"

namespace mireloft {

namespace {

// Per-request timeouts for the two calls that may take the service long to answer, completing an
// upload and starting remote uploads; the `api` client's own total limit is 120 seconds.
constexpr auto kUploadCompleteTimeout = std::chrono::seconds(600);
constexpr auto kRemoteUploadTimeout = std::chrono::seconds(300);

// The first `count` Unicode scalar values of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
  // Counting decoded scalar values means the cut never splits a multi-byte sequence. A text that
  // is already short enough is returned as it came, without re-encoding.
  auto chars = decode_utf8(text);
  if (chars.size() <= count) return std::string(text);
  chars.resize(count);
  return encode_utf8(chars);
}

std::string answer_too_large_text() {
  // With the 16 MiB cap, shifting right by 20 gives "16 MiB".
  return "the service's answer is larger than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB";
}

// Sends a request on the `api` client and reads its whole answer, within the cap.
struct RawAnswer {
  std::uint16_t status = 0;
  std::string text;  // the body as text (invalid UTF-8 replaced)
};

// A declared Content-Length above the cap fails before any body is read. The body is then read in
// 64 KiB pieces, and the running size is checked on each one, so an answer with no declared length
// is capped too. A read that returns 0 ends the body. The status is not judged here; the callers
// do that.
Result<RawAnswer, ApiError> exchange(const http::Client& client, http::Request request) {
  auto response = client.open(std::move(request));
  if (!response) return err(ApiError::network(network_error_text(response.error())));
  if (auto length = response->content_length(); length && *length > kMaxAnswerBytes)
    return err(ApiError::network(answer_too_large_text()));
  std::string body;
  std::array<std::byte, 65536> buffer{};
  for (;;) {
    auto n = response->read(buffer);
    if (!n) return err(ApiError::network(network_error_text(n.error())));
    if (*n == 0) break;
    // For example, with 10 bytes of room left, a full 65536-byte piece fails the whole answer even
    // though it would have fit partly.
    if (body.size() + *n > kMaxAnswerBytes) return err(ApiError::network(answer_too_large_text()));
    body.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return RawAnswer{response->status(), answer_text(body)};
}

Json ids_json(std::span<const std::int64_t> ids) {
  Json out = Json::array();
  for (auto id : ids) out.push_back(id);
  return out;
}

// An absent id is sent as an explicit JSON null, not left out of the body.
Json optional_id(std::optional<std::int64_t> id) { return id ? Json(*id) : Json(nullptr); }

// A missing upload id is sent as empty text. These are the same pairs as the chunk-URL query,
// without the part number.
QueryPairs upload_query(const UploadStart& start) {
  return {
      {"uploadId", start.uploadId.value_or("")}, {"key", start.key}, {"providerId", std::to_string(start.providerId)}};
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors

ApiError ApiError::unauthorized(std::string message) { return ApiError{Kind::Unauthorized, std::move(message), 0, 0}; }
ApiError ApiError::rate_limited(std::string message, std::uint64_t retry_after) {
  return ApiError{Kind::RateLimited, std::move(message), retry_after, 0};
}
ApiError ApiError::password_required() { return ApiError{Kind::PasswordRequired, {}, 0, 0}; }
ApiError ApiError::http(std::uint16_t status, std::string message) {
  return ApiError{Kind::Http, std::move(message), 0, status};
}
ApiError ApiError::network(std::string message) { return ApiError{Kind::Network, std::move(message), 0, 0}; }

std::string ApiError::display_text() const {
  switch (kind) {
    case Kind::PasswordRequired:
      return "Password required.";
    case Kind::Network:
      return "Network error: " + message;
    default:
      return message;
  }
}

bool ApiError::is_transient() const {
  // Only a failed transport and 500–599 answers count. Unauthorized, RateLimited, PasswordRequired
  // and 4xx errors do not.
  return kind == Kind::Network || (kind == Kind::Http && status >= 500 && status <= 599);
}

std::ostream& operator<<(std::ostream& out, const ApiError& error) {
  // The names are indexed by the enum's value, so their order must match Kind's. For example, an
  // Http error prints as Http(404, "Not found").
  static constexpr const char* kNames[] = {"Unauthorized", "RateLimited", "PasswordRequired", "Http", "Network"};
  out << kNames[static_cast<int>(error.kind)] << "(";
  if (error.kind == ApiError::Kind::Http) out << error.status << ", ";
  out << '"' << error.message << '"';
  if (error.kind == ApiError::Kind::RateLimited) out << ", " << error.retry_after;
  return out << ")";
}

// The message is the first string among "error", "Error" and "message". Failing that, a body whose
// first non-space character is '<' (such as an HTML page) gives "Server error (502)" for status
// 502. Any other body gives its first 200 characters.
ApiError api_error_from_answer(std::uint16_t status, const Json& value, std::string_view body) {
  std::optional<std::string> message;
  if (value.is_object()) {
    for (const char* key : {"error", "Error", "message"}) {
      auto it = value.find(key);
      if (it != value.end() && it->is_string()) {
        message = it->get<std::string>();
        break;
      }
    }
  }
  if (!message) {
    auto chars = decode_utf8(body);
    std::size_t i = 0;
    while (i < chars.size() && is_unicode_white_space(chars[i])) ++i;
    if (i < chars.size() && chars[i] == U'<')
      message = "Server error (" + std::to_string(status) + ")";
    else
      message = first_chars(body, 200);
  }
  std::optional<std::string> code;
  if (value.is_object()) {
    auto it = value.find("code");
    if (it != value.end() && it->is_string()) code = it->get<std::string>();
  }
  // The checks run in a fixed order. A "password" code wins over any status, so even a 401 with
  // that code becomes PasswordRequired, with no message.
  if (code == "password") return ApiError::password_required();
  if (status == 401 || code == "unauthenticated") return ApiError::unauthorized(std::move(*message));
  if (status == 429 || code == "rate_limited") {
    // For example, retryAfter 12 gives 12. Without it, or with -5 or the text "12", the wait stays
    // at 60 seconds.
    std::uint64_t wait = 60;
    if (value.is_object()) {
      auto it = value.find("retryAfter");
      if (it != value.end()) {
        if (it->is_number_unsigned())
          wait = it->get<std::uint64_t>();
        else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
          wait = static_cast<std::uint64_t>(it->get<std::int64_t>());
      }
    }
    return ApiError::rate_limited(std::move(*message), wait);
  }
  return ApiError::http(status, std::move(*message));
}

std::string network_error_text(const http::Error& error) {
  switch (error.kind) {
    case http::ErrorKind::Timeout:
      return "timed out";
    case http::ErrorKind::Connect:
      return "cannot connect to the server";
    default:
      // Other transport errors show only their innermost cause, cut to 160 characters.
      return first_chars(error.innermost(), 160);
  }
}

// ---------------------------------------------------------------------------
// The client

http::ClientOptions api_client_options() {
  // Service calls get a 20-second connect limit, a 120-second total limit and up to 8 idle
  // connections per host.
  http::ClientOptions o;
  o.user_agent = std::string(kUserAgent);
  o.connect_timeout = std::chrono::seconds(20);
  o.total_timeout = std::chrono::seconds(120);
  o.max_idle_per_host = 8;
  return o;
}

http::ClientOptions transfer_client_options() {
  // Storage traffic has no total limit, since a large part can take any length of time. It has a
  // 30-second TCP keepalive and up to 32 idle connections per host.
  http::ClientOptions o;
  o.user_agent = std::string(kUserAgent);
  o.connect_timeout = std::chrono::seconds(30);
  o.total_timeout = std::nullopt;
  o.tcp_keepalive = std::chrono::seconds(30);
  o.max_idle_per_host = 32;
  return o;
}

Result<std::shared_ptr<ApiClient>, std::string> ApiClient::try_create(std::string_view base_url) {
  // Both HTTP clients must build; the first failure's text is returned and the second client is
  // not tried.
  auto api = http::Client::create(api_client_options());
  if (!api) return err(std::move(api.error()));
  auto transfer = http::Client::create(transfer_client_options());
  if (!transfer) return err(std::move(transfer.error()));
  return std::make_shared<ApiClient>(std::string(base_url), std::move(*api), std::move(*transfer));
}

std::shared_ptr<ApiClient> ApiClient::create(std::string_view base_url) {
  auto client = try_create(base_url);
  if (!client) {
    std::fprintf(stderr, "http client: %s\n", client.error().c_str());
    // Exits with 1 instead of returning, so callers of `create` never see a null client.
    std::exit(1);
  }
  return std::move(*client);
}

ApiClient::ApiClient(std::string base_url, http::Client api, http::Client transfer)
    : base_url_(std::move(base_url)), api_(std::move(api)), transfer_(std::move(transfer)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

std::optional<std::string> ApiClient::token() const {
  // Returns a copy taken under the shared lock, so a later set_token cannot change it while a
  // request is being built.
  std::shared_lock lock(token_mutex_);
  return token_;
}

void ApiClient::set_token(std::optional<std::string> token) {
  std::unique_lock lock(token_mutex_);
  token_ = std::move(token);
}

std::string ApiClient::endpoint_url(std::string_view path, const QueryPairs& query) const {
  std::string url = base_url_;
  url += kApiPrefix;
  url += path;
  url += http::query_string(query);
  return url;
}

http::Request ApiClient::build_request(std::string method, std::string_view path, const QueryPairs& query) const {
  http::Request request;
  request.method = std::move(method);
  request.url = endpoint_url(path, query);
  return request;
}

Status<ApiError> ApiClient::add_service_headers(http::Request& request) const {
  request.headers.emplace_back("Accept", "application/json");
  // Accept is always added; Authorization is added only when a token is set.
  if (auto t = token()) {
    // The token came from outside; one that could split the header is never sent.
    for (char c : *t)
      if (c == '\r' || c == '\n' || c == '\0')
        return err(ApiError::network("the session token holds a line break or a NUL character"));
    request.headers.emplace_back("Authorization", "Bearer " + *t);
  }
  return Ok{};
}

Result<Json, ApiError> ApiClient::post_json(std::string_view path, const Json& body) const {
  http::Request request = build_request("POST", path);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = to_compact_json(body);
  return send(std::move(request));
}

Result<Json, ApiError> ApiClient::send(http::Request request) const {
  if (auto st = add_service_headers(request); !st) return err(std::move(st.error()));
  auto answer = exchange(api_, std::move(request));
  if (!answer) return err(std::move(answer.error()));
  Json value = parse_answer(answer->text);
  // Success needs all three: a 2xx status, a body that parsed, and no "ok": false. A 200 answer
  // carrying "ok": false becomes an Http error with status 200. An empty 204 body parses to null
  // and fails as Http 204 with an empty message.
  bool ok_false = value.is_object() && value.contains("ok") && value["ok"].is_boolean() && !value["ok"].get<bool>();
  if (answer->status >= 200 && answer->status <= 299 && !value.is_null() && !ok_false) return value;
  return err(api_error_from_answer(answer->status, value, answer->text));
}

// --- sign-in, account, version ----------------------------------------------

Result<LoginOutcome, ApiError> ApiClient::login(std::string_view username, std::string_view password) const {
  // Always asks the service to remember the sign-in.
  auto answer = post_json("/login", Json{{"username", username}, {"password", password}, {"remember", true}});
  if (!answer) return err(std::move(answer.error()));
  return parse_login_answer(*answer);
}

Result<LoginOutcome, ApiError> ApiClient::login_2fa(std::string_view challenge, std::string_view code) const {
  auto answer = post_json("/login/2fa", Json{{"challenge", challenge}, {"otp", code}});
  if (!answer) return err(std::move(answer.error()));
  return parse_login_answer(*answer);
}

Result<User, ApiError> ApiClient::me() const {
  auto answer = send(build_request("GET", "/me"));
  if (!answer) return err(std::move(answer.error()));
  // A missing or wrongly shaped "user" is reported on standard error and yields a default User,
  // not an error.
  return read_answer_or_default<User>(member_or_null(*answer, "user"));
}

Result<Release, ApiError> ApiClient::latest_release() const {
  auto answer = send(build_request("GET", "/version"));
  if (!answer) return err(std::move(answer.error()));
  return read_answer_or_default<Release>(*answer);
}

// --- files and folders ------------------------------------------------------

Result<FileList, ApiError> ApiClient::list_files(std::optional<std::int64_t> folder, std::uint64_t page,
                                                 std::string_view search, bool trash) const {
  // Pages always hold 100 items. The search text is trimmed and left out when blank, and "trash"
  // is sent only when true.
  QueryPairs query{{"page", std::to_string(page)}, {"perPage", "100"}};
  if (folder) query.emplace_back("folder", std::to_string(*folder));
  std::string trimmed = trim_unicode(search);
  if (!trimmed.empty()) query.emplace_back("search", trimmed);
  if (trash) query.emplace_back("trash", "1");
  auto answer = send(build_request("GET", "/files", query));
  if (!answer) return err(std::move(answer.error()));
  return read_answer_or_default<FileList>(*answer);
}

Result<Entry, ApiError> ApiClient::update_file(const Entry& entry, std::string_view name, std::uint8_t visibility,
                                               const std::optional<std::string>& password) const {
  Json body = {{"id", entry.numericId}, {"name", name}, {"visibility", visibility}};
  // The password key is included only when one is given.
  if (password) body["password"] = *password;
  auto answer = post_json("/files/update", body);
  if (!answer) return err(std::move(answer.error()));
  return read_answer_or_default<Entry>(member_or_null(*answer, "file"));
}

Status<ApiError> ApiClient::delete_files(std::span<const std::int64_t> ids, bool permanent) const {
  auto answer = post_json("/files/delete", Json{{"ids", ids_json(ids)}, {"permanent", permanent}});
  if (!answer) return err(std::move(answer.error()));
  return Ok{};
}

Status<ApiError> ApiClient::restore_files(std::span<const std::int64_t> ids) const {
  auto answer = post_json("/files/restore", Json{{"ids", ids_json(ids)}});
  if (!answer) return err(std::move(answer.error()));
  return Ok{};
}

Result<Entry, ApiError> ApiClient::create_folder(std::string_view name, std::optional<std::int64_t> parent) const {
  auto answer = post_json("/folders", Json{{"folder", optional_id(parent)}, {"name", name}});
  if (!answer) return err(std::move(answer.error()));
  return read_answer_or_default<Entry>(member_or_null(*answer, "file"));
}

Result<std::vector<FolderRef>, ApiError> ApiClient::list_folders() const {
  auto answer = send(build_request("GET", "/folders"));
  if (!answer) return err(std::move(answer.error()));
  return read_answer_or_default<std::vector<FolderRef>>(member_or_null(*answer, "folders"));
}

// Web links use the bare base address, without the API prefix.
std::string ApiClient::file_web_link(std::string_view id) const { return base_url_ + "/" + std::string(id) + "/file"; }

std::string ApiClient::folder_web_link(std::string_view id) const {
  return base_url_ + "/" + std::string(id) + "/folder";
}

// --- transfers --------------------------------------------------------------

Result<ResolvedLink, ApiError> ApiClient::resolve(std::string_view link) const {
  auto answer = post_json("/resolve", Json{{"link", link}});
  if (!answer) return err(std::move(answer.error()));
  const Json& a = *answer;
  const Json& kind = member_or_null(a, "kind");
  ResolvedLink out;
  // Only a "kind" of "folder" gives a folder; any other or missing kind is read as one file. A
  // folder without a name string is called "Folder", and it counts as truncated only for a true
  // boolean.
  if (kind.is_string() && kind.get_ref<const std::string&>() == "folder") {
    ResolvedLink::Folder folder;
    const Json& name = member_or_null(member_or_null(a, "folder"), "name");
    folder.name = name.is_string() ? name.get<std::string>() : "Folder";
    folder.files = read_answer_or_default<std::vector<RemoteFile>>(member_or_null(a, "files"));
    const Json& truncated = member_or_null(a, "truncated");
    folder.truncated = truncated.is_boolean() && truncated.get<bool>();
    out.target = std::move(folder);
  } else {
    out.target = read_answer_or_default<RemoteFile>(member_or_null(a, "file"));
  }
  return out;
}

Result<DownloadLink, ApiError> ApiClient::download_link(std::string_view file_id,
                                                        const std::optional<std::string>& password) const {
  // The file id is encoded as one path segment. An absent password is sent as empty text.
  std::string path = "/download/" + http::encode_path_segment(file_id);
  auto answer = post_json(path, Json{{"password", password.value_or("")}});
  if (!answer) return err(std::move(answer.error()));
  return read_answer_or_default<DownloadLink>(*answer);
}

Result<UploadStart, ApiError> ApiClient::upload_start(std::string_view file_name, std::uint64_t file_size,
                                                      std::optional<std::int64_t> folder, std::uint8_t visibility,
                                                      std::string_view password) const {
  Json body = {{"description", ""},     {"file", file_name},
               {"fileSize", file_size}, {"folder", optional_id(folder)},
               {"password", password},  {"visibility", visibility}};
  auto answer = post_json("/upload/start", body);
  if (!answer) return err(std::move(answer.error()));
  return read_answer_or_default<UploadStart>(*answer);
}

Result<std::vector<UploadedPart>, ApiError> ApiClient::upload_parts(const UploadStart& start) const {
  auto answer = send(build_request("GET", "/upload/parts", upload_query(start)));
  if (!answer) return err(std::move(answer.error()));
  return read_answer_or_default<std::vector<UploadedPart>>(member_or_null(*answer, "parts"));
}

// Part numbers are sent as decimal text, next to the same upload id, key and provider as
// upload_parts uses.
Result<std::string, ApiError> ApiClient::upload_chunk_url(const UploadStart& start, std::uint32_t part_number) const {
  QueryPairs query{{"uploadId", start.uploadId.value_or("")},
                   {"part-number", std::to_string(part_number)},
                   {"key", start.key},
                   {"providerId", std::to_string(start.providerId)}};
  auto answer = send(build_request("GET", "/upload/chunk-url", query));
  if (!answer) return err(std::move(answer.error()));
  const Json& url = member_or_null(*answer, "url");
  // A 2xx answer without a "url" string still fails, as Http 500.
  if (!url.is_string()) return err(ApiError::http(500, "No upload URL."));
  return url.get<std::string>();
}

Result<std::string, ApiError> ApiClient::upload_complete(const UploadStart& start, std::uint64_t file_size,
                                                         std::span<const PartTag> parts) const {
  Json body = {{"filesize", file_size}, {"metadata", start.metadata}};
  // A simple upload sends only the size and metadata. A multipart upload adds the parts in the
  // order given, and the upload id, or null when there is none.
  if (!start.simple) {
    Json list = Json::array();
    for (const auto& [number, etag] : parts) list.push_back(Json{{"ETag", etag}, {"PartNumber", number}});
    body["MultipartUpload"] = Json{{"Parts", list}};
    body["UploadId"] = start.uploadId ? Json(*start.uploadId) : Json(nullptr);
  }
  http::Request request =
      build_request("POST", "/upload/complete", {{"key", start.key}, {"providerId", std::to_string(start.providerId)}});
  request.timeout = kUploadCompleteTimeout;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = to_compact_json(body);
  auto answer = send(std::move(request));
  if (!answer) return err(std::move(answer.error()));
  // The file id is taken from "id" first, then "shared_id"; an answer with neither fails as Http
  // 500.
  const Json& id = member_or_null(*answer, "id");
  if (id.is_string()) return id.get<std::string>();
  const Json& shared = member_or_null(*answer, "shared_id");
  if (shared.is_string()) return shared.get<std::string>();
  return err(ApiError::http(500, "Upload finished without a file id."));
}

// --- remote uploads ---------------------------------------------------------

Result<std::vector<RemoteJob>, ApiError> ApiClient::remote_upload(std::span<const std::string> urls,
                                                                  std::optional<std::int64_t> folder) const {
  Json list = Json::array();
  for (const auto& u : urls) list.push_back(u);
  http::Request request = build_request("POST", "/upload/remote");
  request.timeout = kRemoteUploadTimeout;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = to_compact_json(Json{{"folder", optional_id(folder)}, {"urls", list}});
  // `send` is not used, so the headers are added here and the same token check applies.
  if (auto st = add_service_headers(request); !st) return err(std::move(st.error()));
  // A body that fails to arrive is the network error it is, not an empty answer.
  auto answer = exchange(api_, std::move(request));
  if (!answer) return err(std::move(answer.error()));
  Json value = parse_answer(answer->text);
  const Json& results = member_or_null(value, "results");
  // Success is judged only by a "results" array. A non-2xx answer that has one still succeeds,
  // while a 2xx answer without one becomes an error, whatever its "ok" flag says.
  if (results.is_array()) return read_answer_or_default<std::vector<RemoteJob>>(results);
  return err(api_error_from_answer(answer->status, value, answer->text));
}

Result<RemoteProgress, ApiError> ApiClient::remote_progress(std::string_view job_id) const {
  // The job id travels as a query pair, so it is encoded with the rest of the query.
  auto answer = send(build_request("GET", "/upload/remote/progress", {{"jobId", std::string(job_id)}}));
  if (!answer) return err(std::move(answer.error()));
  return read_answer_or_default<RemoteProgress>(*answer);
}

Status<ApiError> ApiClient::remote_cancel(std::string_view job_id) const {
  auto answer = post_json("/upload/remote/cancel", Json{{"jobId", job_id}});
  if (!answer) return err(std::move(answer.error()));
  return Ok{};
}

}  // namespace mireloft
