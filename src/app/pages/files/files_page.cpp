#include "app/pages/files/files_page.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <type_traits>

#include "app/state/jobs.h"
#include "util/text.h"

namespace mireloft::app {

namespace {

std::string lower_unicode(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// ---- actions

void apply_files_action(ClientApp& app, FilesAction action) {
  FilesView& v = app.files_view;
  std::visit(Overloaded{
                 [&](files_action::OpenFolder& a) { files_open_folder(app, a.id); },
                 [&](files_action::Download& a) { app.download_selected(a.entries); },
                 [&](files_action::CopyLinks& a) { app.copy_to_clipboard(a.text); },
                 [&](files_action::Dialog& a) { v.dialog = std::move(a.dialog); },
                 [&](files_action::Restore& a) {
                   v.selected.clear();
                   app.start_restore(std::move(a.ids));
                 },
                 [&](files_action::SetSelected& a) {
                   if (a.selected)
                     v.selected.insert(a.id);
                   else
                     v.selected.erase(a.id);
                 },
                 [&](files_action::SelectAll& a) {
                   if (!a.selected) {
                     v.selected.clear();
                     return;
                   }
                   for (const Entry& e : v.entries) v.selected.insert(e.numericId);
                 },
             },
             action);
}

void apply_files_actions(ClientApp& app, std::vector<FilesAction>& actions) {
  for (FilesAction& a : actions) apply_files_action(app, std::move(a));
  actions.clear();
}

// ---- navigation

void files_open_root(ClientApp& app) { app.open_folder(std::nullopt); }

void files_open_folder(ClientApp& app, std::int64_t id) { app.open_folder(id); }

void files_set_trash(ClientApp& app, bool trash) {
  FilesView& v = app.files_view;
  v.trash = trash;
  v.page = 1;
  v.selected.clear();
  v.entries.clear();
  app.load_files();
}

void files_start_search(ClientApp& app) {
  app.files_view.page = 1;
  app.load_files();
}

void files_refresh(ClientApp& app) { app.load_files(); }

void files_next_page(ClientApp& app) {
  app.files_view.page += 1;
  app.load_files();
}

void files_previous_page(ClientApp& app) {
  if (app.files_view.page > 1) app.files_view.page -= 1;
  app.load_files();
}

bool search_starts(bool lost_focus, bool enter, bool changed, bool now_empty) {
  return (lost_focus && enter) || (changed && now_empty);
}

bool settle_files_page(ClientApp& app) {
  FilesView& v = app.files_view;
  if (!v.loaded || v.loading || v.error || !v.entries.empty() || v.page <= 1) return false;
  const std::uint64_t pages = files_page_count(v.total, v.per_page);
  if (v.page <= pages) return false;
  v.page = std::max<std::uint64_t>(pages, 1);
  app.load_files();
  return true;
}

void upload_into_open_folder(ClientApp& app) {
  Picked picked = app.host().pick_files();
  if (picked.no_picker) {
    app.notice_no_picker();
    return;
  }
  if (picked.paths.empty()) return;
  app.enqueue_uploads(picked.paths, std::optional<std::optional<std::int64_t>>(app.files_view.folder));
}

// ---- derived values

std::uint64_t files_page_count(std::uint64_t total, std::uint64_t per_page) {
  const std::uint64_t p = per_page == 0 ? 1 : per_page;
  return total / p + (total % p != 0 ? 1 : 0);
}

bool files_all_selected(const FilesView& view) {
  if (view.entries.empty() || view.selected.empty()) return false;
  return std::all_of(view.entries.begin(), view.entries.end(),
                     [&](const Entry& e) { return view.selected.count(e.numericId) != 0; });
}

std::string files_title(const FilesView& view, const Strings& strings) {
  if (view.trash) return std::string(strings.files_trash);
  if (!view.crumbs.empty()) return view.crumbs.back().name;
  return std::string(strings.tab_files);
}

std::string files_date_text(const Entry& entry, bool trash) {
  const std::optional<std::string>& value = trash ? entry.purgeAt : entry.createdAt;
  if (!value) return {};
  // Ten characters: the dates are ASCII, but never cut inside a character.
  const std::vector<char32_t> chars = decode_utf8(*value);
  return encode_utf8(std::vector<char32_t>(
      chars.begin(), chars.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(chars.size()), 10)));
}

std::string entry_link(const ApiClient& api, const Entry& entry) {
  return entry.is_folder() ? folder_link(api, entry.id) : file_link(api, entry.id);
}

std::vector<std::int64_t> selected_ids(const FilesView& view) {
  return std::vector<std::int64_t>(view.selected.begin(), view.selected.end());
}

std::vector<Entry> selected_entries(const FilesView& view) {
  std::vector<Entry> out;
  for (const Entry& e : view.entries)
    if (view.selected.count(e.numericId) != 0) out.push_back(e);
  return out;
}

std::string selected_links(const ApiClient& api, const FilesView& view) {
  std::string out;
  for (const Entry& e : view.entries) {
    if (view.selected.count(e.numericId) == 0) continue;
    if (!out.empty()) out += '\n';
    out += entry_link(api, e);
  }
  return out;
}

// ---- the name dialog

bool dialog_can_confirm(const FilesDialog& dialog) {
  if (const auto* d = std::get_if<dialog::NewFolder>(&dialog)) return !trim_unicode(d->name).empty();
  if (const auto* d = std::get_if<dialog::Rename>(&dialog)) return !trim_unicode(d->name).empty();
  return true;
}

std::string rename_target_name(const Entry& entry, std::string_view typed) {
  std::string name = trim_unicode(typed);
  if (entry.is_folder() || entry.extension.empty()) return name;
  const std::string suffix = lower_unicode("." + entry.extension);
  const std::vector<char32_t> chars = decode_utf8(name);
  // The shortest tail of whole characters whose lower case is the suffix's.
  for (std::size_t k = 1; k <= chars.size(); ++k) {
    const std::vector<char32_t> tail(chars.end() - static_cast<std::ptrdiff_t>(k), chars.end());
    const std::string lower_tail = lower_unicode(encode_utf8(tail));
    if (lower_tail == suffix)
      return encode_utf8(std::vector<char32_t>(chars.begin(), chars.end() - static_cast<std::ptrdiff_t>(k)));
    if (lower_tail.size() > suffix.size() + 8) break;
  }
  return name;
}

void confirm_files_dialog(ClientApp& app, const FilesDialog& dialog) {
  if (const auto* d = std::get_if<dialog::NewFolder>(&dialog)) {
    app.start_new_folder(d->name, app.files_view.folder);
  } else if (const auto* d = std::get_if<dialog::Rename>(&dialog)) {
    app.start_rename(d->entry, rename_target_name(d->entry, d->name));
  } else if (const auto* d = std::get_if<dialog::Delete>(&dialog)) {
    app.files_view.selected.clear();
    // Once the service has deleted them, no upload may go on using the folders'
    // ids: the uploads look their folders up again. A walk that raced with the
    // request is dropped by the second clear.
    app.uploads->clear_folder_cache();
    app.spawn(
        [api = app.api, uploads = app.uploads, ids = d->ids, permanent = d->permanent]() -> std::optional<AppEvent> {
          event::ActionDone done = delete_job(*api, ids, permanent);
          uploads->clear_folder_cache();
          return done;
        });
  }
}

// ---- the double-click that opened a folder

double folder_open_quiet_seconds(double double_click_seconds) { return double_click_seconds + 0.25; }

bool folder_open_allowed(std::optional<double> opened_at, double now, double double_click_seconds) {
  if (!opened_at || now < *opened_at) return true;
  return now - *opened_at > folder_open_quiet_seconds(double_click_seconds);
}

}  // namespace mireloft::app
