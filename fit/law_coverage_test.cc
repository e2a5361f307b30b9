// The share of a band inside its law's range: the laws' ranges found from
// the laws themselves against the ranges they are published with, and the
// share against closed forms for bands cut at an edge.
#include "fit/law_coverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit/fit_state.h"
#include "reddening/red_term.h"

namespace qv {
namespace {

TEST(LawCoverage, RangesAreThoseOfTheLaws) {
  struct Case {
    LawCode law;
    double lo, hi;  // ångström
  };
  const Case cases[] = {
      {LawCode::kCAL, 1200.0, 22000.0},
      {LawCode::kCCJ, 912.0, 31149.0},
      {LawCode::kCCM, 1000.0, 1.0e4 / 0.3},
      // The Gordon et al. curves from 1194 Å, just short of their table's end.
      {LawCode::kGD1, 1194.0, 1.0e4 / 0.455},
      {LawCode::kGD2, 1194.0, 1.0e4 / 0.455},
      {LawCode::kGD3, 1194.0, 1.0e4 / 0.455},
  };
  for (const Case& c : cases) {
    const LawRange r = RangeOfLaw(c.law);
    // Within a few float steps of the published edges.
    EXPECT_NEAR(r.lo, c.lo, c.lo * 1e-6) << static_cast<int>(c.law);
    EXPECT_NEAR(r.hi, c.hi, c.hi * 1e-6) << static_cast<int>(c.law);
  }
}

TEST(LawCoverage, ShareOfABandCutAtAnEdge) {
  // A flat band from 20000 to 24000 Å and a triangle peaking at 22000 Å.
  const std::vector<float> flat_l = {20000.0f, 21000.0f, 23000.0f, 24000.0f};
  const std::vector<float> flat_t = {1.0f, 1.0f, 1.0f, 1.0f};
  const std::vector<float> tri_l = {20000.0f, 22000.0f, 24000.0f};
  const std::vector<float> tri_t = {0.0f, 1.0f, 0.0f};
  struct Case {
    const char* what;
    const std::vector<float>& l;
    const std::vector<float>& t;
    LawRange range;
    float share;
  };
  const Case cases[] = {
      {"flat, cut at 22000", flat_l, flat_t, {1200.0f, 22000.0f}, 0.5f},
      {"flat, cut at 21000 (a point)", flat_l, flat_t, {1200.0f, 21000.0f}, 0.25f},
      {"flat, inside", flat_l, flat_t, {1000.0f, 33333.0f}, 1.0f},
      {"flat, outside", flat_l, flat_t, {1000.0f, 5000.0f}, 0.0f},
      {"flat, cut at both ends", flat_l, flat_t, {20500.0f, 23500.0f}, 0.75f},
      // Below 21000 Å of the triangle: (1000 · 0.5 / 2) / 2000 = 0.125.
      {"triangle, cut at 21000", tri_l, tri_t, {1200.0f, 21000.0f}, 0.125f},
      {"triangle, cut at its peak", tri_l, tri_t, {1200.0f, 22000.0f}, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(BandShareInRange(c.l, c.t, static_cast<int>(c.l.size()), c.range), c.share,
                1e-6f)
        << c.what;
  }
  // No area: no share. Only the first npoints points count.
  const std::vector<float> zero = {0.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_EQ(BandShareInRange(flat_l, zero, 4, {1200.0f, 22000.0f}), -999.0f);
  EXPECT_EQ(BandShareInRange(flat_l, flat_t, 1, {1200.0f, 22000.0f}), -999.0f);
  EXPECT_NEAR(BandShareInRange(flat_l, flat_t, 2, {1200.0f, 20500.0f}), 0.5f, 1e-6f);
}

// Fit after fit with laws in turn, and with a filter whose points change in
// place between fits (same count, one transmission or one wavelength, or
// fewer points counted), the shares kept from fit to fit: each share is the
// band's own share for that fit's law.
TEST(LawCoverage, SharesFollowEachFitsLawAndFilters) {
  FitState fit;
  fit.NOl_grid = 10;
  FilterSet& f = fit.filters;
  f.Nfilters = 2;
  f.t_lambda = {{20000.0f, 21000.0f, 23000.0f, 24000.0f}, {1000.0f, 2000.0f, 3000.0f}};
  f.t_fluxes = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
  f.npt_fil = {4, 3};
  const char* laws[] = {"CAL", "CCM", "GD1", "CAL"};
  KeptBandShares kept;
  for (int change = 0; change < 4; ++change) {
    if (change == 1) f.t_fluxes[0][2] = 0.5f;
    if (change == 2) f.t_lambda[1][0] = 1500.0f;
    if (change == 3) f.npt_fil[0] = 3;
    for (const char* law : laws) {
      fit.fit.R_LawOPT = law;
      const std::vector<float> shares = LawCoverage(fit, &kept);
      ASSERT_EQ(shares.size(), 2u);
      const LawRange range = RangeOfLaw(SelectLaw(law));
      for (int m = 0; m < 2; ++m) {
        EXPECT_EQ(shares[m], BandShareInRange(f.t_lambda[m], f.t_fluxes[m], f.npt_fil[m], range))
            << "change " << change << ", law " << law << ", filter " << m;
      }
    }
  }
}

}  // namespace
}  // namespace qv
