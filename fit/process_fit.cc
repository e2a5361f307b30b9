#include "fit/process_fit.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "common/file_checks.h"
#include "common/records/format.h"
#include "common/records/reader.h"
#include "common/reports/console.h"
#include "common/text.h"
#include "fit/combined.h"
#include "fit/fit_output.h"
#include "fit/model.h"
#include "fit/tables.h"

namespace qv {
namespace {

// The first `n` values of `v` (fewer when it holds fewer).
std::vector<float> FirstValues(const std::vector<float>& v, std::int32_t n) {
  const std::size_t count = std::min(v.size(), static_cast<std::size_t>(std::max(0, n)));
  return std::vector<float>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(count));
}

// The steps of one fit, from its name to its tables.
void RunFitSteps(const RunSettings& run, FitState& fit, RunCaches* caches, FitResult& result) {
  static const Format kEcho = CompileFormat("(4x,a,a)");
  static const Format kF15_8 = CompileFormat("(f15.8)");
  Output& out = *fit.log.out;

  out.Line(kEcho, {"... arq_synt: ", Trimmed(fit.arq_synt)});
  if (run.Fverbose == 0) {
    out.Line(kEcho, {"... distance: ", ValueText(kF15_8, Item(fit.distance))});
  }

  Read_Out_PX(fit.arq_synt, run.Phyunits, fit.log, fit.fit, fit.IsKeepOn);
  if (fit.IsKeepOn == 0) return;
  BuildModels(run, fit, caches);
  // A combined grid that does not strictly increase ends the fit without
  // tables; its problem report stays in the log.
  fit.measured = CombineAndMeasure(fit);
  if (!fit.measured) return;
  if (run.PrintFil >= 1) {
    result.magnitude_table = FormatMagnitudeTable(run, fit);
    result.has_magnitude_table = true;
  }
  if (run.PrintFil >= 2) {
    result.spectrum_table = FormatSpectrumTable(fit);
    result.has_spectrum_table = true;
  }
}

// Copies what the fit made from its working state into the result.
void TakeResults(const RunSettings& run, FitState& fit, FitResult& r) {
  r.problem = fit.IsKeepOn != 1;
  r.measured = fit.measured;
  r.reports = fit.log.reports;
  r.report_ends = fit.log.ends;
  r.A_V = fit.fit.AV_fit;
  r.law = fit.fit.R_LawOPT;

  r.observed_wavelength = FirstValues((fit.fit.o_lambda), fit.fit.NOl_obs);
  r.observed_flux = FirstValues((fit.fit.o_fluxes), fit.fit.NOl_obs);
  const std::int32_t ngrid = std::max(0, fit.NOl_grid);
  r.wavelength.resize(static_cast<std::size_t>(ngrid));
  for (std::int32_t k = 0; k < ngrid; ++k) r.wavelength[k] = fit.base.Lambda(k + 1);
  r.model = FirstValues((fit.allssp_f), ngrid);
  r.young = FirstValues((fit.youssp_f), ngrid);
  r.old = FirstValues((fit.oldssp_f), ngrid);
  r.red_term = FirstValues((fit.red_term), ngrid);
  r.combined_wavelength = FirstValues((fit.onlambda), fit.NOl_comb);
  r.combined_flux = FirstValues((fit.onfluxes), fit.NOl_comb);

  if (!fit.measured) return;
  const std::size_t nfil = static_cast<std::size_t>(std::max(0, fit.filters.Nfilters));
  r.filters = fit.filters.name_fil;
  r.filters.resize(nfil);
  r.lambda_mean = fit.filters.lamb_eff;
  r.lambda_mean.resize(nfil, kUndefined);
  r.Cov_Filt = fit.Cov_Filt;
  r.Cov_Flux = fit.Cov_Flux;
  r.ZP_Vega = fit.ZP_Vega;
  for (int s = 0; s < kNumSpectra; ++s) r.magnitudes[s] = fit.slots[s];
  r.mass_logs = MassLogsQuiet(run, fit);
}

}  // namespace

std::string FitStem(const RunSettings& run, std::string_view fit_name) {
  return HeldInText(run.path_DIR + UpToFirstBlank(fit_name));
}

FitResult ProcessFit(const RunSettings& run, std::string_view name, float distance,
                     RunCaches* caches) {
  FitState fit;
  fit.fit_name = std::string(name);
  fit.distance = distance;
  return ProcessFit(run, fit, caches);
}

FitResult ProcessFit(const RunSettings& run, FitState& fit, RunCaches* caches) {
  FitResult result;
  fit.IsKeepOn = 1;
  fit.measured = false;
  fit.fit_name = UpToFirstBlank(fit.fit_name);
  fit.arq_synt = FitStem(run, fit.fit_name);
  fit.out_stem = fit.arq_synt;
  fit.log = FitLog{};
  fit.log.out = &result.output;
  result.name = fit.fit_name;
  result.distance = fit.distance;
  result.stem = fit.out_stem;
  // The log name is never cut: a cut name could be the fit file itself, which
  // the tidy-up at the end of the fit would then delete.
  result.log_path = fit.arq_synt + ".LOG";
  try {
    RunFitSteps(run, fit, caches, result);
  } catch (const RunStop& stop) {
    result.run_stop = stop.status;
    result.run_stop_message = stop.message;
    result.has_magnitude_table = false;
    result.has_spectrum_table = false;
  }
  TakeResults(run, fit, result);
  fit.log.out = nullptr;
  return result;
}

std::vector<std::string> FitResult::Reports() const {
  std::vector<std::string> list;
  std::size_t start = 0;
  for (std::size_t end : report_ends) {
    list.push_back(reports.substr(start, end - start));
    start = end;
  }
  return list;
}

}  // namespace qv
