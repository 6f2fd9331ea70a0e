/*
 * Bounds the service's texts before they enter the window's state: each function here passes text
 * fields through cut_with_ellipsis at one of the header's byte limits and leaves ids, numbers and
 * flags as given. The two local cut overloads edit a field in place and return whether it changed.
 * shown_entry instead builds a fresh Entry from views, so a long field is never copied whole, and
 * reports through its flag whether any field was cut.
 */
#include "app/state/shown_text.h"

#include <optional>

#include "util/text.h"

namespace mireloft::app {

namespace {

// Cuts `text` in place; true when it was cut.
bool cut(std::string& text, std::size_t max_bytes) {
  // A text at or under the limit is left alone, so a 1024-byte message is kept as is and only a
  // 1025-byte one reaches cut_with_ellipsis.
  if (text.size() <= max_bytes) return false;
  text = cut_with_ellipsis(text, max_bytes);
  return true;
}

// An empty optional stays empty and counts as not cut.
bool cut(std::optional<std::string>& text, std::size_t max_bytes) { return text && cut(*text, max_bytes); }

}  // namespace

std::string shown_message(std::string_view text) { return cut_with_ellipsis(text, kShownMessageBytes); }

std::string shown_error(const ApiError& error) {
  // The service's own message is cut before the prefix of a failed transport is added.
  ApiError bounded = error;
  cut(bounded.message, kShownMessageBytes);
  // The full display text is cut once more, because the added prefix can push a bounded message
  // past the limit.
  return shown_message(bounded.display_text());
}

std::string shown_name(std::string_view name) { return cut_with_ellipsis(name, kShownNameBytes); }

User shown_user(User user) {
  cut(user.id, kShownLabelBytes);
  cut(user.username, kShownLabelBytes);
  cut(user.email, kShownLabelBytes);
  cut(user.firstname, kShownLabelBytes);
  cut(user.planName, kShownLabelBytes);
  cut(user.maxFileSizeLabel, kShownLabelBytes);
  cut(user.expiryLabel, kShownLabelBytes);
  return user;
}

Release shown_release(Release release) {
  cut(release.version, kShownLabelBytes);
  cut(release.minVersion, kShownLabelBytes);
  cut(release.notes, kShownNotesBytes);
  return release;
}

Entry shown_entry(const Entry& entry, bool& was_cut) {
  Entry out;
  out.id = entry.id;
  out.numericId = entry.numericId;
  out.size = entry.size;
  out.downloads = entry.downloads;
  out.password = entry.password;
  out.parentId = entry.parentId;
  // Only the bytes kept are copied: a long text is never copied whole.
  const auto take = [&was_cut](std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes) was_cut = true;
    return cut_with_ellipsis(text, max_bytes);
  };
  const auto take_opt = [&take](const std::optional<std::string>& text,
                                std::size_t max_bytes) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    return take(*text, max_bytes);
  };
  // Reset before any take, so the flag speaks for this entry alone; the lambdas only ever set it
  // to true.
  was_cut = false;
  out.name = take(entry.name, kShownNameBytes);
  out.extension = take(entry.extension, kShownNameBytes);
  out.kind = take(entry.kind, kShownLabelBytes);
  out.visibility = take(entry.visibility, kShownLabelBytes);
  out.createdAt = take_opt(entry.createdAt, kShownDateBytes);
  out.expiryAt = take_opt(entry.expiryAt, kShownDateBytes);
  out.purgeAt = take_opt(entry.purgeAt, kShownDateBytes);
  return out;
}

}  // namespace mireloft::app
