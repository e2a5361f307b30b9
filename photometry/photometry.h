// Synthetic photometry: band integration, the filter flux of a spectrum, the
// filter set with its calibration, and magnitudes in seven systems.
#ifndef QV_PHOTOMETRY_PHOTOMETRY_H_
#define QV_PHOTOMETRY_PHOTOMETRY_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

inline constexpr int kMaxFilters = 300;
inline constexpr int kNumSystems = 7;  // VEGA_std ... NO_calib
inline constexpr std::int32_t kIntRuleTrapezoid = 2;

// Integrates the samples (lambda, F)(1..N) over [lambda_i, lambda_f] with rule
// `Int_Rule` (0 R, 1 L, 2 T, 3 S, 4 M, 5 I, other S). Returns -999.0, clears
// IsKeepOn and prints two console lines when the window misses the samples or
// the wavelengths do not strictly increase.
float IntegralALL(const float* lambda, const float* F, float lambda_i, float lambda_f,
                  std::int32_t N, std::int32_t& IsKeepOn, std::int32_t Int_Rule,
                  std::int32_t show = 0);

// The filter flux of one spectrum through one filter.
struct TFluxResult {
  float T_F_Spec = -999.0f;  // transmission-weighted mean flux density
  float lamb_eff = -999.0f;  // filter mean wavelength, ångström
  float Cov_Filt = 0.0f;     // share of the filter area sampled
  float Cov_Flux = 0.0f;     // share sampled with positive flux
};
TFluxResult EvalTFluxes(const float* ls, const float* Fs, std::int32_t Ns, const float* lf,
                        const float* T, std::int32_t Nf, float A, std::int32_t Int_Rule,
                        std::int32_t& IsKeepOn);

// The filter set of a fit with its calibration; vectors hold Nfilters entries.
struct FilterSet {
  std::int32_t Nfilters = 0;
  std::vector<std::string> name_fil;
  std::vector<std::vector<float>> t_lambda;  // per filter, npt_fil points, ångström
  std::vector<std::vector<float>> t_fluxes;  // transmission
  std::vector<std::int32_t> npt_fil;
  std::vector<float> T_l_Area, T_n_Area, M_ABVega, T_G_Vega, T_F_Vega, lamb_eff;
};

// Reads the filter list, the filter files and the calibration spectra under
// `filter_dir` (used up to its first blank). Returns at once when IsKeepOn is
// 0 (the set is then left empty). A calibration or list failure ends the run
// (exit status 1) after its console lines. `show` 1 prints the echo lines.
void ReadFilters(const std::string& filter_dir, std::int32_t Int_Rule, FilterSet& set,
                 std::int32_t& IsKeepOn, std::int32_t show = 0);

// Magnitudes of one spectrum in one slot: mag[m][j], m filter (0-based),
// j system 0..6; and per filter the coverage shares and the Vega zero point.
// Names of the seven systems, in slot order.
inline constexpr const char* kSystemNames[kNumSystems] = {
    "VEGA_std", "VEGABG04", "ABsystem", "TGsystem", "WFPC2sys", "FOCA_sys", "NO_calib"};

// One spectrum slot of the magnitude array: mag[m][j], m filter (0-based),
// j system (0-based). Holds Nfilters rows once written.
struct MagSlot {
  std::vector<std::array<float, kNumSystems>> mag;
};

// Evaluates the spectrum (ls, Fs)(1..Ns) through every filter of `set`. Does
// nothing when IsKeepOn is 0 on entry. Otherwise sets ZP_Vega to -999.0, then
// writes for filters 1..Nfilters the slot's seven magnitudes, Cov_Filt,
// Cov_Flux and ZP_Vega (vectors are resized to Nfilters as needed).
void EvalFilters(const float* ls, const float* Fs, std::int32_t Ns, const FilterSet& set,
                 std::int32_t Int_Rule, MagSlot& slot, std::vector<float>& Cov_Filt,
                 std::vector<float>& Cov_Flux, std::vector<float>& ZP_Vega,
                 std::int32_t& IsKeepOn);

}  // namespace qv

#endif  // QV_PHOTOMETRY_PHOTOMETRY_H_
