// The filter set of a fit: filter curves named in a filter list, calibrated
// against the spectra of Vega and of the standard star BD+17d4708.
#ifndef QV_PHOTOMETRY_FILTERS_H_
#define QV_PHOTOMETRY_FILTERS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/missing.h"
#include "photometry/filter_files.h"

namespace qv {

// The filter set of a fit with its calibration; vectors hold Nfilters entries.
struct FilterSet {
  std::int32_t Nfilters = 0;
  std::vector<std::string> name_fil;
  std::vector<std::vector<float>> t_lambda;  // per filter, npt_fil points, ångström
  std::vector<std::vector<float>> t_fluxes;  // transmission
  std::vector<std::int32_t> npt_fil;
  // Per filter: area in wavelength (Å) and in frequency (Hz), Vega's AB
  // magnitude, Vega's Thuan-Gunn magnitude (BD+17d4708 at 9.5; -999.0 when
  // that star's filter flux is not positive), Vega's filter flux, and the
  // filter's mean wavelength (Å).
  std::vector<float> T_l_Area, T_n_Area, M_ABVega, T_G_Vega, T_F_Vega, lamb_eff;
  // Per filter: how the band weights the flux (a set without entries here
  // is all energy counting), and the area of its weight on its own points,
  // ∫λT dλ for a photon-counting band (Å²) and ∫T dλ for an energy-counting
  // one. A photon-counting band's frequency area T_n_Area is ∫T c/λ dλ
  // (Hz), so that the AB magnitude is -2.5 log10 of ∫F λT dλ / ∫T c/λ dλ,
  // less 48.6; its filter fluxes are photon-weighted means.
  std::vector<Weighting> weighting;
  std::vector<float> T_w_Area;
};

// How filter m of `set` weights the flux: energy counting unless the set
// says otherwise.
inline Weighting WeightingOf(const FilterSet& set, std::size_t m) {
  return m < set.weighting.size() ? set.weighting[m] : Weighting::kEnergy;
}

// What a calibrated band is, as photometric tables give it (Tokunaga &
// Vacca 2005, PASP 117, 421; Bessell & Murphy 2012, PASP 124, 140; the same
// definitions as synphot's avgwave, pivot and rectwidth for a photon-counting
// band). Wavelengths in ångström; a value that could not be formed is -999.0.
struct BandProperties {
  Weighting weighting = Weighting::kEnergy;
  // Mean wavelength ∫λT dλ / ∫T dλ, for either weighting (lamb_eff).
  float lambda_mean = kUndefined;
  // Pivot wavelength, where f_ν = f_λ λ²/c holds for the band's mean flux
  // densities: sqrt(∫T dλ / ∫T/λ² dλ) for an energy-counting band,
  // sqrt(∫λT dλ / ∫T/λ dλ) for a photon-counting one.
  float lambda_pivot = kUndefined;
  // Effective (rectangular) width ∫T dλ / max T.
  float width = kUndefined;
  // Zero points: the band's mean flux density f_λ (erg s^-1 cm^-2 Å^-1,
  // with the band's weighting) of a source of magnitude 0: in the AB system
  // (f_ν = 10^(-48.6/2.5) erg s^-1 cm^-2 Hz^-1 through the band, that is
  // 10^-19.44 · T_n_Area / T_w_Area), and in the VEGA_std system (Vega's
  // own mean flux density through the band, T_F_Vega).
  float zp_ab = kUndefined;
  float zp_vega = kUndefined;
};

// The properties of filter m of a calibrated set, from its curve and the
// areas and fluxes its calibration made.
BandProperties BandPropertiesOf(const FilterSet& set, std::size_t m);

// Reads "ListFilters.txt", the filter files it names and the calibration
// spectra "VegaLR.dat", "Sun_LR.dat" and "BD+17d4708.dat" under `filter_dir`
// (used up to its first blank; names are appended to it directly, so it ends
// with its separator), and calibrates every filter. Returns at once, changing
// nothing, when IsKeepOn is 0 (a fresh set is then empty). A calibration
// spectrum or list that cannot be opened or read throws Error (kRunInput)
// after its console lines; a file that ends while a calibration record, the
// number of filters or a filter name is still needed throws kInputOutput.
// A failing integral leaves -999.0 in the value concerned and clears IsKeepOn.
// Console lines go to `out`; `show` 1 prints the echo lines of the set. With a `cache` (one per run, see
// filter_cache.h) the files' parsed contents are kept and used again while
// the files are unchanged; lines, values and outcomes are the same.
// A list entry 'lib:Facility/Instrument.Band' names the filter of that
// identifier in the folder `filter_library` (filter_library.h), and the
// identifier is its name in the set; such an entry without a library, or
// with a malformed identifier, ends the run like a filter file that cannot
// be opened.
// A filter's weighting is the one its list entry names after the file name,
// else the one its file's header declares, else energy counting; a header
// that declares a word other than "photon" or "energy" throws Error
// (kRunInput) naming the file and the line.
struct FilterCache;
class Output;
void ReadFilters(const std::string& filter_dir, std::int32_t Int_Rule, FilterSet& set,
                 std::int32_t& IsKeepOn, Output& out, std::int32_t show = 0,
                 FilterCache* cache = nullptr, std::string_view filter_library = {});

// Calibrates a set whose curves were given in memory (Nfilters, name_fil,
// t_lambda, t_fluxes and npt_fil filled; each curve of two points or more
// whose wavelengths strictly increase) as ReadFilters calibrates a set read
// from files: with the calibration spectra of `calibration_dir` (used as
// ReadFilters uses its directory) every value is the same, bit for bit. With
// an empty `calibration_dir` only the areas and the mean wavelengths are
// computed; the values that need a calibration spectrum (Vega's AB,
// Thuan-Gunn magnitudes and filter flux) are -999.0. A calibration spectrum
// that cannot be read throws Error (kRunInput) after its console lines; a
// failing integral prints its lines, leaves -999.0 and clears IsKeepOn.
void CalibrateCurves(const std::string& calibration_dir, std::int32_t Int_Rule, FilterSet& set,
                     std::int32_t& IsKeepOn, Output& out);

}  // namespace qv

#endif  // QV_PHOTOMETRY_FILTERS_H_
