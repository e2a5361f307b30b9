#include "fit/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/file_checks.h"
#include "common/records/format.h"
#include "common/reports/console.h"
#include "common/text.h"

namespace qv {
namespace {

// 4π, for the area of a sphere of radius d.
constexpr float kFourPi = 12.566371f;
// Twice the base-10 logarithm of one megaparsec in centimetres.
constexpr float kTwoLogMpcCm = 48.97879f;
// Base-10 logarithm of the solar luminosity in erg per second.
constexpr float kSolarLuminosityLog = 33.582745f;

// v(k), 0-based, or `fill` where the vector holds nothing.
float At(const std::vector<float>& v, std::int32_t k, float fill) {
  return k >= 0 && k < static_cast<std::int32_t>(v.size()) ? v[k] : fill;
}

// The VEGA_std magnitude of filter m (0-based) in a slot, the marker where
// the slot holds no row for it.
float VegaMag(const MagSlot& slot, std::int32_t m) {
  return m < static_cast<std::int32_t>(slot.mag.size()) ? slot.mag[m][0] : kUndefined;
}

// The difference a − b, or the marker when either is the marker.
float MarkedDifference(float a, float b) {
  return (a == kUndefined || b == kUndefined) ? kUndefined : a - b;
}

// Σ v(j) for j = 1..n, in order, in single precision (0.0 beyond the vector).
float SumShares(const std::vector<float>& v, std::int32_t n) {
  float sum = 0.0f;
  for (std::int32_t j = 0; j < n; ++j) sum = sum + At(v, j, 0.0f);
  return sum;
}

}  // namespace

MassLogs ComputeMassLogs(const RunSettings& run, const FitState& fit) {
  if (!(fit.distance > 0.0f)) fit.log.out->Text("... QV__WARN: No distance computed");
  return MassLogsQuiet(run, fit);
}

MassLogs MassLogsQuiet(const RunSettings& run, const FitState& fit) {
  // Evaluated in this order, in float, so results match bit for bit.
  float distance_term = 0.0f;
  if (fit.distance > 0.0f) {
    distance_term = std::log10((fit.distance * fit.distance) * kFourPi) + kTwoLogMpcCm;
  }
  const float units_term = std::log10(run.Phyunits);
  auto L = [&](float q) {
    return ((std::log10(q) - kSolarLuminosityLog) + units_term) + distance_term;
  };
  // The part Y (in percent) of a total, or the marker when Y is 0 or less (a
  // share that is not a number is no such part: its logarithm is not a number).
  auto part = [&](float y, float total) {
    return y <= 0.0f ? kUndefined : L((y * total) / 100.0f);
  };

  const float mass_tot1 = fit.fit.mass_tot1;
  const float mass_tot2 = fit.fit.mass_tot2;
  // The table marks the parts it cannot form.
  MassLogs logs;
  logs.lgM2_you = logs.lgM1_you = logs.lgM2_old = logs.lgM1_old = kUndefined;
  logs.lgM2_all = L(mass_tot2);
  logs.lgM1_all = L(mass_tot1);
  const std::int32_t n = fit.base.Num_base;  // the count the base reader loaded
  if (n > 0) {
    logs.lgM2_you = part(SumShares(fit.you_mass2, n), mass_tot2);
    logs.lgM1_you = part(SumShares(fit.you_mass1, n), mass_tot1);
    logs.lgM2_old = part(SumShares(fit.old_mass2, n), mass_tot2);
    logs.lgM1_old = part(SumShares(fit.old_mass1, n), mass_tot1);
  }
  return logs;
}

std::string FormatMagnitudeTable(const RunSettings& run, const FitState& fit) {
  static const Format kRecord = CompileFormat("(4x,a10,3(f15.5),9(e15.5),f10.1,6(e15.5))");
  const MassLogs lg = ComputeMassLogs(run, fit);

  const FilterSet& f = fit.filters;
  const std::int32_t nfil = std::max(0, f.Nfilters);
  std::string out;
  out.reserve(static_cast<std::size_t>(nfil) * 295);
  for (std::int32_t m = 0; m < nfil; ++m) {
    const float M1 = VegaMag(fit.slots[kCombinedSpectrum], m);
    const float M2 = VegaMag(fit.slots[kWholeModel], m);
    const float M3 = VegaMag(fit.slots[kYoungModel], m);
    const float M4 = VegaMag(fit.slots[kOldModel], m);
    const float flag = (M1 - M2 > 0.0f) ? 0.0f : 1.0f;
    const std::string_view name =
        m < static_cast<std::int32_t>(f.name_fil.size()) ? std::string_view(f.name_fil[m])
                                                         : std::string_view("NONE");
    // The name is held in a text buffer: A10 shows its first ten characters,
    // blanks included.
    AppendRecords(out, kRecord,
                  {Item::Buffer(name, kTextLen), At(fit.Cov_Flux, m, kUndefined),
                   At(fit.Cov_Filt, m, kUndefined), At(f.lamb_eff, m, kUndefined),
                   At(fit.ZP_Vega, m, kUndefined), M1, M2, M3, M4, MarkedDifference(M1, M2),
                   MarkedDifference(M1, M3), MarkedDifference(M1, M4), M2 - M4, flag,
                   lg.lgM2_all, lg.lgM1_all, lg.lgM2_you, lg.lgM1_you, lg.lgM2_old,
                   lg.lgM1_old});
  }
  return out;
}

std::string FormatSpectrumTable(const FitState& fit) {
  const std::int32_t ngrid = std::max(0, fit.NOl_grid);
  const std::int32_t ncomb = std::max(0, fit.NOl_comb);
  const std::int32_t nobs = std::max(0, fit.fit.NOl_obs);
  // As many records as the longest of the three spectra, so that none of them
  // is cut; each spectrum's columns are 0.0 past its own last point.
  const std::int32_t nrec = std::max({ngrid, ncomb, nobs});
  std::string out;
  // A record: one blank, nine 16-column values with a blank between them, a line feed.
  out.reserve(static_cast<std::size_t>(nrec) * 154);
  float row[9];
  for (std::int32_t k = 0; k < nrec; ++k) {
    const bool in_comb = k < ncomb;
    const bool in_obs = k < nobs;
    const bool in_grid = k < ngrid;
    row[0] = in_comb ? At(fit.onlambda, k, 0.0f) : 0.0f;
    row[1] = in_comb ? At(fit.onfluxes, k, 0.0f) : 0.0f;
    row[2] = in_obs ? At(fit.fit.o_lambda, k, 0.0f) : 0.0f;
    row[3] = in_obs ? At(fit.fit.o_fluxes, k, 0.0f) : 0.0f;
    row[4] = in_grid ? fit.base.Lambda(k + 1) : 0.0f;
    row[5] = in_grid ? At(fit.allssp_f, k, 0.0f) : 0.0f;
    row[6] = in_grid ? At(fit.youssp_f, k, 0.0f) : 0.0f;
    row[7] = in_grid ? At(fit.oldssp_f, k, 0.0f) : 0.0f;
    row[8] = in_grid ? At(fit.red_term, k, 0.0f) : 0.0f;
    AppendListRecord(out, row);
  }
  return out;
}

}  // namespace qv
