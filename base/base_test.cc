/*
 * Checks the loading of a base through Read_BASpec, and in one test through ParseSpectrumFile and
 * ApplySpectrumFile. A test writes a list and its spectra into its own directory, runs a load and
 * compares the BaseSet, the flag, the list name, the console text and the text kept for the log.
 * Three outcomes are told apart: a load that leaves flag 1, a refusal that sets flag 0 and the
 * name NONE, and a stop thrown as Error. Log, console and base are shared by the loads of one
 * test, so repeated loads need Fresh in between. Two tests read data directories supplied by
 * test_data instead.
 */
#include "common/error.h"
#include "base/base.h"

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "reports/console.h"
#include "common/test_data.h"
#include "gtest/gtest.h"

namespace qv {
namespace {

// Replaces the clock for the tests, so that the dated last line of a log report can be compared
// literally.
constexpr char kDate[] = "Tue Dec  5 04:15:20 2026";
constexpr char kBanner[] = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";

// The grid most fixtures use: 1000 to 9000 Å in steps of 1000. With the
// window [3650, 6800] its window indices are 3 and 7.
const std::vector<float> kGrid = {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000};

// A spectrum file: one comment line, then "wavelength flux" lines with the
// flux `scale` times the point number.
std::string SpectrumText(const std::vector<float>& lambda, float scale = 1.5f) {
  // The leading '#' line makes the reader go through its comment-skipping pass before the first
  // point.
  std::string text = "# test spectrum\n";
  char buf[64];
  for (std::size_t k = 0; k < lambda.size(); ++k) {
    // Nine significant digits bring any float back unchanged. The grid that is one ulp off depends
    // on this: with fewer digits 5000.00049 would be written as 5000.
    std::snprintf(buf, sizeof buf, "%.9g %.9g\n", static_cast<double>(lambda[k]),
                  static_cast<double>(scale * static_cast<float>(k + 1)));
    text += buf;
  }
  return text;
}

// The console copy of a report: the banner and its lines ("    " added to
// every line that does not start at column 1 by its format).
std::string ConsoleReport(const std::vector<std::string>& lines) {
  // No indent is added here, so each expected line must carry its own leading blanks, or none
  // where the report starts at column 1.
  std::string text = kBanner;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The log copy is the console copy plus one dated line, so a test can state the report once and
// check both.
std::string LogReport(const std::vector<std::string>& lines) {
  return ConsoleReport(lines) + "    VOKE - " + kDate + "\n";
}

// Googletest builds a new fixture for each test, so state never passes from one test to the next,
// only between loads inside one test.
class BaseTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDateTextForTesting(kDate);
    log_.out = &out_;
    // Test name and process id keep tests that run side by side out of each other's files. The
    // final slash is needed because file names are appended to dir_ as they are.
    dir_ = testing::TempDir() + "qv_base_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(getpid()) + "/";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // Takes kDate out again, since the date text outlives the fixture and would reach later tests of
  // the process.
  void TearDown() override {
    SetDateTextForTesting("");
    std::filesystem::remove_all(dir_);
  }

  // Replaces a file of the same name. The temporary stream is closed at the end of the statement,
  // so the file is complete before the load that follows.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + name, std::ios::binary) << text;
  }

  // Starts a fresh load: no report yet, flag 1, an empty console.
  void Fresh() {
    // The new FitLog no longer points at out_, so the pointer has to be set again before the next
    // load. The files in dir_ and arq_base_ are left alone.
    log_ = FitLog();
    log_.out = &out_;
    out_.Clear();
    base_ = BaseSet();
    keep_ = 1;
  }

  // Names the list again on each call, because a refused load overwrites arq_base_ with NONE. A
  // test that wants another list must call Read_BASpec itself.
  void Load(float ini = 3650.0f, float fin = 6800.0f, std::int32_t show = 0) {
    arq_base_ = dir_ + "list.txt";
    Read_BASpec(arq_base_, dir_, ini, fin, log_, base_, keep_, show);
  }

  // The reports kept for the fit's log, as its log file would hold them.
  const std::string& Log() const { return log_.reports; }
  const std::string& Console() const { return out_.console(); }

