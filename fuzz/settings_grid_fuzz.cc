// The settings and fit lines of a grid file: nine setting lines (Phyunits
// under E15.5), the echo of the settings, then fit lines as a run reads them.
#include <algorithm>
#include <cstdint>
#include <string>

#include "common/records/reader.h"
#include "driver/config.h"
#include "driver/fit_state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::RecordSource src;
  src.name = "grid.txt";
  src.data = std::string(qv::fuzz::AsText(data, size));
  qv::fuzz::Guarded([&] {
    qv::RunSettings run;
    qv::ReadSettings(src, qv::PhyunitsRead::kE15_5, /*end_is_missing=*/false, run);
    qv::EchoSettings(run);
    qv::FixPhyunits(run);
    // A run reads one fit line per fit; a few hundred cover every layout.
    const std::int32_t fits = std::min<std::int32_t>(run.N_models, 300);
    for (std::int32_t i = 0; i < fits; ++i) {
      std::string name;
      float distance = 0.0f;
      qv::ReadFitLine(src, name, distance);
    }
  });
  return 0;
}
