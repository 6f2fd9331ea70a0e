// Texts from the service enter the window's state cut to a length the window can lay
// out in every frame: each road by which one arrives (an answer applied by the frame
// logic, a notice, a task's message read for its row), with the most kept per kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/pages/downloads/downloads_page.h"
#include "app/pages/files/files_page.h"
#include "app/pages/uploads/uploads_page.h"
#include "app/shell/client_app.h"
#include "app/shell/logic.h"
#include "app/support/app_fixture.h"
#include "download/task.h"
#include "upload/task.h"
#include "util/text.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;

// 100 KB that a byte cut would split: two ASCII letters, then three-byte characters.
const std::string& long_text() {
  static const std::string text = [] {
    std::string t = "ab";
    while (t.size() < 100'000) t += "\u65e5";
    return t;
  }();
  return text;
}

// The most of each kind of text the state keeps, in bytes.
constexpr std::size_t kMessage = 1024;
constexpr std::size_t kNotes = 8192;
constexpr std::size_t kName = 1024;
constexpr std::size_t kLabel = 256;
constexpr std::size_t kDate = 64;

// A text kept in the state, the limit of its kind, and the start it must keep.
struct Kept {
  std::string what;
  std::string text;
  std::size_t limit = 0;
  std::string start = long_text();
};

void expect_cut(const Kept& k) {
  SCOPED_TRACE(k.what);
  EXPECT_LE(k.text.size(), k.limit);
  EXPECT_GE(k.text.size(), k.limit - 6) << "cut far shorter than its kind allows";
  EXPECT_TRUE(is_valid_utf8(k.text)) << "cut inside a character";
  ASSERT_GE(k.text.size(), 3u);
  EXPECT_EQ(k.text.substr(k.text.size() - 3), "\u2026");
  const std::string kept = k.text.substr(0, k.text.size() - 3);
  EXPECT_EQ(k.start.substr(0, kept.size()), kept);
}

User long_user() {
  User u;
  u.username = u.email = u.firstname = u.planName = long_text();
  u.maxFileSizeLabel = u.expiryLabel = long_text();
  u.storageUsed = 7;
  return u;
}

std::vector<Kept> user_texts(const User& u) {
  return {{"username", u.username, kLabel},
          {"email", u.email, kLabel},
          {"firstname", u.firstname, kLabel},
          {"planName", u.planName, kLabel},
          {"maxFileSizeLabel", u.maxFileSizeLabel.value_or(""), kLabel},
          {"expiryLabel", u.expiryLabel.value_or(""), kLabel}};
}

// A row of Remote upload followed under job id "j" (its poller waits unrun).
void remote_row(AppFixture& f) {
  RemoteJob job;
  job.url = "https://files.example/a.zip";
  job.ok = true;
  job.jobId = "j";
  f.send(event::RemoteStarted{std::vector<RemoteJob>{job}});
  f.frame();
  ASSERT_EQ(f.app->remote_view.jobs.size(), 1u);
}

struct Road {
  std::string name;
  bool signed_in = true;
  std::function<void(AppFixture&)> arrive;
  std::function<std::vector<Kept>(ClientApp&)> kept;
};

TEST(ShownTexts, EveryRoadCutsALongTextWhereItEntersTheState) {
  const std::string& t = long_text();
  const auto http = [&t] { return ApiError::http(500, t); };
  const std::vector<Road> roads = {
      {"sign-in error", false, [&](AppFixture& f) { f.send(event::SignIn{err(http())}); },
       [](ClientApp& a) {
         return std::vector<Kept>{{"form error", a.login_form.error.value_or(""), kMessage}};
       }},
      {"signed in", false,
       [&](AppFixture& f) {
         f.send(event::SignIn{LoginOutcome{SignedIn{"token", long_user()}}});
       },
       [](ClientApp& a) { return user_texts(a.user); }},
      {"account error", false,
       [&](AppFixture& f) {
         f.app->screen = Screen::connecting();
         f.send(event::Account{err(ApiError::network(t))});
       },
       [](ClientApp& a) {
         return std::vector<Kept>{
             {"connecting error", a.screen.error.value_or(""), kMessage, "Network error: " + long_text()}};
       }},
      {"account", false,
       [&](AppFixture& f) {
         f.app->screen = Screen::connecting();
         f.send(event::Account{long_user()});
       },
       [](ClientApp& a) { return user_texts(a.user); }},
      {"listing error", true,
       [&](AppFixture& f) {
         f.send(event::Files{err(http()), f.app->files_view.generation});
       },
       [](ClientApp& a) {
         return std::vector<Kept>{{"files error", a.files_view.error.value_or(""), kMessage}};
       }},
      {"listing", true,
       [&](AppFixture& f) {
         Entry e;
         e.id = "f1";
         e.numericId = 1;
         e.kind = "file";
         e.name = e.extension = t;
         e.createdAt = e.purgeAt = e.expiryAt = t;
         Crumb c;
         c.id = 2;
         c.name = t;
         f.send(event::Files{FileList{{e}, 1, 1, 100, {c}}, f.app->files_view.generation});
       },
       [](ClientApp& a) {
         const Entry& e = a.files_view.entries.at(0);
         return std::vector<Kept>{{"name", e.name, kName},
                                  {"extension", e.extension, kName},
                                  {"createdAt", e.createdAt.value_or(""), kDate},
                                  {"purgeAt", e.purgeAt.value_or(""), kDate},
                                  {"expiryAt", e.expiryAt.value_or(""), kDate},
                                  {"crumb", a.files_view.crumbs.at(0).name, kName},
                                  {"title", files_title(a.files_view, *a.strings), kName}};
       }},
      {"folder tree", true,
       [&](AppFixture& f) {
         f.send(event::Folders{std::vector<FolderRef>{FolderRef{3, "h", t}}, f.app->folders_generation});
       },
       [](ClientApp& a) {
         return std::vector<Kept>{{"folder", a.folders.at(0).name, kName}};
       }},
      {"link notes", true,
       [&](AppFixture& f) {
         f.send(event::LinksAdded{0, {t}, std::nullopt});
       },
       [](ClientApp& a) {
         return std::vector<Kept>{{"note", a.downloads_view.notes.at(0), kMessage}};
       }},
      {"file action error", true,
       [&](AppFixture& f) {
         f.send(event::ActionDone{std::nullopt, http(), false});
       },
       [](ClientApp& a) {
         return std::vector<Kept>{{"notice", a.toasts.at(0).text, kMessage}};
       }},
      {"notice", true, [&](AppFixture& f) { f.app->toast(t, ToastKind::Info); },
       [](ClientApp& a) {
         return std::vector<Kept>{{"notice", a.toasts.at(0).text, kMessage}};
       }},
      {"remote upload error", true, [&](AppFixture& f) { f.send(event::RemoteStarted{err(http())}); },
       [](ClientApp& a) {
         return std::vector<Kept>{{"remote error", a.remote_view.error.value_or(""), kMessage}};
       }},
      {"remote upload refused", true,
       [&](AppFixture& f) {
         RemoteJob job;
         job.url = t;
         job.name = t;
         job.error = t;
         f.send(event::RemoteStarted{std::vector<RemoteJob>{job}});
       },
       [](ClientApp& a) {
         const RemoteJobRow& r = a.remote_view.jobs.at(0);
         return std::vector<Kept>{
             {"url", r.url, kName}, {"name", r.name, kName}, {"error", r.error.value_or(""), kMessage}};
       }},
      {"remote progress", true,
       [&](AppFixture& f) {
         remote_row(f);
         RemoteProgress p;
         p.state = t;
         p.name = t;
         p.error = t;
         f.send(event::RemotePolled{"j", p});
       },
       [](ClientApp& a) {
         const RemoteJobRow& r = a.remote_view.jobs.at(0);
         return std::vector<Kept>{
             {"state", r.state, kLabel}, {"name", r.name, kName}, {"error", r.error.value_or(""), kMessage}};
       }},
      {"remote job given up", true,
       [&](AppFixture& f) {
         remote_row(f);
         f.send(event::RemoteEnded{{"j"}, t});
       },
       [](ClientApp& a) {
         return std::vector<Kept>{{"reason", a.remote_view.jobs.at(0).error.value_or(""), kMessage}};
       }},
      {"update check error", true,
       [&](AppFixture& f) {
         f.send(event::Version{err(http()), true});
       },
       [](ClientApp& a) {
         return std::vector<Kept>{{"update status", a.update_status.value_or(""), kMessage}};
       }},
      {"release", true,
       [&](AppFixture& f) {
         Release r;
         r.version = "9.9.9";
         r.minVersion = t;
         r.notes = t;
         r.url = "https://example.test/" + t;
         f.send(event::Version{r, false});
       },
       [](ClientApp& a) {
         const Release& r = a.update.value();
         // The address is opened, never shown: it stays whole.
         EXPECT_EQ(r.url, "https://example.test/" + long_text());
         EXPECT_EQ(r.version, "9.9.9");
         return std::vector<Kept>{{"minVersion", r.minVersion, kLabel}, {"notes", r.notes, kNotes}};
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    AppFixture f;
    f.jobs.discard();
    if (road.signed_in) {
      f.send(event::Account{User{}});
      f.app->screen = Screen::connecting();
      f.frame();
      ASSERT_EQ(f.app->screen.kind, Screen::Kind::Main);
      f.jobs.discard();
    }
    road.arrive(f);
    f.frame();
    for (const Kept& k : road.kept(*f.app)) expect_cut(k);
  }
}

TEST(ShownTexts, FileActionsTakeTheEntryAsTheServiceGaveIt) {
  AppFixture f;
  f.jobs.discard();
  f.app->screen = Screen::connecting();
  f.send(event::Account{User{}});
  f.frame();
  f.jobs.discard();
  Entry whole;
  whole.id = "f1";
  whole.numericId = 1;
  whole.kind = "file";
  whole.name = long_text();
  whole.extension = "bin";
  Entry plain = whole;
  plain.id = "f2";
  plain.numericId = 2;
  plain.name = "short";
  f.send(event::Files{FileList{{whole, plain}, 2, 1, 100, {}}, f.app->files_view.generation});
  f.frame();
  FilesView& v = f.app->files_view;
  ASSERT_EQ(v.entries.size(), 2u);
  const Entry shown = v.entries[0];
  EXPECT_LE(shown.name.size(), kName);
  EXPECT_EQ(v.entries[1], plain);
  EXPECT_EQ(v.service_entries.size(), 1u) << "only a cut entry is kept aside";
  EXPECT_EQ(service_entry(v, shown), whole);
  EXPECT_EQ(service_entry(v, v.entries[1]), plain);
  // A rename names the item by its real name, and its field opens with that name: a
  // name of 100 KB, longer than the field takes, opens cut with an ellipsis and is
  // marked so, never as the row's cut copy.
  apply_files_action(*f.app, v, files_action::Dialog{dialog::Rename{shown, {}, {}}});
  const auto* rename = std::get_if<dialog::Rename>(&v.dialog.value());
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->entry, whole);
  EXPECT_EQ(rename->name, cut_with_ellipsis(whole.display_name(), kRenameFieldBytes));
  EXPECT_EQ(rename->opened_cut, rename->name);
  // A new listing forgets the old one's entries.
  files_refresh(*f.app, v);
  f.send(event::Files{FileList{{plain}, 1, 1, 100, {}}, v.generation});
  f.frame();
  EXPECT_TRUE(v.service_entries.empty());
}

// The name of a file as the service stores it after the row's Rename was opened and
// saved, with `typed` in the field when given (else the field as it opened); the
// dialog's field as it opened, and whether Save asked the service for anything.
struct RenameOutcome {
  std::string field;
  std::optional<std::string> opened_cut;
  bool sent = false;
  std::string stored;
};

RenameOutcome rename_on_the_row(const std::string& name, const std::optional<std::string>& typed) {
  AppFixture f(AppFixture::Options{.signed_in = true});
  f.run_all_jobs();
  f.frame();
  const fake::CreatedItem made = f.service.rename_item(f.service.create_file(fakes::kUser, "file.bin", "x").id, name);
  FilesView& v = f.app->files_view;
  files_refresh(*f.app, v);
  f.run_all_jobs();
  f.frame();
  RenameOutcome out;
  const auto row =
      std::find_if(v.entries.begin(), v.entries.end(), [&](const Entry& e) { return e.numericId == made.numeric_id; });
  EXPECT_NE(row, v.entries.end()) << "the file is not listed";
  if (row == v.entries.end()) return out;
  EXPECT_LE(row->name.size(), kName) << "the row's copy of the name is not cut";
  apply_files_action(*f.app, v, files_action::Dialog{dialog::Rename{*row, {}, {}}});
  auto& rename = std::get<dialog::Rename>(v.dialog.value());
  out.field = rename.name;
  out.opened_cut = rename.opened_cut;
  if (typed) rename.name = *typed;
  const FilesDialog dialog = *std::exchange(v.dialog, std::nullopt);
  f.jobs.discard();
  confirm_files_dialog(*f.app, v, dialog);
  out.sent = f.jobs.pending() > 0;
  f.run_all_jobs();
  f.frame();
  for (const auto& item : f.service.items(fakes::kUser))
    if (item.at("numericId") == made.numeric_id) out.stored = item.at("name");
  return out;
}

TEST(ShownTexts, ARenameSendsTheWholeNameOrATypedOneNeverACutOne) {
  std::string greek;  // 1,500 characters, 3,000 bytes
  for (int i = 0; i < 1500; ++i) greek += i % 2 == 0 ? "\u03bb" : "\u03a9";
  const struct {
    const char* what;
    std::string stem;
  } names[] = {
      {"1,529 Latin characters", std::string(1525, 'n') + "part"},
      {"1,500 Greek characters", greek},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.what);
    // The field opens with the whole name, which Save keeps whole on the service (the
    // typed extension is not sent, as for any rename).
    const RenameOutcome kept = rename_on_the_row(n.stem + ".bin", std::nullopt);
    EXPECT_EQ(kept.field, n.stem + ".bin");
    EXPECT_FALSE(kept.opened_cut);
    EXPECT_TRUE(kept.sent);
    EXPECT_EQ(kept.stored, n.stem) << "Save with the field as it opened cut the name";
    // A typed name replaces it.
    const RenameOutcome typed = rename_on_the_row(n.stem + ".bin", "Short.bin");
    EXPECT_EQ(typed.stored, "Short");
  }

  // A name longer than the field takes (a hostile service's, say) opens cut with an
  // ellipsis. Save with the field as it opened sends nothing; a typed name is sent,
  // even one that starts with the cut.
  SCOPED_TRACE("a name longer than the field");
  const std::string huge = std::string(kRenameFieldBytes + 5000, 'h') + ".bin";
  const RenameOutcome unchanged = rename_on_the_row(huge, std::nullopt);
  EXPECT_LE(unchanged.field.size(), kRenameFieldBytes);
  EXPECT_EQ(unchanged.field, cut_with_ellipsis(huge, kRenameFieldBytes));
  EXPECT_EQ(unchanged.opened_cut, unchanged.field);
  EXPECT_FALSE(unchanged.sent) << "a cut name was sent";
  EXPECT_EQ(unchanged.stored, huge);
  EXPECT_FALSE(rename_on_the_row(huge, "  " + unchanged.field + " ").sent) << "blanks around the cut name count";
  const RenameOutcome edited = rename_on_the_row(huge, "hhh.bin");
  EXPECT_TRUE(edited.sent);
  EXPECT_EQ(edited.stored, "hhh");

  // Whatever is typed around the cut text, the cut never reaches the service: what
  // would be sent (trimmed, the typed extension cut) is what counts, not the field.
  const std::string& cut = unchanged.field;
  const std::string body = cut.substr(0, cut.size() - std::string_view("\u2026").size());
  const struct {
    const char* what;
    std::string typed;
  } around[] = {
      {"the extension typed after it", cut + ".bin"},
      {"another extension typed after it", cut + ".txt"},
      {"text typed before it", "Copy of " + cut},
      {"blanks around it and the extension", " \t" + cut + ".BIN  "},
      {"the ellipsis taken out and the extension typed", body + ".bin"},
  };
  for (const auto& a : around) {
    SCOPED_TRACE(a.what);
    const RenameOutcome o = rename_on_the_row(huge, a.typed);
    EXPECT_FALSE(o.sent) << "a cut name was sent";
    EXPECT_TRUE(o.stored == huge) << "the name changed to one of " << o.stored.size() << " bytes";
  }
  // A new name typed in its place is sent.
  const RenameOutcome fresh = rename_on_the_row(huge, "Archive 2024.bin");
  EXPECT_TRUE(fresh.sent);
  EXPECT_EQ(fresh.stored, "Archive 2024");
}

TEST(ShownTexts, TaskMessagesAreCutForTheirRows) {
  download::SavedTask saved;
  saved.uid = 1;
  saved.file_id = "x";
  saved.name = "a.bin";
  saved.dest = "/tmp";
  saved.state = download::TaskState::Failed;
  saved.message = long_text();
  download::DownloadTask download(saved);
  expect_cut({"download row", read_download_row(download).message, kMessage});

  upload::UploadTask upload;
  upload.name = "b.bin";
  upload.state_value = upload::TaskState::Failed;
  upload.inner.message = long_text();
  expect_cut({"upload row", read_upload_row(upload).message, kMessage});
  // The engines keep theirs whole.
  EXPECT_EQ(download.with_inner([](const download::DownloadTaskInner& i) { return i.message; }), long_text());
  EXPECT_EQ(upload.inner.message, long_text());
}

}  // namespace
}  // namespace mireloft::app
