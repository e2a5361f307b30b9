// What one fit gives its caller: the model spectra, the combined spectrum,
// the magnitudes of four spectra in seven systems, the mass logarithms, what
// it printed and its problem reports, and its tables formatted. A fit writes
// no file and prints nothing itself: the program (or a library user) decides
// what to do with this.
#ifndef QV_FIT_FIT_RESULT_H_
#define QV_FIT_FIT_RESULT_H_

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "photometry/systems.h"
#include "properties/properties.h"

namespace qv {

// What a result holds where a number was not formed (the files show -999.0
// there).
inline constexpr float kNotFormed = std::numeric_limits<float>::quiet_NaN();

// The four spectra a fit measures, in the order of the magnitude table's
// columns: the combined spectrum, the whole model and its young and old parts.
enum SpectrumSlot : int { kCombinedSpectrum = 0, kWholeModel, kYoungModel, kOldModel };
inline constexpr int kNumSpectra = 4;

// The base-10 logarithms of the fit's two mass totals and of their young and
// old parts, in solar masses at the fit's distance (megaparsecs). Not formed
// for a fit without a distance, whose logarithms are no masses.
struct MassLogs {
  float lgM2_all = kNotFormed, lgM1_all = kNotFormed;
  float lgM2_you = kNotFormed, lgM1_you = kNotFormed;
  float lgM2_old = kNotFormed, lgM1_old = kNotFormed;
};

// The model split into age bins, when the run gives bin edges (all empty
// otherwise; fit/age_bins.h says which bin an age falls in). Per bin, in bin
// order: the shares (0-1) of the fit's light at lbd_norm and of its first and
// second mass totals; the model spectrum of the bin's components on the model
// grid, reddened or with the observed spectrum corrected as the whole model
// is, in its units; and its magnitudes, mag[filter][system], as those of the
// young and old parts. A bin without light has a spectrum of zeros and no
// magnitudes (kNotFormed).
struct AgeBins {
  std::vector<float> edges_gyr;
  std::vector<float> light, mass1, mass2;
  std::vector<std::vector<float>> spectra;
  std::vector<MagSlot> magnitudes;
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
  // log file. `measured`: its magnitudes were formed. `stop`: it met an input
  // or output failure after which a run cannot go on (what it made until
  // then is here; no table).
  bool problem = false;
  bool measured = false;
  std::optional<Error> stop;

  // What the fit printed: its console lines, and its diagnostic lines (each
  // without the program's name, ended by a line feed) with where each fell
  // among the console lines (the size of `console` when it was written). Its
  // problem reports, whole and in order, as its log file holds them: report
  // k is reports[report_ends[k-1], report_ends[k]).
  std::string console;
  std::vector<std::pair<std::size_t, std::string>> diagnostics;
  std::string reports;
  std::vector<std::size_t> report_ends;
  // Which reports are notes, as runs of report indexes [first, first +
  // count): a model-grid point outside the extinction law's range, which
  // leaves the fit's status as it was. The other reports tell what made the
  // fit a problem.
  std::vector<std::pair<std::size_t, std::size_t>> note_runs;

  // From the fit-output file: V-band extinction (magnitudes) and law code.
  float A_V = kNotFormed;
  std::string law;

  // The observed spectrum (ångström; flux in physical units), the model grid
  // (ångström) with the whole model, its young and old parts and the
  // reddening term (10^(-0.4 A_V (q(λ) - q(λ_norm)))), and the combined
  // spectrum. Empty where the fit ended before forming them.
  std::vector<float> observed_wavelength, observed_flux;
  std::vector<float> wavelength, model, young, old, red_term;
  std::vector<float> combined_wavelength, combined_flux;

  // Per filter of the fit's filter list: name (as listed, without trailing
  // blanks), mean wavelength (ångström), the shares of the band sampled by
  // the observed spectrum (Cov_Filt) and sampled with positive flux
  // (Cov_Flux), the Vega zero point, and magnitudes[slot].mag[filter][system].
  // A value that was not formed is kNotFormed (not a number).
  std::vector<std::string> filters;
  std::vector<float> lambda_mean, Cov_Filt, Cov_Flux, ZP_Vega;
  // Per filter: true for a photon-counting band (flux weighted by λT),
  // false for an energy-counting one.
  std::vector<bool> photon_counting;
  std::array<MagSlot, kNumSpectra> magnitudes;
  // Per filter, the share of its band inside the range of the fit's
  // extinction law (law_coverage.h), and whether a band reaches past it.
  std::vector<float> law_coverage;
  bool band_past_law = false;
  MassLogs mass_logs;
  // The stellar-population properties, formed when the settings ask for
  // them (`formed`); their per-filter members follow `filters`.
  StellarProperties properties;
  // The age bins, when the run gives them.
  AgeBins bins;

  // The tables as their files hold them, formed when the settings ask for
  // them (PrintFil 1 or more: the magnitude table; 2 or more: the spectrum
  // table too) and the fit was measured.
  bool has_magnitude_table = false;
  bool has_spectrum_table = false;
  std::string magnitude_table;
  std::string spectrum_table;

  // The reports, one string each, as the log file holds them.
  std::vector<std::string> Reports() const;
  // The reports that are not notes, and the notes, in order, each without
  // its closing date line: the same texts from every run of the fit.
  std::vector<std::string> Problems() const;
  std::vector<std::string> Notes() const;
};

}  // namespace qv

#endif  // QV_FIT_FIT_RESULT_H_
