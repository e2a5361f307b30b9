// One fit as a function: the fit-output file read, the models built, the
// combined spectrum formed and measured, the tables formatted. Nothing is
// written and nothing printed: the result holds what the fit made and what
// it would print, for the caller to write.
#ifndef QV_FIT_PROCESS_FIT_H_
#define QV_FIT_PROCESS_FIT_H_

#include <string>
#include <string_view>

#include "fit/fit_caches.h"
#include "fit/fit_result.h"
#include "fit/fit_state.h"
#include "fit/settings.h"

namespace qv {

// The common prefix of a fit's output files: path_DIR + the fit name up to its
// first blank, held in 600 characters.
std::string FitStem(const RunSettings& run, std::string_view fit_name);

// The problem of a fit whose file name (path_DIR + fit name, `name`) does not
// fit the 600-character text of a name: the message, naming the limit. Such a
// fit is not processed: a cut name could be another file, or a folder above.
std::string LongNameProblem(const std::string& name);

// Processes the fit `name` (used up to its first blank; a file in
// run.path_DIR) at `distance` megaparsecs (0 or less: none given) with the
// run's settings. With `caches` (one per thread) the base and filter files
// parsed for earlier fits are used again while unchanged; the result is the
// same. Never throws for bad input: a failure that would stop a run is
// returned in `run_stop`.
FitResult ProcessFit(const RunSettings& run, std::string_view name, float distance,
                     RunCaches* caches = nullptr);

// The same for the fit whose name and distance are set in `fit`, leaving the
// pipeline's working state there (for tests and benchmarks).
FitResult ProcessFit(const RunSettings& run, FitState& fit, RunCaches* caches = nullptr);

}  // namespace qv

#endif  // QV_FIT_PROCESS_FIT_H_
