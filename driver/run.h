// The run driver: configuration from a grid file, the arguments or standard
// input, the settings echo, and the loop over the fits.
#ifndef QV_DRIVER_RUN_H_
#define QV_DRIVER_RUN_H_

#include "driver/fit_state.h"
#include "driver/run_caches.h"

namespace qv {

// Processes one fit whose name and distance are set in `fit` (IsKeepOn 1):
// reads its output file, runs the model pipeline, writes its tables and tidies
// its log. With `caches` (one per run) the base and filter files parsed for
// earlier fits are used again while unchanged; the fit's outputs are the same.
// Returns whether the fit met a problem and kept its log: it ended with
// IsKeepOn other than 1 (a --strict run counts these).
bool ProcessFit(const RunSettings& run, FitState& fit, RunCaches* caches = nullptr);

// The whole program; returns the exit status.
int RunMain(int argc, char** argv);

}  // namespace qv

#endif  // QV_DRIVER_RUN_H_
