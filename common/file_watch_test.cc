#include "common/file_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/parse_cache.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A tree data/base/ssp.dat in a fresh folder of its own.
class FileWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("qv_file_watch_" + std::to_string(::getpid()) + "_" + std::to_string(count_++));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data" / "base");
    std::ofstream(file()) << "1000.0 1.0\n";
    root_ = fs::canonical(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path file() const { return root_ / "data" / "base" / "ssp.dat"; }

  // Watches `path` within a fit, as the parse cache does for a file used
  // again: the generation of the watches, 0 when the path is not watched.
  static std::uint64_t Watch(const std::string& path) {
    const FileWatchScope fit;
    return PrepareWatch(path) ? WatchGeneration() : 0;
  }
  // Whether the next fit still has the watches of `generation`, that is,
  // whether nothing that could concern a watched file has been reported.
  static bool Known(std::uint64_t generation) {
    const FileWatchScope fit;
    return generation != 0 && WatchGeneration() == generation;
  }

  fs::path root_;
  static inline int count_ = 0;
};

// Every change that could give the path another file, or the file other
// contents, size or times, is reported, wherever on the path it happens.
TEST_F(FileWatchTest, ChangesOnThePathEndTheWatchedStamp) {
  struct Case {
    const char* change;
    std::function<void(const fs::path& root, const fs::path& file)> make;
  };
  const std::vector<Case> cases = {
      {"appended to", [](const fs::path&, const fs::path& f) { std::ofstream(f, std::ios::app) << "x"; }},
      {"truncated", [](const fs::path&, const fs::path& f) { fs::resize_file(f, 0); }},
      {"given its own time again",
       [](const fs::path&, const fs::path& f) { fs::last_write_time(f, fs::last_write_time(f)); }},
      {"made read-only",
       [](const fs::path&, const fs::path& f) { fs::permissions(f, fs::perms::owner_read); }},
      {"replaced by a renamed file",
       [](const fs::path&, const fs::path& f) {
         std::ofstream(f.string() + ".new") << "1000.0 1.0\n";
         fs::rename(f.string() + ".new", f);
       }},
      {"removed", [](const fs::path&, const fs::path& f) { fs::remove(f); }},
      {"its folder renamed and another put in its place",
       [](const fs::path& r, const fs::path&) {
         fs::rename(r / "data" / "base", r / "data" / "old");
         fs::create_directory(r / "data" / "base");
         fs::copy_file(r / "data" / "old" / "ssp.dat", r / "data" / "base" / "ssp.dat");
       }},
      {"its folder replaced by a symbolic link",
       [](const fs::path& r, const fs::path&) {
         fs::rename(r / "data" / "base", r / "data" / "old");
         fs::create_directory_symlink(r / "data" / "old", r / "data" / "base");
       }},
      {"a folder higher up renamed",
       [](const fs::path& r, const fs::path&) { fs::rename(r / "data", r / "moved"); }},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    const std::string path = file().string();
    const std::uint64_t generation = Watch(path);
    ASSERT_NE(generation, 0u) << "no watch on " << path;
    ASSERT_TRUE(Known(generation));
    c.make(root_, file());
    EXPECT_FALSE(Known(generation)) << "file " << c.change;
    // Once watched again, the file is known again.
    if (fs::exists(path) && fs::canonical(path) == path) {
      EXPECT_TRUE(Known(Watch(path))) << c.change;
    }
  }
}

// Reading the file, and files made, renamed and removed beside it and in the
// folders above, are no change to it; outside a fit no stamp is known.
TEST_F(FileWatchTest, OtherActivityKeepsTheWatchedStamp) {
  const std::string path = file().string();
  const std::uint64_t generation = Watch(path);
  ASSERT_NE(generation, 0u);
  std::string text;
  std::getline(std::ifstream(path), text);
  for (const fs::path& dir : {root_ / "data" / "base", root_ / "data", root_}) {
    std::ofstream(dir / "out.tmp") << "x";
    fs::rename(dir / "out.tmp", dir / "out.txt");
    fs::remove(dir / "out.txt");
  }
  EXPECT_TRUE(Known(generation));
  EXPECT_EQ(WatchGeneration(), 0u);
}

// Paths that could resolve elsewhere without a report are stamped at every
// fit: through a symbolic link, with "..", or relative after the working
// directory changed.
TEST_F(FileWatchTest, PathsThatCannotBeWatchedSoundlyAreNot) {
  fs::create_directory_symlink(root_ / "data", root_ / "link");
  EXPECT_EQ(Watch((root_ / "link" / "base" / "ssp.dat").string()), 0u);
  EXPECT_EQ(Watch((root_ / "data" / "base" / ".." / "base" / "ssp.dat").string()), 0u);

  const fs::path before = fs::current_path();
  fs::current_path(root_ / "data");
  const std::uint64_t generation = Watch("base/ssp.dat");
  EXPECT_TRUE(Known(generation));
  fs::create_directories(root_ / "other" / "base");
  fs::current_path(root_ / "other");
  EXPECT_FALSE(Known(generation));
  fs::current_path(before);
}

// Within fits, the parse cache takes a watched file's parse without its
// stamp from the second fit on, and parses the file again once it changed.
TEST_F(FileWatchTest, ParseCacheParsesAChangedWatchedFileAgain) {
  const std::string path = file().string();
  int calls = 0;
  const auto parse = [&] {
    ++calls;
    std::string text;
    std::getline(std::ifstream(path), text);
    return text;
  };
  const auto keep = [](const std::string&) { return true; };
  ParseMap<std::string> kept;
  std::string scratch;
  const auto fit = [&] {
    const FileWatchScope scope;
    return CachedParse(kept, static_cast<ParseStore<std::string>*>(nullptr), path, scratch, parse,
                       keep);
  };
  EXPECT_EQ(fit(), "1000.0 1.0");
  EXPECT_EQ(fit(), "1000.0 1.0");
  EXPECT_EQ(calls, 1);
  EXPECT_NE(kept.at(path).watched, 0u);
  EXPECT_TRUE(Known(kept.at(path).watched));
  const fs::file_time_type before = fs::last_write_time(path);
  std::ofstream(path) << "2000.0 2.0\n";
  fs::last_write_time(path, before + std::chrono::seconds(2));
  EXPECT_EQ(fit(), "2000.0 2.0");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace qv
