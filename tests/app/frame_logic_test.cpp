// The frame logic: completion notices and effects over sequences of task states,
// the speed sample, the completed-upload count and the pace of the next frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/pages/files/files_page.h"
#include "app/pages/uploads/uploads_page.h"
#include "app/shell/client_app.h"
#include "app/shell/logic.h"
#include "app/state/aggregates.h"
#include "app/support/app_fixture.h"
#include "download/task.h"
#include "theme/palette.h"

namespace mireloft::app {
namespace {

using fakes::AppFixture;
namespace fs = std::filesystem;
using DState = download::TaskState;
using UState = upload::TaskState;

// `n` paused downloads "d1.bin".. saved by an earlier run, and `m` paused uploads.
void seed_tasks(AppFixture& f, int n, int m) {
  // The saved list is written before start, so the app finds d1..dn as paused downloads when it
  // starts.
  std::vector<download::SavedTask> saved;
  for (int i = 1; i <= n; ++i) {
    download::SavedTask t;
    t.uid = static_cast<std::uint64_t>(i);
    t.file_id = "x" + std::to_string(i);
    t.name = "d" + std::to_string(i) + ".bin";
    t.dest = (f.temp / "downloads").string();
    t.state = DState::Paused;
    saved.push_back(t);
  }
  ASSERT_TRUE(download::write_task_list(f.data() / "downloads.json", saved));
  f.start();
  f.jobs.discard();
  std::vector<fs::path> paths;
  for (int i = 1; i <= m; ++i) {
    paths.push_back(f.temp / ("u" + std::to_string(i) + ".bin"));
    std::ofstream(paths.back()) << "up";
  }
  if (m > 0) {
    // add reports how many paths it accepted, and every one of the m files must be taken.
    ASSERT_EQ(f.uploads->add(paths, upload::UploadDestination{}).added, static_cast<std::size_t>(m));
  }
  // Every upload is set to paused so none runs, and the tests change states by hand.
  for (const auto& t : f.uploads->snapshot()) t->set_state(UState::Paused);
  ASSERT_EQ(f.downloads->snapshot().size(), static_cast<std::size_t>(n));
}

// The fixture is not started, so seed_tasks can write the saved list first.
AppFixture::Options unstarted() { return AppFixture::Options{.start = false}; }

// Finds by uid, which seed_tasks set to i.
std::shared_ptr<download::DownloadTask> dl(AppFixture& f, int i) {
  return f.downloads->find(static_cast<std::uint64_t>(i));
}
std::shared_ptr<upload::UploadTask> ul(AppFixture& f, int i) {
  // Index i−1 makes ul 1-based, in the order of the uploads' snapshot.
  return f.uploads->snapshot()[static_cast<std::size_t>(i - 1)];
}

std::size_t count_kind(const ClientApp& app, ParticleKind kind) {
  return static_cast<std::size_t>(std::count_if(app.fx.particles().begin(), app.fx.particles().end(),
                                                [kind](const Particle& p) { return p.kind == kind; }));
}
// Bursts are 18 sparks, confetti 140 pieces; nothing draws, so nothing is pruned.
std::size_t bursts(const ClientApp& app) { return count_kind(app, ParticleKind::Spark) / 18; }
std::size_t confetti(const ClientApp& app) { return count_kind(app, ParticleKind::Confetti) / 140; }

std::vector<std::string> texts(const ClientApp& app) {
  std::vector<std::string> out;
  for (const Toast& t : app.toasts) out.push_back(t.text);
  return out;
}

// Five completions in one frame while d6 still runs give one burst and no notice, and the batch
// counts 5. When d6 pauses, the queue is idle, so the summary notice and confetti come and the
// batch resets. Later frames repeat nothing.
TEST(FrameCompletions, FiveDownloadsInOneFrame) {
  AppFixture f(unstarted());
  seed_tasks(f, 6, 0);
  f.app->screen = Screen::main();
  dl(f, 6)->set_state(DState::Running);  // the queue stays busy
  for (int i = 1; i <= 5; ++i) dl(f, i)->set_state(DState::Done);
  f.frame();
  EXPECT_TRUE(f.app->toasts.empty());
  EXPECT_EQ(bursts(*f.app), 1u);
  EXPECT_EQ(confetti(*f.app), 0u);
  EXPECT_EQ(f.app->download_batch, 5u);
  f.frame();
  EXPECT_EQ(bursts(*f.app), 1u);
  dl(f, 6)->set_state(DState::Paused);
  f.frame();
  EXPECT_EQ(texts(*f.app), std::vector<std::string>{"All 5 downloads finished"});
  EXPECT_EQ(confetti(*f.app), 1u);
  EXPECT_EQ(f.app->download_batch, 0u);
  f.frame();
  EXPECT_EQ(f.app->toasts.size(), 1u);
  EXPECT_EQ(confetti(*f.app), 1u);
}

// One completion per frame gives one burst each. The notices stop at three of the five, and the
// failed d6 leaves the queue idle, which brings the summary.
TEST(FrameCompletions, FiveDownloadsOnePerFrame) {
  AppFixture f(unstarted());
  seed_tasks(f, 6, 0);
  f.app->screen = Screen::main();
  dl(f, 6)->set_state(DState::Running);
  for (int i = 1; i <= 5; ++i) {
    dl(f, i)->set_state(DState::Done);
    f.frame();
    EXPECT_EQ(bursts(*f.app), static_cast<std::size_t>(i));
  }
  EXPECT_EQ(texts(*f.app),
            (std::vector<std::string>{"Downloaded: d1.bin", "Downloaded: d2.bin", "Downloaded: d3.bin"}));
  dl(f, 6)->set_state(DState::Failed);  // failed counts as idle
  f.frame();
  EXPECT_EQ(f.app->toasts.back().text, "All 5 downloads finished");
  EXPECT_EQ(confetti(*f.app), 1u);
  EXPECT_EQ(f.app->download_batch, 0u);
}

// A lone finished download gets its own notice and a burst, but no summary and no confetti.
TEST(FrameCompletions, OneDownloadAloneGetsANoticeAndABurstOnly) {
  AppFixture f(unstarted());
  seed_tasks(f, 1, 0);
  f.app->screen = Screen::main();
  dl(f, 1)->set_state(DState::Done);
  f.frame();
  EXPECT_EQ(texts(*f.app), std::vector<std::string>{"Downloaded: d1.bin"});
  EXPECT_EQ(f.app->toasts[0].kind, ToastKind::Info);
  EXPECT_EQ(bursts(*f.app), 1u);
  EXPECT_EQ(confetti(*f.app), 0u);
  EXPECT_EQ(f.app->download_batch, 0u);
  // The burst stands in the notices' corner, in the success colour (every third spark white).
  const Particle& p = f.app->fx.particles()[1];
  EXPECT_EQ(p.x, 1280.0f - 52.0f);
  EXPECT_EQ(p.y, 800.0f - 44.0f);
  EXPECT_EQ(p.color, palette_of(true).success);
  f.frame();
  EXPECT_EQ(bursts(*f.app), 1u);
  EXPECT_EQ(f.app->toasts.size(), 1u);
}

// Two upload completions give two notices and two bursts, in the accent colour of the light theme.
// When the last running upload pauses, confetti comes but no summary text.
TEST(FrameCompletions, TwoUploadsGetNoticesAndConfettiButNoSummary) {
  AppFixture f(unstarted());
  seed_tasks(f, 0, 3);
  f.host.dark_flag = false;
  f.app->screen = Screen::main();
  ul(f, 3)->set_state(UState::Running);
  ul(f, 1)->set_state(UState::Done);
  f.frame();
  ul(f, 2)->set_state(UState::Done);
  f.frame();
  EXPECT_EQ(texts(*f.app), (std::vector<std::string>{"Uploaded: u1.bin", "Uploaded: u2.bin"}));
  EXPECT_EQ(bursts(*f.app), 2u);
  EXPECT_EQ(f.app->fx.particles()[1].color, palette_of(false).accent);
  EXPECT_EQ(confetti(*f.app), 0u);
  ul(f, 3)->set_state(UState::Paused);
  f.frame();
  EXPECT_EQ(confetti(*f.app), 1u);
  EXPECT_EQ(f.app->toasts.size(), 2u);
  EXPECT_EQ(f.app->upload_batch, 0u);
  // The confetti leaves the sidebar alone: it starts 236 points in.
  float leftmost = 1e9f;
  for (const Particle& p : f.app->fx.particles())
    if (p.kind == ParticleKind::Confetti) leftmost = std::min(leftmost, p.x);
  EXPECT_GE(leftmost, 236.0f);
}

// Four uploads done in one frame give one burst, no notice and, with the queue idle, confetti.
TEST(FrameCompletions, FourUploadsInOneFrameGetNoNotice) {
  AppFixture f(unstarted());
  seed_tasks(f, 0, 4);
  f.app->screen = Screen::main();
  for (int i = 1; i <= 4; ++i) ul(f, i)->set_state(UState::Done);
  f.frame();
  EXPECT_TRUE(f.app->toasts.empty());
  EXPECT_EQ(bursts(*f.app), 1u);
  EXPECT_EQ(confetti(*f.app), 1u);
}

// Completions during the login and connecting screens show nothing. Once the main screen is up,
// they are announced in one frame and never repeated.
TEST(FrameCompletions, FinishedWhileSigningInAreAnnouncedOnceMainShows) {
  AppFixture f(unstarted());
  seed_tasks(f, 2, 1);
  ASSERT_EQ(f.app->screen, Screen::login());
  dl(f, 1)->set_state(DState::Done);
  ul(f, 1)->set_state(UState::Done);
  for (int i = 0; i < 3; ++i) f.frame();
  EXPECT_TRUE(f.app->toasts.empty());
  EXPECT_TRUE(f.app->fx.particles().empty());
  f.app->screen = Screen::connecting();
  f.frame();
  EXPECT_TRUE(f.app->toasts.empty());
  f.sign_in();
  f.jobs.discard();
  f.frame();
  EXPECT_EQ(texts(*f.app), (std::vector<std::string>{"Downloaded: d1.bin", "Uploaded: u1.bin"}));
  EXPECT_EQ(bursts(*f.app), 2u);
  f.frame();
  EXPECT_EQ(f.app->toasts.size(), 2u);
  EXPECT_EQ(bursts(*f.app), 2u);
}

TEST(FrameCompletions, RealTransfersThroughTheService) {
  AppFixture f(AppFixture::Options{.upload_scheduler = true});
  f.jobs.discard();
  f.sign_in();
  f.settle();
  const auto file = f.service.create_generated_file(fakes::kUser, "photo.jpg", 200'000, 5);
  Entry e;
  e.id = file.id;
  e.numericId = file.numeric_id;
  e.name = "photo.jpg";
  e.kind = "file";
  download_selected(*f.app, {e});
  std::ofstream(f.temp / "report.pdf") << "report bytes";
  // The listing is marked loaded before the upload; the check below expects its generation to rise
  // once the upload completes.
  f.app->files_view.loaded = true;
  enqueue_uploads(*f.app, f.app->uploads_view, {f.temp / "report.pdf"});
  const std::uint64_t generation = f.app->files_view.generation;
  ASSERT_TRUE(f.frame_until([](ClientApp& a) { return a.toasts.size() >= 3; }))
      << ::testing::PrintToString(texts(*f.app));
  auto t = texts(*f.app);
  // Sorting makes the check independent of whether the download or the upload finishes first.
  std::sort(t.begin(), t.end());
  EXPECT_EQ(t, (std::vector<std::string>{"Added to downloads.", "Downloaded: photo.jpg", "Uploaded: report.pdf"}));
  // A completed upload reloads the shown listing and the folder tree.
  EXPECT_EQ(f.app->seen_upload_count, 1u);
  EXPECT_GT(f.app->files_view.generation, generation);
  EXPECT_EQ(f.app->download_batch, 0u);
  EXPECT_EQ(f.app->upload_batch, 0u);
}

TEST(FrameLogic, EventsAreAppliedInArrivalOrderWithinOneFrame) {
  AppFixture f;
  f.jobs.discard();
  // Both events set the downloads page's notes, so the one applied last, "second", is what
  // remains. The queue must be empty after the frame.
  f.send(event::LinksAdded{1, {"first"}, std::nullopt});
  f.send(event::LinksAdded{0, {"second"}, std::nullopt});
  f.send(event::ActionDone{"done", std::nullopt, false});
  f.frame();
  EXPECT_EQ(f.app->downloads_view.notes, std::vector<std::string>{"second"});
  EXPECT_EQ(f.app->toasts.size(), 1u);
  EXPECT_FALSE(f.app->events->try_receive());
}

TEST(FrameLogic, SpeedSampledEveryHalfSecond) {
  AppFixture f(unstarted());
  seed_tasks(f, 0, 2);
  ul(f, 1)->set_state(UState::Running);
  {
    std::lock_guard lock(ul(f, 1)->mutex);
    ul(f, 1)->inner.speed = 1500.0;
  }
  const Instant start = f.app->last_sample_at;
  // At 0.499 s no sample is taken; the sample comes once a full 0.5 s has passed.
  f.clock.advance(0.499);
  f.frame();
  EXPECT_EQ(f.app->last_sample_at, start);
  EXPECT_EQ(f.app->speed_history.back(), (std::pair<double, double>{0.0, 0.0}));
  f.clock.advance(0.001);
  f.frame();
  EXPECT_EQ(f.app->last_sample_at, f.clock.now());
  EXPECT_EQ(f.app->speed_history.size(), 90u);
  // The history holds 90 samples. Each pair ends with the upload speed, so the running upload's
  // 1500 shows as the second value.
  EXPECT_EQ(f.app->speed_history.back(), (std::pair<double, double>{0.0, 1500.0}));
  for (int i = 0; i < 100; ++i) {
    f.clock.advance(0.5);
    f.frame();
  }
  // After 100 more samples the history is still capped at 90, and the oldest kept sample already
  // carries the 1500.
  EXPECT_EQ(f.app->speed_history.size(), 90u);
  EXPECT_EQ(f.app->speed_history.front(), (std::pair<double, double>{0.0, 1500.0}));
}

// The frame reads both lists once, at its start, after the events: the sidebar, the
// pages and the redraw pace of that frame all see that one reading.
TEST(FrameLogic, EachFrameReadsTheListsOnce) {
  AppFixture f(unstarted());
  seed_tasks(f, 3, 2);
  dl(f, 1)->set_state(DState::Running);
  ul(f, 2)->set_state(UState::Waiting);
  f.frame();
  const Transfers& t = f.app->transfers;
  EXPECT_EQ(t.downloads.size(), 3u);
  EXPECT_EQ(t.downloads.counts, (TransferCounts{1, 0, 0, 0}));
  EXPECT_EQ(t.uploads.counts, (TransferCounts{0, 1, 0, 0}));
  // A running download or a waiting upload makes the frame ask for a redraw within 0.25 s.
  EXPECT_EQ(f.host.last_repaint(), 0.25);

  // A change between frames shows from the next frame on.
  dl(f, 1)->set_state(DState::Done);
  ul(f, 2)->set_state(UState::Paused);
  // The reading keeps its old counts until the next frame reads the lists again.
  EXPECT_EQ(f.app->transfers.downloads.counts.running, 1u);
  f.frame();
  EXPECT_EQ(f.app->transfers.downloads.counts, (TransferCounts{0, 0, 1, 0}));
  EXPECT_EQ(f.app->transfers.uploads.counts, TransferCounts{});
  EXPECT_EQ(f.host.last_repaint(), 1.0);
}

TEST(FrameLogic, RedrawPace) {
  struct Case {
    const char* name;
    std::function<void(AppFixture&)> set;
    double seconds;
  };
  const Case cases[] = {
      {"idle", [](AppFixture&) {}, 1.0},
      {"download running", [](AppFixture& f) { dl(f, 1)->set_state(DState::Running); }, 0.25},
      {"download paused, failed, done or needing a password",
       [](AppFixture& f) {
         dl(f, 1)->set_state(DState::NeedPassword);
         dl(f, 2)->set_state(DState::Failed);
         ul(f, 1)->set_state(UState::Done);
       },
       1.0},
      {"upload queued", [](AppFixture& f) { ul(f, 1)->set_state(UState::Queued); }, 0.25},
      {"upload waiting", [](AppFixture& f) { ul(f, 2)->set_state(UState::Waiting); }, 0.25},
      {"remote job running",
       [](AppFixture& f) {
         RemoteJobRow r;
         r.state = "running";
         f.app->remote_view.jobs.push_back(r);
       },
       0.25},
      {"remote jobs ended",
       [](AppFixture& f) {
         for (const char* s : {"done", "error", "cancelled", "Running"}) {
           RemoteJobRow r;
           r.state = s;
           f.app->remote_view.jobs.push_back(r);
         }
       },
       1.0},
      {"notice", [](AppFixture& f) { f.app->toast("x", ToastKind::Info); }, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture f(unstarted());
    seed_tasks(f, 2, 2);
    c.set(f);
    // The pace computed before the frame must match what the frame asks the host for.
    EXPECT_EQ(idle_redraw_seconds(*f.app), c.seconds);
    f.frame();
    EXPECT_EQ(f.host.last_repaint(), c.seconds);
  }
}

}  // namespace
}  // namespace mireloft::app
