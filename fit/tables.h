// The two output tables of a fit, formatted, and its mass logarithms.
#ifndef QV_FIT_TABLES_H_
#define QV_FIT_TABLES_H_

#include <string>

#include "fit/fit_state.h"

namespace qv {

// Computes the six logarithms. Without a usable distance (0 or less, or NaN)
// writes the console warning (to the fit's output) and leaves the distance
// factor out.
MassLogs ComputeMassLogs(const RunSettings& run, const FitState& fit);

// The same six logarithms without the console warning, for a second use of
// them (the run's catalogue) after the magnitude table has warned once.
MassLogs MassLogsQuiet(const RunSettings& run, const FitState& fit);

// The magnitude table (".MAG.out"): one 294-character record per filter
// (none when the set has no filter), after the distance warning of
// ComputeMassLogs.
std::string FormatMagnitudeTable(const RunSettings& run, const FitState& fit);

// Looks at every number the fit's magnitude table, spectrum table and
// catalogue rows hold (whatever PrintFil asks for, so that a fit's problems
// do not depend on which tables are written) and, when some are not finite
// (Infinity, -Infinity, NaN: a word in the tables, missing in the catalogue),
// makes one problem report for the fit's log with a line per such quantity.
// Returns whether it reported.
bool ReportNonFiniteValues(const RunSettings& run, FitState& fit);

// The spectrum table (".SPC.out"): max(NOl_grid, NOl_comb, NOl_obs) records
// of nine reals by list output. Columns 1-2 (combined spectrum) are 0.0 past
// NOl_comb, columns 3-4 (observed) past NOl_obs, columns 5-9 (model grid)
// past NOl_grid.
std::string FormatSpectrumTable(const FitState& fit);

}  // namespace qv

#endif  // QV_FIT_TABLES_H_
