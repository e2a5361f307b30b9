// The two output tables of a fit and the tidy-up of its log file.
#ifndef QV_DRIVER_TABLES_H_
#define QV_DRIVER_TABLES_H_

#include <string>

#include "driver/fit_state.h"

namespace qv {

// Writes out_stem + ".MAG.out": one 294-character record per filter.
void WriteMagnitudeTable(const RunSettings& run, const FitState& fit);

// Writes out_stem + ".SPC.out": NOl_grid records of nine reals by list output.
void WriteSpectrumTable(const FitState& fit);

// Deletes the fit's log file when the fit ended with IsKeepOn 1.
void TidyLog(const FitState& fit);

}  // namespace qv

#endif  // QV_DRIVER_TABLES_H_
