// The settings and fit lines given on standard input: read one record at a
// time from a stream (Phyunits by list input), as a run without arguments
// reads them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/records/reader.h"
#include "driver/config.h"
#include "driver/fit_state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // fmemopen refuses an empty buffer: an empty stream is a stream at its end.
  std::vector<char> bytes(data, data + size);
  std::FILE* stream = size > 0 ? fmemopen(bytes.data(), size, "r") : std::tmpfile();
  if (stream == nullptr) return 0;
  qv::RecordSource src = qv::StdinSource();
  src.stream = stream;
  qv::fuzz::Guarded([&] {
    qv::RunSettings run;
    if (!qv::ReadSettings(src, qv::PhyunitsRead::kList, /*end_is_missing=*/true, run)) return;
    qv::EchoSettings(run);
    qv::FixPhyunits(run);
    const std::int32_t fits = std::min<std::int32_t>(run.N_models, 300);
    for (std::int32_t i = 0; i < fits; ++i) {
      std::string name;
      float distance = 0.0f;
      qv::ReadFitLine(src, name, distance);
    }
  });
  std::fclose(stream);
  return 0;
}
