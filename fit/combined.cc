#include "fit/combined.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "reports/file_checks.h"
#include "reports/interpolation.h"
#include "reports/console.h"
#include "reports/report.h"

namespace qv {
namespace {

// Observed points cut from each end of the observed range.
constexpr std::int32_t kEndCut = 10;
// A bad point is replaced with its five neighbours on each side.
constexpr std::int32_t kPatchHalfWidth = 5;

constexpr std::string_view kNotMonotonic = "... Lambda is not monotonic!";
constexpr std::string_view kGaveUp = "... Aqui a coisa foi pro beleléu!";

// The first `n` values of `v`, with `fill` standing in for entries the vector
// does not hold. Returns v.data() when it holds them all; otherwise copies
// into `scratch`.
const float* Padded(const std::vector<float>& v, std::int32_t n, float fill,
                    std::vector<float>& scratch) {
  if (n <= 0) return v.data();
  if (static_cast<std::int32_t>(v.size()) >= n) return v.data();
  scratch.assign(static_cast<std::size_t>(n), fill);
  std::copy(v.begin(), v.end(), scratch.begin());
  return scratch.data();
}

}  // namespace

void ResetMeasurements(FitState& fit) {
  const std::size_t n = static_cast<std::size_t>(std::max(0, fit.filters.Nfilters));
  std::array<float, kNumSystems> undefined;
  undefined.fill(kUndefined);
  for (MagSlot& slot : fit.slots) slot.mag.assign(n, undefined);
  fit.bin_slots.resize(fit.binssp_f.size());
  for (MagSlot& slot : fit.bin_slots) slot.mag.assign(n, undefined);
  fit.Cov_Filt.assign(n, kUndefined);
  fit.Cov_Flux.assign(n, kUndefined);
  fit.ZP_Vega.assign(n, kUndefined);
}

void BuildCombinedSpectrum(FitState& fit) {
  const FitOutput& obs = fit.fit;
  const std::int32_t nobs = std::min<std::int32_t>(
      std::max(0, obs.NOl_obs),
      static_cast<std::int32_t>(std::min(obs.o_lambda.size(), obs.o_fluxes.size())));
  const std::int32_t ngrid = std::max(0, fit.NOl_grid);

  // Model grid and model spectrum of NOl_grid points (the marker and 0.0 stand
  // in for entries the vectors do not hold).
  std::vector<float> grid_scratch, model_scratch;
  const float* grid = Padded(fit.base.b_lambda, ngrid, kUndefined, grid_scratch);
  const float* model = Padded(fit.allssp_f, ngrid, 0.0f, model_scratch);

  // Indices (1-based) of the smallest and largest observed wavelength among
  // the points of positive flux; the first one wins among equal wavelengths.
  std::int32_t i_min = 0;
  std::int32_t i_max = 0;
  for (std::int32_t k = 1; k <= nobs; ++k) {
    if (!(obs.o_fluxes[k - 1] > 0.0f)) continue;
    const float l = obs.o_lambda[k - 1];
    if (std::isnan(l)) continue;
    if (i_min == 0 || l < obs.o_lambda[i_min - 1]) i_min = k;
    if (i_max == 0 || l > obs.o_lambda[i_max - 1]) i_max = k;
  }
  fit.NOl_trim = i_max - i_min - (2 * kEndCut - 1);
  const std::int32_t ntrim = fit.NOl_trim;

  if (ntrim < 1) {
    // No observed point survives the end cuts: the combined spectrum is the
    // whole model.
    fit.onlambda.assign(grid, grid + ngrid);
    fit.onfluxes.assign(model, model + ngrid);
    fit.NOl_comb = ngrid;
    return;
  }

  // The model points the extension below adds, counted first so that the
  // arrays are made to their size (a model point can be appended twice, below
  // and above the observed range, when the observed wavelengths decrease).
  const std::int32_t first = i_min + kEndCut;  // 1-based observed index
  const float low = obs.o_lambda[first - 1];
  const float high = obs.o_lambda[first - 1 + ntrim - 1];
  std::size_t added = 0;
  for (std::int32_t k = 0; k < ngrid; ++k) {
    added += static_cast<std::size_t>(low > grid[k]) + static_cast<std::size_t>(grid[k] > high);
  }
  fit.onlambda.resize(static_cast<std::size_t>(ntrim) + added);
  fit.onfluxes.resize(static_cast<std::size_t>(ntrim) + added);
  float* onl = fit.onlambda.data();
  float* onf = fit.onfluxes.data();

  std::copy(obs.o_lambda.begin() + (first - 1), obs.o_lambda.begin() + (first - 1 + ntrim),
            onl);
  std::copy(obs.o_fluxes.begin() + (first - 1), obs.o_fluxes.begin() + (first - 1 + ntrim),
            onf);

  // Bad (non-positive) fluxes far enough from both ends take the model's
  // values over eleven points, from i+5 down to i-5; later points see the
  // patched fluxes. A NaN flux is not bad by this test.
  for (std::int32_t i = 2; i <= ntrim; ++i) {
    if (i > kPatchHalfWidth && i + kPatchHalfWidth < ntrim && onf[i - 1] <= 0.0f) {
      for (std::int32_t m = i + kPatchHalfWidth; m >= i - kPatchHalfWidth; --m) {
        std::int32_t ilastval = 0;  // every call restarts at the first interval
        onf[m - 1] = LINEAR1_Deg(onl[m - 1], grid, model, ngrid, ilastval, 0);
      }
    }
  }

  // Model points below and above the trimmed observed range, in grid order.
  std::int32_t c = 0;
  for (std::int32_t k = 0; k < ngrid; ++k) {
    if (low > grid[k]) {
      onl[ntrim + c] = grid[k];
      onf[ntrim + c] = model[k];
      ++c;
    }
    if (grid[k] > high) {
      onl[ntrim + c] = grid[k];
      onf[ntrim + c] = model[k];
      ++c;
    }
  }
  fit.NOl_comb = ntrim + c;
}

namespace {

// Sorts points without NaN wavelengths by wavelength, points of equal
// wavelength (0.0 and -0.0 among them) keeping their order. A stable sort
// has one result, so a few increasing runs are merged one after the other
// (each merge stable), which is much faster than sorting them; more runs are
// sorted.
void SortStably(std::vector<std::pair<float, float>>& points) {
  const auto before = [](const std::pair<float, float>& a, const std::pair<float, float>& b) {
    return a.first < b.first;
  };
  constexpr std::size_t kMostRunsMerged = 8;
  std::vector<std::size_t> starts;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (before(points[i], points[i - 1])) {
      starts.push_back(i);
      if (starts.size() >= kMostRunsMerged) {
        std::stable_sort(points.begin(), points.end(), before);
        return;
      }
    }
  }
  const auto at = [&points](std::size_t i) {
    return points.begin() + static_cast<std::ptrdiff_t>(i);
  };
  for (std::size_t r = 0; r < starts.size(); ++r) {
    const auto end = r + 1 < starts.size() ? at(starts[r + 1]) : points.end();
    std::inplace_merge(points.begin(), at(starts[r]), end, before);
  }
}

// The stable sort of points without NaN wavelengths that form two
// non-decreasing runs, [0, split) and [split, n): their stable merge, a point
// of the second run going first only when its wavelength is smaller. Formed
// in scratch arrays of the thread and copied back.
void MergeTwoRuns(float* lambda, float* flux, std::int32_t split, std::int32_t n) {
  // Overwritten before every read: they only spare allocations and change no
  // result.
  thread_local std::vector<float> merged_lambda, merged_flux;
  merged_lambda.resize(static_cast<std::size_t>(n));
  merged_flux.resize(static_cast<std::size_t>(n));
  std::int32_t i = 0;
  std::int32_t j = split;
  std::int32_t k = 0;
  while (i < split && j < n) {
    const bool second = lambda[j] < lambda[i];
    const std::int32_t from = second ? j : i;
    merged_lambda[k] = lambda[from];
    merged_flux[k] = flux[from];
    ++k;
    if (second) {
      ++j;
    } else {
      ++i;
    }
  }
  for (; i < split; ++i, ++k) {
    merged_lambda[k] = lambda[i];
    merged_flux[k] = flux[i];
  }
  for (; j < n; ++j, ++k) {
    merged_lambda[k] = lambda[j];
    merged_flux[k] = flux[j];
  }
  std::copy(merged_lambda.begin(), merged_lambda.end(), lambda);
  std::copy(merged_flux.begin(), merged_flux.end(), flux);
}

}  // namespace

