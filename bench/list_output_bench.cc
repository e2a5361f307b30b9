// List output of the spectrum table's workload: 10,000 records of nine reals
// written to a file. Reported per value (items_per_second gives values/s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "records/format.h"
#include "records/writer.h"

namespace {

// Both timings format the same mix of magnitudes, zeros and negatives: one builds and writes a
// whole file per iteration, the other appends a single value per iteration without touching a
// file.
constexpr int kRecords = 10000;
constexpr int kPerRecord = 9;

std::vector<float> SpectrumLikeValues() {
  // The fixed seed gives both timings the same values, run after run.
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> v;
  v.reserve(kRecords * kPerRecord);
  for (int r = 0; r < kRecords; ++r) {
    float lambda = 3000.0f + 0.5f * static_cast<float>(r);
    v.push_back(lambda);
    v.push_back(unit(rng) * 2.0f);                   // fluxes near 1
    v.push_back(unit(rng) * 1e-16f);                  // fluxes in physical units
    v.push_back(r % 7 == 0 ? 0.0f : unit(rng));      // weights, some zero
    v.push_back(unit(rng) * 3.0f);
    v.push_back(unit(rng) * 3.0f);
    v.push_back(unit(rng) * 3.0f);
    v.push_back(-999.0f);                             // undefined marker
    v.push_back(-unit(rng) * 0.4f);                   // reddening terms
  }
  return v;
}

void BM_ListOutputToFile(benchmark::State& state) {
  std::vector<float> values = SpectrumLikeValues();
  std::string path = "/tmp/qv_list_output_bench.SPC.out";
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (int r = 0; r < kRecords; ++r) {
      // Record r starts at r * 9: record 2 covers values 18 to 26.
      qv::AppendListRecord(text, std::span<const float>(values.data() + r * kPerRecord, kPerRecord));
    }
    qv::WriteFileOrDie(path, text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords * kPerRecord);
  // kIsRate divides the value count by the measured time and kInvert turns that into seconds per
  // value: 9 ms for an iteration of 90,000 values gives 100 ns.
  state.counters["ns_per_value"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecords * kPerRecord,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
  std::remove(path.c_str());
}
BENCHMARK(BM_ListOutputToFile)->Unit(benchmark::kMillisecond);

void BM_ListOutputValue(benchmark::State& state) {
  std::vector<float> values = SpectrumLikeValues();
  std::string text;
  // Room for 32 characters per value, taken before the loop: up to that average length no
  // reallocation is timed.
  text.reserve(32 * values.size());
  std::size_t i = 0;
  for (auto _ : state) {
    // After the 90,000th value both restart, which keeps the index in range and bounds the text.
    if (i == values.size()) {
      i = 0;
      text.clear();
    }
    qv::AppendListReal(text, values[i++]);
  }
  benchmark::DoNotOptimize(text.data());
}
BENCHMARK(BM_ListOutputValue);

}  // namespace

BENCHMARK_MAIN();
