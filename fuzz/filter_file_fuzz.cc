// A filter file (15 header records, then wavelength and transmission
// points), read and calibrated as the first filter of a set.
#include <cstdint>
#include <string>

#include "fuzz/filter_dir.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = qv::fuzz::FilterDir();
  qv::fuzz::WriteFile(dir + "F1.dat", qv::fuzz::AsText(data, size));
  qv::fuzz::ReadFilterSet(dir);
  return 0;
}