void SortCombined(float* lambda, float* flux, std::int32_t n) {
  // The usual combined spectrum is three increasing runs (observed, model
  // below, model above); an increasing one needs nothing.
  bool ordered = true;
  for (std::int32_t i = 1; i < n && ordered; ++i) ordered = !(lambda[i - 1] > lambda[i]);
  if (ordered) return;

  // Two non-decreasing runs and no NaN (the usual case, the model points
  // below and above the observed range following each other in grid order):
  // one merge. A NaN inside breaks the comparisons on both its sides, so it
  // is seen as a further run; one at either end is tested for.
  std::int32_t breaks = 0;
  std::int32_t split = 0;
  for (std::int32_t i = 1; i < n; ++i) {
    if (!(lambda[i - 1] <= lambda[i])) {
      ++breaks;
      split = i;
    }
  }
  if (breaks == 1 && !std::isnan(lambda[0]) && !std::isnan(lambda[n - 1])) {
    MergeTwoRuns(lambda, flux, split, n);
    return;
  }

  // A point stops below the first earlier point that is not greater than it,
  // and nothing is greater than a NaN or smaller than it: NaN wavelengths
  // stay in place and split the spectrum into runs sorted on their own. A
  // stable sort of each run gives exactly the order of moving points one by
  // one.
  std::vector<std::pair<float, float>> run;
  std::int32_t start = 0;
  while (start < n) {
    std::int32_t end = start;
    while (end < n && !std::isnan(lambda[end])) ++end;
    if (end - start > 1) {
      run.clear();
      for (std::int32_t i = start; i < end; ++i) run.emplace_back(lambda[i], flux[i]);
      SortStably(run);
      for (std::int32_t i = start; i < end; ++i) {
        lambda[i] = run[i - start].first;
        flux[i] = run[i - start].second;
      }
    }
    start = end + 1;  // past the NaN that ended the run
  }
}

