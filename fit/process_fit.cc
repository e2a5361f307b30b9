#include "fit/process_fit.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "cache/parse_cache.h"
#include "reports/file_checks.h"
#include "records/format.h"
#include "records/reader.h"
#include "reports/console.h"
#include "common/text.h"
#include "fit/age_bins.h"
#include "fit/combined.h"
#include "fit/fit_caches.h"
#include "fit/fit_output.h"
#include "fit/fit_state.h"
#include "fit/law_coverage.h"
#include "fit/model.h"
#include "fit/tables.h"
#include "photometry/filter_files.h"
#include "properties/luminosity.h"
#include "properties/population.h"

namespace qv {
namespace {

// The first `n` values of `v` (fewer when it holds fewer), taken from `v`
// when `take`, else copied.
std::vector<float> FirstValues(std::vector<float>& v, std::int32_t n, bool take) {
  const std::size_t count = std::min(v.size(), static_cast<std::size_t>(std::max(0, n)));
  if (!take) return std::vector<float>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(count));
  std::vector<float> values = std::move(v);
  values.resize(count);
  return values;
}

// The steps of one fit, from its name to its tables. The memos of `caches`
// are used when given; without caches the fit keeps its memos to itself.
void RunFitSteps(const RunSettings& run, FitState& fit, RunCaches* caches, FitResult& result) {
  FitMemos own;
  FitMemos& memos = caches != nullptr ? caches->memos : own;
  static const Format kEcho = CompileFormat("(4x,a,a)");
  static const Format kF15_8 = CompileFormat("(f15.8)");
  Output& out = *fit.log.out;

  out.Line(kEcho, {"... arq_synt: ", Trimmed(fit.arq_synt)});
  if (run.Fverbose == 0) {
    out.Line(kEcho, {"... distance: ", ValueText(kF15_8, Item(fit.distance))});
  }

  Read_Out_PX(fit.arq_synt, run.Phyunits, fit.log, fit.fit, fit.IsKeepOn);
  if (fit.IsKeepOn == 0) return;
  BuildModels(run, fit, caches, &memos.law_values);
  // A combined grid that does not strictly increase ends the fit without
  // tables; its problem report stays in the log.
  fit.measured = CombineAndMeasure(fit, &memos.stretches);
  if (!fit.measured) return;
  fit.law_coverage = LawCoverage(fit, &memos.band_shares);
  // A number that is not finite (a distance or flux so large that a product
  // overflows) makes the fit a problem; its tables are still formed.
  if (ReportNonFiniteValues(run, fit)) fit.IsKeepOn = 0;
  if (run.PrintFil >= 1) {
    result.magnitude_table = FormatMagnitudeTable(run, fit);
    result.has_magnitude_table = true;
  }
  if (run.PrintFil >= 2) {
    result.spectrum_table = FormatSpectrumTable(fit);
    result.has_spectrum_table = true;
  }
}

// A value of the working state as the result holds it: not a number where
// it was not formed.
float AsResult(float v) { return v == kUndefined ? kNotFormed : v; }

std::vector<float> AsResult(std::vector<float> v) {
  for (float& x : v) x = AsResult(x);
  return v;
}

// Puts the age bins into the result, when the run gives edges: the shares
// and spectra once the models were built (the fit file read whole), the
// magnitudes once measured. What the fit did not form is empty (spectra,
// magnitudes) or not formed (shares).
void TakeAgeBins(const RunSettings& run, FitState& fit, FitResult& r, bool take) {
  if (run.age_bins_gyr.empty()) return;
  AgeBins& bins = r.bins;
  bins.edges_gyr = run.age_bins_gyr;
  const std::size_t nbins = run.age_bins_gyr.size() + 1;
  if (!fit.binssp_f.empty()) {
    AgeBinFractions shares = AgeBinShares(fit.fit, AgeBinEdgesYears(run.age_bins_gyr));
    bins.light = std::move(shares.light);
    bins.mass1 = std::move(shares.mass1);
    bins.mass2 = std::move(shares.mass2);
  } else {
    bins.light.assign(nbins, kNotFormed);
    bins.mass1.assign(nbins, kNotFormed);
    bins.mass2.assign(nbins, kNotFormed);
  }
  const std::int32_t ngrid = std::max(0, fit.NOl_grid);
  bins.spectra.assign(nbins, {});
  for (std::size_t i = 0; i < nbins && i < fit.binssp_f.size(); ++i) {
    bins.spectra[i] = FirstValues(fit.binssp_f[i], ngrid, take);
  }
  bins.magnitudes.assign(nbins, {});
  if (!fit.measured) return;
  for (std::size_t i = 0; i < nbins && i < fit.bin_slots.size(); ++i) {
    bins.magnitudes[i] = take ? std::move(fit.bin_slots[i]) : fit.bin_slots[i];
    for (auto& row : bins.magnitudes[i].mag) {
      for (float& mag : row) mag = AsResult(mag);
    }
  }
}

// Puts what the fit made into the result: taken from its working state
// when `take`, else copied.
void TakeResults(const RunSettings& run, FitState& fit, FitResult& r, bool take) {
  r.problem = fit.IsKeepOn != 1;
  r.measured = fit.measured;
  if (take) {
    r.reports = std::move(fit.log.reports);
    r.report_ends = std::move(fit.log.ends);
    r.note_runs = std::move(fit.log.notes);
  } else {
    r.reports = fit.log.reports;
    r.report_ends = fit.log.ends;
    r.note_runs = fit.log.notes;
  }
  r.A_V = AsResult(fit.fit.AV_fit);
  r.law = fit.fit.R_LawOPT;

  r.observed_wavelength = FirstValues(fit.fit.o_lambda, fit.fit.NOl_obs, take);
  r.observed_flux = FirstValues(fit.fit.o_fluxes, fit.fit.NOl_obs, take);
  const std::int32_t ngrid = std::max(0, fit.NOl_grid);
  r.wavelength.resize(static_cast<std::size_t>(ngrid));
  for (std::int32_t k = 0; k < ngrid; ++k) r.wavelength[k] = fit.base.Lambda(k + 1);
  r.model = FirstValues(fit.allssp_f, ngrid, take);
  r.young = FirstValues(fit.youssp_f, ngrid, take);
  r.old = FirstValues(fit.oldssp_f, ngrid, take);
  r.red_term = FirstValues(fit.red_term, ngrid, take);
  r.combined_wavelength = FirstValues(fit.onlambda, fit.NOl_comb, take);
  r.combined_flux = FirstValues(fit.onfluxes, fit.NOl_comb, take);
  TakeAgeBins(run, fit, r, take);

  if (!fit.measured) return;
  const std::size_t nfil = static_cast<std::size_t>(std::max(0, fit.filters.Nfilters));
  r.filters.clear();
  for (std::size_t m = 0; m < nfil && m < fit.filters.name_fil.size(); ++m) {
    r.filters.emplace_back(WithoutTrailingBlanks(fit.filters.name_fil[m]));
  }
  r.filters.resize(nfil);
  r.photon_counting.assign(nfil, false);
  for (std::size_t m = 0; m < nfil; ++m) {
    r.photon_counting[m] = WeightingOf(fit.filters, m) == Weighting::kPhoton;
  }
  std::vector<float> lambda_mean = fit.filters.lamb_eff;
  lambda_mean.resize(nfil, kUndefined);
  r.lambda_mean = AsResult(std::move(lambda_mean));
  r.Cov_Filt = AsResult(fit.Cov_Filt);
  r.Cov_Flux = AsResult(fit.Cov_Flux);
  r.ZP_Vega = AsResult(fit.ZP_Vega);
  r.law_coverage = AsResult(fit.law_coverage);
  for (const float share : r.law_coverage) {
    if (share < 1.0f) r.band_past_law = true;
  }
  for (int s = 0; s < kNumSpectra; ++s) {
    r.magnitudes[s] = take ? std::move(fit.slots[s]) : fit.slots[s];
    for (auto& row : r.magnitudes[s].mag) {
      for (float& mag : row) mag = AsResult(mag);
    }
  }
  // Without a distance (0, negative or not a number) the logarithms lack
  // the 4 pi d^2 factor and are no masses: they are not formed, though the
  // magnitude table shows them after its console warning.
  if (fit.distance > 0.0f) {
    const MassLogs logs = MassLogsQuiet(run, fit);
    r.mass_logs = {AsResult(logs.lgM2_all), AsResult(logs.lgM1_all), AsResult(logs.lgM2_you),
                   AsResult(logs.lgM1_you), AsResult(logs.lgM2_old), AsResult(logs.lgM1_old)};
  }
}

// The Sun's absolute magnitudes through the fit's filter set. With caches
// the solar spectrum is the filter reader's kept parse (used while its file
// is unchanged, parsed again otherwise) and the magnitudes made from it are
// kept for the fits that follow, so that a run of fits integrates the Sun
// once; without caches, or for a file that cannot be kept, it is parsed and
// measured here. The values are the same either way.
MagSlot SunMagnitudes(const RunSettings& run, const FitState& fit, RunCaches* caches) {
  const std::string path = FilterFilePath(FilterDirPrefix(run.Fil__Dir), "Sun_LR.dat");
  if (caches == nullptr) return SunAbsoluteMagnitudes(ParseCalibration(path), fit.filters);
  FilterCache& filters = caches->filters;
  CalibrationSpectrum scratch;
  const CalibrationSpectrum& s = CachedParse(
      filters.spectra, filters.shared != nullptr ? &filters.shared->spectra : nullptr, path,
      scratch, [&] { return ParseCalibration(path); },
      [](const CalibrationSpectrum& v) { return IsComplete(v); });
  const auto kept = filters.spectra.find(path);
  if (kept != filters.spectra.end() && kept->second.value.get() == &s) {
    return SunAbsoluteMagnitudes(kept->second.value, fit.filters, caches->memos.sun);
  }
  return SunAbsoluteMagnitudes(s, fit.filters);
}

// Forms the stellar-population properties of a fit whose file was read:
// the population's from its vector and the base's metallicities, the
// luminosity's once its magnitudes were formed.
void TakeProperties(const RunSettings& run, const FitState& fit, RunCaches* caches,
                    FitResult& r) {
  StellarProperties& p = r.properties;
  p.formed = true;
  const FitOutput& f = fit.fit;
  // Metallicities come from the base list, paired with the components by
  // position; none when the base did not load all of them.
  static const std::vector<float> kNone;
  const bool have_Z = fit.base.Num_base >= f.Num_base &&
                      fit.base.met_base.size() >= static_cast<std::size_t>(std::max(0, f.Num_base));
  PopulationProperties({f.pop_light, f.pop_mass1, f.pop_mass2, f.pop_age,
                        have_Z ? fit.base.met_base : kNone},
                       p);
  if (!r.measured) return;
  p.sun = SunMagnitudes(run, fit, caches);
  LuminosityInputs in;
  in.distance = fit.distance;
  in.apparent = &r.magnitudes;
  in.mass_tot1 = f.mass_tot1;
  in.mass_tot2 = f.mass_tot2;
  in.Phyunits = run.Phyunits;
  in.sun = &p.sun;
  in.nfilters = static_cast<int>(r.filters.size());
  LuminosityProperties(in, p);
}

// Moves what the fit printed into the result.
void TakeOutput(CollectedOutput& output, FitResult& r) {
  r.console = output.console();
  r.diagnostics = output.errors();
  output.Clear();
}

// Processes the fit set in `fit`; `take` moves its arrays into the result.
FitResult RunFit(const RunSettings& run, FitState& fit, RunCaches* caches, bool take);

}  // namespace

