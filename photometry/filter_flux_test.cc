#include "photometry/filter_flux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reports/console.h"
#include "common/test_data.h"
#include "photometry/closed_form_test_support.h"
#include "photometry/integration.h"

namespace qv {
namespace {

struct Curve {
  std::vector<float> x, y;
  std::int32_t n() const { return static_cast<std::int32_t>(x.size()); }
};

// Evenly spaced points from `from` in steps of `step`, values from `value`.
template <typename Fn>
Curve Sampled(float from, float step, int count, Fn value) {
  Curve c;
  for (int i = 0; i < count; ++i) {
    const float x = from + step * static_cast<float>(i);
    c.x.push_back(x);
    c.y.push_back(value(x, i));
  }
  return c;
}

float Area(const Curve& filter) {
  std::int32_t keep = 1;
  return IntegralALL(filter.x.data(), filter.y.data(), filter.x.front(), filter.x.back(),
                     filter.n(), keep, kIntRuleTrapezoid, nullptr);
}

TFluxResult Eval(const Curve& spectrum, const Curve& filter, std::int32_t& keep,
                 std::int32_t rule = kIntRuleTrapezoid, Output* out = nullptr) {
  return EvalTFluxes(spectrum.x.data(), spectrum.y.data(), spectrum.n(), filter.x.data(),
                     filter.y.data(), filter.n(), Area(filter), rule, keep, out);
}

const Curve kBox = {{4000.0f, 6000.0f}, {1.0f, 1.0f}};

TEST(EvalTFluxes, SpectrumMissingTheFilterOrEmpty) {
  const Curve cases[] = {
      Sampled(1000.0f, 100.0f, 31, [](float, int) { return 1.0f; }),  // ends at 4000
      Sampled(6000.0f, 100.0f, 31, [](float, int) { return 1.0f; }),  // starts at 6000
      Curve{},
  };
  for (const Curve& spectrum : cases) {
    std::int32_t keep = 1;
    const TFluxResult r = Eval(spectrum, kBox, keep);
    const std::string what = "spectrum of " + std::to_string(spectrum.n()) + " points";
    EXPECT_EQ(r.T_F_Spec, -999.0f) << what;
    EXPECT_EQ(r.Cov_Filt, 0.0f) << what;
    EXPECT_EQ(r.Cov_Flux, 0.0f) << what;
    EXPECT_EQ(r.lamb_eff, 5000.0f) << what;  // two-point box: (a + b) / 2
    EXPECT_EQ(keep, 1) << what;
  }
}

TEST(EvalTFluxes, FluxAndCoverage) {
  const Curve bell = Sampled(4000.0f, 20.0f, 101, [](float x, int) {
    const float d = (x - 5000.0f) / 1000.0f;
    return 1.0f - d * d;
  });
  struct Row {
    const char* what;
    Curve spectrum;
    float flux, cov_filt, cov_flux;  // expected, to the trapezoid's error at a flux step
  };
  const Row rows[] = {
      {"constant 2.5 over the filter", Sampled(3000.0f, 10.0f, 401, [](float, int) { return 2.5f; }),
       2.5f, 1.0f, 1.0f},
      // Fluxes 0 below 5000 and -1 from 6000 (outside the filter) add nothing.
      {"half of the filter at zero flux",
       Sampled(3000.0f, 10.0f, 401,
               [](float x, int) { return x < 5000.0f ? 0.0f : (x <= 6000.0f ? 2.0f : -1.0f); }),
       1.0f, 1.0f, 0.5f},
      // A spectrum covering [5000, 7000] samples half of the filter's area.
      {"spectrum covering half", Sampled(5000.0f, 10.0f, 201, [](float, int) { return 4.0f; }),
       2.0f, 0.5f, 0.5f},
  };
  for (const Row& row : rows) {
    std::int32_t keep = 1;
    const TFluxResult r = Eval(row.spectrum, bell, keep);
    EXPECT_NEAR(r.T_F_Spec, row.flux, 1e-2f) << row.what;
    EXPECT_NEAR(r.Cov_Filt, row.cov_filt, 1e-2f) << row.what;
    EXPECT_NEAR(r.Cov_Flux, row.cov_flux, 1e-2f) << row.what;
    EXPECT_NEAR(r.lamb_eff, 5000.0f, 1e-2f) << row.what;
    EXPECT_EQ(keep, 1) << row.what;
  }
  // A constant flux gives exactly its value times the coverage share.
  std::int32_t keep = 1;
  const TFluxResult flat = Eval(rows[0].spectrum, bell, keep);
  EXPECT_EQ(flat.Cov_Flux, flat.Cov_Filt);
  EXPECT_FLOAT_EQ(flat.T_F_Spec, 2.5f * flat.Cov_Filt);
}

TEST(EvalTFluxes, NegativeTransmissionCountsAsZero) {
  const Curve below = {{4000.0f, 5000.0f, 6000.0f}, {-1.0f, -0.5f, -1.0f}};
  const Curve spectrum = Sampled(3000.0f, 50.0f, 81, [](float, int) { return 3.0f; });
  std::int32_t keep = 1;
  const TFluxResult r =
      EvalTFluxes(spectrum.x.data(), spectrum.y.data(), spectrum.n(), below.x.data(),
                  below.y.data(), below.n(), 1000.0f, kIntRuleTrapezoid, keep, nullptr);
  EXPECT_EQ(r.T_F_Spec, 0.0f);
  EXPECT_EQ(r.Cov_Filt, 0.0f);
  EXPECT_EQ(r.Cov_Flux, 0.0f);
  EXPECT_EQ(keep, 1);
}

TEST(EvalTFluxes, BrokenSpectrumReportsEachIntegral) {
  Curve spectrum = Sampled(3000.0f, 100.0f, 41, [](float, int) { return 1.0f; });
  spectrum.x[10] = spectrum.x[9];  // a repeated wavelength
  std::int32_t keep = 1;
  CollectedOutput out;
  const TFluxResult r = Eval(spectrum, kBox, keep, kIntRuleTrapezoid, &out);
  const std::string lines = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    " +
                            std::string(kIntegralNotIncreasing) + "\n";
  EXPECT_EQ(out.console(), lines + lines + lines);
  EXPECT_EQ(out.ErrorText(), "");
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(r.T_F_Spec, -999.0f / 2000.0f);
  EXPECT_EQ(r.lamb_eff, 5000.0f);
}

TFluxResult EvalPhoton(const Curve& spectrum, const Curve& filter, std::int32_t& keep,
                       std::int32_t rule = kIntRuleTrapezoid, Output* out = nullptr) {
  Curve weight = filter;
  for (std::size_t i = 0; i < weight.x.size(); ++i) weight.y[i] = filter.x[i] * filter.y[i];
  return EvalPhotonFluxes(spectrum.x.data(), spectrum.y.data(), spectrum.n(),
                          StrictlyIncreasing(spectrum.x.data(), spectrum.n()), filter.x.data(),
                          filter.y.data(), filter.n(),
                          StrictlyIncreasing(filter.x.data(), filter.n()), Area(weight), rule,
                          keep, true, out);
}

// A photon-counting band weights the flux by λT: closed forms through a box
// [a, b] of transmission 1, where ∫λ·λ^k dλ / ∫λ dλ has a closed form, on a
// coarse spectrum (the filter's and spectrum's points are merged, so a
// photon flux density F·λ linear between the spectrum's points, as a
// constant flux gives, is integrated exactly whatever the sampling).
TEST(EvalPhotonFluxes, ClosedFormsThroughABox) {
  const double a = 4000.0, b = 6000.0;
  const double box_weight = (b * b - a * a) / 2.0;  // ∫λ dλ
  struct Row {
    const char* what;
    Curve spectrum;
    double flux, cov_filt, tolerance;
  };
  const Row rows[] = {
      // F = λ: ∫λ² / ∫λ, exact on the merged points up to the quadratic's
      // trapezoid error, (b - a)³/12 over the three intervals it spans.
      {"F = λ sampled every 700 Å", Sampled(3100.0f, 700.0f, 6, [](float x, int) { return x; }),
       (b * b * b - a * a * a) / 3.0 / box_weight, 1.0, 2e-2},
      {"constant 3 sampled every 1500 Å",
       Sampled(2500.0f, 1500.0f, 4, [](float, int) { return 3.0f; }), 3.0, 1.0, 1e-6},
      // A spectrum over [5000, 8000]: the share of ∫λ dλ it samples.
      {"constant 2 over the upper half",
       Sampled(5000.0f, 100.0f, 31, [](float, int) { return 2.0f; }),
       2.0 * (b * b - 5000.0 * 5000.0) / 2.0 / box_weight, (b * b - 5000.0 * 5000.0) / 2.0 / box_weight,
       1e-6},
  };
  for (const Row& row : rows) {
    std::int32_t keep = 1;
    const TFluxResult r = EvalPhoton(row.spectrum, kBox, keep);
    EXPECT_NEAR(r.T_F_Spec / row.flux, 1.0, row.tolerance) << row.what;
    EXPECT_NEAR(r.Cov_Filt, row.cov_filt, 1e-6) << row.what;
    EXPECT_EQ(r.Cov_Flux, r.Cov_Filt) << row.what;
    EXPECT_EQ(r.lamb_eff, 5000.0f) << row.what;  // the filter's mean, as for any band
    EXPECT_EQ(keep, 1) << row.what;
  }
  // F = λ on the merged points 4000, 4500, 5200, 5900, 6000 (the
  // spectrum's inside the box and the box's ends), as a check of the merge:
  // the photon flux density F·λ = λ² is taken at the spectrum's points and
  // interpolated linearly at the box's ends, between 3800 and 4500 and
  // between 5900 and 6600, and the trapezoid rule sums the intervals.
  const Curve coarse = Sampled(3100.0f, 700.0f, 6, [](float x, int) { return x; });
  std::int32_t keep = 1;
  auto sq = [](double v) { return v * v; };
  const double x[] = {4000.0, 4500.0, 5200.0, 5900.0, 6000.0};
  const double g[] = {sq(3800.0) + (200.0 / 700.0) * (sq(4500.0) - sq(3800.0)), sq(4500.0),
                      sq(5200.0), sq(5900.0),
                      sq(5900.0) + (100.0 / 700.0) * (sq(6600.0) - sq(5900.0))};
  double sum = 0.0;
  for (int k = 0; k < 4; ++k) sum += 0.5 * (g[k] + g[k + 1]) * (x[k + 1] - x[k]);
  const double expected = sum / box_weight;
  EXPECT_NEAR(EvalPhoton(coarse, kBox, keep).T_F_Spec / expected, 1.0, 1e-6);
}

// A band that cannot be integrated fails with the energy band's lines, and
// a spectrum beside the filter gives no flux, as for an energy band.
TEST(EvalPhotonFluxes, FailuresAndMissesAsForEnergyBands) {
  Curve broken = Sampled(3000.0f, 100.0f, 41, [](float, int) { return 1.0f; });
  broken.x[10] = broken.x[9];
  std::int32_t keep_energy = 1, keep_photon = 1;
  CollectedOutput energy, photon;
  const TFluxResult e = Eval(broken, kBox, keep_energy, kIntRuleTrapezoid, &energy);
  const TFluxResult p = EvalPhoton(broken, kBox, keep_photon, kIntRuleTrapezoid, &photon);
  EXPECT_EQ(photon.console(), energy.console());
  EXPECT_EQ(keep_photon, 0);
  EXPECT_TRUE(p.T_F_Spec < 0.0f && e.T_F_Spec < 0.0f);
  const Curve beside = Sampled(6000.0f, 100.0f, 31, [](float, int) { return 1.0f; });
  std::int32_t keep = 1;
  const TFluxResult miss = EvalPhoton(beside, kBox, keep);
  EXPECT_EQ(miss.T_F_Spec, -999.0f);
  EXPECT_EQ(miss.Cov_Filt, 0.0f);
  EXPECT_EQ(keep, 1);
}

// The quick way (spectrum points inside the filter only, the filter curve
// walked alongside) must give the bits of the general way (every spectrum
// point, each transmission searched from the filter's first interval).
TEST(EvalTFluxes, QuickWayMatchesTheGeneralWayBitForBit) {
  const Curve filters[] = {
      kBox,
      Sampled(4000.0f, 37.5f, 81, [](float x, int) { return (x - 4000.0f) * (7000.0f - x) / 2.25e6f; }),
      // Points that the spectra below hit exactly, a negative lobe, a sharp edge.
      {{4500.0f, 4600.0f, 4700.0f, 5000.0f, 5000.5f, 5600.0f, 6800.0f},
       {0.0f, 0.3f, -0.1f, 0.9f, 1.0f, 0.5f, 0.0f}},
      {{4599.0f, 4601.0f}, {0.2f, 0.7f}},  // narrower than the spectrum's spacing
      {{4600.0f, 4700.0f, 4800.0f}, {1.0f, 0.5f, 0.25f}},
      {{4600.0f, 4700.0f, 4800.0f}, {0.25f, 1.0f, 0.5f}},  // the same points, other values
      // Signed zeros and values at the edges of the float range.
      {{4400.0f, 4500.0f, 4600.0f, 4700.0f, 4800.0f, 4900.0f},
       {-0.0f, 1e-45f, -1e-45f, FLT_MIN, 0.0f, 3e34f}},
  };
  const Curve spectra[] = {
      Sampled(3000.0f, 100.0f, 61, [](float x, int i) { return (i % 7 == 3) ? -1.0f : x * 1e-3f; }),
      Sampled(4700.0f, 3.3f, 2000, [](float x, int i) { return (i % 11 == 0) ? 0.0f : 1.0f / x; }),
      Sampled(1000.0f, 1000.0f, 10, [](float, int i) { return 1.0f + static_cast<float>(i); }),
      Sampled(5000.0f, 500.0f, 2, [](float, int) { return 1.0f; }),
      Sampled(5000.0f, 0.5f, 1, [](float, int) { return 1.0f; }),
      // Fluxes that are infinite or not a number at some points.
      Sampled(4400.0f, 7.0f, 400, [](float x, int i) {
        return i % 13 == 5 ? INFINITY : (i % 17 == 2 ? NAN : (i % 19 == 7 ? -INFINITY : x));
      }),
      // Signed zeros, subnormal and huge fluxes.
      Sampled(4400.0f, 7.0f, 300, [](float x, int i) {
        const float edge[] = {-0.0f, 0.0f, 1e-45f, -1e-45f, FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX};
        return i % 3 == 0 ? edge[(i / 3) % 8] : x;
      }),
      // Ending inside the filters on an infinite flux.
      Sampled(4400.0f, 7.0f, 200, [](float x, int i) { return i == 199 ? INFINITY : x; }),
      // The points of the second spectrum again with other fluxes, and then
      // with the same fluxes once more: what the quick way keeps of the
      // points and the filter must give what it gives when made afresh.
      Sampled(4700.0f, 3.3f, 2000, [](float x, int i) { return (i % 5 == 0) ? -x : 2.0f / x; }),
      Sampled(4700.0f, 3.3f, 2000, [](float x, int i) { return (i % 11 == 0) ? 0.0f : 1.0f / x; }),
      // The same first point and count, points a little further apart.
      Sampled(4700.0f, 3.3002f, 2000, [](float x, int i) { return (i % 11 == 0) ? 0.0f : 1.0f / x; }),
  };
  // The quick way keeps its stretches here from one spectrum to the next.
  KeptStretches kept;
  for (std::int32_t rule : {0, 1, 2, 3, 4, 5}) {
    for (std::size_t s = 0; s < std::size(spectra); ++s) {
      for (std::size_t f = 0; f < std::size(filters); ++f) {
        const Curve& sp = spectra[s];
        const Curve& fi = filters[f];
        std::int32_t keep_quick = 1;
        std::int32_t keep_general = 1;
        CollectedOutput out_quick, out_general;
        const TFluxResult quick =
            EvalTFluxesChecked(sp.x.data(), sp.y.data(), sp.n(), true, fi.x.data(), fi.y.data(),
                               fi.n(), true, 1234.5f, rule, keep_quick, true, &out_quick,
                               true, &kept);
        const TFluxResult general =
            EvalTFluxesChecked(sp.x.data(), sp.y.data(), sp.n(), false, fi.x.data(), fi.y.data(),
                               fi.n(), false, 1234.5f, rule, keep_general, true, &out_general);
        const std::string what = "rule " + std::to_string(rule) + ", spectrum " +
                                 std::to_string(s) + ", filter " + std::to_string(f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(quick.T_F_Spec),
                  std::bit_cast<std::uint32_t>(general.T_F_Spec))
            << what << ": " << quick.T_F_Spec << " vs " << general.T_F_Spec;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(quick.Cov_Filt),
                  std::bit_cast<std::uint32_t>(general.Cov_Filt))
            << what << ": " << quick.Cov_Filt << " vs " << general.Cov_Filt;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(quick.Cov_Flux),
                  std::bit_cast<std::uint32_t>(general.Cov_Flux))
            << what << ": " << quick.Cov_Flux << " vs " << general.Cov_Flux;
        EXPECT_EQ(quick.lamb_eff, general.lamb_eff) << what;
        EXPECT_EQ(keep_quick, keep_general) << what;
        EXPECT_EQ(out_quick.console(), out_general.console()) << what;

        // Without the share sampled with positive flux: everything else the
        // same, that share left out only under the trapezoid rule.
        std::int32_t keep_lean = 1;
        CollectedOutput out_lean;
        const TFluxResult lean =
            EvalTFluxesChecked(sp.x.data(), sp.y.data(), sp.n(), true, fi.x.data(), fi.y.data(),
                               fi.n(), true, 1234.5f, rule, keep_lean, true, &out_lean, false,
                               &kept);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(lean.T_F_Spec),
                  std::bit_cast<std::uint32_t>(general.T_F_Spec))
            << what << ", lean";
        EXPECT_EQ(std::bit_cast<std::uint32_t>(lean.Cov_Filt),
                  std::bit_cast<std::uint32_t>(general.Cov_Filt))
            << what << ", lean";
        if (rule == kIntRuleTrapezoid && sp.n() > 0 && lean.T_F_Spec != kUndefined) {
          EXPECT_EQ(lean.Cov_Flux, kUndefined) << what << ", lean";
        } else {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(lean.Cov_Flux),
                    std::bit_cast<std::uint32_t>(general.Cov_Flux))
              << what << ", lean";
        }
        EXPECT_EQ(keep_lean, keep_general) << what << ", lean";
        EXPECT_EQ(out_lean.console(), out_general.console()) << what << ", lean";
      }
    }
  }
}

