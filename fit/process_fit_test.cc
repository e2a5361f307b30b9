// What one fit gives a caller of the library: numbers that were not formed
// are not numbers (never the files' -999.0), filter names without their
// padding, mass logarithms only for a fit with a distance, and an input
// failure as an error value without the program's name.
#include "fit/process_fit.h"

#include <gtest/gtest.h>

#include "reports/report.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qv {
namespace {

const std::string kExamples = std::string(QV_SOURCE_DIR) + "/examples/";

RunSettings ExampleRun() {
  RunSettings run;
  run.N_models = 1;
  run.path_DIR = kExamples + "fits/";
  run.base_SSP = kExamples + "base/";
  run.Fil__Dir = kExamples + "filters/";
  run.t_cutGyr = 0.5f;
  run.Phyunits = 1.0E-17f;
  return run;
}

std::vector<std::string> ListedFilters() {
  std::ifstream list(kExamples + "filters/ListFilters.txt");
  int n = 0;
  list >> n;
  std::vector<std::string> names(static_cast<std::size_t>(n));
  for (std::string& name : names) list >> name;
  return names;
}

std::vector<float> MassLogValues(const MassLogs& g) {
  return {g.lgM2_all, g.lgM1_all, g.lgM2_you, g.lgM1_you, g.lgM2_old, g.lgM1_old};
}

TEST(ProcessFit, ResultHoldsNamesAsListedAndNoMarkers) {
  const RunSettings run = ExampleRun();
  const FitResult r = ProcessFit(run, "galaxy_a.txt", 18.5f);
  ASSERT_FALSE(r.stop.has_value()) << r.stop->what();
  ASSERT_TRUE(r.measured);
  EXPECT_EQ(r.filters, ListedFilters());
  for (const auto& slot : r.magnitudes) {
    for (const auto& row : slot.mag) {
      for (const float m : row) EXPECT_NE(m, -999.0f);
    }
  }
  for (const auto* v : {&r.lambda_mean, &r.Cov_Filt, &r.Cov_Flux, &r.ZP_Vega, &r.law_coverage}) {
    for (const float x : *v) EXPECT_NE(x, -999.0f);
  }
  for (const float lg : MassLogValues(r.mass_logs)) EXPECT_TRUE(std::isfinite(lg)) << lg;

  // Without a distance the logarithms are no masses: not formed, though the
  // magnitude table the fit formats shows them.
  RunSettings with_table = run;
  with_table.PrintFil = 1;
  const FitResult none = ProcessFit(with_table, "galaxy_a.txt", 0.0f);
  ASSERT_TRUE(none.has_magnitude_table);
  for (const float lg : MassLogValues(none.mass_logs)) EXPECT_TRUE(std::isnan(lg)) << lg;
  EXPECT_EQ(none.magnitudes[kWholeModel].mag, r.magnitudes[kWholeModel].mag);
}

TEST(ProcessFit, InputFailureIsAnErrorWithoutTheProgramName) {
  RunSettings run = ExampleRun();
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("qv_no_base_" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  run.base_SSP = empty.string() + "/";
  const FitResult r = ProcessFit(run, "galaxy_a.txt", 18.5f);
  std::filesystem::remove_all(empty);
  ASSERT_TRUE(r.stop.has_value());
  EXPECT_EQ(r.stop->kind(), ErrorKind::kRunInput);
  EXPECT_EQ(std::string(r.stop->what()),
            "the base list \"" + run.base_SSP +
                "base_list.txt\" (base_SSP + the list named on line 7 of the fit-output file) "
                "does not exist");
  EXPECT_FALSE(r.measured);
  EXPECT_FALSE(r.has_magnitude_table);
  EXPECT_NE(r.console.find("[Read_BASpec] arq_base> does not exist"), std::string::npos)
      << r.console;
  for (const auto& [at, line] : r.diagnostics) {
    EXPECT_EQ(line.find("quorvendale"), std::string::npos) << line;
  }
}

// A model grid that runs past the law's range makes one note per point
// outside it and leaves the fit ok; a normalisation wavelength outside it is
// the one problem report. No text of either holds the date.
TEST(ProcessFit, NotesAreKeptApartFromProblemsWithoutDates) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qv_notes_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::stringstream text;
  text << std::ifstream(kExamples + "fits/galaxy_a.txt").rdbuf();
  std::string fit = text.str();
  const std::string norm = "5500.0  [l_norm]";
  ASSERT_NE(fit.find(norm), std::string::npos);
  fit.replace(fit.find(norm), norm.size(), "500.0  [l_norm]");
  std::ofstream(dir / "far_norm.txt") << fit;

  RunSettings run = ExampleRun();
  SetDateTextForTesting("Mon Jan  1 00:00:00 2024");
  const FitResult ok = ProcessFit(run, "galaxy_a.txt", 18.5f);
  run.path_DIR = dir.string() + "/";
  const FitResult bad = ProcessFit(run, "far_norm.txt", 18.5f);
  SetDateTextForTesting("Tue Feb 27 13:14:15 2029");
  const FitResult bad_later = ProcessFit(run, "far_norm.txt", 18.5f);
  SetDateTextForTesting("");
  std::filesystem::remove_all(dir);

  // galaxy_a's law is CAL, defined from 1200 to 22000 Å.
  ASSERT_EQ(ok.law, "CAL");
  std::size_t outside = 0;
  for (const float lambda : ok.wavelength) outside += lambda < 1200.0f || lambda > 22000.0f;
  ASSERT_GT(outside, 0u);
  EXPECT_FALSE(ok.problem);
  EXPECT_TRUE(ok.Problems().empty());
  EXPECT_EQ(ok.Notes().size(), outside);
  EXPECT_EQ(ok.Reports().size(), outside);

  ASSERT_TRUE(bad.problem);
  const std::vector<std::string> problems = bad.Problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0],
            "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
            "    [EvalRedTerm] FUNCTION --- CALR_LawOPT\n"
            "    [EvalRedTerm] l < 1200 \xc3\x85 & l > 22000 \xc3\x85\n"
            "    [EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@\n");
  EXPECT_EQ(bad.Notes().size(), outside);
  EXPECT_EQ(bad.Reports().size(), outside + 1);
  // The log's text carries the date; the problems and notes do not.
  EXPECT_NE(bad.reports, bad_later.reports);
  EXPECT_EQ(bad.Problems(), bad_later.Problems());
  EXPECT_EQ(bad.Notes(), bad_later.Notes());
  for (const std::string& note : bad.Notes()) {
    EXPECT_EQ(note.find("2024"), std::string::npos) << note;
  }
}

}  // namespace
}  // namespace qv
