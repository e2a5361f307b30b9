// What one fit gives its caller: the model spectra, the combined spectrum,
// the magnitudes of four spectra in seven systems, the mass logarithms, what
// it printed and its problem reports, and its tables formatted. A fit writes
// no file and prints nothing itself: the program (or a library user) decides
// what to do with this.
#ifndef QV_FIT_FIT_RESULT_H_
#define QV_FIT_FIT_RESULT_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/missing.h"
#include "common/reports/console.h"
#include "photometry/magnitudes.h"

namespace qv {

// The four spectra a fit measures, in the order of the magnitude table's
// columns: the combined spectrum, the whole model and its young and old parts.
enum SpectrumSlot : int { kCombinedSpectrum = 0, kWholeModel, kYoungModel, kOldModel };
inline constexpr int kNumSpectra = 4;

// The base-10 logarithms of the fit's two mass totals and of their young and
// old parts, in solar luminosity units at the fit's distance (megaparsecs).
struct MassLogs {
  float lgM2_all = kUndefined, lgM1_all = kUndefined;
  float lgM2_you = kUndefined, lgM1_you = kUndefined;
  float lgM2_old = kUndefined, lgM1_old = kUndefined;
};

struct FitResult {
  // The fit's name up to its first blank, its distance (megaparsecs; 0 or
  // less: none given), the common prefix of its tables (path_DIR + name, held
  // in 600 characters; + ".MAG.out", ".SPC.out") and its log's name.
  std::string name;
  float distance = 0.0f;
  std::string stem;
  std::string log_path;

  // How it ended. `problem`: it met a problem, so its reports belong in its
  // log file. `measured`: its magnitudes were formed. `run_stop` not 0: it met
  // an input or output failure that stops the whole run with that exit status
  // and `run_stop_message` on standard error (what it made until then is
  // here; no table).
  bool problem = false;
  bool measured = false;
  int run_stop = 0;
  std::string run_stop_message;

  // What the fit printed (console lines, with its standard-error lines where
  // they fell), and its problem reports, whole and in order, as its log file
  // holds them: report k is reports[report_ends[k-1], report_ends[k]).
  CollectedOutput output;
  std::string reports;
  std::vector<std::size_t> report_ends;

  // From the fit-output file: V-band extinction (magnitudes) and law code.
  float A_V = kUndefined;
  std::string law;

  // The observed spectrum (ångström; flux in physical units), the model grid
  // (ångström) with the whole model, its young and old parts and the
  // reddening term (10^(-0.4 A_V (q(λ) - q(λ_norm)))), and the combined
  // spectrum. Empty where the fit ended before forming them.
  std::vector<float> observed_wavelength, observed_flux;
  std::vector<float> wavelength, model, young, old, red_term;
  std::vector<float> combined_wavelength, combined_flux;

  // Per filter of the fit's filter list: name (as listed), mean wavelength
  // (ångström), the shares of the band sampled by the observed spectrum
  // (Cov_Filt) and sampled with positive flux (Cov_Flux), the Vega zero
  // point, and magnitudes[slot].mag[filter][system]. -999.0 marks a value
  // that was not formed.
  std::vector<std::string> filters;
  std::vector<float> lambda_mean, Cov_Filt, Cov_Flux, ZP_Vega;
  std::array<MagSlot, kNumSpectra> magnitudes;
  // Per filter, the share of its band inside the range of the fit's
  // extinction law (law_coverage.h), and whether a band reaches past it.
  std::vector<float> law_coverage;
  bool band_past_law = false;
  MassLogs mass_logs;

  // The tables as their files hold them, formed when the settings ask for
  // them (PrintFil 1 or more: the magnitude table; 2 or more: the spectrum
  // table too) and the fit was measured.
  bool has_magnitude_table = false;
  bool has_spectrum_table = false;
  std::string magnitude_table;
  std::string spectrum_table;

  // The reports, one string each.
  std::vector<std::string> Reports() const;
};

}  // namespace qv

#endif  // QV_FIT_FIT_RESULT_H_
