#include "fit/model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"
#include "fit/age_bins.h"
#include "common/missing.h"
#include "records/reader.h"
#include "fit/renorm.h"
#include "photometry/photometry.h"
#include "reddening/reddening.h"
#include "reddening/red_term.h"

namespace qv {

namespace {

// The value of a per-component vector of the fit file, 0.0 beyond its count
// (components the fit file does not list carry no light and no mass).
float Share(const std::vector<float>& v, std::int32_t j) {
  return j >= 0 && j < static_cast<std::int32_t>(v.size()) ? v[j] : 0.0f;
}

// Sorts the fit file's components into young and old by the age cut. A
// component is old when its age is at least the cut (a NaN age is young).
// When the old components hold exactly none of the second mass column, every
// component counts as young; a NaN share (no second mass at all) splits by age.
void SplitYoungOld(const RunSettings& run, FitState& fit) {
  const FitOutput& f = fit.fit;
  const std::int32_t n = std::max<std::int32_t>(f.Num_base, 0);

  float old_mass2 = 0.0f;
  for (std::int32_t j = 0; j < n; ++j) {
    if (Share(f.pop_age, j) >= AgeCutYears(run)) old_mass2 = old_mass2 + Share(f.pop_mass2, j);
  }
  const float old_share = old_mass2 / f.sum_mass2;
  const bool all_young = old_share == 0.0f;

  for (std::vector<float>* v : {&fit.you_light, &fit.you_mass1, &fit.you_mass2, &fit.old_light,
                                &fit.old_mass1, &fit.old_mass2}) {
    v->assign(n, 0.0f);
  }
  for (std::int32_t j = 0; j < n; ++j) {
    const bool old = !all_young && Share(f.pop_age, j) >= AgeCutYears(run);
    (old ? fit.old_light : fit.you_light)[j] = Share(f.pop_light, j);
    (old ? fit.old_mass1 : fit.you_mass1)[j] = Share(f.pop_mass1, j);
    (old ? fit.old_mass2 : fit.you_mass2)[j] = Share(f.pop_mass2, j);
  }
}

// Sorts the fit file's components into the run's age bins (none without
// edges). Unlike the young/old split this goes by age alone: a bin is an age
// range whatever mass it holds.
void SplitAgeBins(const RunSettings& run, FitState& fit) {
  fit.bin_of.clear();
  fit.binssp_f.clear();
  if (run.age_bins_gyr.empty()) return;
  const FitOutput& f = fit.fit;
  const std::vector<float> edges = AgeBinEdgesYears(run.age_bins_gyr);
  const std::int32_t n = std::max<std::int32_t>(f.Num_base, 0);
  fit.bin_of.assign(n, 0);
  for (std::int32_t j = 0; j < n; ++j) fit.bin_of[j] = AgeBinOf(edges, Share(f.pop_age, j));
  fit.binssp_f.resize(edges.size() + 1);
}

// The number of slots of the common grid, among its 10000, that hold a
// wavelength greater than 0.
std::int32_t CountGridPoints(const std::vector<float>& b_lambda) {
  const std::size_t slots = std::min<std::size_t>(b_lambda.size(), kN_lambda);
  return static_cast<std::int32_t>(
      std::count_if(b_lambda.begin(), b_lambda.begin() + slots, [](float x) { return x > 0.0f; }));
}

// The data of a table for a routine that takes a pointer: an empty table
// still passes a readable marker, never a null pointer.
const float* TableData(const std::vector<float>& v) {
  static const float kMarker[1] = {kUndefined};
  return v.empty() ? kMarker : v.data();
}

// Column j (0-based) of the base fluxes over `n` grid points; slots the base
// reader did not fill read as -999.0 (copied into `scratch` only then).
const float* BaseColumn(const BaseSet& base, std::int32_t j, std::int32_t n,
                        std::vector<float>& scratch) {
  if (j < static_cast<std::int32_t>(base.b_fluxes.size()) &&
      static_cast<std::int32_t>(base.b_fluxes[j].size()) >= n) {
    return base.b_fluxes[j].data();
  }
  scratch.assign(n, kUndefined);
  if (j < static_cast<std::int32_t>(base.b_fluxes.size())) {
    const std::vector<float>& c = base.b_fluxes[j];
    std::copy(c.begin(), c.end(), scratch.begin());
  }
  return TableData(scratch);
}

// Whether every one of the n values is finite, tested on the floats' bits
// (the exponent bits all set: infinite or not a number) so that the
// compiler turns the loop into vector operations.
bool AllFinite(const float* v, std::int32_t n) {
  constexpr std::uint32_t kExponent = 0x7F800000u;
  std::uint32_t special = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    special |= static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(v[k]) & kExponent) == kExponent);
  }
  return special == 0;
}

}  // namespace

