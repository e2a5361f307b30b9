// A calibration spectrum (a label and its point count, then the points),
// read as Vega's and used to calibrate a filter set.
#include <cstdint>
#include <string>

#include "fuzz/filter_dir.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = qv::fuzz::FilterDir();
  qv::fuzz::WriteFile(dir + "VegaLR.dat", qv::fuzz::AsText(data, size));
  qv::fuzz::ReadFilterSet(dir);
  return 0;
}
