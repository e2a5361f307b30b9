// --check on a copy of the example job: nothing is written or removed, and
// every problem of a broken job is listed on standard error. A setting read
// other than as written is such a problem, and gives --strict its status.
#include "run/check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// A filter list naming the V curve by its identifier in a filter library:
// --check and the run need the library folder from QV_FILTER_LIBRARY, and
// with it the run's magnitudes are those of the curve read as a file.
TEST_F(Check, LibraryEntriesAreFoundThroughTheLibraryFolder) {
  const Snapshot original = [&] {
    Run({"--quiet", "examples/grid.txt"});
    return Take();
  }();
  const fs::path ex = dir_ / "examples";
  fs::create_directories(dir_ / "library/Generic");
  fs::rename(ex / "filters/Johnson_V.dat", dir_ / "library/Generic/Johnson.V.dat");
  std::string list = Read(ex / "filters/ListFilters.txt");
  list.replace(list.find("Johnson_V.dat"), 13, "'lib:Generic/Johnson.V'");
  Write("examples/filters/ListFilters.txt", list);

  ::unsetenv("QV_FILTER_LIBRARY");
  const JobRun without = Run({"--check", "examples/grid.txt"});
  EXPECT_EQ(without.status, 1);
  EXPECT_EQ(without.err,
            "quorvendale --check: the filter list entry \"lib:Generic/Johnson.V\" (line 4 of "
            "\"examples/filters/ListFilters.txt\") names a library filter, but no filter "
            "library folder is set (environment variable QV_FILTER_LIBRARY)\n"
            "quorvendale --check: 5 fits checked, 1 problem found\n");
  const JobRun stopped = Run({"--quiet", "examples/grid.txt"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.err.find("no filter library folder is set"), std::string::npos)
      << stopped.err;

  ::setenv("QV_FILTER_LIBRARY", "library", 1);
  const JobRun check = Run({"--check", "examples/grid.txt"});
  const JobRun run = Run({"--quiet", "examples/grid.txt"});
  ::unsetenv("QV_FILTER_LIBRARY");
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(run.status, 0) << run.err;
  // The magnitude tables are the same but for the V line's name.
  const Snapshot after = Take();
  int tables = 0;
  for (const auto& [name, info] : original) {
    if (!name.ends_with(".MAG.out")) continue;
    ++tables;
    ASSERT_TRUE(after.count(name)) << name;
    std::string expected = info.content;
    const std::size_t at = expected.find("Johnson_V.");
    ASSERT_NE(at, std::string::npos) << name;
    expected.replace(at, 10, "Generic/Jo");
    EXPECT_EQ(after.at(name).content, expected) << name;
  }
  EXPECT_GT(tables, 0);
}

// A filter file whose header declares a weighting other than photon or
// energy stops a run, so --check lists it, unless the list names one.
TEST_F(Check, UnknownWeighting) {
  std::string filter = Read(dir_ / "examples/filters/Johnson_B.dat");
  filter.replace(0, filter.find('\n'), "# Weighting: photons");
  Write("examples/filters/Johnson_B.dat", filter);
  const std::string p = "quorvendale --check: ";
  JobRun r = Run({"--check", "examples/grid.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, p + "the filter file \"examples/filters/Johnson_B.dat\" (line 3 of "
                       "\"examples/filters/ListFilters.txt\") declares the weighting "
                       "\"photons\" on line 1: it is photon or energy\n" +
                       p + "5 fits checked, 1 problem found\n");
  std::string list = Read(dir_ / "examples/filters/ListFilters.txt");
  list.replace(list.find("Johnson_B.dat"), 13, "Johnson_B.dat photon");
  Write("examples/filters/ListFilters.txt", list);
  r = Run({"--check", "examples/grid.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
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

// Settings read other than as written: Phyunits without a decimal point in a
// grid file (five implied decimals) and a directory with a blank (cut there).
// Each warns as before; --check lists it as a problem with its file, line
// and the value read, and fails; --strict runs as usual and exits with 3.
TEST_F(Check, SettingsReadOtherThanAsWrittenFailCheckAndStrict) {
  const std::string fits =
      "galaxy_a.txt 18.5\ngalaxy_b.txt 42.0\n";
  auto settings = [&](const std::string& path_dir, const std::string& phyunits) {
    return "2\n" + path_dir + "\nexamples/base/\nexamples/filters/\n0.5\n" + phyunits +
           "\n0\n1\n0\n" + fits;
  };
  const std::string cut =
      "examples/fits/ (the fits)\" is read as \"examples/fits/\", not as written (a directory "
      "value ends at its first blank)";
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after the option
    std::string stdin_text;
    std::string problem;            // the --check line after its prefix; empty: none
  };
  const Case cases[] = {
      {"Phyunits 1e-17 in a grid file", {"grid.txt"}, settings("examples/fits/", "1e-17"),
       "grid.txt, line 6: Phyunits \"1e-17\" is read as 1.00000E-22, not as written (no "
       "decimal point: five decimals implied); write \"1.e-17\" for 1.00000E-17"},
      {"Phyunits 1 in a grid file", {"grid.txt"}, settings("examples/fits/", "1"),
       "grid.txt, line 6: Phyunits \"1\" is read as 1.00000E-05, not as written (no decimal "
       "point: five decimals implied); write \"1.\" for 1.00000E+00"},
      {"blank in path_DIR, grid file", {"grid.txt"},
       settings("examples/fits/ (the fits)", "1.0E-17"),
       "grid.txt, line 2: path_DIR \"" + cut},
      {"blank in path_DIR, standard input", {}, settings("examples/fits/ (the fits)", "1.0E-17"),
       "standard input, line 2: path_DIR \"" + cut},
      {"blank in path_DIR, arguments",
       {"galaxy_a.txt", "18.5", "examples/fits/ (the fits)", "examples/base/",
        "examples/filters/", "0.5", "1.0E-17", "0", "1"},
       "", "argument 3: path_DIR \"" + cut},
      // Read as written: free form has no implied decimals.
      {"Phyunits 1e-17 on standard input", {}, settings("examples/fits/", "1e-17"), ""},
  };
  for (const Case& c : cases) {
    Reset();
    Write("grid.txt", c.stdin_text);
    const std::string input = c.args.empty() ? c.stdin_text : "";
    const std::vector<std::string> check_args = [&] {
      std::vector<std::string> a = {"--check"};
      a.insert(a.end(), c.args.begin(), c.args.end());
      return a;
    }();
    const JobRun check = Run(check_args, input);
    const int fits_checked = c.args.size() == 1 || c.args.empty() ? 2 : 1;
    const std::string summary = "quorvendale --check: " + std::to_string(fits_checked) +
                                (fits_checked == 1 ? " fit" : " fits") + " checked, ";
    if (c.problem.empty()) {
      EXPECT_EQ(check.status, 0) << c.what;
      EXPECT_EQ(check.err, summary + "no problem found\n") << c.what;
    } else {
      EXPECT_EQ(check.status, 1) << c.what;
      // The warning as before, the problem line, the summary.
      const std::size_t warning_end = check.err.find('\n') + 1;
      EXPECT_EQ(check.err.rfind("quorvendale: warning: ", 0), 0u) << c.what << "\n" << check.err;
      EXPECT_EQ(check.err.substr(warning_end),
                "quorvendale --check: " + c.problem + "\n" + summary + "1 problem found\n")
          << c.what;
    }

    // --strict: every file and line of a plain run, then its own status.
    Reset();
    const JobRun plain = Run(c.args, input);
    const Snapshot plain_files = Take();
    Reset();
    std::vector<std::string> strict_args = {"--strict"};
    strict_args.insert(strict_args.end(), c.args.begin(), c.args.end());
    const JobRun strict = Run(strict_args, input);
    EXPECT_EQ(plain.status, 0) << c.what << "\n" << plain.err;
    EXPECT_EQ(strict.out, plain.out) << c.what;
    EXPECT_TRUE(SameContents(Take(), plain_files)) << c.what;
    if (c.problem.empty()) {
      EXPECT_EQ(strict.status, 0) << c.what;
      EXPECT_EQ(strict.err, plain.err) << c.what;
    } else {
      EXPECT_EQ(strict.status, 3) << c.what;
      EXPECT_EQ(strict.err, plain.err +
                                "quorvendale: 1 setting was read other than as written (see the "
                                "warnings above); exit status 3 (--strict)\n")
          << c.what;
    }
  }
}

}  // namespace
}  // namespace qv
