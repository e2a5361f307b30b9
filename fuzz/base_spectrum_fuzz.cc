// A base spectrum file, parsed and brought into a base as its first and then
// its second SSP, with the reports a run makes.
#include <cmath>
#include <cstdint>
#include <string>

#include "base/base.h"
#include "base/spectrum_file.h"
#include "reports/console.h"
#include "reports/report.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = qv::fuzz::WorkDir() + "spectrum.dat";
  qv::SetDateTextForTesting("Tue Dec 15 08:00:00 2026");
  qv::fuzz::WriteFile(path, qv::fuzz::AsText(data, size));
  qv::fuzz::Guarded([&] {
    const qv::SpectrumFile file = qv::ParseSpectrumFile(path);
    if (file.points > qv::kSpectrumCapacity || file.lambda.size() != file.flux.size() ||
        file.lambda.size() > static_cast<std::size_t>(file.points) + 1) {
      __builtin_trap();
    }
    qv::CollectedOutput out;
    qv::FitLog log;
    log.out = &out;
    qv::BaseSet base;
    std::int32_t keep_on = 1;
    qv::ApplySpectrumFile(file, path, 3500.0f, 6000.0f, log, base, 1, keep_on);
    qv::ApplySpectrumFile(file, path, 3500.0f, 6000.0f, log, base, 2, keep_on);
    if (base.b_lambda.size() > static_cast<std::size_t>(qv::kN_lambda)) __builtin_trap();
  });
  return 0;
}
