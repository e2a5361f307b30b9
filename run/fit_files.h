// What the program writes for one fit from its result: the console lines the
// fit made, its tables and its log file.
#ifndef QV_RUN_FIT_FILES_H_
#define QV_RUN_FIT_FILES_H_

#include <cstdint>

#include "fit/fit_result.h"

namespace qv {

// How a fit ended, for the run's tally.
struct FitOutcome {
  bool problem = false;     // it met a problem: its log is kept
  bool measured = false;    // its magnitudes were formed
  std::int32_t tables = 0;  // tables written for it
  // A band of its filters reaches past the range of its extinction law.
  bool band_past_law = false;
};

// Writes the fit's console and standard-error lines (through the program's
// console), then its tables (each written whole under its final name), then
// tidies its log: a fit that met a problem has its reports written to its log
// file (replacing an older one); a fit that met none has an older log of its
// name removed. A run stop the fit met, or a table that cannot be written,
// ends the run: the fit's reports are written to its log first, then RunStop
// is thrown.
FitOutcome WriteFitFiles(const FitResult& result);

}  // namespace qv

#endif  // QV_RUN_FIT_FILES_H_