// Two sets of kept stretches on one thread: each holds only the stretches
// of the spectra passed with it, and what either gives, spectrum after
// spectrum, is what keeping nothing gives, bit for bit.
TEST(EvalTFluxes, KeptStretchesBelongToTheSetTheyArePassedWith) {
  const Curve filter = Sampled(4000.0f, 37.5f, 81, [](float x, int) {
    return (x - 4000.0f) * (7000.0f - x) / 2.25e6f;
  });
  const Curve on_grid = Sampled(3000.0f, 3.3f, 2000, [](float x, int) { return 1.0f / x; });
  const Curve other_grid = Sampled(3001.0f, 3.3f, 2000, [](float x, int) { return 2.0f / x; });
  const float area = Area(filter);
  const auto eval = [&](const Curve& sp, KeptStretches* kept) {
    std::int32_t keep = 1;
    return EvalTFluxesChecked(sp.x.data(), sp.y.data(), sp.n(), true, filter.x.data(),
                              filter.y.data(), filter.n(), true, area, kIntRuleTrapezoid, keep,
                              false, nullptr, true, kept);
  };
  KeptStretches first, second;
  for (int round = 0; round < 2; ++round) {
    for (const Curve* sp : {&on_grid, &other_grid}) {
      KeptStretches* kept = sp == &on_grid ? &first : &second;
      const TFluxResult alone = eval(*sp, nullptr);
      const TFluxResult got = eval(*sp, kept);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.T_F_Spec),
                std::bit_cast<std::uint32_t>(alone.T_F_Spec));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.Cov_Filt),
                std::bit_cast<std::uint32_t>(alone.Cov_Filt));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.Cov_Flux),
                std::bit_cast<std::uint32_t>(alone.Cov_Flux));
    }
  }
  ASSERT_EQ(first.kept.size(), 1u);
  ASSERT_EQ(second.kept.size(), 1u);
  // Each holds a run of the points of its own spectrum.
  const auto holds_points_of = [](const KeptStretches& k, const Curve& sp) {
    const std::vector<float>& x = k.kept[0]->x;
    return !x.empty() && std::search(sp.x.begin(), sp.x.end(), x.begin(), x.end()) != sp.x.end();
  };
  EXPECT_TRUE(holds_points_of(first, on_grid));
  EXPECT_TRUE(holds_points_of(second, other_grid));
}