std::string FitStem(const RunSettings& run, std::string_view fit_name) {
  return HeldInText(run.path_DIR + UpToFirstBlank(fit_name));
}

std::string LongNameProblem(const std::string& name) {
  return "the fit-output file name \"" + name + "\" (path_DIR + fit name) has " +
         std::to_string(name.size()) + " characters, more than the " + std::to_string(kTextLen) +
         " a name may have; the fit is skipped";
}

FitResult ProcessFit(const RunSettings& run, std::string_view name, float distance,
                     RunCaches* caches) {
  FitState fit;
  fit.fit_name = std::string(name);
  fit.distance = distance;
  return RunFit(run, fit, caches, /*take=*/true);
}

FitResult ProcessFit(const RunSettings& run, FitState& fit, RunCaches* caches) {
  return RunFit(run, fit, caches, /*take=*/false);
}

namespace {

FitResult RunFit(const RunSettings& run, FitState& fit, RunCaches* caches, bool take) {
  FitResult result;
  CollectedOutput output;
  fit.IsKeepOn = 1;
  fit.measured = false;
  fit.fit_name = UpToFirstBlank(fit.fit_name);
  fit.log = FitLog{};
  fit.log.out = &output;
  result.name = fit.fit_name;
  result.distance = fit.distance;
  // A name past the text's capacity is refused, not cut: no file is looked
  // up or written under a cut name (which could be the fit file itself), and
  // no log is written for it.
  if (run.path_DIR.size() + fit.fit_name.size() > static_cast<std::size_t>(kTextLen)) {
    output.Error(LongNameProblem(run.path_DIR + fit.fit_name) + "\n");
    fit.IsKeepOn = 0;
    fit.arq_synt.clear();
    fit.out_stem.clear();
    TakeResults(run, fit, result, take);
    TakeOutput(output, result);
    result.problem = true;
    fit.log.out = nullptr;
    return result;
  }
  fit.arq_synt = FitStem(run, fit.fit_name);
  fit.out_stem = fit.arq_synt;
  result.stem = fit.out_stem;
  result.log_path = fit.arq_synt + ".LOG";
  try {
    RunFitSteps(run, fit, caches, result);
  } catch (const Error& error) {
    result.stop = error;
    result.has_magnitude_table = false;
    result.has_spectrum_table = false;
  }
  TakeResults(run, fit, result, take);
  if (run.properties && !result.stop && fit.fit.Num_base > 0) TakeProperties(run, fit, caches, result);
  TakeOutput(output, result);
  fit.log.out = nullptr;
  return result;
}

}  // namespace

