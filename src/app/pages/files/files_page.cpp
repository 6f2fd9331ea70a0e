/*
 * Turns the My files page's clicks and requests into state changes and background work. Actions
 * collected while drawing go through apply_files_action. The navigation helpers reset the view's
 * page, search, selection or rows as each needs, then call load_files, which raises the view's
 * generation and gives a job by-value copies of the folder, search, page and trash flag. The
 * selection is a set of numeric ids in FilesView, and service_entries maps those ids to the
 * entries as the service returned them; downloads and renames use these in place of the rows'
 * shown copies.
 */
#include "app/pages/files/files_page.h"

#include <algorithm>

#include "app/pages/uploads/uploads_page.h"
#include "app/state/jobs.h"
#include "app/state/text_order.h"
#include "download/manager.h"
#include "i18n/strings.h"
#include "upload/manager.h"
#include "util/overloaded.h"
#include "util/text.h"

namespace mireloft::app {

// ---- actions

void apply_files_action(AppCore& core, FilesView& v, FilesAction action) {
  std::visit(Overloaded{
                 [&](files_action::OpenFolder& a) { files_open_folder(core, v, a.id); },
                 [&](files_action::Download& a) {
                   // Each shown entry is swapped for the one the service gave, matched by numeric
                   // id; an entry with nothing stored under its id is downloaded as shown.
                   for (Entry& e : a.entries) e = service_entry(v, e);
                   download_selected(core, a.entries);
                 },
                 [&](files_action::CopyLinks& a) { core.copy_to_clipboard(a.text); },
                 [&](files_action::Dialog& a) {
                   // A rename names the item, and fills its field, by the item's
                   // real name and extension, never by a row's cut copy.
                   if (auto* rename = std::get_if<dialog::Rename>(&a.dialog))
                     *rename = rename_dialog(service_entry(v, rename->entry));
                   v.dialog = std::move(a.dialog);
                 },
                 [&](files_action::Restore& a) {
                   v.selected.clear();
                   core.request([api = core.api, ids = std::move(a.ids)] { return restore_job(*api, ids); });
                 },
                 [&](files_action::SetSelected& a) {
                   if (a.selected)
                     v.selected.insert(a.id);
                   else
                     v.selected.erase(a.id);
                 },
                 [&](files_action::SelectAll& a) {
                   // Unticking clears everything; ticking only adds the listed entries' ids, so
                   // ids selected earlier and not in this listing stay selected.
                   if (!a.selected) {
                     v.selected.clear();
                     return;
                   }
                   for (const Entry& e : v.entries) v.selected.insert(e.numericId);
                 },
             },
             action);
}

void apply_files_actions(AppCore& core, FilesView& view, std::vector<FilesAction>& actions) {
  for (FilesAction& a : actions) apply_files_action(core, view, std::move(a));
  actions.clear();
}

// ---- listings

void load_files(AppCore& core, FilesView& view) {
  // Raised before it is captured, so this request carries a generation no earlier request of this
  // view had; both the job and the error handler are given it.
  view.generation += 1;
  view.loading = true;
  view.error.reset();
  core.request(
      [api = core.api, folder = view.folder, search = view.search, generation = view.generation, page = view.page,
       trash = view.trash] { return file_list_job(*api, folder, search, generation, page, trash); },
      [generation = view.generation](ApiError e) {
        return event::Files{err(std::move(e)), generation};
      });
}

void open_folder(AppCore& core, FilesView& view, std::optional<std::int64_t> folder) {
  view.folder = folder;
  view.page = 1;
  view.search.clear();
  view.selected.clear();
  // The old folder's rows go before the request, so the page shows its loading placeholder rather
  // than rows of the folder being left.
  view.entries.clear();
  view.service_entries.clear();
  if (!folder) view.crumbs.clear();
  load_files(core, view);
}

void download_selected(AppCore& core, const std::vector<Entry>& entries) {
  const std::filesystem::path dest = core.config.download_dir;
  std::vector<RemoteFile> files;
  std::vector<std::string> folder_ids;
  for (const Entry& e : entries) {
    if (e.is_folder()) {
      folder_ids.push_back(e.id);
      continue;
    }
    RemoteFile f;
    f.id = e.id;
    f.name = e.display_name();
    f.size = e.size;
    files.push_back(std::move(f));
  }
  // With no plain files in the selection, add_files is skipped; when add_files refuses, the
  // function returns before any folder job starts. A selection of files only still starts the
  // folder job, with an empty id list.
  if (!files.empty()) {
    // A folder the task list cannot keep is refused with its reason, and nothing of
    // the selection is added: no notice of success follows.
    if (auto added = core.downloads->add_files(files, "", dest); !added) {
      core.toast(engine_refusal_text(added.error(), *core.strings), ToastKind::Error);
      return;
    }
  }
  core.request([downloads = core.downloads, ids = std::move(folder_ids), dest, texts = core.strings] {
    return download_folders_job(*downloads, ids, dest, *texts);
  });
}

// ---- navigation

void files_open_root(AppCore& core, FilesView& view) { open_folder(core, view, std::nullopt); }

void files_open_folder(AppCore& core, FilesView& view, std::int64_t id) { open_folder(core, view, id); }

void files_set_trash(AppCore& core, FilesView& view, bool trash) {
  // The folder and search text stay, so leaving the trash lists the same folder with the same
  // search from its first page.
  view.trash = trash;
  view.page = 1;
  view.selected.clear();
  view.entries.clear();
  view.service_entries.clear();
  load_files(core, view);
}

void files_start_search(AppCore& core, FilesView& view) {
  view.page = 1;
  load_files(core, view);
}

void files_refresh(AppCore& core, FilesView& view) { load_files(core, view); }

void files_next_page(AppCore& core, FilesView& view) {
  view.page += 1;
  load_files(core, view);
}

void files_previous_page(AppCore& core, FilesView& view) {
  // On page 1 the page does not move but the listing is still requested, so the call acts as a
  // refresh there.
  if (view.page > 1) view.page -= 1;
  load_files(core, view);
}

bool search_starts(bool lost_focus, bool enter, bool changed, bool now_empty) {
  // Example: leaving the field without Enter starts nothing, while deleting its last character
  // starts a search at once, with empty text.
  return (lost_focus && enter) || (changed && now_empty);
}

bool settle_files_page(AppCore& core, FilesView& v) {
  // There is nothing to settle before a first answer, while a request runs, after an error, when
  // rows came back or on page 1. The loading check also stops the reload below from repeating
  // every frame.
  if (!v.loaded || v.loading || v.error || !v.entries.empty() || v.page <= 1) return false;
  const std::uint64_t pages = files_page_count(v.total, v.per_page);
  if (v.page <= pages) return false;
  // Example: total 45 at 20 per page is 3 pages, so an empty answer for page 5 moves to page 3; a
  // total of 0 gives 0 pages, and the max makes that page 1.
  v.page = std::max<std::uint64_t>(pages, 1);
  load_files(core, v);
  return true;
}

void upload_into_open_folder(AppCore& core, const FilesView& view, UploadsView& uploads) {
  Picked picked = core.host().pick_files();
  if (picked.no_picker) {
    core.notice_no_picker();
    return;
  }
  // A cancelled chooser returns no paths: the upload destination is left as it was and nothing is
  // queued.
  if (picked.paths.empty()) return;
  set_upload_destination(core, uploads, view.folder, view.crumbs);
  enqueue_uploads(core, uploads, picked.paths);
}

// ---- derived values

std::uint64_t files_page_count(std::uint64_t total, std::uint64_t per_page) {
  const std::uint64_t p = per_page == 0 ? 1 : per_page;
  // Example: total 45 at 20 per page gives 2 + 1 = 3, total 40 gives 2 and total 0 gives 0.
  // Division and remainder never overflow, unlike adding per_page - 1 to total.
  return total / p + (total % p != 0 ? 1 : 0);
}

bool files_all_selected(const FilesView& view) {
  // An empty listing or selection is never all selected, though all_of would be true over no
  // entries, so the header box stays unticked on an empty page.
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

Entry service_entry(const FilesView& view, const Entry& shown) {
  const auto it = view.service_entries.find(shown.numericId);
  return it != view.service_entries.end() ? it->second : shown;
}

std::string entry_link(const ApiClient& api, const Entry& entry) {
  return entry.is_folder() ? api.folder_web_link(entry.id) : api.file_web_link(entry.id);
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

dialog::Rename rename_dialog(Entry entry) {
  dialog::Rename out;
  out.name = entry.display_name();
  // The limit counts bytes, not characters; opened_cut records the exact opening text so
  // rename_keeps_cut_text can later tell whether it was kept.
  if (out.name.size() > kRenameFieldBytes) {
    out.name = cut_with_ellipsis(out.name, kRenameFieldBytes);
    out.opened_cut = out.name;
  }
  out.entry = std::move(entry);
  return out;
}

std::string rename_target_name(const Entry& entry, std::string_view typed) {
  std::string name = trim_unicode(typed);
  if (entry.is_folder() || entry.extension.empty()) return name;
  const std::string suffix = lower_unicode("." + entry.extension);
  const std::vector<char32_t> chars = decode_utf8(name);
  // The shortest tail of whole characters whose lower case is the suffix's.
  for (std::size_t k = 1; k <= chars.size(); ++k) {
    // Example: typed Report.TXT with extension txt: k = 4 gives the tail .TXT, lowered to .txt,
    // and Report is returned; a typed Report matches no tail and is returned whole.
    const std::vector<char32_t> tail(chars.end() - static_cast<std::ptrdiff_t>(k), chars.end());
    const std::string lower_tail = lower_unicode(encode_utf8(tail));
    if (lower_tail == suffix)
      return encode_utf8(std::vector<char32_t>(chars.begin(), chars.end() - static_cast<std::ptrdiff_t>(k)));
    // The scan stops once the lowered tail is more than 8 bytes longer than the suffix, so a long
    // name is not walked character by character back to its start.
    if (lower_tail.size() > suffix.size() + 8) break;
  }
  return name;
}

bool rename_keeps_cut_text(const dialog::Rename& rename) {
  if (!rename.opened_cut) return false;
  std::string_view cut = *rename.opened_cut;
  constexpr std::string_view kEllipsis = "\u2026";
  if (cut.ends_with(kEllipsis)) cut.remove_suffix(kEllipsis.size());
  const std::string sent = rename_target_name(rename.entry, rename.name);
  if (cut.empty()) return sent == trim_unicode(*rename.opened_cut);
  // The thirds end at character starts (bytes that are not UTF-8 continuation
  // bytes), so each is text the field can hold as it is.
  const auto boundary = [&](std::size_t at) {
    while (at < cut.size() && (static_cast<unsigned char>(cut[at]) & 0xC0) == 0x80) ++at;
    return at;
  };
  const std::size_t first = boundary(cut.size() / 3);
  // Example: a 9-byte ASCII cut splits at 3 and 6 into three 3-byte thirds; a split inside a
  // multibyte character moves to the next character's start. The max keeps second at or past
  // first, so the middle length cannot wrap.
  const std::size_t second = boundary(std::max(first, cut.size() * 2 / 3));
  const std::string_view thirds[] = {cut.substr(0, first), cut.substr(first, second - first), cut.substr(second)};
  // What is sent is a part of the field; the field is looked at as well for the text
  // that trimming or the extension rule take off the end of a cut text.
  const std::string_view texts[] = {sent, rename.name};
  for (const std::string_view third : thirds) {
    // Very short cuts leave empty thirds, which are skipped because an empty string is found in
    // any text.
    if (third.empty()) continue;
    for (const std::string_view text : texts)
      if (text.find(third) != std::string_view::npos) return true;
  }
  return false;
}

void confirm_files_dialog(AppCore& core, FilesView& view, const FilesDialog& dialog) {
  if (const auto* d = std::get_if<dialog::NewFolder>(&dialog)) {
    core.request([api = core.api, name = d->name, parent = view.folder] { return new_folder_job(*api, name, parent); });
  } else if (const auto* d = std::get_if<dialog::Rename>(&dialog)) {
    if (rename_keeps_cut_text(*d)) return;
    core.request([api = core.api, entry = d->entry, name = rename_target_name(d->entry, d->name)] {
      return rename_job(*api, entry, name);
    });
  } else if (const auto* d = std::get_if<dialog::Delete>(&dialog)) {
    view.selected.clear();
    // Once the service has deleted them, no upload may go on using the folders'
    // ids: the uploads look their folders up again. A walk that raced with the
    // request is dropped by the second clear.
    core.uploads->clear_folder_cache();
    core.request([api = core.api, uploads = core.uploads, ids = d->ids, permanent = d->permanent] {
      event::ActionDone done = delete_job(*api, ids, permanent);
      uploads->clear_folder_cache();
      return done;
    });
  }
}

// ---- the double-click that opened a folder

double folder_open_quiet_seconds(double double_click_seconds) { return double_click_seconds + 0.25; }

bool folder_open_allowed(std::optional<double> opened_at, double now, double double_click_seconds) {
  // With no opening yet, or a clock earlier than the stored instant, the click counts. Example: a
  // 0.3 s double-click time gives 0.55 s of quiet, so a click 0.5 s after an opening is ignored
  // and one 0.6 s after counts.
  if (!opened_at || now < *opened_at) return true;
  return now - *opened_at > folder_open_quiet_seconds(double_click_seconds);
}

}  // namespace mireloft::app
