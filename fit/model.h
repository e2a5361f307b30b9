// The fitted model spectrum rebuilt from the base and split into the light of
// young and old populations, reddened or with the observed spectrum corrected.
#ifndef QV_FIT_MODEL_H_
#define QV_FIT_MODEL_H_

#include "fit/fit_state.h"
#include "fit/fit_caches.h"

namespace qv {

// Runs the model pipeline of one fit whose output file was read: young/old
// split, base reader, filter reader, reddening term, model spectra. With
// `caches` the base and filter files parsed for earlier fits are used again
// while unchanged; with `law_values` the law's values on the grid are taken
// from, or added to, what earlier fits kept there.
void BuildModels(const RunSettings& run, FitState& fit, RunCaches* caches = nullptr,
                 KeptLawValues* law_values = nullptr);

}  // namespace qv

#endif  // QV_FIT_MODEL_H_
