// Shared folders whose names meet on disk: a file and a sub-folder of one name
// (as listed, or once cleaned into a file name), or a file already on disk where
// a folder of the link goes. Every file of the link arrives, byte for byte,
// inside the download folder, in whichever order the files come.

#include <map>
#include <set>
#include <vector>

#include "download/chunked.h"
#include "download/engine_fixture.h"

namespace mireloft::download {
namespace {

using namespace testing_support;

// A file of a shared folder: the folders it sits in below the link's own
// folder, its name and its bytes.
struct LinkedFile {
  std::vector<std::string> folders;
  std::string name;
  std::string bytes;
};

// Every regular file below `root`, by its path relative to `root`, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) out[fs::relative(it->path(), root).string()] = read_all(it->path());
  }
  return out;
}

class FolderNamesTest : public EngineTest {
 protected:
  // Makes the shared folder "Pack" holding `files` (sub-folders made as they
  // are first named); gives its link.
  std::string make_pack(const std::vector<LinkedFile>& files) {
    const fake::CreatedItem pack = svc.create_folder("alice", "Pack");
    std::map<std::vector<std::string>, std::int64_t> folders{{{}, pack.numeric_id}};
    for (const LinkedFile& file : files) {
      std::vector<std::string> path;
      for (const std::string& name : file.folders) {
        const std::int64_t parent = folders.at(path);
        path.push_back(name);
        if (!folders.contains(path)) folders[path] = svc.create_folder("alice", name, parent).numeric_id;
      }
      svc.create_file("alice", file.name, file.bytes, fake::FileOptions().in(folders.at(path)));
    }
    return svc.base_url() + "/" + pack.id + "/folder";
  }

  // Waits until every task has ended; gives "{name}: {message}" of each one
  // that did not finish.
  static std::vector<std::string> unfinished(const DownloadManager::TaskList& tasks) {
    std::vector<std::string> out;
    for (const auto& t : tasks) {
      const bool ended = wait_until([&] { return t->state() == TaskState::Done || t->state() == TaskState::Failed; });
      if (!ended || t->state() != TaskState::Done) out.push_back(t->name + ": " + t->message());
    }
    return out;
  }
};

struct ClashCase {
  const char* label;
  bool files_first;  // the order of the listing, and so of the downloads
  std::map<std::string, std::string> on_disk_before;
  std::vector<LinkedFile> link;
  std::map<std::string, std::string> after;  // every file below the download folder
};

