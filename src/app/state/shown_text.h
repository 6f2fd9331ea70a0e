#pragma once

// Texts from the service as the window keeps them for showing. Whatever the service
// sends (an error message, release notes, a user name, a file's name or date) enters
// the window's state through these, cut at a character boundary with an ellipsis to a
// length that the window can lay out in every frame; the whole text is never needed
// for showing. What goes back to the service or to the engines (ids, a file's real
// name, addresses that are opened or copied) is never taken from a cut copy.

#include <cstddef>
#include <string>
#include <string_view>

#include "api/api_client.h"

namespace mireloft::app {

// The most of each kind of text the window keeps, in bytes of UTF-8.
inline constexpr std::size_t kShownMessageBytes = 1024;  // errors, notes, notices, reasons
inline constexpr std::size_t kShownNotesBytes = 8192;    // release notes
inline constexpr std::size_t kShownNameBytes = 1024;     // file, folder and job names; addresses
inline constexpr std::size_t kShownLabelBytes = 256;     // account names and labels, versions, states
inline constexpr std::size_t kShownDateBytes = 64;       // dates

// A message, an error or a note as shown.
std::string shown_message(std::string_view text);
// An error's display text as shown.
std::string shown_error(const ApiError& error);
// A file, folder or job name, or an address, as shown.
std::string shown_name(std::string_view name);

// The account with its texts cut for showing (the numbers and flags as they are).
User shown_user(User user);
// A release with its version and notes cut for showing; its address is kept whole:
// it is opened, never shown.
Release shown_release(Release release);
// An entry of a listing as a row shows it: name, extension, kind, visibility and dates
// cut; its ids and numbers whole. `cut` tells whether any text was cut.
Entry shown_entry(const Entry& entry, bool& cut);

}  // namespace mireloft::app
