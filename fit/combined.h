// The combined spectrum (observed points inside the trimmed range, bad points
// patched from the model, model points beyond both ends) and the five filter
// evaluations of a fit.
#ifndef QV_FIT_COMBINED_H_
#define QV_FIT_COMBINED_H_

#include <cstdint>
#include <vector>

#include "fit/fit_state.h"
#include "photometry/filter_flux.h"

namespace qv {

// Builds onlambda/onfluxes and fills the magnitude slots and coverage of `fit`.
// A combined grid that does not strictly increase ends the fit (console lines,
// problem report, IsKeepOn 0) and returns false: no table is written for it.
// With `stretches` the filter evaluations take what depends on the filters
// and wavelengths alone from, or add it to, what earlier spectra kept there.
bool CombineAndMeasure(FitState& fit, KeptStretches* stretches = nullptr);

// Sets the four magnitude slots and those of the age bins (Nfilters rows of
// seven values), Cov_Filt, Cov_Flux and ZP_Vega to the marker -999.0, so
// that a value no evaluation of this fit rewrote shows the marker rather than
// anything older.
void ResetMeasurements(FitState& fit);

// The unsorted combined spectrum: sets NOl_trim, NOl_comb and
// onlambda/onfluxes (NOl_comb entries each) from the
// observed spectrum and the model `allssp_f` on the grid `b_lambda`. When
// fewer than one observed point survives the end cuts, the combined spectrum
// is the whole model.
void BuildCombinedSpectrum(FitState& fit);

// Puts the first `n` points of (lambda, flux) in increasing wavelength order,
// stably: each point moves below every earlier point whose wavelength is
// greater than its own and no further, so equal wavelengths keep their order
// and a NaN wavelength stays where it is, with no point crossing it.
void SortCombined(float* lambda, float* flux, std::int32_t n);

// True when every wavelength of lambda(1..n) exceeds the one before it
// (the difference, formed in single precision, is above 0).
bool GridIncreases(const float* lambda, std::int32_t n);

}  // namespace qv

#endif  // QV_FIT_COMBINED_H_
