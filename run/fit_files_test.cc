#include "common/error.h"
#include "run/fit_files.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/reports/console.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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

}  // namespace
}  // namespace qv
