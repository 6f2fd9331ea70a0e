#pragma once

// The My files page's state and its name dialog.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "api/api_client.h"

namespace mireloft::app {

// The name dialog of My files.
namespace dialog {
struct NewFolder {
  std::string name;
  bool operator==(const NewFolder&) const = default;
};
struct Rename {
  Entry entry;
  std::string name;
  // What the field opened with when the entry's name was too long for it and it
  // opened with the name's start cut with an ellipsis: a Save that would send text of
  // it, whatever was typed around it, renames nothing. None when the field opened
  // with the whole name.
  std::optional<std::string> opened_cut;
  bool operator==(const Rename&) const = default;
};
struct Delete {
  std::vector<std::int64_t> ids;
  bool permanent = false;
  bool operator==(const Delete&) const = default;
};
}  // namespace dialog
using FilesDialog = std::variant<dialog::NewFolder, dialog::Rename, dialog::Delete>;

struct FilesView {
  std::optional<std::int64_t> folder;
  std::optional<FilesDialog> dialog;
  std::vector<Crumb> crumbs;
  // The listing as its rows show it: long texts cut (see shown_entry).
  std::vector<Entry> entries;
  // The entries whose shown copy was cut, as the service gave them, by numeric id:
  // downloads and renames take the real name from here.
  std::map<std::int64_t, Entry> service_entries;
  std::string search;
  std::optional<std::string> error;
  std::uint64_t total = 0;
  std::uint64_t page = 1;
  std::uint64_t per_page = 100;
  std::set<std::int64_t> selected;
  std::uint64_t generation = 0;
  bool trash = false;
  bool loading = false;
  bool loaded = false;
};

}  // namespace mireloft::app