// A spectrum sampled every 10 Å over 3000-9000 Å (values in double, stored
// as floats).
template <typename Fn>
Curve SampledSpectrum(Fn f) {
  Curve c;
  c.x = closed_form::SampleLambdas();
  for (float v : c.x) c.y.push_back(static_cast<float>(f(static_cast<double>(v))));
  return c;
}

// The mean flux density through a filter against closed forms: a box filter
// on a linear, a square and a power-law spectrum, a triangular filter on a
// constant, and a box whose ends fall inside sampling intervals of the
// spectrum. The rules that integrate the straight lines through the samples
// (T, which the tool uses, M and I) give the closed forms within rounding.
TEST(EvalTFluxes, ClosedFormsThroughABoxAndATriangle) {
  using closed_form::ChordExcessOfSquare;
  using closed_form::kStep;
  const double k = 5000.0 * 5000.0;
  const Curve box = {{4000.0f, 6000.0f}, {1.0f, 1.0f}};
  const Curve triangle = {{4000.0f, 5000.0f, 6000.0f}, {0.0f, 1.0f, 0.0f}};
  // The box's ends inside intervals: the transmission is taken at the
  // spectrum's points only, 0 outside the filter, so between the last point
  // outside (x0) and the first inside (x1) the weighted flux rises along a
  // straight line from 0: that piece [a, x1] holds F(x1)·(x1 − a)·(1 + (a −
  // x0)/h)/2, and likewise at the upper end.
  const double a = 4003.5, b = 5996.25, x1 = 4010.0, xn = 5990.0;
  const Curve cut_box = {{static_cast<float>(a), static_cast<float>(b)}, {1.0f, 1.0f}};
  auto linear = [](double v) { return 1.0 + 1.0e-3 * v; };
  const double lower_share = (x1 - a) * (1.0 + (a - (x1 - kStep)) / kStep) / 2.0;
  const double upper_share = (b - xn) * (1.0 + ((xn + kStep) - b) / kStep) / 2.0;
  const double cut_flux = (xn - x1) + 1.0e-3 * (xn * xn - x1 * x1) / 2.0 +
                          linear(x1) * lower_share + linear(xn) * upper_share;
  const double cut_cover = ((xn - x1) + lower_share + upper_share) / (b - a);
  struct Case {
    const char* what;
    Curve spectrum;
    const Curve* filter;
    double mean;      // ∫F·T dλ / ∫T dλ
    double cover;     // the share of the filter's area the spectrum samples
    double lamb_eff;  // ∫λ·T dλ / ∫T dλ
  };
  const Case cases[] = {
      {"box on a linear spectrum", SampledSpectrum(linear), &box, 1.0 + 1.0e-3 * 5000.0, 1.0,
       5000.0},
      {"box on a square", SampledSpectrum([](double v) { return 1.0e-6 * v * v; }), &box,
       (1.0e-6 * (6000.0 * 6000.0 * 6000.0 - 4000.0 * 4000.0 * 4000.0) / 3.0 +
        ChordExcessOfSquare(1.0e-6, 4000.0, 6000.0)) /
           2000.0,
       1.0, 5000.0},
      {"box on a power law", SampledSpectrum([&](double v) { return 3.0 * k / (v * v); }), &box,
       3.0 * k * (1.0 / 4000.0 - 1.0 / 6000.0) / 2000.0, 1.0, 5000.0},
      {"triangle on a constant", SampledSpectrum([](double) { return 2.5; }), &triangle, 2.5,
       1.0, 5000.0},
      {"box cut inside intervals on a linear spectrum", SampledSpectrum(linear), &cut_box,
       cut_flux / (b - a), cut_cover, (a + b) / 2.0},
  };
  for (const Case& c : cases) {
    for (std::int32_t rule : {kIntRuleTrapezoid, kIntRuleMidpoint, kIntRuleSimpson}) {
      std::int32_t keep = 1;
      const TFluxResult r = Eval(c.spectrum, *c.filter, keep, rule);
      EXPECT_NEAR(r.T_F_Spec, c.mean, 4.0e-6 * c.mean) << c.what << ", rule " << rule;
      EXPECT_NEAR(r.lamb_eff, c.lamb_eff, 1.0e-6 * c.lamb_eff) << c.what << ", rule " << rule;
      EXPECT_NEAR(r.Cov_Filt, c.cover, 2.0e-6) << c.what << ", rule " << rule;
      EXPECT_NEAR(r.Cov_Flux, c.cover, 2.0e-6) << c.what << ", rule " << rule;
      EXPECT_EQ(keep, 1);
    }
  }
}

