// The state of one
// fit (renewed for every fit, so that a fit's outputs never depend on the fits
// before it and fits could run side by side).
#ifndef QV_FIT_FIT_STATE_H_
#define QV_FIT_FIT_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"
#include "reports/report.h"
#include "fit/fit_output.h"
#include "fit/fit_result.h"
#include "fit/settings.h"
#include "photometry/photometry.h"

namespace qv {

// Everything one fit computes, from its names to its magnitude slots.
struct FitState {
  std::int32_t IsKeepOn = 1;
  std::string fit_name;   // up to its first blank
  float distance = 0.0f;  // megaparsecs; 0 or less: none given
  std::string arq_synt;   // path_DIR + fit name
  FitLog log;             // the fit's sinks: its output and its reports
  std::string out_stem;   // path_DIR + fit name; + ".MAG.out" / ".SPC.out"

  FitOutput fit;

  // Young and old copies of the population vector (0.0 beyond the fit's count).
  std::vector<float> you_light, you_mass1, you_mass2;
  std::vector<float> old_light, old_mass1, old_mass2;

  BaseSet base;
  FilterSet filters;

  std::int32_t NOl_grid = 0;  // positive slots of b_lambda
  std::vector<float> red_term, ten_term;
  std::vector<float> allssp_f, youssp_f, oldssp_f;  // NOl_grid values
  // With age bins (run.age_bins_gyr): each component's bin, and each bin's
  // model spectrum (NOl_grid values), formed as youssp_f and oldssp_f are.
  std::vector<std::int32_t> bin_of;
  std::vector<std::vector<float>> binssp_f;

  std::vector<float> onlambda, onfluxes;  // combined spectrum
  std::int32_t NOl_trim = 0;
  std::int32_t NOl_comb = 0;

  // Magnitude slots, indexed by SpectrumSlot; the coverage of the observed
  // spectrum and the Vega zero points (-999.0 until evaluated).
  MagSlot slots[kNumSpectra];
  std::vector<float> Cov_Filt, Cov_Flux, ZP_Vega;
  // With age bins, each bin's magnitudes, as the slots are.
  std::vector<MagSlot> bin_slots;
  // Per filter, the share of its band inside the range of the fit's law
  // (law_coverage.h); set with the magnitudes.
  std::vector<float> law_coverage;
  // The magnitude slots were filled: the combined spectrum was formed and
  // measured (set by ProcessFit; false when the fit ended before).
  bool measured = false;
};

// The band-integration rule of the whole run: trapezoid.
inline constexpr std::int32_t Int_Rule = 2;

struct RunCaches;

// The fit whose name and distance are set in `fit`, processed as ProcessFit
// does, leaving the pipeline's working state there (for tests and
// benchmarks).
FitResult ProcessFit(const RunSettings& run, FitState& fit, RunCaches* caches = nullptr);

// The problem of a fit whose file name (path_DIR + fit name, `name`) does not
// fit the 600-character text of a name: the message, naming the limit. Such a
// fit is not processed: a cut name could be another file, or a folder above.
std::string LongNameProblem(const std::string& name);

}  // namespace qv

#endif  // QV_FIT_FIT_STATE_H_
