#include "common/error.h"
#include "run/fit_files.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reports/console.h"
#include "run/example_job_test.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class FitFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qv_fit_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  FitResult Result(bool problem, const std::string& reports) {
    FitResult r;
    r.name = "fit";
    r.stem = (dir_ / "fit").string();
    r.log_path = r.stem + ".LOG";
    r.problem = problem;
    r.measured = true;
    r.reports = reports;
    if (!reports.empty()) r.report_ends = {reports.size()};
    r.has_magnitude_table = true;
    r.magnitude_table = "    table\n";
    return r;
  }

  fs::path dir_;
};

// The log holds this run's reports only for a fit that met a problem; an
// older log of a fit that met none goes, and one of a problem fit that made
// no report stays as it was.
TEST_F(FitFilesTest, LogSurvivesOnlyAProblemFit) {
  struct Case {
    bool problem;
    const char* reports;
    bool old_log;
    const char* want;  // the log afterwards; null: no log
  };
  const Case cases[] = {
      {true, "    report\n", true, "    report\n"},  {true, "    report\n", false, "    report\n"},
      {false, "    report\n", true, nullptr},        {false, "", true, nullptr},
      {false, "", false, nullptr},                   {true, "", true, "old\n"},
      {true, "", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("problem ") + (c.problem ? "yes" : "no") + ", reports [" +
                 c.reports + "], old log " + (c.old_log ? "yes" : "no"));
    const FitResult r = Result(c.problem, c.reports);
    fs::remove(r.log_path);
    if (c.old_log) std::ofstream(r.log_path) << "old\n";
    const FitOutcome outcome = WriteFitFiles(r);
    EXPECT_EQ(outcome.problem, c.problem);
    EXPECT_EQ(outcome.tables, 1);
    EXPECT_EQ(ReadWhole(r.stem + ".MAG.out"), "    table\n");
    if (c.want == nullptr) {
      EXPECT_FALSE(fs::exists(r.log_path));
    } else {
      EXPECT_EQ(ReadWhole(r.log_path), c.want);
    }
  }
}

// A stop met by the fit, or a table that cannot be written, ends the run
// after the fit's reports reached its log, even for a fit without problem.
TEST_F(FitFilesTest, RunStopsWriteTheReportsFirst) {
  FitResult stopped = Result(false, "    report\n");
  stopped.stop = Error(ErrorKind::kRunInput, "stop");
  try {
    WriteFitFiles(stopped);
    ADD_FAILURE() << "no run stop";
  } catch (const Error& stop) {
    EXPECT_EQ(stop.kind(), ErrorKind::kRunInput);
    EXPECT_EQ(std::string(stop.what()), "stop");
  }
  EXPECT_EQ(ReadWhole(stopped.log_path), "    report\n");
  EXPECT_FALSE(fs::exists(stopped.stem + ".MAG.out")) << "no table of a stopped fit";

  FitResult unwritable = Result(false, "    other\n");
  unwritable.stem = (dir_ / "no" / "such" / "fit").string();
  try {
    WriteFitFiles(unwritable);
    ADD_FAILURE() << "no run stop";
  } catch (const Error& stop) {
    EXPECT_EQ(stop.kind(), ErrorKind::kInputOutput);
    EXPECT_NE(std::string(stop.what()).find("no/such/fit.MAG.out"), std::string::npos) << std::string(stop.what());
  }
  EXPECT_EQ(ReadWhole(unwritable.log_path), "    other\n");
}


// Numbers too large for a float: a fit whose tables or catalogue row would
// hold a number that is not finite is a problem fit. Its log names the
// quantity, the summary counts it, --strict exits with 3, its table shows
// the number as the writer formats it (a word) and its catalogue row holds
// it as missing.
class NonFinite : public ExampleJob {};