std::vector<std::string> FitResult::Reports() const {
  std::vector<std::string> list;
  std::size_t start = 0;
  for (std::size_t end : report_ends) {
    list.push_back(reports.substr(start, end - start));
    start = end;
  }
  return list;
}

namespace {

// Report texts without their date lines: the notes (`notes` true) or the
// others, in order.
std::vector<std::string> ReportBodies(const FitResult& r, bool notes) {
  std::vector<std::string> list;
  std::size_t start = 0;
  std::size_t run = 0;
  for (std::size_t k = 0; k < r.report_ends.size(); ++k) {
    const std::size_t end = r.report_ends[k];
    while (run < r.note_runs.size() && r.note_runs[run].first + r.note_runs[run].second <= k) {
      ++run;
    }
    const bool is_note = run < r.note_runs.size() && r.note_runs[run].first <= k;
    if (is_note == notes && end > start) {
      // Every report ends with its date line and a line feed.
      const std::size_t last = end - 1;
      const std::size_t cut = last > start ? r.reports.rfind('\n', last - 1) : std::string::npos;
      const std::size_t body_end = cut == std::string::npos || cut < start ? start : cut + 1;
      list.push_back(r.reports.substr(start, body_end - start));
    }
    start = end;
  }
  return list;
}

}  // namespace

std::vector<std::string> FitResult::Problems() const { return ReportBodies(*this, false); }

std::vector<std::string> FitResult::Notes() const { return ReportBodies(*this, true); }

}  // namespace qv
