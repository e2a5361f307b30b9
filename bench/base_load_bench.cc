// Loading an SSP base from files: 150 spectra of 7000 points each, about one
// million "wavelength flux" records, generated in a temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/base.h"
#include "base/base_cache.h"
#include "base/spectrum_file.h"
#include "records/reader.h"
#include "reports/console.h"

namespace {

constexpr int kSsps = 150;
constexpr int kPoints = 7000;

// Writes the base once per process; returns its directory (with separator).
const std::string& BaseDir() {
  static const std::string dir = [] {
    const std::string d = (std::filesystem::temp_directory_path() /
                           ("qv_base_bench_" + std::to_string(getpid()))).string() + "/";
    std::filesystem::create_directories(d);
    std::FILE* list = std::fopen((d + "list.txt").c_str(), "w");
    std::fprintf(list, "%d\n", kSsps);
    for (int i = 0; i < kSsps; ++i) {
      const std::string name = "ssp_" + std::to_string(i) + ".dat";
      std::fprintf(list, "%s %.6e 0.0200 code_%d 0.75 0.0 0.0\n", name.c_str(),
                   1.0e6 * (i + 1), i);
      std::FILE* f = std::fopen((d + name).c_str(), "w");
      std::fprintf(f, "# synthetic SSP %d\n# wavelength flux\n", i);
      for (int k = 0; k < kPoints; ++k) {
        std::fprintf(f, "%.1f %.4e\n", 1000.0 + 1.5 * k, 1.0e20 * (1.0 + 0.001 * k + i));
      }
      std::fclose(f);
    }
    std::fclose(list);
    std::atexit([] { std::filesystem::remove_all(BaseDir()); });
    return d;
  }();
  return dir;
}

// The whole load as a fit makes it.
void BM_ReadBaseSpectra(benchmark::State& state) {
  const std::string& dir = BaseDir();
  qv::CollectedOutput out;
  qv::FitLog log;
  log.out = &out;
  for (auto _ : state) {
    std::string arq_base = dir + "list.txt";
    qv::BaseSet base;
    std::int32_t keep = 1;
    qv::Read_BASpec(arq_base, dir, 3650.0f, 6800.0f, log, base, keep, 0);
    if (keep != 1 || base.NOl_base != kPoints) state.SkipWithError("base did not load");
    benchmark::DoNotOptimize(base.b_fluxes.data());
  }
  state.SetItemsProcessed(state.iterations() * kSsps * kPoints);
}
BENCHMARK(BM_ReadBaseSpectra)->Unit(benchmark::kMillisecond);

// Later fits of a run with the same base: parsed files kept in the run's cache.
void BM_ReadBaseSpectraCached(benchmark::State& state) {
  const std::string& dir = BaseDir();
  qv::CollectedOutput out;
  qv::FitLog log;
  log.out = &out;
  qv::BaseCache cache;
  for (auto _ : state) {
    std::string arq_base = dir + "list.txt";
    qv::BaseSet base;
    std::int32_t keep = 1;
    qv::Read_BASpec(arq_base, dir, 3650.0f, 6800.0f, log, base, keep, 0, &cache);
    if (keep != 1 || base.NOl_base != kPoints) state.SkipWithError("base did not load");
    benchmark::DoNotOptimize(base.b_fluxes.data());
  }
  state.SetItemsProcessed(state.iterations() * kSsps * kPoints);
}
BENCHMARK(BM_ReadBaseSpectraCached)->Unit(benchmark::kMillisecond);

// The same files read with plain list input only, for comparison.
void BM_ListReadOnly(benchmark::State& state) {
  const std::string& dir = BaseDir();
  for (auto _ : state) {
    for (int i = 0; i < kSsps; ++i) {
      qv::RecordSource src;
      qv::OpenOld(dir + "ssp_" + std::to_string(i) + ".dat", src);
      qv::ListRead(src, {});
      qv::ListRead(src, {});
      float lambda = 0.0f;
      float flux = 0.0f;
      while (qv::ListRead(src, {qv::ListItem::Real(&lambda), qv::ListItem::Real(&flux)}) ==
             qv::IoStatus::kOk) {
        benchmark::DoNotOptimize(flux);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kSsps * kPoints);
}
BENCHMARK(BM_ListReadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
