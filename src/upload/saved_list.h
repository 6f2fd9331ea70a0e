#pragma once

// uploads.json: the upload tasks kept from one run of the program to the next,
// and the protected form of their passwords.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "upload/task.h"
#include "util/json.h"
#include "util/result.h"

namespace mireloft::upload {

// Marks a protected password in uploads.json; the rest of the text is the
// protected bytes in base64. The mark alone stands for a password that could
// not be protected (and so was not stored).
inline constexpr std::string_view kProtectedMark = "protected:";

// The form of a password in uploads.json: empty for none, else the protected
// bytes behind a mark that tells them from a plain password of an older file.
struct StoredPassword {
  std::string plain;   // the password itself (empty when it could not be had)
  std::string stored;  // what uploads.json holds
  bool usable = true;  // false: not protected, or not readable on this computer
};

// Protects a password for storing; a password that cannot be protected is
// never stored: it comes back unusable with a mark of its own.
StoredPassword protect_password(std::string_view plain);
// Reads a stored password back: a protected value is opened, a plain value of
// an older file is taken as it is and protected for the next save.
StoredPassword read_stored_password(std::string_view stored);
// Why a task's password cannot be used: the text its runs fail with.
std::string_view password_problem_text(const UploadTask& task);

// Appends the record of a task for uploads.json, keys in their fixed order,
// written compactly; a text that is not UTF-8 has its bad bytes replaced.
void append_saved_upload(std::string& out, const UploadTask& task);
// uploads.json as text: a compact array of the records.
std::string upload_list_to_json(const std::vector<std::shared_ptr<UploadTask>>& tasks);
OrderedJson session_to_json(const Session& session);
Result<Session, std::string> session_from_json(const Json& value);

// The tasks of an uploads.json text in file order, or why it cannot be read.
Result<std::vector<std::shared_ptr<UploadTask>>, std::string> parse_upload_list(std::string_view text);

struct LoadedList {
  std::vector<std::shared_ptr<UploadTask>> tasks;
  std::uint64_t next_uid = 1;
  // False when an unreadable list could not be moved aside: saving would destroy it.
  bool may_save = true;
};

// Loads uploads.json; a file that cannot be read is moved aside (to a free name
// beside it) so the next save does not destroy it.
LoadedList load_upload_list(const std::filesystem::path& path);
// Writes the list through a sibling "json.tmp" file, flushed, then renamed over it.
Status<std::string> save_upload_list(const std::filesystem::path& path,
                                     const std::vector<std::shared_ptr<UploadTask>>& tasks);

}  // namespace mireloft::upload
