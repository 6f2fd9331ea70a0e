/*
 * Declares the interface text tables and the functions that fill them. Strings holds one view per
 * interface text, STRING_KEYS pairs each document key with a pointer to its field, and ENGLISH
 * supplies the built-in texts. build_strings walks STRING_KEYS and takes each text from a parsed
 * document through lookup_or_english, falling back to the matching ENGLISH field; strings_for
 * caches the result per code. LANGUAGES lists the codes that resolve_language accepts, and
 * cjk_chars reads their native names. Texts may carry "{name}" placeholders that fill_placeholders
 * replaces after lookup.
 */
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace mireloft {

// Every text the interface shows, one per key, for one language. Texts are
// views of NUL-terminated bytes that stay valid until the process ends, so
// screens reference them and never copy them.
struct Strings {
  // Paired in STRING_KEYS with the key "username"; when a document lacks that key or leaves it
  // blank, build_strings keeps ENGLISH.username.
  std::string_view username;
  // Its English text "Password" is shared by dl_password_for and files_locked, but each of the
  // three has its own key, so a document can word them differently.
  std::string_view password;
  std::string_view remember;
  std::string_view sign_in;
  // The English text ends in the single character U+2026 rather than three dots, as connecting,
  // dl_change, dl_adding, loading and several others do.
  std::string_view signing_in;
  std::string_view two_factor;
  std::string_view two_factor_hint;
  std::string_view verify;
  std::string_view back;
  std::string_view forgot;
  std::string_view create_account;
  // Contains U+2026 as well; every character of a text is kept as UTF-8 bytes in the view.
  std::string_view connecting;
  std::string_view retry;
  std::string_view cannot_connect;
  // "Downloads" is also the English text of files_downloads and set_downloads, each under a
  // separate key.
  std::string_view tab_downloads;
  std::string_view tab_uploads;
  std::string_view tab_files;
  std::string_view tab_remote;
  std::string_view tab_settings;
  std::string_view sign_out;
  // The English text holds "{v}"; with the pair {"v", "X"} it becomes "Version X is available." A
  // translation without "{v}" is returned unchanged, because fill_placeholders skips a pattern it
  // cannot find.
  std::string_view update_available;
  std::string_view update_get;
  std::string_view later;
  std::string_view session_ended;
  std::string_view copied;
  std::string_view name;
  std::string_view size;
  std::string_view resume_all;
  std::string_view pause_all;
  std::string_view clear_finished;
  std::string_view pause;
  std::string_view resume;
  std::string_view remove;
  std::string_view open_folder;
  std::string_view show_in_folder;
  std::string_view copy_link;
  std::string_view copy_links;
  std::string_view copy_all_links;
  std::string_view cancel;
  std::string_view save;
  std::string_view refresh;
  // First of the seven status texts, st_queued through st_password, each looked up under its own
  // "st_" key.
  std::string_view st_queued;
  std::string_view st_running;
  std::string_view st_paused;
  std::string_view st_done;
  std::string_view st_failed;
  std::string_view st_waiting;
  std::string_view st_password;
  std::string_view dl_paste;
  std::string_view dl_start;
  std::string_view dl_save_to;
  std::string_view dl_change;
  std::string_view dl_adding;
  // With {"n", "4"} the English text becomes "Added 4 file(s)."; a single key covers both singular
  // and plural through "(s)".
  std::string_view dl_added;
  // The limit is written into the text as a literal, so no placeholder fills it.
  std::string_view dl_truncated;
  // Two placeholders are filled one pair after the other: {"link", "L"} and then {"error", "E"}
  // give "L: E".
  std::string_view dl_link_error;
  // Separate from dl_empty_title, so the empty list can show a title and this line as two texts.
  std::string_view dl_empty;
  std::string_view dl_password_for;
  std::string_view dl_unlock;
  std::string_view up_destination;
  // English "My Files", the same as tab_files, under a separate key.
  std::string_view up_root;
  std::string_view up_public;
  std::string_view up_private;
  std::string_view up_password;
  std::string_view up_add_files;
  std::string_view up_add_folder;
  // Holds "{dest}"; a pair named "dest" replaces every occurrence.
  std::string_view up_dropping;
  // Holds "{n}", like dl_added.
  std::string_view up_added;
  // Holds "{list}"; the value is inserted as given, so any separator between skipped names is part
  // of that value.
  std::string_view up_skipped;
  std::string_view up_empty;
  std::string_view files_search;
  std::string_view files_new_folder;
  std::string_view files_upload_here;
  std::string_view files_trash;
  std::string_view files_back_to_files;
  std::string_view files_downloads;
  std::string_view files_created;
  std::string_view files_empty;
  std::string_view files_trash_empty;
  std::string_view files_download;
  std::string_view files_delete;
  std::string_view files_restore;
  std::string_view files_delete_forever;
  std::string_view files_rename;
  // Holds "{n}"; the "24 hours" figure is literal text, as in files_trash_empty.
  std::string_view files_confirm_delete;
  // Holds "{n}", filled the same way as files_confirm_delete.
  std::string_view files_confirm_purge;
  // Two placeholders: {"p", "2"} and {"n", "5"} give "Page 2 of 5"; their order in the text does
  // not matter because each pair searches the whole result.
  std::string_view files_page;
  std::string_view files_prev;
  std::string_view files_next;
  std::string_view files_folder_name;
  std::string_view files_new_name;
  std::string_view files_queued;
  std::string_view files_private;
  // Another "Password" in English, under its own key.
  std::string_view files_locked;
  std::string_view loading;
  std::string_view remote_intro;
  // The English text is a sample link rather than a sentence; like every field, it is replaced
  // only by a non-blank document text.
  std::string_view remote_hint;
  std::string_view remote_start;
  // The count 10 is literal text, as in remote_intro, with no placeholder.
  std::string_view remote_too_many;
  std::string_view remote_empty;
  std::string_view remote_cancel;
  std::string_view set_downloads;
  std::string_view set_folder;
  std::string_view set_max_downloads;
  std::string_view set_connections;
  std::string_view set_uploads;
  std::string_view set_max_uploads;
  std::string_view set_parts;
  std::string_view set_language;
  std::string_view set_account;
  std::string_view set_signed_in;
  std::string_view set_storage;
  std::string_view set_open_site;
  std::string_view set_about;
  // Holds "{v}", like update_available and update_short.
  std::string_view set_version;
  std::string_view set_check_update;
  std::string_view set_up_to_date;
  std::string_view set_data_folder;
  std::string_view app_tagline;
  std::string_view nav_section;
  // Holds "{v}"; it is a shorter form of update_available under a separate key.
  std::string_view update_short;
  std::string_view update_btn;
  std::string_view drop_title;
  // Holds "{n}" and "{speed}" separated by a middle dot U+00B7; both pairs must be passed for
  // neither pattern to remain.
  std::string_view dl_sub_active;
  std::string_view dl_sub_idle;
  std::string_view paste;
  std::string_view stat_active;
  std::string_view stat_speed;
  // "Completed" in English, as is filter_done; separate keys allow different translations.
  std::string_view stat_done;
  std::string_view stat_queue;
  std::string_view filter_all;
  std::string_view filter_active;
  std::string_view filter_done;
  std::string_view filter_failed;
  std::string_view dl_empty_title;
  std::string_view open_file;
  // Same pattern as dl_sub_active: "{n}" and "{speed}".
  std::string_view up_sub_active;
  std::string_view up_sub_idle;
  std::string_view up_or;
  std::string_view up_empty_title;
  // Holds "{n}".
  std::string_view files_items;
  std::string_view files_trash_empty_title;
  std::string_view files_empty_title;
  std::string_view files_selected_short;
  std::string_view remote_subtitle;
  std::string_view remote_empty_title;
  std::string_view set_subtitle;
  std::string_view set_folder_desc;
  std::string_view set_max_downloads_desc;
  std::string_view set_connections_desc;
  std::string_view set_max_uploads_desc;
  std::string_view set_parts_desc;
  std::string_view set_public_default;
  std::string_view set_public_desc;
  std::string_view set_look;
  std::string_view set_language_desc;
  std::string_view set_theme;
  // Its English text names Linux, as do set_language_system and the no_file_chooser and
  // dl_folder_not_utf8 notices.
  std::string_view set_theme_desc;
  std::string_view theme_system;
  std::string_view theme_light;
  std::string_view theme_dark;
  std::string_view set_max_file;
  // The figure 16 is literal text, with no placeholder.
  std::string_view perk_speed;
  std::string_view perk_folders;
  std::string_view perk_uploads;
  std::string_view perk_noads;
  std::string_view login_body;
  // The English text holds a "\n" line break; a JSON document gives the same break with the escape
  // \n, which parses to that character.
  std::string_view login_headline;
  std::string_view login_title;
  std::string_view login_subtitle;
  std::string_view no_account;
  // resolve_language falls back to the system language for any setting that is not a LANGUAGES
  // code.
  std::string_view set_language_system;
  // Holds "{name}", which is not the field name: it is the placeholder a pair named "name"
  // replaces.
  std::string_view dl_done_toast;
  // Holds "{name}", like dl_done_toast.
  std::string_view up_done_toast;
  // Holds "{n}".
  std::string_view all_done_toast;
  // Notices of this Linux build beyond the common texts.
  std::string_view no_file_chooser;
  // The last field; STRING_KEYS ends with its entry too, since both follow the same order.
  std::string_view dl_folder_not_utf8;
};

// A key of the translation documents and the field of `Strings` it fills.
struct StringKey {
  // Looked up in a TranslationMap by exact byte comparison, so "Save" would not find "save".
  std::string_view key;
  // build_strings writes through it with table.*field and reads the fallback through
  // ENGLISH.*field. Strings and STRING_KEYS both hold 177 entries; a new field needs its own entry
  // here and a higher count, because elements beyond the listed entries would have a null pointer
  // that build_strings would dereference.
  std::string_view Strings::*field;
};

// All keys, in the field order of `Strings`.
inline constexpr std::array<StringKey, 177> STRING_KEYS{{
    {"username", &Strings::username},
    {"password", &Strings::password},
    {"remember", &Strings::remember},
    {"sign_in", &Strings::sign_in},
    {"signing_in", &Strings::signing_in},
    {"two_factor", &Strings::two_factor},
    {"two_factor_hint", &Strings::two_factor_hint},
    {"verify", &Strings::verify},
    {"back", &Strings::back},
    {"forgot", &Strings::forgot},
    {"create_account", &Strings::create_account},
    {"connecting", &Strings::connecting},
    {"retry", &Strings::retry},
    {"cannot_connect", &Strings::cannot_connect},
    {"tab_downloads", &Strings::tab_downloads},
    {"tab_uploads", &Strings::tab_uploads},
    {"tab_files", &Strings::tab_files},
    {"tab_remote", &Strings::tab_remote},
    {"tab_settings", &Strings::tab_settings},
    {"sign_out", &Strings::sign_out},
    {"update_available", &Strings::update_available},
    {"update_get", &Strings::update_get},
    {"later", &Strings::later},
    {"session_ended", &Strings::session_ended},
    {"copied", &Strings::copied},
    {"name", &Strings::name},
    {"size", &Strings::size},
    {"resume_all", &Strings::resume_all},
    {"pause_all", &Strings::pause_all},
    {"clear_finished", &Strings::clear_finished},
    {"pause", &Strings::pause},
    {"resume", &Strings::resume},
    {"remove", &Strings::remove},
    {"open_folder", &Strings::open_folder},
    {"show_in_folder", &Strings::show_in_folder},
    {"copy_link", &Strings::copy_link},
    {"copy_links", &Strings::copy_links},
    {"copy_all_links", &Strings::copy_all_links},
    {"cancel", &Strings::cancel},
    {"save", &Strings::save},
    {"refresh", &Strings::refresh},
    {"st_queued", &Strings::st_queued},
    {"st_running", &Strings::st_running},
    {"st_paused", &Strings::st_paused},
    {"st_done", &Strings::st_done},
    {"st_failed", &Strings::st_failed},
    {"st_waiting", &Strings::st_waiting},
    {"st_password", &Strings::st_password},
    {"dl_paste", &Strings::dl_paste},
    {"dl_start", &Strings::dl_start},
    {"dl_save_to", &Strings::dl_save_to},
    {"dl_change", &Strings::dl_change},
    {"dl_adding", &Strings::dl_adding},
    {"dl_added", &Strings::dl_added},
    {"dl_truncated", &Strings::dl_truncated},
    {"dl_link_error", &Strings::dl_link_error},
    {"dl_empty", &Strings::dl_empty},
    {"dl_password_for", &Strings::dl_password_for},
    {"dl_unlock", &Strings::dl_unlock},
    {"up_destination", &Strings::up_destination},
    {"up_root", &Strings::up_root},
    {"up_public", &Strings::up_public},
    {"up_private", &Strings::up_private},
    {"up_password", &Strings::up_password},
    {"up_add_files", &Strings::up_add_files},
    {"up_add_folder", &Strings::up_add_folder},
    {"up_dropping", &Strings::up_dropping},
    {"up_added", &Strings::up_added},
    {"up_skipped", &Strings::up_skipped},
    {"up_empty", &Strings::up_empty},
    {"files_search", &Strings::files_search},
    {"files_new_folder", &Strings::files_new_folder},
    {"files_upload_here", &Strings::files_upload_here},
    {"files_trash", &Strings::files_trash},
    {"files_back_to_files", &Strings::files_back_to_files},
    {"files_downloads", &Strings::files_downloads},
    {"files_created", &Strings::files_created},
    {"files_empty", &Strings::files_empty},
    {"files_trash_empty", &Strings::files_trash_empty},
    {"files_download", &Strings::files_download},
    {"files_delete", &Strings::files_delete},
    {"files_restore", &Strings::files_restore},
    {"files_delete_forever", &Strings::files_delete_forever},
    {"files_rename", &Strings::files_rename},
    {"files_confirm_delete", &Strings::files_confirm_delete},
    {"files_confirm_purge", &Strings::files_confirm_purge},
    {"files_page", &Strings::files_page},
    {"files_prev", &Strings::files_prev},
    {"files_next", &Strings::files_next},
    {"files_folder_name", &Strings::files_folder_name},
    {"files_new_name", &Strings::files_new_name},
    {"files_queued", &Strings::files_queued},
    {"files_private", &Strings::files_private},
    {"files_locked", &Strings::files_locked},
    {"loading", &Strings::loading},
    {"remote_intro", &Strings::remote_intro},
    {"remote_hint", &Strings::remote_hint},
    {"remote_start", &Strings::remote_start},
    {"remote_too_many", &Strings::remote_too_many},
    {"remote_empty", &Strings::remote_empty},
    {"remote_cancel", &Strings::remote_cancel},
    {"set_downloads", &Strings::set_downloads},
    {"set_folder", &Strings::set_folder},
    {"set_max_downloads", &Strings::set_max_downloads},
    {"set_connections", &Strings::set_connections},
    {"set_uploads", &Strings::set_uploads},
    {"set_max_uploads", &Strings::set_max_uploads},
    {"set_parts", &Strings::set_parts},
    {"set_language", &Strings::set_language},
    {"set_account", &Strings::set_account},
    {"set_signed_in", &Strings::set_signed_in},
    {"set_storage", &Strings::set_storage},
    {"set_open_site", &Strings::set_open_site},
    {"set_about", &Strings::set_about},
    {"set_version", &Strings::set_version},
    {"set_check_update", &Strings::set_check_update},
    {"set_up_to_date", &Strings::set_up_to_date},
    {"set_data_folder", &Strings::set_data_folder},
    {"app_tagline", &Strings::app_tagline},
    {"nav_section", &Strings::nav_section},
    {"update_short", &Strings::update_short},
    {"update_btn", &Strings::update_btn},
    {"drop_title", &Strings::drop_title},
    {"dl_sub_active", &Strings::dl_sub_active},
    {"dl_sub_idle", &Strings::dl_sub_idle},
    {"paste", &Strings::paste},
    {"stat_active", &Strings::stat_active},
    {"stat_speed", &Strings::stat_speed},
    {"stat_done", &Strings::stat_done},
    {"stat_queue", &Strings::stat_queue},
    {"filter_all", &Strings::filter_all},
    {"filter_active", &Strings::filter_active},
    {"filter_done", &Strings::filter_done},
    {"filter_failed", &Strings::filter_failed},
    {"dl_empty_title", &Strings::dl_empty_title},
    {"open_file", &Strings::open_file},
    {"up_sub_active", &Strings::up_sub_active},
    {"up_sub_idle", &Strings::up_sub_idle},
    {"up_or", &Strings::up_or},
    {"up_empty_title", &Strings::up_empty_title},
    {"files_items", &Strings::files_items},
    {"files_trash_empty_title", &Strings::files_trash_empty_title},
    {"files_empty_title", &Strings::files_empty_title},
    {"files_selected_short", &Strings::files_selected_short},
    {"remote_subtitle", &Strings::remote_subtitle},
    {"remote_empty_title", &Strings::remote_empty_title},
    {"set_subtitle", &Strings::set_subtitle},
    {"set_folder_desc", &Strings::set_folder_desc},
    {"set_max_downloads_desc", &Strings::set_max_downloads_desc},
    {"set_connections_desc", &Strings::set_connections_desc},
    {"set_max_uploads_desc", &Strings::set_max_uploads_desc},
    {"set_parts_desc", &Strings::set_parts_desc},
    {"set_public_default", &Strings::set_public_default},
    {"set_public_desc", &Strings::set_public_desc},
    {"set_look", &Strings::set_look},
    {"set_language_desc", &Strings::set_language_desc},
    {"set_theme", &Strings::set_theme},
    {"set_theme_desc", &Strings::set_theme_desc},
    {"theme_system", &Strings::theme_system},
    {"theme_light", &Strings::theme_light},
    {"theme_dark", &Strings::theme_dark},
    {"set_max_file", &Strings::set_max_file},
    {"perk_speed", &Strings::perk_speed},
    {"perk_folders", &Strings::perk_folders},
    {"perk_uploads", &Strings::perk_uploads},
    {"perk_noads", &Strings::perk_noads},
    {"login_body", &Strings::login_body},
    {"login_headline", &Strings::login_headline},
    {"login_title", &Strings::login_title},
    {"login_subtitle", &Strings::login_subtitle},
    {"no_account", &Strings::no_account},
    {"set_language_system", &Strings::set_language_system},
    {"dl_done_toast", &Strings::dl_done_toast},
    {"up_done_toast", &Strings::up_done_toast},
    {"all_done_toast", &Strings::all_done_toast},
    {"no_file_chooser", &Strings::no_file_chooser},
    {"dl_folder_not_utf8", &Strings::dl_folder_not_utf8},
}};

// The built-in English texts.
inline constexpr Strings ENGLISH{
    .username = "Email or username",
    .password = "Password",
    .remember = "Keep me signed in",
    .sign_in = "Sign in",
    .signing_in = "Signing in…",
    .two_factor = "Two-factor code",
    .two_factor_hint = "Enter the 6-digit code from your authenticator app.",
    .verify = "Verify",
    .back = "Back",
    .forgot = "Forgot password?",
    .create_account = "Create an account",
    .connecting = "Connecting to Mireloft…",
    .retry = "Retry",
    .cannot_connect = "Cannot reach Mireloft. Check your connection.",
    .tab_downloads = "Downloads",
    .tab_uploads = "Uploads",
    .tab_files = "My Files",
    .tab_remote = "Remote upload",
    .tab_settings = "Settings",
    .sign_out = "Sign out",
    .update_available = "Version {v} is available.",
    .update_get = "Download update",
    .later = "Later",
    .session_ended = "Your session ended. Sign in again.",
    .copied = "Copied",
    .name = "Name",
    .size = "Size",
    .resume_all = "Resume all",
    .pause_all = "Pause all",
    .clear_finished = "Clear finished",
    .pause = "Pause",
    .resume = "Resume",
    .remove = "Remove",
    .open_folder = "Open folder",
    .show_in_folder = "Show in folder",
    .copy_link = "Copy link",
    .copy_links = "Copy links",
    .copy_all_links = "Copy all links",
    .cancel = "Cancel",
    .save = "Save",
    .refresh = "Refresh",
    .st_queued = "Queued",
    .st_running = "Running",
    .st_paused = "Paused",
    .st_done = "Done",
    .st_failed = "Failed",
    .st_waiting = "Retrying soon",
    .st_password = "Password needed",
    .dl_paste = "Paste Mireloft links here, one per line (files or folders)…",
    .dl_start = "Download",
    .dl_save_to = "Save to",
    .dl_change = "Change…",
    .dl_adding = "Reading links…",
    .dl_added = "Added {n} file(s).",
    .dl_truncated = "Only the first 10,000 files of a folder are added.",
    .dl_link_error = "{link}: {error}",
    .dl_empty = "Paste a link above and press Download.",
    .dl_password_for = "Password",
    .dl_unlock = "Unlock",
    .up_destination = "Upload to",
    .up_root = "My Files",
    .up_public = "Public",
    .up_private = "Private",
    .up_password = "Password (optional)",
    .up_add_files = "Add files…",
    .up_add_folder = "Add folder…",
    .up_dropping = "They will be uploaded to {dest}",
    .up_added = "Added {n} file(s) to the queue.",
    .up_skipped = "Skipped: {list}",
    .up_empty = "Drop files above or pick them to start.",
    .files_search = "Search my files…",
    .files_new_folder = "New folder",
    .files_upload_here = "Upload here",
    .files_trash = "Trash",
    .files_back_to_files = "Back to my files",
    .files_downloads = "Downloads",
    .files_created = "Created",
    .files_empty = "Upload files or create a folder to get started.",
    .files_trash_empty = "Deleted items stay here for 24 hours.",
    .files_download = "Download",
    .files_delete = "Delete",
    .files_restore = "Restore",
    .files_delete_forever = "Delete forever",
    .files_rename = "Rename",
    .files_confirm_delete = "Move {n} item(s) to the trash? They can be restored for 24 hours.",
    .files_confirm_purge = "Delete {n} item(s) forever? This cannot be undone.",
    .files_page = "Page {p} of {n}",
    .files_prev = "Previous",
    .files_next = "Next",
    .files_folder_name = "Folder name",
    .files_new_name = "New name",
    .files_queued = "Added to downloads.",
    .files_private = "Private",
    .files_locked = "Password",
    .loading = "Loading…",
    .remote_intro =
        "Mireloft copies direct links on its own servers, up to 10 at a time. You can close the app in the meantime.",
    .remote_hint = "https://example.com/file.zip",
    .remote_start = "Start import",
    .remote_too_many = "Up to 10 links at a time.",
    .remote_empty = "Paste direct links above to copy files into your account.",
    .remote_cancel = "Cancel import",
    .set_downloads = "Downloads",
    .set_folder = "Download folder",
    .set_max_downloads = "Files downloading at once",
    .set_connections = "Connections per file",
    .set_uploads = "Uploads",
    .set_max_uploads = "Files uploading at once",
    .set_parts = "Parts in parallel per file",
    .set_language = "Language",
    .set_account = "Account",
    .set_signed_in = "Signed in as",
    .set_storage = "Storage used",
    .set_open_site = "Open Mireloft website",
    .set_about = "About",
    .set_version = "Version {v}",
    .set_check_update = "Check for updates",
    .set_up_to_date = "You have the latest version.",
    .set_data_folder = "Open app data folder",
    .app_tagline = "Desktop",
    .nav_section = "MENU",
    .update_short = "Version {v} is ready",
    .update_btn = "Update",
    .drop_title = "Drag and drop files or folders here",
    .dl_sub_active = "{n} downloading · {speed}",
    .dl_sub_idle = "Paste links to files or folders and download at full speed.",
    .paste = "Paste",
    .stat_active = "Downloading",
    .stat_speed = "Total speed",
    .stat_done = "Completed",
    .stat_queue = "Waiting",
    .filter_all = "All",
    .filter_active = "In progress",
    .filter_done = "Completed",
    .filter_failed = "Failed",
    .dl_empty_title = "Nothing here yet",
    .open_file = "Open file",
    .up_sub_active = "{n} uploading · {speed}",
    .up_sub_idle = "Files go straight to storage in parallel parts; folders keep their tree.",
    .up_or = "or",
    .up_empty_title = "No uploads yet",
    .files_items = "{n} items",
    .files_trash_empty_title = "Trash is empty",
    .files_empty_title = "This folder is empty",
    .files_selected_short = "selected",
    .remote_subtitle = "Mireloft fetches the files on its servers, straight into your account.",
    .remote_empty_title = "No imports yet",
    .set_subtitle = "Make the app work the way you like.",
    .set_folder_desc = "Where downloaded files are saved.",
    .set_max_downloads_desc = "How many files download at the same time.",
    .set_connections_desc = "More connections are faster on fast networks.",
    .set_max_uploads_desc = "How many files upload at the same time.",
    .set_parts_desc = "Big files go up in parts; this many at once per file.",
    .set_public_default = "Public by default",
    .set_public_desc = "New uploads can be downloaded by anyone with the link.",
    .set_look = "Appearance",
    .set_language_desc = "The app's language.",
    .set_theme = "Theme",
    .set_theme_desc = "Light, dark, or follow Linux.",
    .theme_system = "System",
    .theme_light = "Light",
    .theme_dark = "Dark",
    .set_max_file = "Max file size",
    .perk_speed = "Up to 16 connections per file",
    .perk_folders = "Whole folders, pause and resume",
    .perk_uploads = "Fast parallel uploads",
    .perk_noads = "No ads, no waiting, no captcha",
    .login_body = "Everything you do on Mireloft, at full speed, right from your desktop.",
    .login_headline = "Download faster.\nShare smarter.",
    .login_title = "Welcome back",
    .login_subtitle = "Sign in with your Mireloft account.",
    .no_account = "New to Mireloft?",
    .set_language_system = "Linux language",
    .dl_done_toast = "Downloaded: {name}",
    .up_done_toast = "Uploaded: {name}",
    .all_done_toast = "All {n} downloads finished",
    .no_file_chooser = "No file chooser is available on this desktop: install the desktop portal or zenity.",
    .dl_folder_not_utf8 =
        "This download folder cannot be used: its path is not valid UTF-8 text. Choose another folder.",
};

// One entry of LANGUAGES: a code that resolve_language and needs_cjk compare exactly, and the
// language's name in that language.
struct Language {
  // Written with a hyphen and an uppercase region, as in "zh-CN"; language_from_locale returns
  // codes in this form, and resolve_language does not change case before comparing.
  std::string_view code;
  // No document translates it; cjk_chars adds the characters above U+007F of the ja, ko, zh-CN and
  // zh-TW names for every language.
  std::string_view native_name;
};

// The interface languages in the order the Settings list shows them.
inline constexpr std::array<Language, 17> LANGUAGES{{
    {"en", "English"},
    {"vi", "Tiếng Việt"},
    {"es", "Español"},
    {"pt", "Português"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"it", "Italiano"},
    {"nl", "Nederlands"},
    {"pl", "Polski"},
    {"tr", "Türkçe"},
    {"ru", "Русский"},
    {"uk", "Українська"},
    {"id", "Bahasa Indonesia"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"zh-CN", "简体中文"},
    {"zh-TW", "繁體中文"},
}};

// A parsed translation document: key to text.
using TranslationMap = std::map<std::string, std::string, std::less<>>;

// The table of a language code, built from its document the first time it is
// asked for and kept for the whole run; English for "en" and every code that
// has no document. Safe from any thread.
const Strings& strings_for(std::string_view code);

// The language code for a language setting: the setting itself when it is one of
// the codes of LANGUAGES (exactly), otherwise the system language's code.
std::string resolve_language(std::string_view setting);

// The language code for a locale name such as "pt-BR", "zh_TW" or "zh-Hant-HK";
// "en" for anything that maps to no supported language.
std::string language_from_locale(std::string_view name);

// The document's text for `key`, or `english` when the document lacks the key or
// its text is blank. The text returned lives until the process ends.
std::string_view lookup_or_english(const TranslationMap& map, std::string_view key, std::string_view english);

// The embedded translation document of a code ("" for "en" and unknown codes).
std::string_view translation_document(std::string_view code);

// The document parsed as one JSON object of text keys to text values; an empty
// map when it has any other shape.
TranslationMap parse_translation(std::string_view document);

// A table with the document's text for every key, English where it lacks one.
// The texts are never freed.
Strings build_strings(const TranslationMap& map);

// One replacement for fill_placeholders; both views are read only during the call and copied into
// the result.
struct Placeholder {
  // Given without braces: "n" matches "{n}", and an empty name matches "{}".
  std::string_view name;
  // Inserted as is; this pair does not search its own inserted text again, but later pairs do.
  std::string_view value;
};

// Replaces "{name}" by the value, pair after pair, each pair working on the
// result of the ones before it.
std::string fill_placeholders(std::string_view text, std::span<const Placeholder> pairs);
// Lets callers write the pairs inline, as in fill_placeholders(text, {{"p", "2"}, {"n", "5"}}),
// and forwards them as a span.
std::string fill_placeholders(std::string_view text, std::initializer_list<Placeholder> pairs);

}  // namespace mireloft
