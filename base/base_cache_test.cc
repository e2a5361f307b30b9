/*
 * Checks that a base loaded through the cache leaves the same results as one loaded without it,
 * and that edited files are parsed again. The fixture writes small list and spectrum files into a
 * directory of its own. Each load fills a fresh Outcome, so only the cache passed in carries
 * parses from one load to the next. The last test calls the lookup functions directly and compares
 * addresses, because equal contents would not show that a parse is shared.
 */
#include "base/base_cache.h"

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/base.h"
#include "reports/console.h"
#include "gtest/gtest.h"

namespace qv {
namespace {

constexpr char kDate[] = "Tue Dec  5 04:15:20 2026";

// Everything one load leaves behind: flag, list name, console, standard-error
// lines, reports and base.
struct Outcome {
  // Must start nonzero: Read_BASpec returns at once, loading nothing, when the flag is 0 on entry.
  std::int32_t keep = 1;
  std::string arq_base;
  std::string console;
  std::vector<std::pair<std::size_t, std::string>> errors;
  std::string log;
  BaseSet base;
};

// The checks do not stop at a failure, so one run shows every compared field that differs, with
// `where` naming the load.
void ExpectSame(const Outcome& a, const Outcome& b, const std::string& where) {
  EXPECT_EQ(a.keep, b.keep) << where;
  EXPECT_EQ(a.arq_base, b.arq_base) << where;
  EXPECT_EQ(a.console, b.console) << where;
  EXPECT_EQ(a.errors, b.errors) << where;
  EXPECT_EQ(a.log, b.log) << where;
  EXPECT_EQ(a.base.Num_base, b.base.Num_base) << where;
  EXPECT_EQ(a.base.Num_ages, b.base.Num_ages) << where;
  EXPECT_EQ(a.base.Num_mets, b.base.Num_mets) << where;
  EXPECT_EQ(a.base.NOl_base, b.base.NOl_base) << where;
  EXPECT_EQ(a.base.Ilowbase, b.base.Ilowbase) << where;
  EXPECT_EQ(a.base.Iuppbase, b.base.Iuppbase) << where;
  EXPECT_EQ(a.base.filebase, b.base.filebase) << where;
  EXPECT_EQ(a.base.cod_base, b.base.cod_base) << where;
  EXPECT_EQ(a.base.age_base, b.base.age_base) << where;
  EXPECT_EQ(a.base.met_base, b.base.met_base) << where;
  EXPECT_EQ(a.base.Mst_base, b.base.Mst_base) << where;
  EXPECT_EQ(a.base.b_lambda, b.base.b_lambda) << where;
  EXPECT_EQ(a.base.b_fluxes, b.base.b_fluxes) << where;
}

class BaseCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    // Reports carry a date line; a fixed text keeps the logs of two loads comparable.
    SetDateTextForTesting(kDate);
    // Test name and process id keep concurrent runs apart. The final slash is needed because file
    // names are simply appended, here and in BaseSpectrumPath.
    dir_ = testing::TempDir() + "qv_base_cache_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(getpid()) + "/";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    SetDateTextForTesting("");
    std::filesystem::remove_all(dir_);
  }

  // The temporary stream closes at the end of the statement, so the text is on file before the
  // next load. An existing file is truncated in place and keeps its inode, which leaves size and
  // times to reveal an edit.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + name, std::ios::binary) << text;
  }

  Outcome Load(BaseCache* cache, std::int32_t show = 1) {
    Outcome result;
    CollectedOutput out;
    FitLog log;
    log.out = &out;
    result.arq_base = dir_ + "list.txt";
    Read_BASpec(result.arq_base, dir_, 3650.0f, 6800.0f, log, result.base, result.keep, show,
                cache);
    result.console = out.console();
    result.errors = out.errors();
    result.log = log.reports;
    return result;
  }

  std::string dir_;
};

// For the window 3650 to 6800 used by Load, this grid gives Ilowbase 3 (3000) and Iuppbase 7
// (7000). The first flux, 1.5, sits at offset 16, after 11 characters of comment line and 5 of
// "1000 "; tests below overwrite it there, so edits to this text must keep that offset.
const char kSpectrum[] =
    "# spectrum\n1000 1.5\n2000 2.5\n3000 3.5\n4000 4.5\n5000 5.5\n6000 6.5\n7000 7.5\n";

