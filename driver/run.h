// The run driver: configuration from a grid file, the arguments or standard
// input, the settings echo, and the loop over the fits.
#ifndef QV_DRIVER_RUN_H_
#define QV_DRIVER_RUN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/fit_state.h"
#include "driver/run_caches.h"

namespace qv {

// How a fit ended.
struct FitOutcome {
  bool problem = false;      // it ended with IsKeepOn 0: its log is kept
  bool measured = false;     // its magnitudes were formed (its combined grid held)
  std::int32_t tables = 0;   // tables written for it
};

// The common prefix of a fit's output files: path_DIR + the fit name up to its
// first blank, held in 600 characters.
std::string FitStem(const RunSettings& run, std::string_view fit_name);

// Processes one fit whose name and distance are set in `fit` (IsKeepOn 1):
// reads its output file, runs the model pipeline, writes its tables and tidies
// its log. With `caches` (one per run) the base and filter files parsed for
// earlier fits are used again while unchanged; the fit's outputs are the same.
FitOutcome ProcessFit(const RunSettings& run, FitState& fit, RunCaches* caches = nullptr);

// The whole program; returns the exit status.
int RunMain(int argc, char** argv);

}  // namespace qv

#endif  // QV_DRIVER_RUN_H_