TEST_F(FolderNamesTest, EveryFileArrivesWhenAFileAndAFolderShareAName) {
  const std::vector<ClashCase> cases = {
      {"the file first, then the folder of its name",
       true,
       {},
       {{{}, "docs", "the docs file"}, {{"docs"}, "a.txt", "A"}, {{"docs"}, "b.txt", "B"}},
       {{"Pack/docs", "the docs file"}, {"Pack/docs (1)/a.txt", "A"}, {"Pack/docs (1)/b.txt", "B"}}},
      {"the folder first, then the file of its name",
       false,
       {},
       {{{}, "docs", "the docs file"}, {{"docs"}, "a.txt", "A"}, {{"docs"}, "b.txt", "B"}},
       {{"Pack/docs/a.txt", "A"}, {"Pack/docs/b.txt", "B"}, {"Pack/docs (1)", "the docs file"}}},
      {"names that clean to the same one, at two depths",
       true,
       {},
       {{{}, "", "no name"}, {{"\n"}, "x.txt", "X"}, {{"inner"}, "a:b", "file a:b"}, {{"inner", "a?b"}, "c.txt", "C"}},
       {{"Pack/_", "no name"},
        {"Pack/_ (1)/x.txt", "X"},
        {"Pack/inner/a_b", "file a:b"},
        {"Pack/inner/a_b (1)/c.txt", "C"}}},
      {"files on disk from before where the link's folder goes",
       false,
       {{"Pack", "mine"}, {"Pack (1)", "mine too"}},
       {{{}, "top.txt", "top"}, {{"docs"}, "a.txt", "A"}},
       {{"Pack", "mine"}, {"Pack (1)", "mine too"}, {"Pack (2)/top.txt", "top"}, {"Pack (2)/docs/a.txt", "A"}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ClashCase& c = cases[i];
    SCOPED_TRACE(c.label);
    // Each case downloads into a folder of its own, one file at a time in the
    // order of the listing.
    const fs::path place = dir / ("case " + std::to_string(i));
    const fs::path dest = place / "dl";
    fs::create_directories(dest);
    for (const auto& [name, bytes] : c.on_disk_before) ASSERT_TRUE(platform::write_file(dest / name, bytes));
    svc.settings({{"folder_files_first", c.files_first}});
    const std::string link = make_pack(c.link);
    auto m = manager(1, 2);
    auto added = m->add_link(link, dest);
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->files, c.link.size());

    EXPECT_EQ(unfinished(m->snapshot()), std::vector<std::string>{});
    ASSERT_TRUE(wait_until([&] { return m->active_runs() == 0; }));
    EXPECT_EQ(files_below(dest), c.after);
    EXPECT_EQ(entries(place), std::vector<std::string>{"dl"});
  }
}

TEST_F(FolderNamesTest, RenamedFolderStaysTheTasksFolderAcrossARestart) {
  const std::uint64_t size = 2 * kChunkSize + 500;
  svc.settings({{"folder_files_first", true}});
  const fake::CreatedItem pack = svc.create_folder("alice", "Pack");
  const fake::CreatedItem docs = svc.create_folder("alice", "docs", pack.numeric_id);
  svc.create_file("alice", "docs", "the docs file", fake::FileOptions().in(pack.numeric_id));
  svc.create_generated_file("alice", "one.bin", size, 41, fake::FileOptions().in(docs.numeric_id));
  svc.create_generated_file("alice", "two.bin", size, 42, fake::FileOptions().in(docs.numeric_id));
  const fs::path list = dir / "downloads.json";
  const fs::path dest = dir / "dl";
  const fs::path renamed = dest / "Pack" / "docs (1)";
  // Started (or failed) with a chunk on disk.
  auto under_way = [](const std::shared_ptr<DownloadTask>& t) {
    EXPECT_TRUE(wait_until([&] { return t->done.load() > kChunkSize || t->state() == TaskState::Failed; }));
    return t->state() != TaskState::Failed ? ::testing::AssertionSuccess()
                                           : ::testing::AssertionFailure() << t->name << ": " << t->message();
  };
  {
    // One download at a time: the file "docs" first, then each file of the
    // folder "docs", slowly enough to be paused with a chunk on disk.
    auto m = DownloadManager::create(api, 1, 1, list);
    svc.add_fault({{"scope", "storage"}, {"match", "file:*"}, {"rate", 8 << 20}});
    ASSERT_TRUE(m->add_link(svc.base_url() + "/" + pack.id + "/folder", dest));
    auto tasks = m->snapshot();
    ASSERT_EQ(tasks.size(), 3u);
    ASSERT_TRUE(settles(tasks[0], TaskState::Done)) << tasks[0]->message();
    ASSERT_TRUE(under_way(tasks[1]));
    m->pause(tasks[1]->uid);
    ASSERT_TRUE(under_way(tasks[2]));
    m->pause_all();
    ASSERT_TRUE(wait_until([&] { return m->active_runs() == 0; }));
    ASSERT_TRUE(wait_until([&] {
      auto loaded = read_task_list(list);
      return loaded.tasks.size() == 3 && loaded.tasks[1].state == TaskState::Paused &&
             loaded.tasks[2].state == TaskState::Paused;
    }));
    EXPECT_EQ(entries(renamed), (std::vector<std::string>{"one.bin.mlpart", "one.bin.mlpart.json", "two.bin.mlpart",
                                                          "two.bin.mlpart.json"}));
  }
  svc.clear_faults();

  auto m = manager(1, 1, list);
  auto tasks = m->snapshot();
  ASSERT_EQ(tasks.size(), 3u);
  // Removing a task after the restart finds its partial files in the renamed folder.
  m->remove(tasks[1]->uid);
  EXPECT_EQ(entries(renamed), (std::vector<std::string>{"two.bin.mlpart", "two.bin.mlpart.json"}));
  // Resuming one goes on from the chunks it has there.
  const auto record = load_progress_file(renamed / "two.bin.mlpart.json");
  ASSERT_TRUE(record && !record->done.empty());
  const std::uint64_t mark = svc.log().back().seq;
  m->resume(tasks[2]->uid);
  ASSERT_TRUE(settles(tasks[2], TaskState::Done)) << tasks[2]->message();
  EXPECT_EQ(tasks[2]->final_path(), renamed / "two.bin");
  EXPECT_TRUE(read_all(renamed / "two.bin") == fake::FakeService::pattern(42, size));
  const auto reads = storage_reads(mark);
  const std::set<std::string> fetched(reads.begin(), reads.end());
  EXPECT_EQ(chunks_among(fetched, record->done, size), std::vector<std::uint32_t>{}) << "chunks fetched again";
  EXPECT_TRUE(wait_until([&] {
    return entries(dest / "Pack") == std::vector<std::string>{"docs", "docs (1)"} &&
           entries(renamed) == std::vector<std::string>{"two.bin"};
  })) << entries(renamed).size();
  EXPECT_EQ(read_all(dest / "Pack" / "docs"), "the docs file");
  EXPECT_EQ(entries(dest), std::vector<std::string>{"Pack"});
  for (const auto& [path, bytes] : files_below(dir.path())) {
    EXPECT_TRUE(path.starts_with("dl/") || path.starts_with("downloads.json")) << path;
  }
}

}  // namespace
}  // namespace mireloft::download
