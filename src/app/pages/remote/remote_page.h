#pragma once

// What the Remote upload page computes and does, apart from drawing it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace mireloft::app {

inline constexpr std::size_t kMaxRemoteAddresses = 10;

// The text split at line feeds (a carriage return before one dropped), each piece
// trimmed of white space, empty pieces left out, in order.
std::vector<std::string> nonblank_lines(std::string_view text);

// The badge of a job, by the service's exact state text.
enum class RemoteBadge : std::uint8_t { Done, Failed, Running };
RemoteBadge remote_badge(std::string_view state);

// 1 when done, else copied / total while the total is known, else 0.
float remote_fraction(const RemoteJobRow& row);
// "{copied} / {total}" while the total is known, else empty.
std::string remote_size_text(const RemoteJobRow& row);

// The start button's condition.
bool can_start_remote(const RemoteView& view, std::size_t lines);
// The start button's click: marks the page busy and sends the addresses.
void start_remote(ClientApp& app, std::vector<std::string> lines);

enum class RemoteButton : std::uint8_t { None, Copy, Cancel };
RemoteButton remote_row_button(const RemoteJobRow& row);

// One copy and one cancel per frame, filled by the rows' buttons and applied after
// the list.
struct RemoteSlots {
  std::optional<std::string> copy;    // a link
  std::optional<std::string> cancel;  // a job id
};
void apply_remote_slots(ClientApp& app, RemoteSlots& slots);

}  // namespace mireloft::app
