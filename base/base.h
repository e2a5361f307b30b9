// The SSP base of a fit: the base list file and one spectrum file per SSP,
// brought onto one common wavelength grid.
#ifndef QV_BASE_BASE_H_
#define QV_BASE_BASE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/spectrum_file.h"
#include "common/missing.h"
#include "reports/report.h"

namespace qv {

inline constexpr int kNbasemax = 300;   // SSPs in a base
inline constexpr int kN_lambda = 10000; // points of a wavelength grid

// The loaded base. `b_lambda` holds the filled leading slots of the grid; all
// slots beyond its size are the marker -999.0. `b_fluxes` holds one column per
// SSP as read. Lambda() and Flux() give the values with the marker filled in.
struct BaseSet {
  std::int32_t Num_base = 0;
  std::int32_t Num_ages = 0;
  std::int32_t Num_mets = 0;
  std::int32_t NOl_base = 0;
  std::int32_t Ilowbase = 0;
  std::int32_t Iuppbase = 0;
  std::vector<std::string> filebase, cod_base;  // "NONE" when reset
  std::vector<float> age_base, met_base, Mst_base, ind_exAV, alphbase, QHc_base;
  std::vector<float> b_lambda;                 // common grid, ångström
  std::vector<std::vector<float>> b_fluxes;    // one column per SSP, as read

  // b_lambda(k), k 1-based, with -999.0 beyond the filled slots.
  float Lambda(int k) const {
    return k >= 1 && k <= static_cast<int>(b_lambda.size()) ? b_lambda[k - 1] : kUndefined;
  }
  // b_fluxes(k, j), both 1-based, with -999.0 where nothing was read.
  float Flux(int k, int j) const {
    if (j < 1 || j > static_cast<int>(b_fluxes.size())) return kUndefined;
    const std::vector<float>& c = b_fluxes[j - 1];
    return k >= 1 && k <= static_cast<int>(c.size()) ? c[k - 1] : kUndefined;
  }
};

// Brings a parsed spectrum file `file` (named `arq_file`) into the base as
// SSP `i` (1-based): its wavelengths into the grid b_lambda, its fluxes into
// column i of b_fluxes (items a statement left unchanged keep the slot's
// value), sets NOl_base, Ilowbase and Iuppbase, and writes the reader's
// reports to `log`. A file that could not be opened ends the run (exit status
// 1) after its report; one that ends inside its comment lines ends it as a
// failed input statement (exit status 2). Returns false when the spectrum is
// refused (IsKeepOn is then 0).
bool ApplySpectrumFile(const SpectrumFile& file, const std::string& arq_file, float Olsynini,
                       float Olsynfin, FitLog& log, BaseSet& base, int i,
                       std::int32_t& IsKeepOn);

// Reads the spectrum file `arq_file` as SSP `i`: ParseSpectrumFile, then
// ApplySpectrumFile.
bool ReadTextBAS(const std::string& arq_file, float Olsynini, float Olsynfin, FitLog& log,
                 BaseSet& base, int i, std::int32_t& IsKeepOn);

// Loads the base named `arq_base` (list file) with spectra under `base_dir`
// for the window [Olsynini, Olsynfin], writing its problem reports to `log`.
// The grid and fluxes are cleared first, whatever happens next; a load that
// fails after some spectra were read keeps those spectra. On return
// `base.Num_base` is the number of SSPs of the list (0 when the list holds
// more than Nbasemax; unchanged when its count cannot be read or IsKeepOn is 0
// on entry). Every SSP must share the wavelength grid of the first. `arq_base`
// becomes "NONE" when the call gives up, and IsKeepOn 0. A missing list or
// spectrum file ends the run (exit status 1) after its report. `show` is the
// verbosity: 1 prints the echo, header, data and window-warning lines, 5 only
// the dump of every spectrum.
void Read_BASpec(std::string& arq_base, const std::string& base_dir, float Olsynini,
                 float Olsynfin, FitLog& log, BaseSet& base, std::int32_t& IsKeepOn,
                 std::int32_t show = 0);

// The same, with the parsed list and spectrum files kept in `cache` (one per
// run, see base_cache.h) so that later fits with the same base read no file
// again while it is unchanged. Console lines, reports and the loaded base are
// the same as without the cache.
struct BaseCache;
void Read_BASpec(std::string& arq_base, const std::string& base_dir, float Olsynini,
                 float Olsynfin, FitLog& log, BaseSet& base, std::int32_t& IsKeepOn,
                 std::int32_t show, BaseCache* cache);

}  // namespace qv

#endif  // QV_BASE_BASE_H_