  // log_ holds a pointer to this object. Being declared before log_, it is destroyed after it.
  CollectedOutput out_;
  std::string dir_;
  std::string arq_base_;
  FitLog log_;
  BaseSet base_;
  // Passed in and out of the load: 1 lets the fit go on, 0 means it is abandoned.
  std::int32_t keep_ = 1;
};

// The list mixes the forms list input accepts: blanks or commas between items, a quoted code with
// a blank in it, and text after the last item, which is ignored. The window 3650 to 6800 gives
// index 3, the last point at or below its start (3000), and index 7, the first point above its end
// (7000).
TEST_F(BaseTest, LoadsEverySpectrumOntoTheGrid) {
  Write("a.dat", SpectrumText(kGrid, 1.5f));
  // With the line SpectrumText adds, this file has three comment lines against one in the others,
  // so the number to skip must be found anew for each spectrum.
  Write("b.dat", "#\n#\n" + SpectrumText(kGrid, 2.0f));  // more comment lines, same grid
  Write("c.dat", SpectrumText(kGrid, 0.25f));
  Write("list.txt",
        "3   [Num_base]\n"
        "a.dat 1.0e6 0.02 A_young 1.0 0.5 -2.0\n"
        "b.dat, 1.0e6, 0.004, 'B old', 0.75, 0.0, 0.0\n"
        "c.dat -1.0 0.02 C 0.5 0 0 extra words\n");
  Load();
  ASSERT_EQ(keep_, 1) << Console();
  EXPECT_EQ(Console(), "");
  EXPECT_TRUE(log_.reports.empty());
  EXPECT_EQ(arq_base_, dir_ + "list.txt");
  EXPECT_EQ(base_.Num_base, 3);
  EXPECT_EQ(base_.Num_ages, 1);  // 1.0e6 counted once, -1.0 not at all
  EXPECT_EQ(base_.Num_mets, 2);
  EXPECT_EQ(base_.NOl_base, 9);
  EXPECT_EQ(base_.Ilowbase, 3);
  EXPECT_EQ(base_.Iuppbase, 7);
  EXPECT_EQ(base_.filebase, (std::vector<std::string>{"a.dat", "b.dat", "c.dat"}));
  EXPECT_EQ(base_.cod_base, (std::vector<std::string>{"A_young", "B old", "C"}));
  EXPECT_EQ(base_.age_base, (std::vector<float>{1.0e6f, 1.0e6f, -1.0f}));
  EXPECT_EQ(base_.met_base, (std::vector<float>{0.02f, 0.004f, 0.02f}));
  EXPECT_EQ(base_.Mst_base, (std::vector<float>{1.0f, 0.75f, 0.5f}));
  EXPECT_EQ(base_.ind_exAV, (std::vector<float>{0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(base_.alphbase, (std::vector<float>{-2.0f, 0.0f, 0.0f}));
  // The list has no column for this value, so it keeps the unset marker after a good load.
  EXPECT_EQ(base_.QHc_base, (std::vector<float>{-999.0f, -999.0f, -999.0f}));
  // Both Lambda and Flux count from 1, with the point before the SSP, while kGrid counts from 0.
  // The fluxes are small multiples of a quarter, exact in float, so plain equality holds.
  for (int k = 1; k <= 9; ++k) {
    EXPECT_EQ(base_.Lambda(k), kGrid[k - 1]) << k;
    EXPECT_EQ(base_.Flux(k, 1), 1.5f * static_cast<float>(k)) << k;
    EXPECT_EQ(base_.Flux(k, 2), 2.0f * static_cast<float>(k)) << k;
    EXPECT_EQ(base_.Flux(k, 3), 0.25f * static_cast<float>(k)) << k;
  }
  // Asking beyond the points or the SSPs read yields the marker -999 instead of an out-of-range
  // access.
  EXPECT_EQ(base_.Lambda(10), -999.0f);
  EXPECT_EQ(base_.Lambda(10000), -999.0f);
  EXPECT_EQ(base_.Flux(10, 1), -999.0f);
  EXPECT_EQ(base_.Flux(1, 4), -999.0f);
}

// Every report that ends the load: console copy, log file, flag and name.
// A plain file (strictly increasing, every value set) is applied by copies
// and two searches; the general way must give the same base, window indices,
// reports and flag, for windows at, between and beyond the points, NaN
// bounds, and a grid left longer by an earlier spectrum.
TEST_F(BaseTest, PlainFilesApplyAsTheGeneralWay) {
  // Every ordered comparison with NaN is false, so a search written with the opposite comparison
  // would find another index. That makes NaN bounds a sharp test of whether both ways agree.
  const float nan = std::nanf("");
  // The first three grids increase strictly and are plain. The fourth repeats 2000 and the fifth
  // falls from 3000 to 1000, so MarkPlain leaves both unmarked.
  const std::vector<std::vector<float>> grids = {
      kGrid, {5000}, {1000, 2000}, {1000, 2000, 2000, 3000}, {3000, 1000, 2000}};
  const std::pair<float, float> windows[] = {
      {3650, 6800}, {3000, 7000}, {500, 9500}, {1000, 9000}, {9000, 9500}, {500, 1000},
      {nan, 6800}, {3650, nan}, {6800, 3650}, {2000, 2000}};
  for (std::size_t g = 0; g < std::size(grids); ++g) {
    Write("ssp.dat", SpectrumText(grids[g]));
    const SpectrumFile parsed = ParseSpectrumFile(dir_ + "ssp.dat");
    for (const auto& [ini, fin] : windows) {
      for (const bool longer_before : {false, true}) {
        const std::string where = "grid " + std::to_string(g) + " window " +
                                  std::to_string(ini) + "-" + std::to_string(fin) +
                                  (longer_before ? " after a longer grid" : "");
        // Keeps a copy of what each way produced, because Fresh wipes the shared base, log and
        // console before the second run.
        struct Result {
          BaseSet base;
          std::string log, console;
          std::int32_t keep = 1;
          bool applied = false;
        } results[2];
        for (int general = 0; general < 2; ++general) {
          Fresh();
          if (longer_before) {
            // Twelve points are more than any grid here has, so values left behind past the new
            // end would show up as a difference in the compared columns.
            base_.b_lambda.assign(12, 11000.0f);
            base_.b_fluxes.assign(1, std::vector<float>(12, 7.0f));
          }
          SpectrumFile file = parsed;
          // Lowering the flag on a copy sends the same parsed values through the general way.
          // Raising it on a file that is not plain would break what the flag promises.
          if (general == 1) file.plain = false;
          Result& r = results[general];
          r.applied = ApplySpectrumFile(file, dir_ + "ssp.dat", ini, fin, log_, base_, 1, keep_);
          r.base = base_;
          r.log = Log();
          r.console = Console();
          r.keep = keep_;
        }
        // Makes sure the first three grids really take the short way; otherwise the comparison
        // would set the general way against itself.
        EXPECT_EQ(parsed.plain, g < 3) << where;
        const Result& a = results[0];
        const Result& b = results[1];
        EXPECT_EQ(a.applied, b.applied) << where;
        EXPECT_EQ(a.keep, b.keep) << where;
        EXPECT_EQ(a.log, b.log) << where;
        EXPECT_EQ(a.console, b.console) << where;
        EXPECT_EQ(a.base.Ilowbase, b.base.Ilowbase) << where;
        EXPECT_EQ(a.base.Iuppbase, b.base.Iuppbase) << where;
        EXPECT_EQ(a.base.NOl_base, b.base.NOl_base) << where;
        EXPECT_EQ(a.base.b_lambda, b.base.b_lambda) << where;
        EXPECT_EQ(a.base.b_fluxes, b.base.b_fluxes) << where;
      }
    }
  }
}

// Each case must give exactly one report, the same on the console and in the log apart from the
// date line, and must end with flag 0 and the list name NONE.
TEST_F(BaseTest, RefusedBasesWriteTheirReport) {
  const std::string good = SpectrumText(kGrid);
  std::vector<float> shifted = kGrid;
  // One ulp at 5000 is 2^-11, about 0.00049. The smallest possible shift of one point is enough to
  // make two grids differ, so the comparison has no tolerance.
  shifted[4] = std::nextafter(shifted[4], 1.0e9f);
  struct Case {
    const char* name;
    std::string list;
    std::vector<std::pair<std::string, std::string>> files;
    float ini, fin;
    std::vector<std::string> lines;
    std::int32_t num_base;  // the count left in the base
  };
  const std::string bad_file = "    [Read_BASpec] Base File contains ERROR";
  // The count left behind tells how far the load came: -7 when the count could not be read, 0 when
  // it was out of range, and the count itself after that. The two cases of a fit out of range need
  // unsorted grids. In 1800, 1000, 2000 with the window 1500 to 1800, point 2 lies below the start
  // and point 3 above the end, so both indices exist and the check of the first wavelength is
  // reached. A sorted grid starting at 1800 would already be refused for having no lower index.
  const Case cases[] = {
      {"count not an integer", "2.5\n", {}, 3650, 6800, {bad_file}, -7},
      {"empty list", "", {}, 3650, 6800, {bad_file}, -7},
      {"301 SSPs", "301\n", {}, 3650, 6800,
       {"    [Read_BASpec] Whoops-a-daisy--Num_base", "    [Read_BASpec] Num_base: 301",
        "    [Read_BASpec] Nbasemax: 300"},
       0},
      {"age not a number", "3\na.dat 1e6 0.02 A 1 0 0\na.dat 2e6 0.02 B 1 0 0\na.dat old 0.02 C 1 0 0\n",
       {{"a.dat", good}}, 3650, 6800, {bad_file}, 3},
      {"list ends before an SSP", "3\na.dat 1e6 0.02 A 1 0 0\n", {{"a.dat", good}}, 3650, 6800,
       {bad_file}, 3},
      {"list ends inside an SSP line", "1\na.dat 1e6 0.02 A 1\n", {{"a.dat", good}}, 3650, 6800,
       {bad_file}, 1},
      {"comment after the data", "1\na.dat 1e6 0.02 A 1 0 0\n",
       {{"a.dat", good + "# late comment\n"}}, 3650, 6800,
       {"    [ReadTextBAS] arq_file> read problem @"}, 1},
      {"text point", "1\na.dat 1e6 0.02 A 1 0 0\n", {{"a.dat", "1000 1\n2000 two\n"}}, 3650, 6800,
       {"    [ReadTextBAS] arq_file> read problem @"}, 1},
      {"last wavelength equals Olsynfin", "1\na.dat 1e6 0.02 A 1 0 0\n", {{"a.dat", good}}, 3650,
       9000, {"    [ReadTextBAS] Ilowbase--Iuppbase === 0"}, 1},
      {"first wavelength above Olsynini", "1\na.dat 1e6 0.02 A 1 0 0\n", {{"a.dat", good}}, 999,
       6800, {"    [ReadTextBAS] Ilowbase--Iuppbase === 0"}, 1},
      {"no points", "1\na.dat 1e6 0.02 A 1 0 0\n", {{"a.dat", "# head\n\n"}}, 3650, 6800,
       {"    [ReadTextBAS] Ilowbase--Iuppbase === 0"}, 1},
      {"first wavelength at or above Olsynfin", "1\na.dat 1e6 0.02 A 1 0 0\n",
       {{"a.dat", SpectrumText({1800, 1000, 2000})}}, 1500, 1800,
       {"    [Read_BASpec] Fit out of range allowed",
        "[Read_BASpec]       0.150E+04---      0.180E+04",
        "[Read_BASpec]       0.180E+04---      0.200E+04"},
       1},
      {"last wavelength at or below Olsynini", "1\na.dat 1e6 0.02 A 1 0 0\n",
       {{"a.dat", SpectrumText({1000, 3000, 900})}}, 900, 2000,
       {"    [Read_BASpec] Fit out of range allowed",
        "[Read_BASpec]       0.900E+03---      0.200E+04",
        "[Read_BASpec]       0.100E+04---      0.900E+03"},
       1},
      {"decreasing wavelength", "1\na.dat 1e6 0.02 A 1 0 0\n",
       {{"a.dat", SpectrumText({1000, 2000, 2000, 1500, 3000})}}, 1200, 2500,
       {"    [Read_BASpec] λ is not incresing order"}, 1},
      {"second grid shorter", "2\na.dat 1e6 0.02 A 1 0 0\nb.dat 1e6 0.02 B 1 0 0\n",
       {{"a.dat", good}, {"b.dat", SpectrumText({1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000})}},
       3650, 6800, {"    [Read_BASpec] SSP λ grid differs from SSP 1"}, 2},
      {"second grid one ulp off", "2\na.dat 1e6 0.02 A 1 0 0\nb.dat 1e6 0.02 B 1 0 0\n",
       {{"a.dat", good}, {"b.dat", SpectrumText(shifted)}}, 3650, 6800,
       {"    [Read_BASpec] SSP λ grid differs from SSP 1"}, 2},
  };
  for (const Case& c : cases) {
    // Empties the directory so that a spectrum written for an earlier case cannot satisfy a later
    // one.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Write("list.txt", c.list);
    for (const auto& [name, text] : c.files) Write(name, text);
    // Must come before the count is set, since it replaces base_ as a whole.
    Fresh();
    base_.Num_base = -7;  // what the caller held
    Load(c.ini, c.fin);
    EXPECT_EQ(keep_, 0) << c.name;
    EXPECT_EQ(arq_base_, "NONE") << c.name;
    EXPECT_EQ(base_.Num_base, c.num_base) << c.name;
    // Comparing the whole console, not searching in it, also proves that no second report follows
    // the first.
    EXPECT_EQ(Console(), ConsoleReport(c.lines)) << c.name;
    EXPECT_EQ(Log(), LogReport(c.lines)) << c.name;
  }
}

// A load that fails after some spectra were read keeps those spectra.
TEST_F(BaseTest, SpectraReadBeforeAFailureStay) {
  // The third SSP has a word where its age belongs. Its statement fails only after the first two
  // spectra were stored, and nothing is rolled back.
  Write("a.dat", SpectrumText(kGrid, 1.5f));
  Write("b.dat", SpectrumText(kGrid, 2.5f));
  Write("list.txt", "3\na.dat 1e6 0.02 A 1 0 0\nb.dat 2e6 0.02 B 1 0 0\na.dat old 0.02 C 1 0 0\n");
  Load();
  EXPECT_EQ(keep_, 0);
  EXPECT_EQ(base_.Flux(9, 1), 1.5f * 9.0f);
  EXPECT_EQ(base_.Flux(9, 2), 2.5f * 9.0f);
  EXPECT_EQ(base_.Flux(1, 3), -999.0f);
  EXPECT_EQ(base_.Lambda(9), 9000.0f);
  // The vectors count from 0, so this is SSP 3. Its name was read before the bad item and is kept,
  // while its flux was never loaded.
  EXPECT_EQ(base_.filebase[2], "a.dat");
  EXPECT_EQ(base_.age_base[2], -999.0f);  // not reached by the failed statement
}

// Flag 0 returns early and flag 1 fails on the unreadable count. Both routes must drop the earlier
// grid and fluxes, or a later step could use a base that belongs to another list.
TEST_F(BaseTest, EarlierBaseIsClearedWhateverHappens) {
  for (std::int32_t keep : {0, 1}) {
    Fresh();
    base_.b_lambda = kGrid;
    base_.b_fluxes = {kGrid};
    // Set after Fresh, which puts the flag back to 1.
    keep_ = keep;
    Write("list.txt", "oops\n");
    Load();
    EXPECT_TRUE(base_.b_lambda.empty()) << "IsKeepOn " << keep;
    EXPECT_EQ(base_.Flux(1, 1), -999.0f) << "IsKeepOn " << keep;
    EXPECT_EQ(arq_base_, "NONE");
  }
}

// The list named here does not exist, and with flag 1 that would throw. Coming back quietly shows
// that the flag is tested before the file is looked for, and before anything is echoed although
// show is 1.
TEST_F(BaseTest, AbandonedFitTouchesNoFile) {
  keep_ = 0;
  arq_base_ = dir_ + "missing_list.txt";
  Read_BASpec(arq_base_, dir_, 3650.0f, 6800.0f, log_, base_, keep_, 1);
  EXPECT_EQ(keep_, 0);
  EXPECT_EQ(arq_base_, "NONE");
  EXPECT_EQ(Console(), "");
  EXPECT_TRUE(log_.reports.empty());
}

// One bad fraction discredits the whole column: the good 0.5 of the first SSP is zeroed too.
// Values must lie above 0 and not above 1, as 1.0 is accepted elsewhere, and NaN counts as bad.
// The report is a warning only, so the flag and the list name stay.
TEST_F(BaseTest, UnreliableStellarMassesAreZeroedAndTheFitGoesOn) {
  Write("a.dat", SpectrumText(kGrid));
  const std::vector<std::string> lines = {"    [Read_BASpec] Stellar Mass % set === 0",
                                          "    [Read_BASpec] M* are not reliable @@@@"};
  for (const char* mass : {"0.0", "1.5", "-0.5", "nan"}) {
    Fresh();
    Write("list.txt", std::string("2\na.dat 1e6 0.02 A 0.5 0 0\na.dat 2e6 0.02 B ") + mass +
                          " 0 0\n");
    Load();
    EXPECT_EQ(keep_, 1) << mass;
    EXPECT_EQ(arq_base_, dir_ + "list.txt") << mass;
    EXPECT_EQ(base_.Mst_base, (std::vector<float>{0.0f, 0.0f})) << mass;
    EXPECT_EQ(Console(), ConsoleReport(lines)) << mass;
    EXPECT_EQ(Log(), LogReport(lines)) << mass;
  }
}

// A grid that fills the capacity is reported but still used. Point k lies at 1000 + k, so the
// window start 1500 is point 500 itself, and the first point above 9000 is 9001, point 8001.
TEST_F(BaseTest, TenThousandPointsAreReadAndReported) {
  std::vector<float> grid;
  for (int k = 1; k <= 10000; ++k) grid.push_back(static_cast<float>(1000 + k));
  const std::vector<std::string> lines = {"    [ReadTextBAS] NOl_base > N_lambda @@@@"};
  // Reading stops at the full count without looking for the end of the file. The text after the
  // last point therefore causes no read error, and both files give the same result.
  for (const char* tail : {"", "this line is never read\n"}) {
    Fresh();
    Write("a.dat", SpectrumText(grid) + tail);
    Write("list.txt", "1\na.dat 1e6 0.02 A 1 0 0\n");
    Load(1500.0f, 9000.0f);
    EXPECT_EQ(keep_, 1) << '"' << tail << '"';
    EXPECT_EQ(base_.NOl_base, 10000);
    EXPECT_EQ(base_.Lambda(10000), 11000.0f);
    EXPECT_EQ(base_.Ilowbase, 500);
    EXPECT_EQ(base_.Iuppbase, 8001);
    EXPECT_EQ(Console(), ConsoleReport(lines));
    EXPECT_EQ(Log(), LogReport(lines));
  }
}

// A base of Nbasemax SSPs, all the same spectrum.
TEST_F(BaseTest, AcceptsNbasemaxSSPs) {
  Write("a.dat", SpectrumText(kGrid));
  std::string list = "300\n";
  // Ages run from 1.0e6 to 300.0e6, all different, so Num_ages reaches 300 while the single
  // metallicity is counted once. One SSP more is refused in the test of refused bases.
  for (int i = 0; i < 300; ++i) list += "a.dat " + std::to_string(i + 1) + ".0e6 0.02 A 1 0 0\n";
  Write("list.txt", list);
  Load();
  EXPECT_EQ(keep_, 1) << Console();
  EXPECT_EQ(base_.Num_base, 300);
  EXPECT_EQ(base_.Num_ages, 300);
  EXPECT_EQ(base_.Num_mets, 1);
  EXPECT_EQ(base_.Flux(9, 300), 1.5f * 9.0f);
}

// The full text is compared, so the order of the echoed lines matters as well as their format. The
// name column is not padded: the second name is 18 characters long and its numbers start two
// places further left.
TEST_F(BaseTest, ShowOneEchoesTheLoad) {
  const std::string first = "young_ssp_Z0.020.dat";
  // The label filebase is fitted to the length of the first file name. The header expected below
  // has twelve blanks of padding and is right only for 20 characters.
  ASSERT_EQ(first.size(), 20u);
  Write(first, SpectrumText(kGrid));
  Write("old_ssp_Z0.020.dat", SpectrumText(kGrid));
  Write("list.txt",
        "2\n" + first + " 1.0e6 0.02 Y_1Myr 1.0 0.0 0.0\n"
        "old_ssp_Z0.020.dat 1.0e10 0.02 O_10Gyr 0.5 0.25 -1.5\n");
  Load(3650.0f, 6800.0f, 1);
  ASSERT_EQ(keep_, 1);
  const std::string list = dir_ + "list.txt";
  EXPECT_EQ(Console(),
            "    [Read_BASpec]\n"
            "    ... arq_base: " + list + "\n"
            "    ... base_dir: " + dir_ + "\n"
            "    ... Olsynini: 3650.00000\n"
            "    ... Olsynfin: 6800.00000\n"
            "    [Ver_Dir_Arc]\n"
            "    ... filename: " + list + "\n"
            "    ... filexist: T\n"
            "    [Ver_Dir_Arc]\n"
            "    ... Set_base: Reset arrays\n"
            "    ... QV__WARN: Wavelengths must have the same range for all SSPs\n"
            "    filebase                   age_base       met_base       cod_base"
            "       Mst_base       ind_exAV       alphbase       QHc_base\n"
            "    young_ssp_Z0.020.dat    0.10000E+07    0.20000E-01     Y_1Myr"
            "    0.10000E+01    0.00000E+00    0.00000E+00   -0.99900E+03\n"
            "    old_ssp_Z0.020.dat    0.10000E+11    0.20000E-01     O_10Gyr"
            "    0.50000E+00    0.25000E+00   -0.15000E+01   -0.99900E+03\n"
            "    ... Num base: 2\n"
            "    ... Num_ages: 2\n"
            "    ... Num_mets: 1\n"
            "    ... NOl_base: 9\n"
            "    ... Ilowbase: 3\n"
            "    ... Iuppbase: 7\n"
            "    [Read_BASpec]\n");
}

// The counterpart of the padded label: ab.dat has six characters, so filebase is cut to fileba.
TEST_F(BaseTest, ShortFirstNameCutsTheHeaderLabel) {
  Write("ab.dat", SpectrumText(kGrid));
  Write("list.txt", "1\nab.dat 1.0e6 0.02 A 1.0 0.0 0.0\n");
  Load(3650.0f, 6800.0f, 1);
  EXPECT_NE(Console().find("\n    fileba       age_base"), std::string::npos) << Console();
}

// These grids are unsorted on purpose. In 2000, 1000, 3000 with the window 1500 to 2500 both
// indices are found, yet the first point lies above the window start, which gives the warning. The
// load is then refused for the falling wavelength, so that report follows.
TEST_F(BaseTest, ShowOneWarnsOfWindowEndsOutsideTheGrid) {
  const std::string frame = "    " + std::string(65, '?') + "\n";
  struct Case {
    std::vector<float> grid;
    float ini, fin;
    std::string warnings;
  };
  // Wavelengths are printed with three decimals in eight places. 1500.000 just fits, while
  // 12000.000 needs nine and comes out as asterisks.
  const Case cases[] = {
      {{2000, 1000, 3000}, 1500, 2500,
       frame + "    [Read_BASpec] WARNING! Olsynini is out of range\n"
               "    [Read_BASpec] 1500.000---2000.000\n" + frame},
      {{12000, 1000, 13000}, 1500, 12500,
       frame + "    [Read_BASpec] WARNING! Olsynini is out of range\n"
               "    [Read_BASpec] 1500.000---********\n" + frame},
      {{1000, 3000, 2000}, 1500, 2500,
       frame + "    [Read_BASpec] WARNING! Olsynfin is out of range\n"
               "    [Read_BASpec] 2500.000---2000.000\n" + frame},
  };
  const std::string order = ConsoleReport({"    [Read_BASpec] λ is not incresing order"});
  for (const Case& c : cases) {
    Fresh();
    Write("a.dat", SpectrumText(c.grid));
    Write("list.txt", "1\na.dat 1e6 0.02 A 1 0 0\n");
    Load(c.ini, c.fin, 1);
    const std::string expected_tail = c.warnings + order;
    const std::string& console = Console();
    // Guards the subtraction below: with a shorter console the unsigned result would wrap round
    // and substr would throw.
    ASSERT_GE(console.size(), expected_tail.size()) << c.warnings;
    EXPECT_EQ(console.substr(console.size() - expected_tail.size()), expected_tail) << console;
  }
}

// Level 5 prints wavelength and flux in turn with five decimals and leaves out the echo of level
// 1. The flux 1.0e-6 therefore appears as 0.00000, though only the printed text is rounded.
TEST_F(BaseTest, ShowFiveDumpsEachSpectrumOnly) {
  Write("a.dat", "# two points\n1000.0 0.5\n2000.25 1.0e-6\n");
  Write("list.txt", "1\na.dat 1e6 0.02 A 1 0 0\n");
  Load(1000.0f, 1500.0f, 5);
  EXPECT_EQ(keep_, 1);
  EXPECT_EQ(base_.Ilowbase, 1);  // the first wavelength equals Olsynini
  EXPECT_EQ(base_.Iuppbase, 2);
  EXPECT_EQ(Console(),
            "    1000.00000\n"
            "    0.50000\n"
            "    2000.25000\n"
            "    0.00000\n");
}

// The example job's base: 8 SSPs (4 ages, 2 metallicities) on one grid of
// 656 points, 900-30000 Å.
TEST_F(BaseTest, ExampleBaseLoadsForAWindowInsideIt) {
  const std::string dir = test_data::ExampleDir("base");
  // A variable and not a constant, because the load may overwrite the name it is given.
  std::string arq_base = dir + "base_list.txt";
  Read_BASpec(arq_base, dir, 3650.0f, 6800.0f, log_, base_, keep_, 0);
  ASSERT_EQ(keep_, 1) << Console();
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(base_.Num_base, 8);
  EXPECT_EQ(base_.Num_ages, 4);
  EXPECT_EQ(base_.Num_mets, 2);
  EXPECT_EQ(base_.NOl_base, 656);
  EXPECT_EQ(base_.b_lambda.size(), 656u);
  EXPECT_EQ(base_.Lambda(1), 900.0f);
  EXPECT_EQ(base_.Flux(1, 1), 8.50825e+30f);
  EXPECT_EQ(base_.Lambda(656), 30000.0f);
  // The two points enclose the window: 3640 is the last one not above 3650, and 6820 the first one
  // above 6800.
  EXPECT_EQ(base_.Lambda(base_.Ilowbase), 3640.0f);
  EXPECT_EQ(base_.Lambda(base_.Iuppbase), 6820.0f);
}

// The published base of the reference data: 51 SSPs on 1221 points.
using SharedDataBase = BaseTest;

// The alias gives the test a suite name of its own while it keeps the BaseTest fixture.
TEST_F(SharedDataBase, PublishedBaseLoadsForAWindowInsideIt) {
  QV_REQUIRE_SHARED_DATA();
  const std::string dir = test_data::SharedDataDir("base");
  std::string arq_base = dir + "base_list.txt";
  Read_BASpec(arq_base, dir, 3650.0f, 6800.0f, log_, base_, keep_, 0);
  ASSERT_EQ(keep_, 1) << Console();
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(base_.Num_base, 51);
  EXPECT_EQ(base_.Num_ages, 17);
  EXPECT_EQ(base_.Num_mets, 3);
  EXPECT_EQ(base_.NOl_base, 1221);
  EXPECT_EQ(base_.b_lambda.size(), 1221u);
  EXPECT_EQ(base_.Lambda(1), 91.0f);
  EXPECT_EQ(base_.Flux(1, 1), 7.1610e+19f);
  EXPECT_EQ(base_.Lambda(1221), 1600000.0f);
  // Checks each index together with its neighbour, which pins it down without naming the
  // wavelength found: the lower one is the last point at or below the start, the upper one the
  // first point above the end.
  EXPECT_LE(base_.Lambda(base_.Ilowbase), 3650.0f);
  EXPECT_GT(base_.Lambda(base_.Ilowbase + 1), 3650.0f);
  EXPECT_LE(base_.Lambda(base_.Iuppbase - 1), 6800.0f);
  EXPECT_GT(base_.Lambda(base_.Iuppbase), 6800.0f);
}

// The stops of the whole run: what `load` throws, with its status and the
// standard-error line it carries.
template <typename Load>
Error StopOf(Load load) {
  // Catches Error alone; any other exception passes on and fails the test by itself.
  try {
    load();
  } catch (const Error& stop) {
    return stop;
  }
  // Marks the test as failed but does not end it. The Error returned next only gives the caller
  // something to inspect.
  ADD_FAILURE() << "the run was not stopped";
  return Error(ErrorKind::kInputOutput, "");
}

using BaseStopTest = BaseTest;

// Calls Read_BASpec directly, since Load would put list.txt back as the name. The message travels
// in the exception and nothing goes to standard error here.
TEST_F(BaseStopTest, MissingListEndsTheRun) {
  arq_base_ = dir_ + "nolist.txt";
  const Error stop = StopOf(
      [&] { Read_BASpec(arq_base_, dir_, 3650.0f, 6800.0f, log_, base_, keep_, 0); });
  EXPECT_EQ(stop.kind(), ErrorKind::kRunInput);
  EXPECT_EQ(std::string(stop.what()), "the base list \"" + dir_ +
                              "nolist.txt\" (base_SSP + the list named on line 7 of the "
                              "fit-output file) does not exist");
  EXPECT_EQ(Console(), ConsoleReport({"    [Read_BASpec] arq_base> does not exist",
                                      "    [Read_BASpec] arq_base> " + dir_ + "nolist.txt"}));
  EXPECT_TRUE(out_.errors().empty()) << out_.ErrorText();
  // The log copy lacks the second console line, the one with the path.
  EXPECT_EQ(Log(), LogReport({"    [Read_BASpec] arq_base> does not exist"}));
  EXPECT_EQ(keep_, 0);
}

TEST_F(BaseStopTest, ListThatCannotBeOpenedEndsTheRun) {
  arq_base_ = dir_;  // exists, but a directory is no list
  const Error stop = StopOf(
      [&] { Read_BASpec(arq_base_, dir_, 3650.0f, 6800.0f, log_, base_, keep_, 0); });
  // A list that exists but cannot be opened stops with another kind than a missing one.
  EXPECT_EQ(stop.kind(), ErrorKind::kInputOutput);
  EXPECT_NE(std::string(stop.what()).find(dir_), std::string::npos) << stop.what();
}

TEST_F(BaseStopTest, MissingSpectrumEndsTheRun) {
  Write("list.txt", "1\nnone.dat 1e6 0.02 A 1 0 0\n");
  const Error stop = StopOf([&] { Load(); });
  EXPECT_EQ(stop.kind(), ErrorKind::kRunInput);
  EXPECT_EQ(std::string(stop.what()), "");
  // The standard-error line comes before the report's console copy.
  ASSERT_EQ(out_.errors().size(), 1u);
  EXPECT_EQ(out_.errors()[0].first, 0u);
  EXPECT_EQ(out_.errors()[0].second,
            "cannot open the base spectrum \"" + dir_ +
                "none.dat\" (base_SSP + the name on line 2 of the base list \"" + dir_ +
                "list.txt\")\n");
  const std::vector<std::string> lines = {"    [ReadTextBAS] arq_file> does not exist",
                                          "    [ReadTextBAS] arq_file> " + dir_ + "none.dat"};
  EXPECT_EQ(Console(), ConsoleReport(lines));
  // Unlike the report of a missing list, this one keeps its path line in the log.
  EXPECT_EQ(Log(), LogReport(lines));
}

// After the '#' lines the reader needs one more record, and without it the run stops. A blank line
// is enough to satisfy it: that file, among the refused bases, only ends the fit for lack of
// points.
TEST_F(BaseStopTest, SpectrumWithoutDataAfterItsCommentsEndsTheRun) {
  Write("list.txt", "1\na.dat 1e6 0.02 A 1 0 0\n");
  for (const char* text : {"", "# only a comment\n"}) {
    Write("a.dat", text);
    Fresh();
    const Error stop = StopOf([&] { Load(); });
    EXPECT_EQ(stop.kind(), ErrorKind::kInputOutput) << '"' << text << '"';
    EXPECT_NE(std::string(stop.what()).find("a.dat"), std::string::npos) << std::string(stop.what());
  }
  // A directory is no spectrum file: it cannot be opened.
  std::filesystem::create_directories(dir_ + "sub.dat");
  Write("list.txt", "1\nsub.dat 1e6 0.02 A 1 0 0\n");
  Fresh();
  // A spectrum that cannot be opened stops with the same kind as a missing one, unlike the list.
  EXPECT_EQ(StopOf([&] { Load(); }).kind(), ErrorKind::kRunInput);
}

}  // namespace
}  // namespace qv