// A realistic case: a 5800 K blackbody sampled every 5 Å through the Johnson
// V curve, against a quadrature in double precision of the blackbody itself
// (not its samples) times the curve's straight lines, every 0.05 Å. The
// difference is what sampling the spectrum costs, a few parts in a million.
TEST(EvalTFluxes, BlackbodyThroughJohnsonVAgreesWithAFineQuadrature) {
  Curve v;
  {
    std::ifstream in(test_data::ExampleDir("filters") + "Johnson_V.dat");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream row(line);
      float l = 0.0f, t = 0.0f;
      row >> l >> t;
      v.x.push_back(l);
      v.y.push_back(t);
    }
  }
  ASSERT_EQ(v.n(), 54);
  // B_λ(5800 K) in erg s⁻¹ cm⁻² Å⁻¹ sr⁻¹, λ in ångström.
  auto planck = [](double lambda) {
    const double h = 6.62607015e-27, c = 2.99792458e10, k = 1.380649e-16;
    const double l = lambda * 1.0e-8;
    return 2.0 * h * c * c / std::pow(l, 5) / std::expm1(h * c / (l * k * 5800.0)) * 1.0e-8;
  };
  Curve bb;
  for (int i = 0; i <= 800; ++i) {
    const float l = 4500.0f + 5.0f * static_cast<float>(i);
    bb.x.push_back(l);
    bb.y.push_back(static_cast<float>(planck(l)));
  }
  // ∫B·T and ∫T by the midpoint rule on 0.05 Å steps between the curve's points.
  double num = 0.0, den = 0.0;
  for (int i = 0; i + 1 < v.n(); ++i) {
    const double x0 = v.x[i], x1 = v.x[i + 1];
    const int steps = static_cast<int>(std::lround((x1 - x0) / 0.05));
    const double dx = (x1 - x0) / steps;
    for (int s = 0; s < steps; ++s) {
      const double at = x0 + (s + 0.5) * dx;
      const double t = v.y[i] + (v.y[i + 1] - v.y[i]) * (at - x0) / (x1 - x0);
      num += planck(at) * t * dx;
      den += t * dx;
    }
  }
  std::int32_t keep = 1;
  const TFluxResult r = Eval(bb, v, keep);
  EXPECT_EQ(keep, 1);
  EXPECT_NEAR(r.T_F_Spec, num / den, 1.0e-5 * (num / den));
  EXPECT_NEAR(r.Cov_Filt, 1.0, 2.0e-6);
}

