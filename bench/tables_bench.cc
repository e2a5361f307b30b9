// The per-fit work after the photometry: building and sorting the combined
// spectrum, and writing the spectrum table (10000 records of nine reals) and
// the magnitude table (300 filters).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "reports/console.h"
#include "fit/combined.h"
#include "fit/tables.h"

namespace {

// A fit of `nobs` observed points at 1 Å from 3700 Å on a model grid of
// `ngrid` points at 10 Å from 900 Å.
qv::FitState MakeFit(int nobs, int ngrid) {
  qv::FitState f;
  f.fit.NOl_obs = nobs;
  for (int k = 0; k < nobs; ++k) {
    f.fit.o_lambda.push_back(3700.0f + static_cast<float>(k));
    f.fit.o_fluxes.push_back(k % 500 == 250 ? 0.0f : 1.0f);  // a few bad points
  }
  f.NOl_grid = ngrid;
  for (int k = 0; k < ngrid; ++k) {
    const float l = 900.0f + 10.0f * static_cast<float>(k);
    f.base.b_lambda.push_back(l);
    f.allssp_f.push_back(1.0f + l / 10000.0f);
  }
  f.youssp_f = f.allssp_f;
  f.oldssp_f = f.allssp_f;
  f.red_term.assign(ngrid, 0.125f);
  return f;
}

void BM_BuildAndSortCombined(benchmark::State& state) {
  qv::FitState f = MakeFit(static_cast<int>(state.range(0)), 10000);
  for (auto _ : state) {
    qv::BuildCombinedSpectrum(f);
    qv::SortCombined(f.onlambda.data(), f.onfluxes.data(), f.NOl_comb);
    benchmark::DoNotOptimize(f.onlambda.data());
  }
  state.SetItemsProcessed(state.iterations() * f.NOl_comb);
}
BENCHMARK(BM_BuildAndSortCombined)->Arg(4000)->Arg(10000);

void BM_FormatSpectrumTable(benchmark::State& state) {
  qv::FitState f = MakeFit(4000, 10000);
  qv::BuildCombinedSpectrum(f);
  qv::SortCombined(f.onlambda.data(), f.onfluxes.data(), f.NOl_comb);
  for (auto _ : state) benchmark::DoNotOptimize(qv::FormatSpectrumTable(f));
  state.SetItemsProcessed(state.iterations() * 9 * 10000);
}
BENCHMARK(BM_FormatSpectrumTable)->Unit(benchmark::kMillisecond);

void BM_FormatMagnitudeTable(benchmark::State& state) {
  qv::FitState f = MakeFit(100, 100);
  const int n = 300;
  f.filters.Nfilters = n;
  f.filters.name_fil.assign(n, "Johnson_V.dat");
  f.filters.lamb_eff.assign(n, 5504.668f);
  qv::ResetMeasurements(f);
  for (qv::MagSlot& s : f.slots)
    for (auto& row : s.mag) row.fill(17.539f);
  f.fit.mass_tot1 = 1.0e4f;
  f.fit.mass_tot2 = 6.0e3f;
  f.distance = 18.5f;
  qv::CollectedOutput console;
  f.log.out = &console;
  qv::RunSettings run;
  for (auto _ : state) benchmark::DoNotOptimize(qv::FormatMagnitudeTable(run, f));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FormatMagnitudeTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
