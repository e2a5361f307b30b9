#include "cache/parse_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A parse that counts its calls: the file's text, kept unless it is "bad".
struct Counted {
  int calls = 0;
  std::string path;
  std::string operator()() {
    ++calls;
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
  }
};
bool NotBad(const std::string& text) { return text != "bad"; }

// Rewrites `path` with `text` and then puts its access and modification
// times back as they were, as `cp -p` or `touch -r` leave a file: with text
// of the same size, only the change time tells the versions apart.
void Write(const fs::path& path, const std::string& text) {
  struct stat old;
  const bool existed = stat(path.c_str(), &old) == 0;
  // Past the clock tick of the kernel's file times.
  if (existed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(path, std::ios::binary) << text;
  if (existed) {
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
}

// Kept while unchanged, parsed again once changed; a parse that may not be
// kept is returned in the scratch value and drops the earlier one; a second
// cache on the same store takes the stored parse without parsing.
TEST(ParseCache, KeepsParsesWhileTheFileIsUnchanged) {
  const fs::path file =
      fs::path(::testing::TempDir()) / ("qv_parse_cache_" + std::to_string(::getpid()));
  Write(file, "one");
  ParseStore<std::string> store;
  ParseMap<std::string> a, b;
  Counted parse{0, file.string()};
  std::string scratch;
  bool kept = true;
  EXPECT_EQ(CachedParse(a, &store, file.string(), scratch, parse, NotBad, &kept), "one");
  EXPECT_FALSE(kept);
  EXPECT_EQ(CachedParse(a, &store, file.string(), scratch, parse, NotBad, &kept), "one");
  EXPECT_TRUE(kept);
  EXPECT_EQ(CachedParse(b, &store, file.string(), scratch, parse, NotBad, &kept), "one");
  EXPECT_FALSE(kept);
  EXPECT_EQ(parse.calls, 1);
  EXPECT_EQ(a.at(file.string()).value, b.at(file.string()).value);

  Write(file, "two");
  EXPECT_EQ(CachedParse(a, &store, file.string(), scratch, parse, NotBad), "two");
  EXPECT_EQ(parse.calls, 2);

  Write(file, "bad");
  const std::string& bad = CachedParse(a, &store, file.string(), scratch, parse, NotBad);
  EXPECT_EQ(&bad, &scratch);
  EXPECT_EQ(bad, "bad");
  EXPECT_EQ(a.count(file.string()), 0u);
  EXPECT_EQ(CachedParse(a, &store, file.string(), scratch, parse, NotBad), "bad");
  EXPECT_EQ(parse.calls, 4);

  // A file without a stamp is parsed each time and never kept.
  fs::remove(file);
  Counted missing{0, file.string()};
  CachedParse(a, &store, file.string(), scratch, missing, NotBad);
  CachedParse(a, static_cast<ParseStore<std::string>*>(nullptr), file.string(), scratch, missing, NotBad);
  EXPECT_EQ(missing.calls, 2);
  EXPECT_TRUE(a.empty());
}

}  // namespace
}  // namespace qv
