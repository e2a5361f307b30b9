#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/reports/console.h"
#include "fit/settings.h"
#include "fit/tables.h"

namespace qv {
namespace {

// A measured fit of two filters without a distance; the second filter has
// no row in the young slot.
FitState TwoFilterFit() {
  FitState f;
  f.fit_name = "galaxy.txt";
  f.distance = 0.0f;
  f.fit.AV_fit = 0.6f;
  f.fit.R_LawOPT = "CCM";
  f.fit.mass_tot1 = 1.0e9f;
  f.fit.mass_tot2 = 5.0e8f;
  f.filters.Nfilters = 2;
  f.filters.name_fil = {"Johnson_V.dat   ", "A_long_filter_name.dat"};
  f.filters.lamb_eff = {5504.668f, 12000.0f};
  f.Cov_Filt = {1.0f, 0.25f};
  f.Cov_Flux = {0.9f, 0.25f};
  f.law_coverage = {1.0f, 0.5f};
  for (int s = 0; s < kCatalogSpectra; ++s) {
    const int rows = s == 2 ? 1 : 2;
    for (int m = 0; m < rows; ++m) {
      std::array<float, kNumSystems> row;
      for (int j = 0; j < kNumSystems; ++j) row[j] = 10.0f * s + m + 0.1f * j;
      f.slots[s].mag.push_back(row);
    }
  }
  return f;
}

TEST(MakeCatalogFit, CopiesEveryFiltersValuesInAllSystemsWithoutConsoleLines) {
  RunSettings run;
  run.Phyunits = 1.0E-17f;
  run.Ext_Corr = 1;
  FitState fit = TwoFilterFit();
  std::string console;
  CaptureConsole(&console);
  const CatalogFit c = MakeCatalogFit(run, fit, 42, true, true);
  CaptureConsole(nullptr);
  // The magnitude table warns about the missing distance; the catalogue does not again.
  EXPECT_EQ(console, "");

  EXPECT_EQ(c.name, "galaxy.txt");
  EXPECT_EQ(c.number, 42);
  EXPECT_TRUE(c.problem);
  EXPECT_EQ(c.law, "CCM");
  EXPECT_EQ(c.Ext_Corr, 1);
  EXPECT_FLOAT_EQ(c.A_V, 0.6f);
  ASSERT_EQ(c.filters.size(), 2u);
  EXPECT_EQ(c.filters[0].name, "Johnson_V.dat");
  EXPECT_EQ(c.filters[1].name, "A_long_filter_name.dat");
  EXPECT_EQ(c.filters[1].lambda_mean, 12000.0f);
  EXPECT_EQ(c.filters[0].Cov_Filt, 1.0f);
  EXPECT_EQ(c.filters[0].Cov_Flux, 0.9f);
  EXPECT_EQ(c.filters[0].law_coverage, 1.0f);
  EXPECT_EQ(c.filters[1].law_coverage, 0.5f);
  for (int s = 0; s < kCatalogSpectra; ++s) {
    for (int j = 0; j < kNumSystems; ++j) {
      EXPECT_EQ(c.filters[0].mag[s][j], fit.slots[s].mag[0][j]) << s << " " << j;
      EXPECT_EQ(c.filters[1].mag[s][j], s == 2 ? -999.0f : fit.slots[s].mag[1][j]);
    }
  }
  // Without a distance the logarithms are no masses: missing.
  for (const float v : c.mass_logs) EXPECT_EQ(v, -999.0f);
  const MassLogs lg = MassLogsQuiet(run, fit);

  // The table's own logarithms are the same numbers, warning included.
  CaptureConsole(&console);
  const MassLogs shown = ComputeMassLogs(run, fit);
  CaptureConsole(nullptr);
  EXPECT_EQ(console, "    ... QV__WARN: No distance computed\n");
  EXPECT_EQ(shown.lgM2_all, lg.lgM2_all);

  // With a distance the catalogue holds the logarithms the table shows.
  fit.distance = 12.5f;
  const CatalogFit d = MakeCatalogFit(run, fit, 3, true, true);
  const MassLogs lgd = MassLogsQuiet(run, fit);
  EXPECT_EQ(d.mass_logs[0], lgd.lgM2_all);
  EXPECT_EQ(d.mass_logs[1], lgd.lgM1_all);
  EXPECT_EQ(d.mass_logs[5], lgd.lgM1_old);
  EXPECT_NE(d.mass_logs[0], -999.0f);
}

TEST(MakeCatalogFit, UnmeasuredFitKeepsOnlyItsNameNumberAndProblem) {
  const CatalogFit c = MakeCatalogFit(RunSettings(), TwoFilterFit(), 7, true, false);
  EXPECT_EQ(c.name, "galaxy.txt");
  EXPECT_EQ(c.number, 7);
  EXPECT_TRUE(c.problem);
  EXPECT_FALSE(c.measured);
  EXPECT_TRUE(c.filters.empty());
  EXPECT_EQ(c.law, "");
  EXPECT_EQ(c.A_V, -999.0f);
}

TEST(CatalogColumns, NamesAreUniqueAndFitFitsConventions) {
  std::set<std::string> names;
  for (const CatalogColumn& c : CatalogColumns()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_LE(c.name.size(), 68u);
    // The description is the comment of the TTYPE card: it must fit on it.
    EXPECT_LE(c.description.size(), 45u) << c.name;
  }
  EXPECT_EQ(CatalogColumns().size(), 11u + 4 * 7 + 6 + 1);
}

TEST(FitsInShare, CountsThePositionsOfAShare) {
  struct Case {
    std::int32_t n, index, count, expected;
  } cases[] = {{10, 0, 1, 10}, {10, 0, 3, 4}, {10, 1, 3, 3}, {10, 2, 3, 3},
               {3, 3, 4, 0},   {0, 0, 1, 0},  {1, 0, 2, 1}};
  for (const Case& c : cases) {
    RunSettings run;
    run.N_models = c.n;
    run.shard_index = c.index;
    run.shard_count = c.count;
    EXPECT_EQ(FitsInShare(run), c.expected) << c.n << " " << c.index << "/" << c.count;
  }
}

}  // namespace
}  // namespace qv
