// The fit-output file of the spectral-fitting program: what the tool keeps of
// it (population vector, extinction, law code, window, observed spectrum).
#ifndef QV_FIT_FIT_OUTPUT_H_
#define QV_FIT_FIT_OUTPUT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "reports/report.h"

namespace qv {

inline constexpr int kMaxComponents = 300;  // population components of a fit
inline constexpr int kMaxPoints = 10000;    // points of an observed spectrum

// Values read from one fit-output file. Texts are held without trailing
// blanks. Vectors hold Num_base (components) or NOl_obs (points) entries.
struct FitOutput {
  std::string arq_info[4];  // lines 6-9; [1] is the base list file name
  std::int32_t Num_base = 0;
  std::string R_LawOPT;     // extinction-law code
  float qlbdnorm = 0.0f;
  float Olsynini = 0.0f;    // fitted window, ångström
  float Olsynfin = 0.0f;
  float lbd_norm = 0.0f;    // normalisation wavelength, ångström
  float o_fnorm = 0.0f;     // flux scale of the file's fluxes
  float mass_tot1 = 0.0f;
  float mass_tot2 = 0.0f;
  float AV_fit = 0.0f;      // V-band extinction, magnitudes

  std::vector<float> pop_light;  // percent of the light at lbd_norm
  std::vector<float> pop_mass1;  // percent of mass_tot1
  std::vector<float> pop_mass2;  // percent of mass_tot2
  std::vector<float> pop_age;    // years
  std::vector<std::string> basename;
  float sum_mass2 = 0.0f;

  std::int32_t NOl_obs = 0;
  std::vector<float> o_lambda;   // ångström
  std::vector<float> o_fluxes;   // physical units after reading (x o_fnorm x Phyunits)
};

// Values of a fit-output file that the pipeline reads past but a reader of
// the whole file (the Python package) shows. Vectors hold Num_base
// (components) or NOl_obs (points) entries.
struct FitOutputExtras {
  float llow_norm = 0.0f;  // normalisation window, ångström
  float lupp_norm = 0.0f;
  std::vector<float> pop_Z;       // metallicity of each component
  std::vector<float> pop_LM;      // light-to-mass ratio of each component
  std::vector<float> pop_Mstars;  // share of the mass formed still in stars
  std::vector<float> o_model;     // the fitted model at each observed point
  std::vector<float> o_weight;    // the fit's weight of each observed point
};

// Reads the fit-output file `path` (a name without trailing blanks) into
// `out`, quietly: no report, no console line. Returns false when the file
// cannot be opened (`stop_line` 0) or read whole, a count beyond its capacity
// included (`stop_line` is then the line at which reading stopped). With
// `extras`, the values listed there are kept too; `out` is the same. When a
// count is past its capacity (Num_base past 300, NOl_obs past 10000),
// `over_capacity` (when given) tells which and the limit.
bool ParseFitOutput(const std::string& path, FitOutput& out, std::int32_t& stop_line,
                    FitOutputExtras* extras = nullptr, std::string* over_capacity = nullptr);

// The base list a fit names: base_SSP joined with the name on line 7 of its
// fit-output file, cut to 600 characters.
std::string BaseListName(const std::string& base_SSP, const FitOutput& out);

// Reads `arq_synt` into `out` (renewed by the caller for every fit). A missing
// or unreadable file, a file that ends early, or counts beyond the capacities
// (Num_base outside 0..300, NOl_obs outside 0..10000) write the problem report
// to `log`, clear IsKeepOn and return. Values read before the failure stay in
// `out`; a count beyond its capacity is not stored, so the vectors always
// hold Num_base and NOl_obs entries. On success the observed fluxes are in
// physical units: multiplied by o_fnorm, then by Phyunits.
void Read_Out_PX(const std::string& arq_synt, float Phyunits, FitLog& log,
                 FitOutput& out, std::int32_t& IsKeepOn);

}  // namespace qv

#endif  // QV_FIT_FIT_OUTPUT_H_
