// Magnitudes of one spectrum through every filter, in seven systems.
#include "photometry/magnitudes.h"

#include <algorithm>
#include <cmath>

#include "reports/file_checks.h"
#include "photometry/filter_flux.h"

namespace qv {
namespace {

// Zero points of the systems that do not depend on the filter, and the offset
// of the VEGABG04 system from VEGA_std.
constexpr float kVegaBG04Offset = 0.026f;
constexpr float kWFPC2ZeroPoint = -21.1f;
constexpr float kFOCAZeroPoint = -21.175f;
constexpr float kNoCalibZeroPoint = 0.0f;

// The AB magnitude of a flux density of 1 erg s^-1 cm^-2 Hz^-1 is -48.6.
constexpr float kABOffset = 48.6f;

std::size_t Size(std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0u; }

}  // namespace

void EvalFilters(const float* ls, const float* Fs, std::int32_t Ns, const FilterSet& set,
                 std::int32_t Int_Rule, MagSlot& slot, std::vector<float>& Cov_Filt,
                 std::vector<float>& Cov_Flux, std::vector<float>& ZP_Vega,
                 std::int32_t& IsKeepOn, Output* out, bool want_cov_flux,
                 KeptStretches* kept) {
  if (IsKeepOn == 0) return;

  // Only filters the set fully describes are evaluated.
  std::size_t n = Size(set.Nfilters);
  for (std::size_t size : {set.t_lambda.size(), set.t_fluxes.size(), set.npt_fil.size(),
                           set.T_l_Area.size(), set.M_ABVega.size(), set.T_G_Vega.size(),
                           set.T_F_Vega.size()}) {
    n = std::min(n, size);
  }

  std::fill(ZP_Vega.begin(), ZP_Vega.end(), kUndefined);
  if (ZP_Vega.size() < n) ZP_Vega.resize(n, kUndefined);
  if (Cov_Filt.size() < n) Cov_Filt.resize(n, kUndefined);
  if (Cov_Flux.size() < n) Cov_Flux.resize(n, kUndefined);
  if (slot.mag.size() < n) {
    std::array<float, kNumSystems> undefined;
    undefined.fill(kUndefined);
    slot.mag.resize(n, undefined);
  }

  const bool spectrum_increasing = StrictlyIncreasing(ls, Ns);
  for (std::size_t m = 0; m < n; ++m) {
    const std::vector<float>& lf = set.t_lambda[m];
    const std::vector<float>& T = set.t_fluxes[m];
    const std::int32_t Nf = static_cast<std::int32_t>(
        std::min({Size(set.npt_fil[m]), lf.size(), T.size()}));
    // A photon-counting band needs its weight's area; a set that lacks it
    // leaves the band's values not formed (-999.0).
    const bool photon = WeightingOf(set, m) == Weighting::kPhoton;
    const TFluxResult r =
        photon ? EvalPhotonFluxes(ls, Fs, Ns, spectrum_increasing, lf.data(), T.data(), Nf,
                                  StrictlyIncreasing(lf.data(), Nf),
                                  m < set.T_w_Area.size() ? set.T_w_Area[m] : kUndefined,
                                  Int_Rule, IsKeepOn, false, out)
               : EvalTFluxesChecked(ls, Fs, Ns, spectrum_increasing, lf.data(), T.data(), Nf,
                                    StrictlyIncreasing(lf.data(), Nf), set.T_l_Area[m], Int_Rule,
                                    IsKeepOn, false, out, want_cov_flux, kept);
    Cov_Filt[m] = r.Cov_Filt;
    Cov_Flux[m] = r.Cov_Flux;

    const float FT = r.T_F_Spec;
    const float z1 = 2.5f * std::log10(set.T_F_Vega[m]);
    const float T_G = set.T_G_Vega[m];
    const float zp[kNumSystems] = {
        z1,
        kVegaBG04Offset + z1,
        z1 + set.M_ABVega[m],
        T_G > kUndefined ? T_G + z1 : kUndefined,
        kWFPC2ZeroPoint,
        kFOCAZeroPoint,
        kNoCalibZeroPoint,
    };
    ZP_Vega[m] = z1;

    const float L = 2.5f * std::log10(FT);
    for (int j = 0; j < kNumSystems; ++j) {
      // A zero point that is not a number fails the comparison too.
      slot.mag[m][j] = (FT > 0.0f && zp[j] > kUndefined) ? zp[j] - L : kUndefined;
    }
  }
}

float ABZeroPoint(float T_w_Area, float T_n_Area) {
  return -(2.5f * std::log10(T_w_Area / T_n_Area)) - kABOffset;
}

}  // namespace qv
