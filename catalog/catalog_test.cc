/*
 * Checks how a fit's result is flattened into the catalogue's form, what the column list must
 * satisfy, and how many fits a share of a run holds. The MakeCatalogFit tests start from one
 * hand-built result and change a copy of it, so a difference in the outcome comes from that
 * change. The other tests need no fit.
 */
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fit/fit_result.h"
#include "fit/settings.h"

namespace qv {
namespace {

// The result of a measured fit of two filters with a distance; the second
// filter has no row in the young slot, and its first Cov_Flux and one
// magnitude were not formed.
FitResult TwoFilterResult() {
  FitResult f;
  f.name = "galaxy.txt";
  f.distance = 12.5f;
  f.problem = true;
  f.measured = true;
  f.A_V = 0.6f;
  f.law = "CCM";
  f.filters = {"Johnson_V.dat", "A_long_filter_name.dat"};
  f.lambda_mean = {5504.668f, 12000.0f};
  f.Cov_Filt = {1.0f, 0.25f};
  f.Cov_Flux = {0.9f, kNotFormed};
  f.law_coverage = {1.0f, 0.5f};
  for (int s = 0; s < kCatalogSpectra; ++s) {
    // The young slot gets a row for the first filter only, so the second has nothing to copy
    // there.
    const int rows = s == kYoungModel ? 1 : 2;
    for (int m = 0; m < rows; ++m) {
      std::array<float, kNumSystems> row;
      // Each value encodes its place, so one copied from the wrong slot, filter or system shows
      // up: s = 2, m = 1, j = 3 gives 21.3.
      for (int j = 0; j < kNumSystems; ++j) row[j] = 10.0f * s + m + 0.1f * j;
      f.magnitudes[s].mag.push_back(row);
    }
  }
  f.mass_logs = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
  return f;
}

TEST(MakeCatalogFit, CopiesEveryFiltersValuesInAllSystems) {
  RunSettings run;
  run.Phyunits = 1.0E-17f;
  run.Ext_Corr = 1;
  FitResult fit = TwoFilterResult();
  const CatalogFit c = MakeCatalogFit(run, fit, 42);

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
  EXPECT_EQ(c.filters[1].Cov_Flux, -999.0f);
  EXPECT_EQ(c.filters[0].law_coverage, 1.0f);
  EXPECT_EQ(c.filters[1].law_coverage, 0.5f);
  for (int s = 0; s < kCatalogSpectra; ++s) {
    for (int j = 0; j < kNumSystems; ++j) {
      // The result is indexed by spectrum and then filter, the catalogue by filter and then
      // spectrum, so this also checks the swap of the two.
      EXPECT_EQ(c.filters[0].mag[s][j], fit.magnitudes[s].mag[0][j]) << s << " " << j;
      // A slot with fewer rows than filters must give the missing value, not a neighbour's
      // magnitude.
      EXPECT_EQ(c.filters[1].mag[s][j],
                s == kYoungModel ? -999.0f : fit.magnitudes[s].mag[1][j]);
    }
  }
  const float logs[6] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(c.mass_logs[k], logs[k]) << k;

  // Logarithms the fit did not form (no distance) are missing.
  fit.mass_logs = MassLogs();
  const CatalogFit d = MakeCatalogFit(run, fit, 3);
  for (const float v : d.mass_logs) EXPECT_EQ(v, -999.0f);
}

TEST(MakeCatalogFit, UnmeasuredFitKeepsOnlyItsNameNumberAndProblem) {
  FitResult fit = TwoFilterResult();
  // The other values stay filled in, so the empty fields below show that MakeCatalogFit drops them
  // rather than that there was nothing to copy.
  fit.measured = false;
  const CatalogFit c = MakeCatalogFit(RunSettings(), fit, 7);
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
    // insert() reports false in second when the name is already in the set.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_LE(c.name.size(), 68u);
    // The description is the comment of the TTYPE card: it must fit on it.
    EXPECT_LE(c.description.size(), 45u) << c.name;
  }
  // Eleven columns up to Cov_Flux, 4 spectra in 7 systems, 6 mass logarithms and law_coverage make
  // 46; age-bin columns come on top of these.
  EXPECT_EQ(CatalogColumns().size(), 11u + 4 * 7 + 6 + 1);
}

// Shares differ by at most one fit, with the remainder going to the lowest indices: 10 fits in 3
// shares give 4, 3 and 3. With more shares than fits the last ones are empty, as index 3 of 4 is
// for 3 fits.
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
