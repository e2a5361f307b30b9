// One fit as a function: the fit-output file read, the models built, the
// combined spectrum formed and measured, the tables formatted. Nothing is
// written and nothing printed: the result holds what the fit made and what
// it would print, for the caller to write. With fit/settings.h and
// fit/fit_result.h, this is what a program built on the library includes.
#ifndef QV_FIT_PROCESS_FIT_H_
#define QV_FIT_PROCESS_FIT_H_

#include <string>
#include <string_view>

#include "fit/fit_result.h"
#include "fit/settings.h"

namespace qv {

// One thread's kept parses of base and filter files (fit/fit_caches.h).
struct RunCaches;

// The common prefix of a fit's output files: path_DIR + the fit name up to its
// first blank, held in 600 characters.
std::string FitStem(const RunSettings& run, std::string_view fit_name);

// Processes the fit `name` (used up to its first blank; a file in
// run.path_DIR) at `distance` megaparsecs (0 or less: none given) with the
// run's settings. With `caches` (one per thread) the base and filter files
// parsed for earlier fits are used again while unchanged, and so are the
// memos of earlier fits for inputs equal bit for bit; the result is the
// same. Without it the fit keeps its memos to itself. Never throws for bad input: a failure after which a run cannot go on
// is returned in the result's `stop`.
FitResult ProcessFit(const RunSettings& run, std::string_view name, float distance,
                     RunCaches* caches = nullptr);

}  // namespace qv

#endif  // QV_FIT_PROCESS_FIT_H_
