#include "fit/combined.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "reports/console.h"
#include "reports/report.h"

namespace qv {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A fit with an observed spectrum and a model on its grid, and no filter.
FitState MakeFit(const std::vector<float>& o_lambda, const std::vector<float>& o_fluxes,
                 const std::vector<float>& grid, const std::vector<float>& model) {
  FitState f;
  f.fit.NOl_obs = static_cast<std::int32_t>(o_lambda.size());
  f.fit.o_lambda = o_lambda;
  f.fit.o_fluxes = o_fluxes;
  f.base.b_lambda = grid;
  f.NOl_grid = static_cast<std::int32_t>(grid.size());
  f.allssp_f = model;
  f.youssp_f = model;
  f.oldssp_f.assign(grid.size(), 0.0f);
  return f;
}

// n observed points at start, start+step, ... of flux 1.
std::vector<float> Ramp(int n, float start, float step) {
  std::vector<float> v(n);
  for (int k = 0; k < n; ++k) v[k] = start + step * static_cast<float>(k);
  return v;
}

// The model used by the patching tests: 2 + λ/1000 on a 10 Å grid from 3000 Å.
std::vector<float> LinearModel(const std::vector<float>& grid) {
  std::vector<float> m(grid.size());
  for (size_t k = 0; k < grid.size(); ++k) m[k] = 2.0f + grid[k] / 1000.0f;
  return m;
}

TEST(BuildCombinedSpectrumTest, TrimsTenPointsFromEachEndOfThePositiveRange) {
  // 100 points with positive fluxes, and the same with non-positive fluxes
  // outside points 6..95: the range is taken over positive fluxes only.
  struct Case {
    const char* name;
    int first_good, last_good;  // 1-based
    int want_trim, want_first;  // NOl_trim, observed index of onlambda(1)
  };
  const Case cases[] = {
      {"all positive", 1, 100, 80, 11},
      {"bad ends", 6, 95, 70, 16},
  };
  const std::vector<float> grid = Ramp(601, 3000.0f, 10.0f);
  for (const Case& c : cases) {
    std::vector<float> ol = Ramp(100, 4000.0f, 1.0f), of(100, 0.0f);
    for (int k = c.first_good; k <= c.last_good; ++k) of[k - 1] = 1.0f;
    FitState f = MakeFit(ol, of, grid, LinearModel(grid));
    BuildCombinedSpectrum(f);
    ASSERT_EQ(f.NOl_trim, c.want_trim) << c.name;
    EXPECT_EQ(f.onlambda[0], ol[c.want_first - 1]) << c.name;
    EXPECT_EQ(f.onlambda[c.want_trim - 1], ol[c.want_first + c.want_trim - 2]) << c.name;
  }
}

TEST(BuildCombinedSpectrumTest, PatchesBadPointsFromTheModelOnlyAwayFromTheEnds) {
  // Observed 4000..4099 Å (NOl_trim 80, trimmed 4010..4089 Å), flux 1.
  const std::vector<float> grid = Ramp(601, 3000.0f, 10.0f);
  const std::vector<float> model = LinearModel(grid);
  struct Case {
    int bad;                   // trimmed position given flux 0
    int patched_lo, patched_hi;  // positions taking model values (0: none)
  };
  const Case cases[] = {
      {40, 35, 45}, {6, 1, 11},   {74, 69, 79},  // last position with i + 5 < 80
      {3, 0, 0},    {5, 0, 0},    {75, 0, 0},    // NOl_trim - 5
      {80, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> of(100, 1.0f);
    of[10 + c.bad - 1] = 0.0f;
    FitState f = MakeFit(Ramp(100, 4000.0f, 1.0f), of, grid, model);
    BuildCombinedSpectrum(f);
    ASSERT_EQ(f.NOl_trim, 80);
    for (int p = 1; p <= 80; ++p) {
      const float l = f.onlambda[p - 1];
      const bool patched = c.patched_lo > 0 && p >= c.patched_lo && p <= c.patched_hi;
      const float want = patched ? 2.0f + l / 1000.0f : (p == c.bad ? 0.0f : 1.0f);
      EXPECT_NEAR(f.onfluxes[p - 1], want, 1e-5f) << "bad at " << c.bad << ", position " << p;
    }
  }
}

TEST(BuildCombinedSpectrumTest, PatchedValuesAreSeenByLaterPoints) {
  // A model of 0.0 makes every patched point bad again, so one bad point at
  // position 40 zeroes positions 35 up to NOl_trim - 1; a NaN flux is left
  // alone and a point outside the model grid patches to 0.0.
  const std::vector<float> grid = Ramp(601, 3000.0f, 10.0f);
  std::vector<float> of(100, 1.0f);
  of[10 + 40 - 1] = -1.0f;
  FitState f = MakeFit(Ramp(100, 4000.0f, 1.0f), of, grid, std::vector<float>(601, 0.0f));
  BuildCombinedSpectrum(f);
  for (int p = 1; p <= 80; ++p) {
    EXPECT_EQ(f.onfluxes[p - 1], (p >= 35 && p <= 79) ? 0.0f : 1.0f) << "position " << p;
  }

  std::vector<float> nan_flux(100, 1.0f);
  nan_flux[10 + 40 - 1] = kNaN;
  FitState g = MakeFit(Ramp(100, 4000.0f, 1.0f), nan_flux, grid, LinearModel(grid));
  BuildCombinedSpectrum(g);
  EXPECT_TRUE(std::isnan(g.onfluxes[39]));
  EXPECT_EQ(g.onfluxes[38], 1.0f);

  // Observed range 20000.. Å beyond a grid ending at 9000 Å.
  std::vector<float> far(100, 1.0f);
  far[10 + 40 - 1] = 0.0f;
  FitState h = MakeFit(Ramp(100, 20000.0f, 1.0f), far, grid, LinearModel(grid));
  BuildCombinedSpectrum(h);
  for (int p = 35; p <= 45; ++p) EXPECT_EQ(h.onfluxes[p - 1], 0.0f) << "position " << p;
}

TEST(BuildCombinedSpectrumTest, ExtendsWithModelPointsBelowAndAboveInGridOrder) {
  // Grid 3000..9000 Å in 100 Å steps; trimmed observed range 4010..4089 Å.
  const std::vector<float> grid = Ramp(61, 3000.0f, 100.0f);
  const std::vector<float> model = LinearModel(grid);
  FitState f = MakeFit(Ramp(100, 4000.0f, 1.0f), std::vector<float>(100, 1.0f), grid, model);
  BuildCombinedSpectrum(f);
  // 3000..4000 (11 points) below, 4100..9000 (50 points) above.
  ASSERT_EQ(f.NOl_comb, 80 + 11 + 50);
  for (int c = 0; c < 61; ++c) {
    EXPECT_EQ(f.onlambda[80 + c], grid[c]) << "appended point " << c;
    EXPECT_EQ(f.onfluxes[80 + c], model[c]) << "appended point " << c;
  }

  // After sorting: the whole grid outside, the observed points inside.
  SortCombined(f.onlambda.data(), f.onfluxes.data(), f.NOl_comb);
  EXPECT_TRUE(GridIncreases(f.onlambda.data(), f.NOl_comb));
  EXPECT_EQ(f.onlambda[0], 3000.0f);
  EXPECT_EQ(f.onlambda[11], 4010.0f);
  EXPECT_EQ(f.onfluxes[11], 1.0f);
  EXPECT_EQ(f.onlambda[f.NOl_comb - 1], 9000.0f);

  // A grid inside the observed range adds nothing.
  const std::vector<float> inner = Ramp(5, 4020.0f, 10.0f);
  FitState g = MakeFit(Ramp(100, 4000.0f, 1.0f), std::vector<float>(100, 1.0f), inner,
                       LinearModel(inner));
  BuildCombinedSpectrum(g);
  EXPECT_EQ(g.NOl_comb, 80);
}

TEST(BuildCombinedSpectrumTest, TooFewObservedPointsGiveTheWholeModel) {
  const std::vector<float> grid = Ramp(31, 3000.0f, 100.0f);
  const std::vector<float> model = LinearModel(grid);
  struct Case {
    const char* name;
    int n_positive;
  };
  const Case cases[] = {{"20 positive points", 20}, {"no positive point", 0}};
  for (const Case& c : cases) {
    std::vector<float> of(50, -1.0f);
    for (int k = 0; k < c.n_positive; ++k) of[k] = 1.0f;
    FitState f = MakeFit(Ramp(50, 4000.0f, 1.0f), of, grid, model);
    BuildCombinedSpectrum(f);
    EXPECT_LT(f.NOl_trim, 1) << c.name;
    ASSERT_EQ(f.NOl_comb, 31) << c.name;
    for (int k = 0; k < 31; ++k) {
      EXPECT_EQ(f.onlambda[k], grid[k]) << c.name << " point " << k;
      EXPECT_EQ(f.onfluxes[k], model[k]) << c.name << " point " << k;
    }
  }
  // Exactly 21 points between the ends keep one observed point.
  FitState one = MakeFit(Ramp(21, 4000.0f, 1.0f), std::vector<float>(21, 1.0f), grid, model);
  BuildCombinedSpectrum(one);
  EXPECT_EQ(one.NOl_trim, 1);
  EXPECT_EQ(one.onlambda[0], 4010.0f);
}

TEST(BuildCombinedSpectrumTest, EmptyOrTinySpectra) {
  struct Case {
    int nobs, ngrid, want_comb;
  };
  // A grid point at 100 Å lies below the trimmed observed range 4010..4089 Å.
  const Case cases[] = {{0, 0, 0}, {0, 5, 5}, {100, 0, 80}, {100, 1, 81}, {10, 1, 1}};
  for (const Case& c : cases) {
    std::vector<float> of(c.nobs, 1.0f);
    if (c.nobs > 40) of[40] = 0.0f;  // a bad point, with no model to patch from
    const std::vector<float> grid = Ramp(c.ngrid, 100.0f, 1.0f);
    FitState f = MakeFit(Ramp(c.nobs, 4000.0f, 1.0f), of, grid, LinearModel(grid));
    EXPECT_TRUE(CombineAndMeasure(f)) << c.nobs << " observed, " << c.ngrid << " grid points";
    EXPECT_EQ(f.NOl_comb, c.want_comb) << c.nobs << " observed, " << c.ngrid << " grid points";
  }
}

// The order the combined spectrum must come out in, by moving each point
// below every earlier point of greater wavelength, one at a time.
void InsertionSort(std::vector<float>& l, std::vector<float>& f) {
  for (size_t i = 1; i < l.size(); ++i) {
    const float x = l[i], y = f[i];
    size_t j = i;
    while (j > 0 && l[j - 1] > x) {
      l[j] = l[j - 1];
      f[j] = f[j - 1];
      --j;
    }
    l[j] = x;
    f[j] = y;
  }
}

TEST(SortCombinedTest, MatchesMovingPointsOneByOne) {
  // Fluxes tag the points so that the order of equal wavelengths shows.
  // Half the trials are a few increasing runs one after the other, as the
  // combined spectrum usually is (merged, not sorted), with equal values and
  // both zeros across the runs.
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 60);
    std::vector<float> l(n), f(n);
    for (int i = 0; i < n; ++i) {
      const unsigned r = rng() % 20;
      l[i] = r == 0 ? kNaN : (r == 1 ? -0.0f : static_cast<float>(rng() % 8));
      f[i] = static_cast<float>(i);
    }
    if (trial % 2 == 1) {
      const int runs = 1 + static_cast<int>(rng() % 10);
      for (int i = 0; i < n; ++i) {
        if (std::isnan(l[i])) l[i] = 3.0f;
        if (i % runs == 0) l[i] = i % 3 == 0 ? -0.0f : 0.0f;
      }
      // Each run (every `runs`-th point from its first) made increasing.
      for (int start = 0; start < n; start += (n + runs - 1) / runs) {
        const int end = std::min(n, start + (n + runs - 1) / runs);
        std::sort(l.begin() + start, l.begin() + end);
      }
    }
    std::vector<float> want_l = l, want_f = f;
    InsertionSort(want_l, want_f);
    SortCombined(l.data(), f.data(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(std::memcmp(&l[i], &want_l[i], sizeof(float)), 0)
          << "trial " << trial << " position " << i;
      ASSERT_EQ(f[i], want_f[i]) << "trial " << trial << " position " << i;
    }
  }
}

// Two increasing runs, the form merged directly, next to the forms that look
// like it but are not: a NaN at either end or inside, ties and both zeros
// across the runs, a second run wholly before or after the first.
TEST(SortCombinedTest, TwoRunsAndTheirLookalikes) {
  const std::vector<std::vector<float>> cases = {
      {4.0f, 5.0f, 6.0f, 1.0f, 2.0f, 7.0f},
      {4.0f, 5.0f, 6.0f, 1.0f, 2.0f, 3.0f},
      {1.0f, 2.0f, 2.0f, 0.5f, 2.0f, 2.0f, 9.0f},
      {0.0f, 1.0f, -0.0f, 0.0f, -0.0f, 1.0f},
      {kNaN, 5.0f, 6.0f, 1.0f, 2.0f},
      {4.0f, 5.0f, 6.0f, 1.0f, kNaN},
      {4.0f, kNaN, 6.0f, 1.0f, 2.0f},
      {kNaN, 3.0f, 1.0f},
      {3.0f, 1.0f, kNaN},
      {2.0f, 1.0f},
  };
  for (const std::vector<float>& c : cases) {
    std::vector<float> l = c, f(c.size());
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(i);
    std::vector<float> want_l = l, want_f = f;
    InsertionSort(want_l, want_f);
    SortCombined(l.data(), f.data(), static_cast<std::int32_t>(l.size()));
    for (std::size_t i = 0; i < l.size(); ++i) {
      EXPECT_EQ(std::memcmp(&l[i], &want_l[i], sizeof(float)), 0)
          << "case starting " << c[0] << ", position " << i;
      EXPECT_EQ(f[i], want_f[i]) << "case starting " << c[0] << ", position " << i;
    }
  }
}

TEST(GridIncreasesTest, NeedsAPositiveStepEverywhere) {
  struct Case {
    std::vector<float> l;
    bool want;
  };
  const Case cases[] = {
      {{1.0f, 2.0f, 3.0f}, true},
      {{1.0f, 2.0f, 2.0f}, false},
      {{1.0f, 3.0f, 2.0f}, false},
      {{1.0f}, true},
      {{1.0f, kNaN, 0.5f}, true},  // a NaN step is not 0 or below
  };
  for (const Case& c : cases) {
    std::ostringstream name;
    for (float v : c.l) name << v << ' ';
    EXPECT_EQ(GridIncreases(c.l.data(), static_cast<std::int32_t>(c.l.size())), c.want)
        << name.str();
  }
}

TEST(CombineAndMeasureTest, EqualWavelengthsEndTheFitWithAReport) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qv_combined_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::vector<float> grid = Ramp(61, 3000.0f, 100.0f);
  std::vector<float> ol = Ramp(100, 4000.0f, 1.0f);
  ol[50] = ol[49];  // two equal wavelengths inside the trimmed range
  FitState f = MakeFit(ol, std::vector<float>(100, 1.0f), grid, LinearModel(grid));
  CollectedOutput output;
  f.log.out = &output;
  f.filters.Nfilters = 2;

