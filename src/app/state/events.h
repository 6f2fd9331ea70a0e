#pragma once

// What the request threads send back to the GUI thread, and the channel they send
// it over. Each request thread sends one event (the remote-upload poller one per
// successful poll); the frame logic drains the channel at the top of every frame.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/api_client.h"
#include "util/result.h"

namespace mireloft::app {

namespace event {

// A sign-in step: signed in, a second factor wanted, or the error.
struct SignIn {
  Result<LoginOutcome, ApiError> result;
};
// The account of a stored session.
struct Account {
  Result<User, ApiError> result;
};
// One page of a My files listing, with the number of the request that asked for it.
struct Files {
  Result<FileList, ApiError> result;
  std::uint64_t generation = 0;
};
// The account's folder tree.
struct Folders {
  Result<std::vector<FolderRef>, ApiError> result;
};
// The links of the Downloads page were read: files queued, notes for the page, and
// the error that stopped the work (an ended session).
struct LinksAdded {
  std::uint64_t added = 0;
  std::vector<std::string> notes;
  std::optional<ApiError> error;
};
// A file action ended: a notice text, its error, and whether to reload the listing.
struct ActionDone {
  std::optional<std::string> message;
  std::optional<ApiError> error;
  bool refresh = false;
};
// The service's answer to a remote upload.
struct RemoteStarted {
  Result<std::vector<RemoteJob>, ApiError> result;
};
// The progress of one remote-upload job.
struct RemotePolled {
  std::string job_id;
  RemoteProgress progress;
};
// The newest release, from the silent check at start or a check the user asked for.
struct Version {
  Result<Release, ApiError> result;
  bool manual = false;
};

}  // namespace event

using AppEvent = std::variant<event::SignIn, event::Account, event::Files, event::Folders, event::LinksAdded,
                              event::ActionDone, event::RemoteStarted, event::RemotePolled, event::Version>;

// An unbounded many-to-one queue of events. Senders keep it alive through their
// shared handle; once the GUI side closes it (the program is ending), sends are
// dropped.
class EventChannel {
 public:
  // False when the receiving side has closed the channel; the event is dropped.
  bool send(AppEvent event) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(event));
    return true;
  }
  // The oldest waiting event, without blocking.
  std::optional<AppEvent> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    AppEvent e = std::move(queue_.front());
    queue_.pop_front();
    return e;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<AppEvent> queue_;
  bool closed_ = false;
};

}  // namespace mireloft::app
