// The combined spectrum (observed points inside the trimmed range, bad points
// patched from the model, model points beyond both ends) and the five filter
// evaluations of a fit.
#ifndef QV_DRIVER_COMBINED_H_
#define QV_DRIVER_COMBINED_H_

#include "driver/fit_state.h"

namespace qv {

// Builds onlambda/onfluxes and fills the magnitude slots and coverage of `fit`.
// A combined grid that does not strictly increase ends the fit (console lines,
// problem report, IsKeepOn 0) and returns false: no table is written for it.
bool CombineAndMeasure(FitState& fit);

}  // namespace qv

#endif  // QV_DRIVER_COMBINED_H_
