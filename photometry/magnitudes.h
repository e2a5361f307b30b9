// Magnitudes of a spectrum through every filter of the set, in seven
// photometric systems.
#ifndef QV_PHOTOMETRY_MAGNITUDES_H_
#define QV_PHOTOMETRY_MAGNITUDES_H_

#include <array>
#include <cstdint>
#include <vector>

#include "photometry/filters.h"
#include "photometry/systems.h"

namespace qv {

class Output;
struct KeptStretches;

// Evaluates the spectrum (ls, Fs)(1..Ns) through every filter of `set`. Does
// nothing when IsKeepOn is 0 on entry. Otherwise sets every ZP_Vega entry to
// -999.0, then writes for filters 1..Nfilters the slot's seven magnitudes,
// Cov_Filt, Cov_Flux and ZP_Vega (vectors too short grow to Nfilters, new
// entries -999.0). A filter flux that is not positive, or a zero point that is
// not above -999.0 (or not a number), gives the magnitude -999.0. A failing
// integral prints its lines on `out` (when given). With `want_cov_flux`
// false, for callers that do not use Cov_Flux, its entries may be left out
// (-999.0) where that saves work (EvalTFluxesChecked). With `kept`, spectra
// on the same points as earlier ones take what depends on the filters and
// points alone from the stretches kept there (EvalTFluxesChecked). A
// photon-counting band of the set goes through EvalPhotonFluxes instead, its
// filter flux weighted by λT and its zero points those its calibration made
// with the same weight, so that each of the seven systems keeps its
// definition with photon-weighted means.
void EvalFilters(const float* ls, const float* Fs, std::int32_t Ns, const FilterSet& set,
                 std::int32_t Int_Rule, MagSlot& slot, std::vector<float>& Cov_Filt,
                 std::vector<float>& Cov_Flux, std::vector<float>& ZP_Vega,
                 std::int32_t& IsKeepOn, Output* out, bool want_cov_flux = true,
                 KeptStretches* kept = nullptr);

// The AB zero point of a filter from its areas alone, its weight's area
// T_w_Area and its frequency area T_n_Area (FilterSet):
// -2.5·log10(T_w_Area / T_n_Area) - 48.6, for a set without calibration
// spectra. This less 2.5·log10 of a spectrum's filter flux is its AB
// magnitude (Oke & Gunn 1983); through Vega's spectrum, as EvalFilters makes
// it, the same magnitude may differ in the last bits.
float ABZeroPoint(float T_w_Area, float T_n_Area);

}  // namespace qv

#endif  // QV_PHOTOMETRY_MAGNITUDES_H_
