#pragma once

// What the request threads send back to the GUI thread, and the channel they send
// it over. Each request thread sends one event (the remote-upload poller one per
// successful poll, and one for each job it stops following); the frame logic
// drains the channel at the top of every frame. Every event carries the number of
// the session its request was started in, so that answers of an earlier session
// can be told apart and dropped.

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
// The account's folder tree, with the number of the request that asked for it.
struct Folders {
  Result<std::vector<FolderRef>, ApiError> result;
  std::uint64_t generation = 0;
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
// Remote-upload jobs that are no longer followed (their poller gave up, or could
// not start), and why.
struct RemoteEnded {
  std::vector<std::string> job_ids;
  std::string reason;
};
// The newest release, from the silent check at start or a check the user asked for.
struct Version {
  Result<Release, ApiError> result;
  bool manual = false;
};

}  // namespace event

using AppEvent =
    std::variant<event::SignIn, event::Account, event::Files, event::Folders, event::LinksAdded, event::ActionDone,
                 event::RemoteStarted, event::RemotePolled, event::RemoteEnded, event::Version>;

// An event and the session its request was started in.
struct SessionEvent {
  std::uint64_t session = 0;
  AppEvent event;
};

// An unbounded many-to-one queue of events, and the number of the session in
// force. Senders keep it alive through their shared handle; once the GUI side
// closes it (the program is ending), sends are dropped.
class EventChannel {
 public:
  // False when the receiving side has closed the channel; the event is dropped.
  bool send(std::uint64_t session, AppEvent event) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(SessionEvent{session, std::move(event)});
    return true;
  }
  // The oldest waiting event, without blocking.
  std::optional<SessionEvent> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    SessionEvent e = std::move(queue_.front());
    queue_.pop_front();
    return e;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }

  // The session in force (GUI thread: raised at each sign-in and sign-out).
  std::uint64_t session() const {
    std::lock_guard lock(mutex_);
    return session_;
  }
  // Starts the next session and returns its number.
  std::uint64_t next_session() {
    std::lock_guard lock(mutex_);
    return ++session_;
  }
  // True while the channel is open and `session` is the one in force: a long
  // request (the remote-upload poller) goes on only while this holds.
  bool current(std::uint64_t session) const {
    std::lock_guard lock(mutex_);
    return !closed_ && session == session_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<SessionEvent> queue_;
  bool closed_ = false;
  std::uint64_t session_ = 0;
};

}  // namespace mireloft::app