  SetDateTextForTesting("Tue Dec 15 04:30:00 2026");
  const bool ok = CombineAndMeasure(f);
  SetDateTextForTesting("");
  const std::string console = output.console();

  EXPECT_FALSE(ok);
  EXPECT_EQ(f.IsKeepOn, 0);
  EXPECT_EQ(console,
            "    ... Lambda is not monotonic!\n"
            "    ... Aqui a coisa foi pro beleléu!\n");
  EXPECT_EQ(f.log.reports,
            "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
            "    ... Lambda is not monotonic!\n"
            "    ... Aqui a coisa foi pro beleléu!\n"
            "    Tue Dec 15 04:30:00 2026\n");
  std::filesystem::remove_all(dir);
}

TEST(CombineAndMeasureTest, EveryFitStartsFromUndefinedMagnitudes) {
  // Values left by an earlier fit must not survive into this one, even when
  // no evaluation runs (IsKeepOn already 0).
  const std::vector<float> grid = Ramp(61, 3000.0f, 100.0f);
  FitState f = MakeFit(Ramp(100, 4000.0f, 1.0f), std::vector<float>(100, 1.0f), grid,
                       LinearModel(grid));
  f.filters.Nfilters = 3;
  for (MagSlot& s : f.slots) s.mag.assign(5, {1, 2, 3, 4, 5, 6, 7});
  f.Cov_Filt.assign(5, 0.5f);
  f.Cov_Flux.assign(5, 0.5f);
  f.ZP_Vega.assign(5, 0.5f);
  f.IsKeepOn = 0;
  EXPECT_TRUE(CombineAndMeasure(f));
  for (const MagSlot& s : f.slots) {
    ASSERT_EQ(s.mag.size(), 3u);
    for (const auto& row : s.mag)
      for (float v : row) EXPECT_EQ(v, -999.0f);
  }
  for (const std::vector<float>* v : {&f.Cov_Filt, &f.Cov_Flux, &f.ZP_Vega}) {
    ASSERT_EQ(v->size(), 3u);
    for (float x : *v) EXPECT_EQ(x, -999.0f);
  }
}

}  // namespace
}  // namespace qv
