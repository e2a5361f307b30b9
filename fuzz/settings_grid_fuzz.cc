// The settings and fit lines of a grid file: nine setting lines (Phyunits
// under E15.5), the echo of the settings, then fit lines as a run reads them.
#include <cstdint>
#include <string>

#include "records/reader.h"
#include "run/config.h"
#include "fit/fit_state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::RecordSource src;
  src.name = "grid.txt";
  src.data = std::string(qv::fuzz::AsText(data, size));
  qv::fuzz::Guarded([&] {
    qv::fuzz::ReadSettingsAndFitLines(src, qv::PhyunitsRead::kE15_5, /*end_is_missing=*/false);
  });
  return 0;
}
