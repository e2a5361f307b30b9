// The price of a file stamp, which a kept parse needs at every use: one stat
// of a base spectrum's path. A fit of the reference job stamps its base list,
// every base spectrum, the filter list and every filter file, about 80 files,
// so 80 times this is what the stamps cost a fit. Stamped are the reference
// base's spectra (QV_SHARED_DATA/base), or the example's when it is absent.
// Beside it, the price of an empty system call on the same machine: what a
// stamp costs before the kernel looks at the path, which is most of it where
// the kernel isolates its page tables.
#include <benchmark/benchmark.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cache/file_stamp.h"

namespace {

std::vector<std::string> BaseFiles() {
  std::filesystem::path dir = std::filesystem::path(QV_SHARED_DATA) / "base";
  if (!std::filesystem::is_directory(dir)) {
    dir = std::filesystem::path(QV_SOURCE_DIR) / "examples" / "base";
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  return files;
}

void BM_StampOneFile(benchmark::State& state) {
  const std::vector<std::string> files = BaseFiles();
  std::size_t k = 0;
  qv::FileStamp stamp;
  for (auto _ : state) {
    if (!qv::StampOf(files[k], stamp)) state.SkipWithError("a base file has no stamp");
    benchmark::DoNotOptimize(stamp);
    k = k + 1 == files.size() ? 0 : k + 1;
  }
  state.SetLabel(std::to_string(files.size()) + " files in turn");
}
BENCHMARK(BM_StampOneFile);

void BM_EmptySystemCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(::syscall(SYS_getpid));
}
BENCHMARK(BM_EmptySystemCall);

}  // namespace

BENCHMARK_MAIN();
