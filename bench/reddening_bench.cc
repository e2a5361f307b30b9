// The reddening term of one fit on a full 10,000-point grid for each law
// code, and an interpolation sweep along a grid as the model and filter code
// make it. Reported per grid point (items_per_second gives points/s).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reports/interpolation.h"
#include "reports/console.h"
#include "reddening/reddening.h"

namespace {

constexpr int kGrid = 10000;

// A grid inside every law's range (3000 to 8000 Å), so no report is made.
std::vector<float> Grid() {
  std::vector<float> grid(kGrid);
  for (int k = 0; k < kGrid; ++k) grid[k] = 3000.0f + 0.5f * static_cast<float>(k);
  return grid;
}

void BM_EvalRedTerm(benchmark::State& state, const char* code) {
  const std::vector<float> b_lambda = Grid();
  std::vector<float> red_term;
  qv::CollectedOutput out;
  qv::FitLog log;
  log.out = &out;
  for (auto _ : state) {
    float qlbdnorm = 0.0f;
    std::int32_t IsKeepOn = 1;
    qv::EvalRedTerm(b_lambda, red_term, 5500.0f, qlbdnorm, code, log, IsKeepOn);
    benchmark::DoNotOptimize(red_term.data());
    benchmark::DoNotOptimize(qlbdnorm);
  }
  state.SetItemsProcessed(state.iterations() * kGrid);
}
BENCHMARK_CAPTURE(BM_EvalRedTerm, CAL, "CAL");
BENCHMARK_CAPTURE(BM_EvalRedTerm, CCJ, "CCJ");
BENCHMARK_CAPTURE(BM_EvalRedTerm, CCM, "CCM");
BENCHMARK_CAPTURE(BM_EvalRedTerm, GD1, "GD1");
BENCHMARK_CAPTURE(BM_EvalRedTerm, GD3, "GD3");

// Reading a 10,000-point table at 20,000 growing abscissae, continuing the
// search from call to call.
void BM_InterpolationSweep(benchmark::State& state) {
  const std::vector<float> X = Grid();
  std::vector<float> Y(kGrid);
  for (int k = 0; k < kGrid; ++k) Y[k] = 1.0f + 1.0e-4f * static_cast<float>(k % 97);
  for (auto _ : state) {
    std::int32_t ilastval = 0;
    float sum = 0.0f;
    for (int k = 0; k < 2 * kGrid; ++k) {
      const float x = 3000.0f + 0.25f * static_cast<float>(k);
      sum += qv::LINEAR1_Deg(x, X.data(), Y.data(), kGrid, ilastval);
      ilastval = 1;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kGrid);
}
BENCHMARK(BM_InterpolationSweep);

}  // namespace

BENCHMARK_MAIN();
