// The two output tables of a fit and the tidy-up of its log file.
#ifndef QV_FIT_TABLES_H_
#define QV_FIT_TABLES_H_

#include <string>

#include "fit/fit_state.h"

namespace qv {

// The base-10 logarithms of the fit's two mass totals and of their young and
// old parts, in solar luminosity units at the fit's distance (megaparsecs).
struct MassLogs {
  float lgM2_all = -999.0f, lgM1_all = -999.0f;
  float lgM2_you = -999.0f, lgM1_you = -999.0f;
  float lgM2_old = -999.0f, lgM1_old = -999.0f;
};

// Computes the six logarithms. Without a usable distance (0 or less, or NaN)
// writes the console warning and leaves the distance factor out.
MassLogs ComputeMassLogs(const RunSettings& run, const FitState& fit);

// The same six logarithms without the console warning, for a second use of
// them (the run's catalogue) after the magnitude table has warned once.
MassLogs MassLogsQuiet(const RunSettings& run, const FitState& fit);

// Writes out_stem + ".MAG.out": one 294-character record per filter. The file
// is replaced even when it gets no record.
void WriteMagnitudeTable(const RunSettings& run, const FitState& fit);

// Writes out_stem + ".SPC.out": max(NOl_grid, NOl_comb, NOl_obs) records of
// nine reals by list output. Columns 1-2 (combined spectrum) are 0.0 past
// NOl_comb, columns 3-4 (observed) past NOl_obs, columns 5-9 (model grid)
// past NOl_grid.
void WriteSpectrumTable(const FitState& fit);

// Closes the fit's log file, then deletes it when the fit ended with
// IsKeepOn 1.
void TidyLog(FitState& fit);

}  // namespace qv

#endif  // QV_FIT_TABLES_H_