void BuildModels(const RunSettings& run, FitState& fit, RunCaches* caches,
                 KeptLawValues* law_values) {
  FitOutput& f = fit.fit;

  SplitYoungOld(run, fit);
  SplitAgeBins(run, fit);

  // The base list of the fit, found in base_SSP; the base reader replaces the
  // component count with the number of SSPs it loaded.
  std::string arq_base = BaseListName(run.base_SSP, f);
  const std::string& base_dir = run.base_SSP;
  fit.base.Num_base = f.Num_base;
  Read_BASpec(arq_base, base_dir, f.Olsynini, f.Olsynfin, fit.log, fit.base, fit.IsKeepOn,
              run.Fverbose, caches != nullptr ? &caches->base : nullptr);

  // The filter set is read for every fit; the photometry after the model uses it.
  ReadFilters(run.Fil__Dir, Int_Rule, fit.filters, fit.IsKeepOn, *fit.log.out, run.Fverbose,
              caches != nullptr ? &caches->filters : nullptr, run.filter_library);

  // Components the base holds beyond the fit file's count are neither young
  // nor old: their shares are 0.0.
  const std::int32_t n_base = std::clamp<std::int32_t>(fit.base.Num_base, 0, kNbasemax);
  for (std::vector<float>* v : {&fit.you_light, &fit.you_mass1, &fit.you_mass2, &fit.old_light,
                                &fit.old_mass1, &fit.old_mass2}) {
    if (static_cast<std::int32_t>(v->size()) < n_base) v->resize(n_base, 0.0f);
  }
  if (!fit.binssp_f.empty() && static_cast<std::int32_t>(fit.bin_of.size()) < n_base) {
    fit.bin_of.resize(n_base, 0);
  }

  const std::vector<float>& b_lambda = fit.base.b_lambda;
  const std::int32_t n = CountGridPoints(b_lambda);
  fit.NOl_grid = n;

  EvalRedTerm(b_lambda, fit.red_term, f.lbd_norm, f.qlbdnorm, f.R_LawOPT, fit.log, fit.IsKeepOn,
              law_values, run.law_beyond_hold ? LawBeyond::kHold : LawBeyond::kUnreddened);
  if (static_cast<std::int32_t>(fit.red_term.size()) < n) fit.red_term.resize(n, 0.0f);
  fit.ten_term.assign(n, 0.0f);
  for (std::int32_t k = 0; k < n; ++k) {
    fit.ten_term[k] = std::pow(10.0f, f.AV_fit * fit.red_term[k]);
  }

  fit.allssp_f.assign(n, 0.0f);
  fit.youssp_f.assign(n, 0.0f);
  fit.oldssp_f.assign(n, 0.0f);
  for (std::vector<float>& bin : fit.binssp_f) bin.assign(n, 0.0f);

  // Every base spectrum is normalised at lbd_norm and weighted by the light
  // shares, summed in float in this order so results match bit for bit. A
  // failed normalisation (-999.0) enters the sums like any other value.
  // The wavelengths are checked and lbd_norm searched once for all spectra.
  std::vector<float> scratch;
  const ReNormPoint at_norm = PrepareReNorm(TableData(b_lambda), n, f.lbd_norm);
  for (std::int32_t j = 0; j < n_base; ++j) {
    const float* b = BaseColumn(fit.base, j, n, scratch);
    const float S = ReNormAt(at_norm, b, fit.IsKeepOn, *fit.log.out);
    const float all_w = Share(f.pop_light, j) / 100.0f;
    const float you_w = fit.you_light[j] / 100.0f;
    const float old_w = fit.old_light[j] / 100.0f;
    // A spectrum without light adds (b * 0) / S = ±0.0 to each sum when S
    // and every b are finite and S is not 0; that leaves every sum as it is
    // (a sum that starts at +0.0 never becomes -0.0 when rounding to
    // nearest), so its loop is skipped. Most fits give light to a few of
    // the base's spectra.
    if (all_w == 0.0f && you_w == 0.0f && old_w == 0.0f && std::isfinite(S) && S != 0.0f &&
        AllFinite(b, n)) {
      continue;
    }
    for (std::int32_t k = 0; k < n; ++k) {
      fit.allssp_f[k] = fit.allssp_f[k] + (b[k] * all_w) / S;
      fit.youssp_f[k] = fit.youssp_f[k] + (b[k] * you_w) / S;
      fit.oldssp_f[k] = fit.oldssp_f[k] + (b[k] * old_w) / S;
    }
    // Each bin's sum takes the component as the young and old sums do: its
    // light in its own bin, 0 in the others. A term of weight 0 is skipped
    // where it adds ±0.0 (as above), so a bin equal to the young or old part
    // is that part bit for bit.
    if (fit.binssp_f.empty()) continue;
    const bool zero_adds_nothing = std::isfinite(S) && S != 0.0f && AllFinite(b, n);
    for (std::size_t i = 0; i < fit.binssp_f.size(); ++i) {
      const float bin_w =
          static_cast<std::size_t>(fit.bin_of[j]) == i ? Share(f.pop_light, j) / 100.0f : 0.0f;
      if (bin_w == 0.0f && zero_adds_nothing) continue;
      std::vector<float>& bin = fit.binssp_f[i];
      for (std::int32_t k = 0; k < n; ++k) bin[k] = bin[k] + (b[k] * bin_w) / S;
    }
  }

  // The extinction-corrected mode needs a fitted extinction of 0 or more (a
  // NaN one falls back to the reddened mode).
  const bool corrected = run.Ext_Corr == 1 && f.AV_fit >= 0.0f;
  if (!corrected) {
    // Reddened models in the units of the observed spectrum.
    const auto redden = [&](std::vector<float>& m) {
      for (std::int32_t k = 0; k < n; ++k) {
        m[k] = ((m[k] * f.o_fnorm) * run.Phyunits) * fit.ten_term[k];
      }
    };
    for (std::vector<float>* model : {&fit.allssp_f, &fit.youssp_f, &fit.oldssp_f}) {
      redden(*model);
    }
    for (std::vector<float>& bin : fit.binssp_f) redden(bin);
    return;
  }

  // Extinction removed from the observed spectrum: a point at λ is multiplied
  // by 10^(0.4·AV_fit·q(λ)) (the reddening term is -0.4·(q(λ) - qlbdnorm)),
  // and the unreddened models are brought to the corrected flux at lbd_norm.
  // Exponents formed in float in this order.
  const float S0 =
      StatsReNorm(TableData(b_lambda), TableData(fit.red_term), n, f.lbd_norm, fit.IsKeepOn, *fit.log.out);
  const float F0 = std::pow(10.0f, (0.4f * f.qlbdnorm - S0) * f.AV_fit) * f.o_fnorm;
  const std::int32_t n_obs = std::clamp<std::int32_t>(
      f.NOl_obs, 0, static_cast<std::int32_t>(std::min(f.o_lambda.size(), f.o_fluxes.size())));
  for (std::int32_t k = 0; k < n_obs; ++k) {
    const float Sk =
        StatsReNorm(TableData(b_lambda), TableData(fit.red_term), n, f.o_lambda[k], fit.IsKeepOn, *fit.log.out);
    f.o_fluxes[k] = std::pow(10.0f, (0.4f * f.qlbdnorm - Sk) * f.AV_fit) * f.o_fluxes[k];
  }
  const auto scale = [&](std::vector<float>& m) {
    for (std::int32_t k = 0; k < n; ++k) m[k] = (m[k] * F0) * run.Phyunits;
  };
  for (std::vector<float>* model : {&fit.allssp_f, &fit.youssp_f, &fit.oldssp_f}) scale(*model);
  for (std::vector<float>& bin : fit.binssp_f) scale(bin);
}

}  // namespace qv
