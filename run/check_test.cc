// --check on a copy of the example job: nothing is written or removed, and
// every problem of a broken job is listed on standard error.
#include "run/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/example_job_test.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGridCheck =
    "    [Ver_Dir_Arc]\n    ... filename: examples/grid.txt\n    ... filexist: T\n"
    "    [Ver_Dir_Arc]\n";

class Check : public ExampleJob {};

TEST_F(Check, ExampleJobHasNoProblemAndNothingIsWritten) {
  const Snapshot before = Take();
  const JobRun r = Run({"--check", "examples/grid.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "quorvendale --check: 5 fits checked, no problem found\n");
  // Only the grid file's existence check, as before any run.
  EXPECT_EQ(r.out, kGridCheck);
  const Snapshot after = Take();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, info] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_EQ(after.at(name).content, info.content) << name;
    EXPECT_EQ(after.at(name).mtime, info.mtime) << name;
  }
  // The same settings from standard input and as arguments.
  std::string settings = Read(dir_ / "examples/grid.txt");
  const JobRun from_stdin = Run({"--check"}, settings);
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_EQ(from_stdin.err, "quorvendale --check: 5 fits checked, no problem found\n");
  const JobRun one = Run({"--check", "galaxy_c.txt", "7.3", "examples/fits/", "examples/base/",
                          "examples/filters/", "0.5", "1.0E-17", "0", "2"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(one.err, "quorvendale --check: 1 fit checked, no problem found\n");
  EXPECT_EQ(Take().size(), before.size());
}

TEST_F(Check, EveryProblemIsListed) {
  const fs::path ex = dir_ / "examples";
  // A second fit file naming a base list that does not exist, one cut short,
  // one whose count is not a number; a base spectrum, a filter file and a
  // calibration spectrum missing; a filter file with a bad point.
  std::string fit = Read(ex / "fits/galaxy_a.txt");
  std::string other_list = fit;
  other_list.replace(other_list.find("base_list.txt"), 13, "base_lost.txt");
  Write("examples/fits/lost_list.txt", other_list);
  // Cut inside line 60: the file ends where line 61 is needed.
  Write("examples/fits/short.txt", fit.substr(0, fit.find("[AV_min]")));
  fs::remove(ex / "base/SSP_standin_Z0.020_t1e+08.dat");
  fs::remove(ex / "filters/Johnson_U.dat");
  fs::remove(ex / "filters/Sun_LR.dat");
  std::string filter = Read(ex / "filters/Cousins_I.dat");
  std::size_t line17 = 0;
  for (int k = 0; k < 16; ++k) line17 = filter.find('\n', line17) + 1;
  filter.insert(line17, "7000 x\n");
  Write("examples/filters/Cousins_I.dat", filter);
  Write("examples/broken.txt",
        "6\nexamples/fits/\nexamples/base/\nexamples/filters/\n0.5\n1.0E-17\n0\n2\n0\n"
        "galaxy_a.txt 18.5\nlost_list.txt 1\nnowhere.txt 2\nshort.txt 3\ngalaxy_b.txt 4\n"
        "galaxy_c.txt\n");
  const Snapshot before = Take();
  const JobRun r = Run({"--check", "examples/broken.txt"});
  EXPECT_EQ(r.status, 1);
  const std::string p = "quorvendale --check: ";
  EXPECT_EQ(r.err,
            p + "fit 1 (line 10 of examples/broken.txt): the base spectrum "
                "\"examples/base/SSP_standin_Z0.020_t1e+08.dat\" (line 5 of the base list "
                "\"examples/base/base_list.txt\") cannot be opened\n" +
                p + "fit 2 (line 11 of examples/broken.txt): the base list "
                "\"examples/base/base_lost.txt\" (base_SSP + the name on line 7 of "
                "\"examples/fits/lost_list.txt\") does not exist\n" +
                p + "fit 3 (line 12 of examples/broken.txt): the fit-output file "
                "\"examples/fits/nowhere.txt\" (path_DIR + fit name) does not exist\n" +
                p + "fit 4 (line 13 of examples/broken.txt): the fit-output file "
                "\"examples/fits/short.txt\" cannot be read at line 61\n" +
                p + "examples/broken.txt: the fit line at line 15 (\"galaxy_c.txt\") has no "
                "distance that can be read: write the fit name and its distance in Mpc (0 when "
                "unknown) on the same line\n" +
                p + "the calibration spectrum \"examples/filters/Sun_LR.dat\" cannot be opened\n" +
                p + "the filter file \"examples/filters/Johnson_U.dat\" (line 2 of "
                "\"examples/filters/ListFilters.txt\") cannot be opened\n" +
                p + "the filter file \"examples/filters/Cousins_I.dat\" (line 8 of "
                "\"examples/filters/ListFilters.txt\") cannot be read at line 17\n" +
                p + "5 fits checked, 8 problems found\n");
  // Nothing written, nothing removed.
  const Snapshot after = Take();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, info] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_EQ(after.at(name).mtime, info.mtime) << name;
  }
}

// Calibration spectra and a filter list that stop early, judged by the
// filter reader's own parses.
TEST_F(Check, FilterFilesThatStopEarly) {
  Write("examples/filters/VegaLR.dat", "Vega 3\n1000 1\n2000 x\n");
  Write("examples/filters/BD+17d4708.dat", "BD 3\n1000 1\n");
  Write("examples/filters/ListFilters.txt", "3\nJohnson_U.dat\n");
  const JobRun r = Run({"--check", "examples/grid.txt"});
  EXPECT_EQ(r.status, 1);
  const std::string p = "quorvendale --check: ";
  EXPECT_EQ(r.err,
            p + "the calibration spectrum \"examples/filters/VegaLR.dat\" cannot be read at "
                "line 3 (point 2 of 3)\n" +
                p + "the calibration spectrum \"examples/filters/BD+17d4708.dat\" cannot be "
                "read at line 3 (point 2 of 3)\n" +
                p + "the filter list \"examples/filters/ListFilters.txt\" ends before its "
                "filter 2 of 3\n" +
                p + "5 fits checked, 3 problems found\n");
}

// Directories that do not exist are listed before any fit.
TEST_F(Check, MissingDirectories) {
  const JobRun r = Run({"--check", "galaxy_a.txt", "1", "nodir/", "examples/base/",
                        "gone/filters/", "0.5", "1.", "0", "1"});
  EXPECT_EQ(r.status, 1);
  const std::string p = "quorvendale --check: ";
  EXPECT_EQ(r.err.substr(0, r.err.find('\n', r.err.find('\n') + 1) + 1),
            p + "path_DIR \"nodir/\": the directory \"nodir/\" does not exist\n" + p +
                "Fil__Dir \"gone/filters/\": the directory \"gone/filters/\" does not exist\n");
  EXPECT_NE(r.err.find("1 fit checked"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qv
