// The filter list (its count and the filter file names), read with the
// filter files it names and calibrated.
#include <cstdint>
#include <string>

#include "fuzz/filter_dir.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = qv::fuzz::FilterDir();
  qv::fuzz::WriteFile(dir + "ListFilters.txt", qv::fuzz::AsText(data, size));
  qv::fuzz::ReadFilterSet(dir);
  return 0;
}
