#include "catalog/merge.h"

#include <gtest/gtest.h>

#include "common/reports/console.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/catalog_writer.h"

namespace qv {
namespace {

using cattest::ReadAll;
using cattest::SyntheticFit;
using cattest::SyntheticRun;
using cattest::TempDir;

// Writes the catalogue of share `index` of `count` of a run of `n` fits
// (count 1: the whole run), skipping fit `skip` when given.
void WriteShare(const std::string& path, std::int32_t n, std::int32_t index, std::int32_t count,
                std::int32_t skip = 0, float t_cut = 0.5f) {
  RunSettings run = SyntheticRun(n);
  run.t_cutGyr = t_cut;
  run.shard_index = index;
  run.shard_count = count;
  CatalogWriter w;
  ASSERT_TRUE(OpenCatalog(path, run, w));
  for (std::int32_t p = 1; p <= n; ++p) {
    if ((p - 1) % count == index && p != skip) AppendCatalogFit(w, SyntheticFit(p));
  }
  CollectedOutput out;
  ASSERT_TRUE(FinishCatalog(w, out));
}

const char* const kExtensions[] = {".fits", ".ecsv", ".csv"};

// Merges as the program does: a stop's message goes to standard error and
// its status is returned.
int Merge(const std::string& out, const std::vector<std::string>& inputs) {
  CollectedOutput console;
  int status = 0;
  try {
    status = MergeCatalogs(out, inputs, console);
  } catch (const RunStop& stop) {
    std::fputs(stop.message.c_str(), stderr);
    status = stop.status;
  }
  std::fputs(console.ErrorText().c_str(), stderr);
  return status;
}

TEST(MergeCatalogs, SharesJoinIntoTheWholeRunsCatalogueByteForByte) {
  struct Case {
    std::int32_t fits, shares;
    float t_cut;  // an age cut that is no number has no FITS number either
  } cases[] = {{7, 3, 0.5f}, {7, 1, 0.5f}, {3, 4, 0.5f}, {10, 2, 0.5f}, {5, 2, std::nanf("")}};
  for (const char* ext : kExtensions) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ext) + " fits " + std::to_string(c.fits) + " shares " +
                   std::to_string(c.shares));
      TempDir dir;
      WriteShare(dir / (std::string("whole") + ext), c.fits, 0, 1, 0, c.t_cut);
      std::vector<std::string> shares;
      // Given in any order: the merge orders them.
      for (std::int32_t i = c.shares - 1; i >= 0; --i) {
        shares.push_back(dir / ("share" + std::to_string(i) + ext));
        WriteShare(shares.back(), c.fits, i, c.shares, 0, c.t_cut);
      }
      const std::string out = dir / (std::string("merged") + ext);
      ASSERT_EQ(Merge(out, shares), 0);
      EXPECT_EQ(ReadAll(out), ReadAll(dir / (std::string("whole") + ext)));
    }
  }
}

TEST(MergeCatalogs, RefusesWhatIsNotTheCompleteSharesOfOneRun) {
  for (const char* ext : kExtensions) {
    const std::string e = ext;
    TempDir dir;
    for (int i = 0; i < 3; ++i) WriteShare(dir / ("s" + std::to_string(i) + e), 8, i, 3);
    WriteShare(dir / ("other_run" + e), 8, 2, 3, 0, 1.0f);
    WriteShare(dir / ("gap" + e), 8, 1, 3, /*skip=*/5);
    WriteShare(dir / ("s0.fits"), 8, 0, 3);
    WriteShare(dir / ("s0.ecsv"), 8, 0, 3);
    struct Case {
      const char* what;
      std::vector<std::string> inputs;
      bool csv_can_tell;  // a CSV catalogue records no settings
    } cases[] = {
        {"a share missing", {"s0" + e, "s2" + e}, true},
        {"a share twice", {"s0" + e, "s1" + e, "s1" + e}, true},
        {"a share twice, one missing", {"s0" + e, "s0" + e, "s2" + e}, true},
        {"a fit missing from a share", {"s0" + e, "gap" + e, "s2" + e}, true},
        {"different runs", {"s0" + e, "s1" + e, "other_run" + e}, false},
        {"different formats",
         {"s0" + e, "s1" + e, e == ".fits" ? "s0.ecsv" : "s0.fits"},
         true},
    };
    for (const Case& c : cases) {
      if (e == ".csv" && !c.csv_can_tell) continue;
      SCOPED_TRACE(e + ": " + c.what);
      std::vector<std::string> inputs;
      for (const std::string& name : c.inputs) inputs.push_back(dir / name);
      const std::string out = dir / ("merged" + e);
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(Merge(out, inputs), 2);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("quorvendale merge: "), std::string::npos) << err;
      EXPECT_FALSE(std::filesystem::exists(out));
      // Nothing is left beside it either.
      for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace qv
