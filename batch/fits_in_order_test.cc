// Fits run on N threads reach the caller in list order with the results one
// thread gives, each a fit's own; a caller that ends the run, or throws,
// leaves no thread behind; a context's kept parses give the results a fresh
// one gives.
#include "batch/fits_in_order.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "batch/catalog_run.h"
#include "common/error.h"
#include "fit/process_fit.h"

namespace qv {
namespace {

const std::string kExamples = std::string(QV_SOURCE_DIR) + "/examples/";

RunSettings ExampleRun() {
  RunSettings run;
  run.path_DIR = kExamples + "fits/";
  run.base_SSP = kExamples + "base/";
  run.Fil__Dir = kExamples + "filters/";
  run.t_cutGyr = 0.5f;
  run.Phyunits = 1.0E-17f;
  return run;
}

// The example fits, a missing one and a name with a blank, several times.
std::vector<ListedFit> ExampleFits() {
  std::vector<ListedFit> fits;
  for (int round = 0; round < 4; ++round) {
    for (const char* name : {"galaxy_a.txt", "galaxy_b.txt", "no_such_fit.txt",
                             "galaxy_c.txt extra", "galaxy_d.txt", "galaxy_e.txt"}) {
      fits.push_back({name, 5.0f * static_cast<float>(round) + 1.0f});
    }
  }
  return fits;
}

// What the catalogue takes of a result, and its console lines, as one text.
std::string Summary(const FitResult& r) {
  std::string s = r.name + (r.problem ? " problem " : " ok ") + r.console;
  for (const MagSlot& slot : r.magnitudes) {
    for (const auto& row : slot.mag) {
      for (const float m : row) s += std::to_string(m) + " ";
    }
  }
  // The reports without their date lines: two runs of a fit a second apart
  // report the same.
  for (const std::string& report : r.Problems()) s += report;
  for (const std::string& note : r.Notes()) s += note;
  return s;
}

TEST(RunFitsInOrder, ResultsComeInOrderWhateverTheThreads) {
  const RunSettings run = ExampleRun();
  const std::vector<ListedFit> fits = ExampleFits();
  std::vector<std::string> alone;
  for (const ListedFit& f : fits) alone.push_back(Summary(ProcessFit(run, f.name, f.distance)));
  for (const int jobs : {1, 2, 5}) {
    FitContext context;
    std::vector<std::string> got;
    const std::size_t n = RunFitsInOrder(run, fits, jobs, context,
                                         [&](std::size_t position, FitResult& r) {
                                           EXPECT_EQ(position, got.size());
                                           got.push_back(Summary(r));
                                           return true;
                                         });
    EXPECT_EQ(n, fits.size());
    EXPECT_EQ(got, alone) << "jobs " << jobs;
    // Every thread gave its caches back.
    EXPECT_GE(context.IdleCaches(), 1u);
    EXPECT_LE(context.IdleCaches(), static_cast<std::size_t>(jobs));
  }
}

TEST(RunFitsInOrder, CallerEndsTheRunByReturnOrThrow) {
  const RunSettings run = ExampleRun();
  const std::vector<ListedFit> fits = ExampleFits();
  FitContext context;
  std::size_t seen = 0;
  EXPECT_EQ(RunFitsInOrder(run, fits, 3, context,
                           [&](std::size_t, FitResult&) { return ++seen < 4; }),
            4u);
  EXPECT_EQ(seen, 4u);
  EXPECT_THROW(RunFitsInOrder(run, fits, 3, context,
                              [&](std::size_t position, FitResult&) -> bool {
                                if (position == 2) throw std::runtime_error("stop");
                                return true;
                              }),
               std::runtime_error);
  // The threads ended and gave their caches back.
  EXPECT_EQ(context.IdleCaches(), 3u);
}

TEST(RunCatalog, ProblemFitsAreRowsAndARunStopThrows) {
  RunSettings run = ExampleRun();
  FitContext context;
  std::int64_t last = 0;
  const CatalogRun out = RunCatalog(run, ExampleFits(), 2, context, [&](std::int64_t done) {
    EXPECT_EQ(done, last + 1);
    last = done;
    return true;
  });
  EXPECT_EQ(out.fits, 24);
  EXPECT_EQ(last, 24);
  // Each example fit has 11 filters; the missing fit has one row.
  EXPECT_EQ(out.rows.rows, 4 * (5 * 11 + 1));
  ASSERT_EQ(out.problems.size(), 4u);
  EXPECT_EQ(out.problems[0].fit_number, 3);
  EXPECT_NE(out.problems[0].text.find("no_such_fit.txt"), std::string::npos);

  run.Fil__Dir = kExamples + "no_such_folder/";
  try {
    RunCatalog(run, ExampleFits(), 2, context, {});
    FAIL() << "a filter folder that does not exist stops the run";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kRunInput);
    EXPECT_NE(std::string(error.what()).find("no_such_folder"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace qv
