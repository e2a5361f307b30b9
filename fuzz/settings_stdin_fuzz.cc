// The settings and fit lines given on standard input: read one record at a
// time from a stream (Phyunits by list input), as a run without arguments
// reads them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records/reader.h"
#include "run/config.h"
#include "fit/fit_state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // fmemopen refuses an empty buffer: an empty stream is a stream at its end.
  std::vector<char> bytes(data, data + size);
  std::FILE* stream = size > 0 ? fmemopen(bytes.data(), size, "r") : std::tmpfile();
  if (stream == nullptr) return 0;
  qv::RecordSource src = qv::StdinSource();
  src.stream = stream;
  qv::fuzz::Guarded([&] {
    qv::fuzz::ReadSettingsAndFitLines(src, qv::PhyunitsRead::kList, /*end_is_missing=*/true);
  });
  std::fclose(stream);
  return 0;
}
