// The fitted model spectrum rebuilt from the base and split into the light of
// young and old populations, reddened or with the observed spectrum corrected.
#ifndef QV_DRIVER_MODEL_H_
#define QV_DRIVER_MODEL_H_

#include "driver/fit_state.h"

namespace qv {

// Runs the model pipeline of one fit whose output file was read: young/old
// split, base reader, filter reader, reddening term, model spectra.
void BuildModels(const RunSettings& run, FitState& fit);

}  // namespace qv

#endif  // QV_DRIVER_MODEL_H_
