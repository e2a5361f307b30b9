// The fit-output file of one fit, read as a run reads it, problem reports
// included.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reports/report.h"
#include "fit/fit_output.h"
#include "reports/console.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = qv::fuzz::WorkDir() + "fit.txt";
  qv::SetDateTextForTesting("Tue Dec 15 08:00:00 2026");
  qv::fuzz::WriteFile(path, qv::fuzz::AsText(data, size));
  qv::fuzz::Guarded([&] {
    qv::CollectedOutput output;
    qv::FitLog log;
    log.out = &output;
    qv::FitOutput out;
    std::int32_t keep_on = 1;
    qv::Read_Out_PX(path, 1.0f, log, out, keep_on);
    // The vectors always hold Num_base and NOl_obs entries, whatever the file.
    const auto rows = static_cast<std::size_t>(out.Num_base);
    const auto points = static_cast<std::size_t>(out.NOl_obs);
    if (out.pop_light.size() != rows || out.pop_mass1.size() != rows ||
        out.pop_mass2.size() != rows || out.pop_age.size() != rows ||
        out.basename.size() != rows || out.o_lambda.size() != points ||
        out.o_fluxes.size() != points) {
      std::abort();
    }
  });
  return 0;
}
