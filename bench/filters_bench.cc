// Synthetic photometry timings.
//
// EvalFilters: one spectrum of 7000 points (1000-25000 Å, smooth with a few
// absorption dips) through 12 filters of 100 to 1000 points each, one call
// per iteration: the driver makes five such calls per fit.
// ReadFilters: the reference filter set (21 filters and three calibration
// spectra), read and calibrated once per iteration: the driver does this for
// every fit, from its cache of parsed files after the first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "reports/console.h"
#include "photometry/filter_cache.h"
#include "photometry/filter_flux.h"
#include "photometry/photometry.h"

namespace qv {
namespace {

struct Spectrum {
  std::vector<float> x, y;
};

Spectrum MakeSpectrum(int n) {
  Spectrum s;
  for (int i = 0; i < n; ++i) {
    const float x = 1000.0f + 24000.0f * static_cast<float>(i) / static_cast<float>(n - 1);
    float y = 1e-15f * std::pow(x / 5000.0f, -1.5f);
    if (i % 97 < 3) y *= 0.5f;
    s.x.push_back(x);
    s.y.push_back(y);
  }
  return s;
}

// Twelve smooth bell-shaped filters spread over 3000-23000 Å, with 100 to
// 1000 points each.
FilterSet MakeFilters() {
  FilterSet set;
  const int kFilters = 12;
  set.Nfilters = kFilters;
  for (int m = 0; m < kFilters; ++m) {
    const float centre = 3500.0f + 1600.0f * static_cast<float>(m);
    const float half_width = 400.0f + 60.0f * static_cast<float>(m);
    const int points = 100 + (900 * m) / (kFilters - 1);
    std::vector<float> lf, T;
    for (int i = 0; i < points; ++i) {
      const float u = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(points - 1);
      lf.push_back(centre + half_width * u);
      T.push_back(0.9f * (1.0f - u * u));
    }
    std::int32_t keep = 1;
    const std::int32_t n = static_cast<std::int32_t>(lf.size());
    set.name_fil.push_back("bell" + std::to_string(m));
    set.T_l_Area.push_back(IntegralALL(lf.data(), T.data(), lf.front(), lf.back(), n, keep,
                                       kIntRuleTrapezoid, nullptr));
    set.T_n_Area.push_back(1.0f);
    set.M_ABVega.push_back(0.1f);
    set.T_G_Vega.push_back(0.2f);
    set.T_F_Vega.push_back(1e-9f);
    set.lamb_eff.push_back(centre);
    set.npt_fil.push_back(n);
    set.t_lambda.push_back(std::move(lf));
    set.t_fluxes.push_back(std::move(T));
  }
  return set;
}

void BM_EvalFilters(benchmark::State& state) {
  const Spectrum s = MakeSpectrum(7000);
  const FilterSet set = MakeFilters();
  MagSlot slot;
  std::vector<float> cov_filt, cov_flux, zp;
  KeptStretches stretches;
  for (auto _ : state) {
    std::int32_t keep = 1;
    EvalFilters(s.x.data(), s.y.data(), static_cast<std::int32_t>(s.x.size()), set,
                kIntRuleTrapezoid, slot, cov_filt, cov_flux, zp, keep, nullptr, true,
                &stretches);
    benchmark::DoNotOptimize(slot.mag.data());
    if (keep != 1) state.SkipWithError("a filter evaluation failed");
  }
}
BENCHMARK(BM_EvalFilters)->Unit(benchmark::kMicrosecond);

void BM_ReadFilters(benchmark::State& state) {
  const std::string dir = std::string(QV_SHARED_DATA) + "/filters/";
  CollectedOutput out;
  for (auto _ : state) {
    FilterSet set;
    std::int32_t keep = 1;
    ReadFilters(dir, kIntRuleTrapezoid, set, keep, out, 0);
    benchmark::DoNotOptimize(set.M_ABVega.data());
    if (keep != 1) state.SkipWithError("the filter set failed");
  }
}
BENCHMARK(BM_ReadFilters)->Unit(benchmark::kMillisecond);

// The same with the run's cache of parsed files, as for every fit after the
// first: only the checks and the calibration are made again.
void BM_ReadFiltersCached(benchmark::State& state) {
  const std::string dir = std::string(QV_SHARED_DATA) + "/filters/";
  FilterCache cache;
  CollectedOutput out;
  for (auto _ : state) {
    FilterSet set;
    std::int32_t keep = 1;
    ReadFilters(dir, kIntRuleTrapezoid, set, keep, out, 0, &cache);
    benchmark::DoNotOptimize(set.M_ABVega.data());
    if (keep != 1) state.SkipWithError("the filter set failed");
  }
}
BENCHMARK(BM_ReadFiltersCached)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