bool GridIncreases(const float* lambda, std::int32_t n) {
  for (std::int32_t i = 1; i < n; ++i) {
    const float step = lambda[i] - lambda[i - 1];
    if (step <= 0.0f) return false;
  }
  return true;
}

bool CombineAndMeasure(FitState& fit, KeptStretches* stretches) {
  ResetMeasurements(fit);
  BuildCombinedSpectrum(fit);

  // The observed spectrum as read: its coverage is kept for the table; its
  // magnitudes are replaced by those of the combined spectrum below.
  const FitOutput& obs = fit.fit;
  const std::int32_t nobs = std::min<std::int32_t>(
      std::max(0, obs.NOl_obs),
      static_cast<std::int32_t>(std::min(obs.o_lambda.size(), obs.o_fluxes.size())));
  EvalFilters(obs.o_lambda.data(), obs.o_fluxes.data(), nobs, fit.filters, Int_Rule,
              fit.slots[kCombinedSpectrum], fit.Cov_Filt, fit.Cov_Flux, fit.ZP_Vega, fit.IsKeepOn, fit.log.out,
              true, stretches);

  SortCombined(fit.onlambda.data(), fit.onfluxes.data(), fit.NOl_comb);
  if (fit.NOl_comb > 1 && !GridIncreases(fit.onlambda.data(), fit.NOl_comb)) {
    fit.log.out->Text(kNotMonotonic);
    fit.log.out->Text(kGaveUp);
    ProblemReport(fit.log, false, DateForm::kPlain,
                  {ReportLine{Indented(kNotMonotonic), true, false},
                   ReportLine{Indented(kGaveUp), true, false}});
    fit.IsKeepOn = 0;
    return false;
  }

  // The combined spectrum and the three models; their coverage is not used,
  // so the share sampled with positive flux is left out where it can be.
  const std::int32_t ngrid = std::max(0, fit.NOl_grid);
  std::vector<float> grid_scratch, all_scratch, young_scratch, old_scratch;
  const float* grid = Padded(fit.base.b_lambda, ngrid, kUndefined, grid_scratch);
  std::vector<float> cov_filt, cov_flux;
  EvalFilters(fit.onlambda.data(), fit.onfluxes.data(), fit.NOl_comb, fit.filters, Int_Rule,
              fit.slots[kCombinedSpectrum], cov_filt, cov_flux, fit.ZP_Vega, fit.IsKeepOn, fit.log.out,
              false, stretches);
  EvalFilters(grid, Padded(fit.allssp_f, ngrid, 0.0f, all_scratch), ngrid, fit.filters,
              Int_Rule, fit.slots[kWholeModel], cov_filt, cov_flux, fit.ZP_Vega, fit.IsKeepOn, fit.log.out,
              false, stretches);
  // The age bins are measured as the young part is, from the same state of
  // the fit, but each on a flag of its own and printing nothing: a bin adds
  // no console line and no problem to the fit.
  const std::int32_t keep_for_parts = fit.IsKeepOn;
  EvalFilters(grid, Padded(fit.youssp_f, ngrid, 0.0f, young_scratch), ngrid, fit.filters,
              Int_Rule, fit.slots[kYoungModel], cov_filt, cov_flux, fit.ZP_Vega, fit.IsKeepOn, fit.log.out,
              false, stretches);
  EvalFilters(grid, Padded(fit.oldssp_f, ngrid, 0.0f, old_scratch), ngrid, fit.filters,
              Int_Rule, fit.slots[kOldModel], cov_filt, cov_flux, fit.ZP_Vega, fit.IsKeepOn, fit.log.out,
              false, stretches);
  std::vector<float> bin_scratch, bin_zp;
  for (std::size_t i = 0; i < fit.binssp_f.size(); ++i) {
    std::int32_t keep = keep_for_parts;
    EvalFilters(grid, Padded(fit.binssp_f[i], ngrid, 0.0f, bin_scratch), ngrid, fit.filters,
                Int_Rule, fit.bin_slots[i], cov_filt, cov_flux, bin_zp, keep, nullptr, false,
                stretches);
  }
  return true;
}

}  // namespace qv
