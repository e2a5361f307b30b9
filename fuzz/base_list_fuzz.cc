// A base list, parsed and then loaded with the spectra it names. The work
// directory holds two small spectra, "s1.dat" and "s2.dat", that a list may
// name; any other name is a missing spectrum file.
#include <cstdint>
#include <string>

#include "base/base.h"
#include "base/base_list.h"
#include "reports/console.h"
#include "reports/report.h"
#include "fuzz/fuzz_support.h"

namespace {

// A spectrum of 40 points from 3000 to 6900 Å.
std::string SmallSpectrum(float scale) {
  std::string text = "# small spectrum\n# wavelength flux\n";
  for (int k = 0; k < 40; ++k) {
    text += std::to_string(3000 + 100 * k) + " " + std::to_string(scale * (1.0f + 0.01f * k)) +
            "\n";
  }
  return text;
}

const std::string& BaseDir() {
  static const std::string dir = [] {
    const std::string d = qv::fuzz::WorkDir();
    qv::fuzz::WriteFile(d + "s1.dat", SmallSpectrum(1.0f));
    qv::fuzz::WriteFile(d + "s2.dat", SmallSpectrum(2.0f));
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = BaseDir();
  static const std::string path = dir + "list.txt";
  qv::SetDateTextForTesting("Tue Dec 15 08:00:00 2026");
  qv::fuzz::WriteFile(path, qv::fuzz::AsText(data, size));
  qv::fuzz::Guarded([&] {
    const qv::BaseList list = qv::ParseBaseList(path, qv::kNbasemax);
    if (list.entries.size() > static_cast<std::size_t>(qv::kNbasemax)) __builtin_trap();
    qv::CollectedOutput out;
    qv::FitLog log;
    log.out = &out;
    qv::BaseSet base;
    std::int32_t keep_on = 1;
    std::string arq_base = path;
    qv::Read_BASpec(arq_base, dir, 3500.0f, 6000.0f, log, base, keep_on, 1);
  });
  return 0;
}
