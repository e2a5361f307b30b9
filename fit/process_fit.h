// One fit from its name to its tables: the fit-output file read, the models
// built, the combined spectrum formed and measured, the tables written and the
// log tidied.
#ifndef QV_FIT_PROCESS_FIT_H_
#define QV_FIT_PROCESS_FIT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "fit/fit_caches.h"
#include "fit/fit_state.h"

namespace qv {

// How a fit ended.
struct FitOutcome {
  bool problem = false;      // it ended with IsKeepOn 0: its log is kept
  bool measured = false;     // its magnitudes were formed (its combined grid held)
  std::int32_t tables = 0;   // tables written for it
  // A band of its filters reaches past the range of its extinction law.
  bool band_past_law = false;
};

// The common prefix of a fit's output files: path_DIR + the fit name up to its
// first blank, held in 600 characters.
std::string FitStem(const RunSettings& run, std::string_view fit_name);

// Processes one fit whose name and distance are set in `fit` (IsKeepOn 1):
// reads its output file, runs the model pipeline, writes its tables and tidies
// its log. With `caches` (one per run) the base and filter files parsed for
// earlier fits are used again while unchanged; the fit's outputs are the same.
FitOutcome ProcessFit(const RunSettings& run, FitState& fit, RunCaches* caches = nullptr);

}  // namespace qv

#endif  // QV_FIT_PROCESS_FIT_H_
