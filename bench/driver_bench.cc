// The driver's own work per fit: reading the settings and the fit lines of a
// large grid file, and the model spectra of one fit on the shared SSP base
// (base and filter set read, reddening term, 51 components summed).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "records/reader.h"
#include "records/writer.h"
#include "reports/console.h"
#include "run/config.h"
#include "fit/model.h"

namespace {

constexpr int kFitLines = 1000000;

// A grid file of nine settings and a million fit lines.
std::string WriteGrid() {
  std::string text = "1000000\nfits/\nbase/\nfilters/\n1.0\n1.\n0\n1\n0\n";
  char line[64];
  for (int i = 0; i < kFitLines; ++i) {
    std::snprintf(line, sizeof line, "galaxy_%07d.out  %d.25\n", i, i % 300);
    text += line;
  }
  const std::string path = "/tmp/qv_driver_bench_grid.txt";
  qv::WriteFileOrDie(path, text);
  return path;
}

void BM_GridFileFitLines(benchmark::State& state) {
  const std::string path = WriteGrid();
  for (auto _ : state) {
    qv::RecordSource src;
    qv::OpenOld(path, src);
    qv::RunSettings run;
    qv::ReadSettings(src, qv::PhyunitsRead::kE15_5, false, run);
    std::string name;
    float distance = 0.0f;
    for (int i = 0; i < run.N_models; ++i) qv::ReadFitLine(src, name, distance);
    benchmark::DoNotOptimize(distance);
  }
  state.SetItemsProcessed(state.iterations() * kFitLines);
  std::remove(path.c_str());
}
BENCHMARK(BM_GridFileFitLines)->Unit(benchmark::kMillisecond);

void BM_BuildModels(benchmark::State& state) {
  const std::string data = QV_SHARED_DATA;
  if (access((data + "/base/base_list.txt").c_str(), R_OK) != 0) {
    state.SkipWithError("no shared data");
    return;
  }
  qv::CollectedOutput console;
  qv::RunSettings run;
  run.base_SSP = data + "/base/";
  run.Fil__Dir = data + "/filters/";
  run.t_cutGyr = 1.0f;
  // Argument 1: with the run's caches of parsed base and filter files, as for
  // every fit of a run after the first.
  qv::RunCaches caches;
  qv::RunCaches* use = state.range(0) == 1 ? &caches : nullptr;
  for (auto _ : state) {
    qv::FitState fit;
    fit.log.out = &console;
    qv::FitOutput& f = fit.fit;
    f.arq_info[1] = "base_list.txt";
    f.Num_base = 51;
    f.R_LawOPT = "CCM";
    f.Olsynini = 3700.0f;
    f.Olsynfin = 8000.0f;
    f.lbd_norm = 4020.0f;
    f.o_fnorm = 1.0f;
    f.AV_fit = 0.3f;
    for (int j = 0; j < 51; ++j) {
      const float share = j % 10 == 0 ? 20.0f : 0.0f;
      f.pop_light.push_back(share);
      f.pop_mass1.push_back(share);
      f.pop_mass2.push_back(share);
      f.pop_age.push_back(j < 25 ? 1.0e8f : 5.0e9f);
      f.sum_mass2 = f.sum_mass2 + share;
    }
    qv::BuildModels(run, fit, use);
    benchmark::DoNotOptimize(fit.allssp_f.data());
    console.Clear();
  }
}
BENCHMARK(BM_BuildModels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