TEST_F(NonFinite, ValuesTooLargeMakeTheFitAProblem) {
  struct Case {
    const char* what;
    std::string fit_line;
    std::string phyunits;
    std::string fit_edit_from, fit_edit_to;  // a line of galaxy_a.txt replaced
    std::string report_line;   // after "    ... not a finite number: "; empty: no problem
    std::string filter;        // the catalogue row looked at
    std::string column;        // a column missing there
    std::string table_word;    // in that filter's line of the magnitude table
  };
  const Case cases[] = {
      {"distance 3e38", "galaxy_a.txt 3e38", "1.0E-17", "", "", "lgM2_all = Infinity",
       "Johnson_V.dat", "lgM2_all", "       Infinity"},
      {"Phyunits 3.e38", "galaxy_a.txt 18.5", "3.e38", "", "",
       "observed_flux = Infinity (point 1; 1234 of 1234 points)", "Johnson_R.dat",
       "comb_VEGA_std", "      -Infinity"},
      {"flux scale 3.4e38", "galaxy_a.txt 18.5", "1.0E-17", "3.500000e+01  [fobs_norm]",
       "3.4e38  [fobs_norm]", "observed_flux = Infinity (point 1; 582 of 1234 points)",
       "Johnson_B.dat", "comb_ABsystem", "      -Infinity"},
      {"mass total 0", "galaxy_a.txt 18.5", "1.0E-17", "4.196609e+05  [mass_tot1]",
       "0.0  [mass_tot1]", "lgM1_all = -Infinity", "Johnson_V.dat", "lgM1_all",
       "      -Infinity"},
      {"control", "galaxy_a.txt 18.5", "1.0E-17", "", "", "", "Johnson_V.dat", "", ""},
  };
  for (const Case& c : cases) {
    Reset();
    if (!c.fit_edit_from.empty()) {
      std::string fit = Read(dir_ / "examples/fits/galaxy_a.txt");
      const std::size_t at = fit.find(c.fit_edit_from);
      ASSERT_NE(at, std::string::npos) << c.what;
      fit.replace(at, c.fit_edit_from.size(), c.fit_edit_to);
      Write("examples/fits/galaxy_a.txt", fit);
    }
    Write("grid.txt", "1\nexamples/fits/\nexamples/base/\nexamples/filters/\n0.5\n" +
                          c.phyunits + "\n0\n1\n0\n" + c.fit_line + "\n");
    const JobRun r = Run({"--catalog", "run.csv", "grid.txt"});
    const bool problem = !c.report_line.empty();
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.summary.rfind(std::string("quorvendale: 1 fits processed, ") +
                                  (problem ? "1" : "0") + " with problems",
                              0),
              0u)
        << c.what << ": " << r.summary;
    const std::string log = Read(dir_ / "examples/fits/galaxy_a.txt.LOG");
    if (problem) {
      const std::string line = "    ... not a finite number: " + c.report_line + "\n";
      EXPECT_NE(log.find("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    ... not a finite"),
                std::string::npos)
          << c.what;
      EXPECT_NE(log.find(line), std::string::npos) << c.what << "\n" << log;
    } else {
      EXPECT_FALSE(fs::exists(dir_ / "examples/fits/galaxy_a.txt.LOG")) << c.what;
    }
    // The table's line of the filter.
    const std::string table = Read(dir_ / "examples/fits/galaxy_a.txt.MAG.out");
    const std::size_t row = table.find("    " + c.filter.substr(0, 10));
    ASSERT_NE(row, std::string::npos) << c.what;
    const std::string line = table.substr(row, table.find('\n', row) - row);
    if (problem) {
      EXPECT_NE(line.find(c.table_word), std::string::npos) << c.what << "\n" << line;
    } else {
      EXPECT_EQ(line.find("Infinity"), std::string::npos) << c.what;
      EXPECT_EQ(line.find("NaN"), std::string::npos) << c.what;
    }
    // The catalogue: the problem flag, the value missing, no word for a number.
    const std::string csv = Read(dir_ / "run.csv");
    EXPECT_EQ(csv.find("inf"), std::string::npos) << c.what;
    EXPECT_EQ(csv.find("nan"), std::string::npos) << c.what;
    auto fields = [](const std::string& text) {
      std::vector<std::string> f;
      std::size_t start = 0;
      for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos;
           start = comma + 1) {
        f.push_back(text.substr(start, comma - start));
      }
      f.push_back(text.substr(start));
      return f;
    };
    const std::vector<std::string> header = fields(csv.substr(0, csv.find('\n')));
    const std::size_t at = csv.find("," + c.filter + ",");
    ASSERT_NE(at, std::string::npos) << c.what;
    const std::size_t start = csv.rfind('\n', at) + 1;
    const std::vector<std::string> values = fields(csv.substr(start, csv.find('\n', at) - start));
    ASSERT_EQ(values.size(), header.size()) << c.what;
    for (std::size_t k = 0; k < header.size(); ++k) {
      if (header[k] == "problem") {
        EXPECT_EQ(values[k], problem ? "True" : "False") << c.what;
      }
      if (header[k] == c.column) {
        EXPECT_EQ(values[k], "") << c.what;
      }
    }
    // --strict: a status of its own.
    const JobRun strict = Run({"--strict", "grid.txt"});
    EXPECT_EQ(strict.status, problem ? 3 : 0) << c.what;
  }
}

}  // namespace
}  // namespace qv