TEST_F(BaseCacheTest, CachedLoadsPrintWriteAndLoadTheSame) {
  struct Case {
    const char* name;
    std::string list;
    std::string second;  // the second spectrum file
  };
  // The cases end at different stages. "stellar masses" still loads, but 1.5 lies above 1, so all
  // masses become 0. "other grid" passes the window check with indices 1 and 3 and is refused only
  // for having 3 points against 7. "count" gives up before any spectrum is read.
  const Case cases[] = {
      {"good base", "2\na.dat 1e6 0.02 A 1 0 0\nb.dat 2e6 0.004 B 0.5 0 0\n", kSpectrum},
      {"bad SSP line", "3\na.dat 1e6 0.02 A 1 0 0\nb.dat 2e6 0.004 B 0.5 0 0\nx 1 ?\n", kSpectrum},
      {"stellar masses", "2\na.dat 1e6 0.02 A 1 0 0\nb.dat 2e6 0.004 B 1.5 0 0\n", kSpectrum},
      {"bad point", "2\na.dat 1e6 0.02 A 1 0 0\nb.dat 2e6 0.004 B 0.5 0 0\n",
       "1000 1\n2000 ?\n"},
      {"other grid", "2\na.dat 1e6 0.02 A 1 0 0\nb.dat 2e6 0.004 B 0.5 0 0\n",
       "1000 1\n4000 1\n7000 1\n"},
      {"count", "x\n", kSpectrum},
  };
  for (const Case& c : cases) {
    Write("list.txt", c.list);
    Write("a.dat", kSpectrum);
    Write("b.dat", c.second);
    // New for each case, so the first cached load has to parse and the second can reuse.
    BaseCache cache;
    const Outcome plain = Load(nullptr);
    ExpectSame(plain, Load(&cache), std::string(c.name) + ", first cached load");
    ExpectSame(plain, Load(&cache), std::string(c.name) + ", second cached load");
    // Caches sharing a store: the second takes the first one's parses.
    BaseStores stores;
    BaseCache first, second;
    first.shared = &stores;
    second.shared = &stores;
    ExpectSame(plain, Load(&first), std::string(c.name) + ", load into a shared store");
    ExpectSame(plain, Load(&second), std::string(c.name) + ", load from a shared store");
  }
}

TEST_F(BaseCacheTest, ChangedFilesAreReadAgain) {
  Write("list.txt", "1\na.dat 1e6 0.02 A 1 0 0\n");
  Write("a.dat", kSpectrum);
  BaseCache cache;
  ASSERT_EQ(Load(&cache).keep, 1);

  // Same size, later modification time.
  const std::string same_size = std::string(kSpectrum).replace(16, 3, "9.5");
  Write("a.dat", same_size);
  const std::string path = dir_ + "a.dat";
  // Moved well ahead, since both writes could otherwise fall within one tick of the file clock.
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_EQ(Load(&cache).base.Flux(1, 1), 9.5f);

  // Another size.
  Write("a.dat", "1000 1\n2000 ?\n");
  // A stale parse would load and leave the flag at 1.
  EXPECT_EQ(Load(&cache).keep, 0);

  // A list that changes is read again too.
  Write("a.dat", kSpectrum);
  Write("list.txt", "2\na.dat 1e6 0.02 A 1 0 0\na.dat 2e6 0.02 B 1 0 0\n");
  EXPECT_EQ(Load(&cache).base.Num_base, 2);
}

// A file whose content was replaced at the same size, with its modification
// time put back, is read again: the change time tells the versions apart.
TEST_F(BaseCacheTest, EditsWithTheirTimePutBackAreReadAgain) {
  Write("list.txt", "1\na.dat 1e6 0.02 A 1 0 0\n");
  Write("a.dat", kSpectrum);
  const std::string path = dir_ + "a.dat";
  const auto when = std::filesystem::last_write_time(path);
  BaseCache cache;
  ASSERT_EQ(Load(&cache).base.Flux(1, 1), 1.5f);
  // Past the clock tick of the kernel's file times.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Write("a.dat", std::string(kSpectrum).replace(16, 3, "9.5"));
  // Restoring the modification time itself updates the change time, which this call cannot set
  // back.
  std::filesystem::last_write_time(path, when);
  // Without an exact restore, the modification time could reveal the edit and the change time
  // would go untested.
  ASSERT_EQ(std::filesystem::last_write_time(path), when);
  EXPECT_EQ(Load(&cache).base.Flux(1, 1), 9.5f);
}

// Two caches sharing a store (two threads of a run) hold one parse of a file;
// a changed file gives both a new one, while the old parse stays valid for the
// cache that has not asked again.
TEST_F(BaseCacheTest, CachesSharingAStoreHoldOneParse) {
  Write("list.txt", "1\na.dat 1e6 0.02 A 1 0 0\n");
  Write("a.dat", kSpectrum);
  const std::string path = dir_ + "a.dat";
  const std::string list = dir_ + "list.txt";
  BaseStores stores;
  BaseCache a, b;
  a.shared = &stores;
  b.shared = &stores;
  SpectrumFile scratch;
  BaseList list_scratch;
  const SpectrumFile& old_file = CachedSpectrumFile(a, path, scratch);
  EXPECT_EQ(&CachedSpectrumFile(b, path, scratch), &old_file);
  EXPECT_EQ(&CachedBaseList(a, list, 10, list_scratch), &CachedBaseList(b, list, 10, list_scratch));

  // 28 bytes replace 74, so the size alone reveals the edit and no wait is needed.
  Write("a.dat", "# changed\n1000 9.5\n2000 9.5\n");
  const SpectrumFile& new_file = CachedSpectrumFile(b, path, scratch);
  // Had neither parse been kept, both references would name `scratch` and this would fail.
  EXPECT_NE(&new_file, &old_file);
  EXPECT_EQ(new_file.flux[0], 9.5f);
  EXPECT_EQ(old_file.flux[0], 1.5f);
  // Comes last because asking `a` again ends the guaranteed life of `old_file`.
  EXPECT_EQ(&CachedSpectrumFile(a, path, scratch), &new_file);
}

}  // namespace
}  // namespace qv
