#include "common/error.h"
#include "photometry/filter_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "reports/console.h"
#include "photometry/filters.h"
#include "photometry/integration.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string Header() {
  std::string h;
  for (int i = 0; i < 15; ++i) h += "# header " + std::to_string(i + 1) + "\n";
  return h;
}

std::string Flat(int from, int count, int step, const char* value) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += std::to_string(from + i * step) + " " + value + "\n";
  }
  return s;
}

// A small filter directory written by the test.
class CacheDir {
 public:
  explicit CacheDir(const std::string& name)
      : path_(fs::path(::testing::TempDir()) /
              ("qv_filter_cache_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    Write("VegaLR.dat", "Vega 20\n" + Flat(1000, 20, 1000, "1.0e-9"));
    Write("Sun_LR.dat", "'the Sun' 20\n" + Flat(1000, 20, 1000, "1.0e-6"));
    Write("BD+17d4708.dat", "BD\n10\n" + Flat(1000, 10, 1000, "2.0e-12"));
    Write("box.dat", Header() + "4000.0 1.0\n5000 0.5\n6000.0 1.0\n");
    Write("peak.dat", Header() + "12000 0\n13000 1\n14000 0\n");
    Write("ListFilters.txt", "2\nbox.dat\n'peak.dat'\n");
  }
  ~CacheDir() { fs::remove_all(path_); }

  // Replaces a file and moves its modification time on, so that a rewrite of
  // the same size within the clock's resolution is still seen as a change.
  void Write(const std::string& file, const std::string& text) const {
    const fs::path p = path_ / file;
    const bool existed = fs::exists(p);
    const fs::file_time_type before = existed ? fs::last_write_time(p) : fs::file_time_type{};
    std::ofstream(p, std::ios::binary) << text;
    if (existed) fs::last_write_time(p, before + std::chrono::seconds(2));
  }
  void Remove(const std::string& file) const { fs::remove(path_ / file); }
  std::string dir() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

// Everything one read leaves behind.
struct Outcome {
  std::int32_t keep = 1;
  std::string console;
  FilterSet set;
};

Outcome Read(const std::string& dir, FilterCache* cache, std::int32_t show = 1) {
  Outcome result;
  CollectedOutput out;
  ReadFilters(dir, kIntRuleTrapezoid, result.set, result.keep, out, show, cache);
  result.console = out.console();
  return result;
}

// Float values compared bit for bit, so that NaN results compare too.
std::vector<std::uint32_t> Bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> bits(v.size());
  if (!v.empty()) std::memcpy(bits.data(), v.data(), v.size() * sizeof(float));
  return bits;
}

void ExpectSame(const Outcome& a, const Outcome& b, const std::string& where) {
  EXPECT_EQ(a.keep, b.keep) << where;
  EXPECT_EQ(a.console, b.console) << where;
  EXPECT_EQ(a.set.Nfilters, b.set.Nfilters) << where;
  EXPECT_EQ(a.set.name_fil, b.set.name_fil) << where;
  EXPECT_EQ(a.set.npt_fil, b.set.npt_fil) << where;
  ASSERT_EQ(a.set.t_lambda.size(), b.set.t_lambda.size()) << where;
  for (std::size_t m = 0; m < a.set.t_lambda.size(); ++m) {
    EXPECT_EQ(Bits(a.set.t_lambda[m]), Bits(b.set.t_lambda[m])) << where << ", filter " << m;
    EXPECT_EQ(Bits(a.set.t_fluxes[m]), Bits(b.set.t_fluxes[m])) << where << ", filter " << m;
  }
  EXPECT_EQ(Bits(a.set.T_l_Area), Bits(b.set.T_l_Area)) << where;
  EXPECT_EQ(Bits(a.set.T_n_Area), Bits(b.set.T_n_Area)) << where;
  EXPECT_EQ(Bits(a.set.M_ABVega), Bits(b.set.M_ABVega)) << where;
  EXPECT_EQ(Bits(a.set.T_G_Vega), Bits(b.set.T_G_Vega)) << where;
  EXPECT_EQ(Bits(a.set.T_F_Vega), Bits(b.set.T_F_Vega)) << where;
  EXPECT_EQ(Bits(a.set.lamb_eff), Bits(b.set.lamb_eff)) << where;
}

TEST(FilterCache, CachedReadsGiveTheSameSetAndLines) {
  struct Case {
    const char* what;
    const char* file;  // file replaced before the reads, none when null
    std::string text;
    std::int32_t show;
  };
  const Case cases[] = {
      {"plain set, echo lines", nullptr, "", 1},
      {"plain set, quiet", nullptr, "", 0},
      {"a filter named twice", "ListFilters.txt", "3\nbox.dat\npeak.dat\nbox.dat\n", 1},
      {"no filter", "ListFilters.txt", "0\n", 1},
      // A failing integral clears the flag but the read goes on.
      {"non-increasing filter", "box.dat", Header() + "4000 1\n5000 1\n5000 1\n6000 1\n", 1},
      {"Vega not increasing", "VegaLR.dat", "Vega 3\n1000 1\n9000 1\n5000 1\n", 1},
      {"more points than read", "peak.dat", Header() + Flat(3000, 10003, 1, "1"), 1},
  };
  for (const Case& c : cases) {
    const CacheDir d("same");
    if (c.file != nullptr) d.Write(c.file, c.text);
    const Outcome plain = Read(d.dir(), nullptr, c.show);
    FilterCache cache;
    ExpectSame(plain, Read(d.dir(), &cache, c.show), std::string(c.what) + ", first cached read");
    ExpectSame(plain, Read(d.dir(), &cache, c.show), std::string(c.what) + ", kept read");
    // From the third read on, a calibration made from kept files is kept too.
    ExpectSame(plain, Read(d.dir(), &cache, c.show), std::string(c.what) + ", kept calibration");
  }
}

TEST(FilterCache, ChangedFilesAreReadAgain) {
  struct Case {
    const char* what;
    const char* file;
    std::string text;
  };
  const Case cases[] = {
      {"Vega brighter, same size", "VegaLR.dat", "Vega 20\n" + Flat(1000, 20, 1000, "3.0e-9")},
      {"the standard star shorter", "BD+17d4708.dat", "BD 2\n1000 1e-12\n5000 1e-12\n"},
      {"another list", "ListFilters.txt", "1\npeak.dat\n"},
      {"a filter of other points", "box.dat", Header() + "4500 1\n5500 1\n"},
  };
  for (const Case& c : cases) {
    const CacheDir d("changed");
    FilterCache cache;
    // Three reads: the files, then the calibration, are kept.
    const Outcome before = Read(d.dir(), &cache);
    ASSERT_EQ(before.keep, 1) << c.what;
    Read(d.dir(), &cache);
    Read(d.dir(), &cache);
    d.Write(c.file, c.text);
    const Outcome plain = Read(d.dir(), nullptr);
    EXPECT_NE(plain.console, before.console) << c.what;
    ExpectSame(plain, Read(d.dir(), &cache), c.what);
    ExpectSame(plain, Read(d.dir(), &cache), std::string(c.what) + ", read again");
  }
}

// Two filter directories used in turn with one cache: each read gives what a
// read without the cache gives, whichever directory the kept calibration came
// from.
TEST(FilterCache, DirectoriesInTurnKeepTheirOwnCalibration) {
  const CacheDir a("turn_a");
  const CacheDir b("turn_b");
  b.Write("VegaLR.dat", "Vega 20\n" + Flat(1000, 20, 1000, "5.0e-9"));
  const Outcome plain_a = Read(a.dir(), nullptr);
  const Outcome plain_b = Read(b.dir(), nullptr);
  ASSERT_NE(Bits(plain_a.set.T_F_Vega), Bits(plain_b.set.T_F_Vega));
  FilterCache cache;
  const char* order = "aaabbbaabab";
  for (const char* p = order; *p != '\0'; ++p) {
    const bool is_a = *p == 'a';
    ExpectSame(is_a ? plain_a : plain_b, Read((is_a ? a : b).dir(), &cache),
               std::string("read ") + std::to_string(p - order + 1) + " of " + order);
  }
}

// Two caches sharing a store (two threads of a run) read each file once and
// hold one parse of it; a changed file gives both a new parse, while the old
// one lives on for whoever still holds it.
TEST(FilterCache, CachesSharingAStoreHoldOneParse) {
  const CacheDir d("shared");
  const std::string box = d.dir() + "box.dat";
  const std::string vega = d.dir() + "VegaLR.dat";
  const std::string list = d.dir() + "ListFilters.txt";
  FilterStores stores;
  FilterCache a, b;
  a.shared = &stores;
  b.shared = &stores;
  const Outcome plain = Read(d.dir(), nullptr);
  ExpectSame(plain, Read(d.dir(), &a), "first cache");
  ExpectSame(plain, Read(d.dir(), &b), "second cache, from the store");
  ExpectSame(plain, Read(d.dir(), &b), "second cache, kept");
  EXPECT_EQ(a.curves[box].value, b.curves[box].value);
  EXPECT_EQ(a.spectra[vega].value, b.spectra[vega].value);
  EXPECT_EQ(a.lists[list].value, b.lists[list].value);

  // The second cache's calibration was made from the old files: a list or a
  // filter that the first cache read again must not let it stand.
  const std::shared_ptr<const FilterCurve> old_box = b.curves[box].value;
  struct Change {
    const char* file;
    std::string text;
  };
  const Change changes[] = {{"ListFilters.txt", "2\npeak.dat\nbox.dat\n"},
                            {"box.dat", Header() + "4500 1\n5500 1\n"}};
  for (const Change& c : changes) {
    d.Write(c.file, c.text);
    const Outcome changed = Read(d.dir(), nullptr);
    ExpectSame(changed, Read(d.dir(), &a), std::string(c.file) + " changed, first cache");
    ExpectSame(changed, Read(d.dir(), &b),
               std::string(c.file) + " changed, second cache from the store");
    EXPECT_EQ(a.curves[box].value, b.curves[box].value) << c.file;
    EXPECT_EQ(a.lists[list].value, b.lists[list].value) << c.file;
  }
  EXPECT_NE(a.curves[box].value, old_box);
  EXPECT_EQ(old_box->lambda, (std::vector<float>{4000.0f, 5000.0f, 6000.0f}));
}

// A read that ends the run leaves nothing of the failing file in the store,
// so that no other thread takes it.
TEST(FilterCache, AReadThatEndsTheRunKeepsNothingOfItsFile) {
  const CacheDir d("stop");
  d.Write("Sun_LR.dat", "Sun 2\n1000 1\n2000 x\n");
  FilterStores stores;
  FilterCache cache;
  cache.shared = &stores;
  CollectedOutput out;
  bool stopped = false;
  std::string error;
  try {
    FilterSet set;
    std::int32_t keep = 1;
    ReadFilters(d.dir(), kIntRuleTrapezoid, set, keep, out, 0, &cache);
  } catch (const Error& stop) {
    stopped = stop.kind() == ErrorKind::kRunInput;
    error = std::string(stop.what());
  }
  EXPECT_TRUE(stopped) << error;
  EXPECT_EQ(stores.spectra.entries.count(d.dir() + "VegaLR.dat"), 1u);
  EXPECT_EQ(stores.spectra.entries.count(d.dir() + "Sun_LR.dat"), 0u);
  EXPECT_EQ(cache.spectra.count(d.dir() + "Sun_LR.dat"), 0u);
}

// A cached read that must end the run: the stop it throws, with the console
// lines written before it in `console`.
Error CachedReadStop(const std::string& dir, FilterCache& cache, std::string& console) {
  CollectedOutput out;
  try {
    FilterSet set;
    std::int32_t keep = 1;
    ReadFilters(dir, kIntRuleTrapezoid, set, keep, out, 0, &cache);
  } catch (const Error& stop) {
    console = out.console();
    return stop;
  }
  console = out.console();
  ADD_FAILURE() << "the run was not stopped";
  return Error(ErrorKind::kInputOutput, "");
}

TEST(FilterCache, KeptFilesDoNotHideLaterFailures) {
  const std::string q = "    " + std::string(65, '?') + "\n";
  const std::string list_lines = q + "    [ReadFilters] WARNING! PROBLEM - Filters List @\n" + q;
  const std::string calibration_lines =
      q + "    [ReadFilters] WARNING! NO SPECTRUM READ @@@@@@@\n" + q + list_lines;
  struct Case {
    const char* what;
    const char* file;  // removed when `text` is null
    const char* text;
    ErrorKind kind;
    const std::string* console;  // the console lines before the stop; not checked when null
    std::string message;         // a pattern for the whole message
  };
  const Case cases[] = {
      {"Vega removed", "VegaLR.dat", nullptr, ErrorKind::kRunInput, &calibration_lines,
       "cannot open the calibration spectrum \".*/VegaLR\\.dat\""},
      {"the Sun broken", "Sun_LR.dat", "Sun 2\n1000 1\n2000 x\n", ErrorKind::kRunInput, &calibration_lines,
       "cannot read a wavelength and a flux on line 3 of the calibration "
       "spectrum \".*/Sun_LR\\.dat\""},
      {"list removed", "ListFilters.txt", nullptr, ErrorKind::kRunInput, &list_lines,
       "cannot open the filter list \".*/ListFilters\\.txt\""},
      // The list was kept from the first read; the line that named the file
      // is still found.
      {"filter removed", "peak.dat", nullptr, ErrorKind::kRunInput, &list_lines,
       "cannot open the filter file \".*/peak\\.dat\" named on line 3 of "
       "\".*/ListFilters\\.txt\""},
      {"list short of names", "ListFilters.txt", "3\nbox.dat\npeak.dat\n", ErrorKind::kInputOutput, nullptr,
       ".*ListFilters.*"},
  };
  for (const Case& c : cases) {
    const CacheDir d("stops");
    FilterCache cache;
    ASSERT_EQ(Read(d.dir(), &cache).keep, 1) << c.what;
    if (c.text == nullptr) {
      d.Remove(c.file);
    } else {
      d.Write(c.file, c.text);
    }
    std::string console;
    const Error stop = CachedReadStop(d.dir(), cache, console);
    EXPECT_EQ(stop.kind(), c.kind) << c.what;
    if (c.console != nullptr) {
      EXPECT_EQ(console, *c.console) << c.what;
    }
    EXPECT_TRUE(std::regex_match(std::string(stop.what()), std::regex(c.message)))
        << c.what << ": " << std::string(stop.what());
  }
}

}  // namespace
}  // namespace qv