// StrictlyIncreasing against the plain pairwise comparison, on sequences
// long enough to span its blocks, with one pair broken in various ways at
// various places.
TEST(StrictlyIncreasing, AgreesWithPairwiseComparison) {
  const float breakers[] = {NAN, -NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 1e-45f, -1e-45f,
                            FLT_MAX, -FLT_MAX};
  auto pairwise = [](const std::vector<float>& x) {
    for (std::size_t i = 1; i < x.size(); ++i) {
      if (!(x[i - 1] < x[i])) return false;
    }
    return true;
  };
  for (int n : {0, 1, 2, 3, 17, 255, 256, 257, 600}) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[i] = -300.0f + 1.5f * static_cast<float>(i);
    ASSERT_TRUE(StrictlyIncreasing(x.data(), n)) << n;
    for (int at : {0, 1, n / 2, 255, 256, n - 1}) {
      if (at < 0 || at >= n) continue;
      for (float b : breakers) {
        std::vector<float> y = x;
        y[at] = b;
        EXPECT_EQ(StrictlyIncreasing(y.data(), n), pairwise(y))
            << "n " << n << ", value " << b << " at " << at;
      }
      std::vector<float> y = x;
      if (at > 0) y[at] = y[at - 1];  // a repeated point
      EXPECT_EQ(StrictlyIncreasing(y.data(), n), pairwise(y)) << "n " << n << ", repeat at " << at;
    }
  }
  // Neighbours that differ by one unit in the last place, and signed zeros.
  const std::vector<std::vector<float>> tables = {
      {-0.0f, 0.0f}, {0.0f, -0.0f}, {-1e-45f, -0.0f}, {0.0f, 1e-45f},
      {1.0f, std::nextafter(1.0f, 2.0f)}, {-INFINITY, -FLT_MAX, FLT_MAX, INFINITY},
      {INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
  for (const auto& t : tables) {
    EXPECT_EQ(StrictlyIncreasing(t.data(), static_cast<std::int32_t>(t.size())), pairwise(t))
        << t[0] << " " << t[1];
  }
}

}  // namespace
}  // namespace qv
