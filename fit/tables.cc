#include "fit/tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reports/file_checks.h"
#include "records/format.h"
#include "reports/console.h"
#include "reports/report.h"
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

// A number that is not finite as the tables write it.
std::string_view NonFiniteWord(float v) {
  if (std::isnan(v)) return "NaN";
  return v > 0.0f ? "Infinity" : "-Infinity";
}

// Collects the lines of the report on numbers that are not finite: one per
// quantity, with its first such value, where it is and how many there are.
class NonFiniteLines {
 public:
  // A single number.
  void Scalar(std::string_view quantity, float v) {
    if (std::isfinite(v)) return;
    Add(quantity, v, std::string());
  }

  // A number per filter (`count` of them, value(m) for m = 0 .. count - 1).
  template <typename Value>
  void PerFilter(std::string_view quantity, const FilterSet& f, std::int32_t count,
                 Value value) {
    Many(quantity, count, value, [&](std::int32_t m) {
      const std::string name = m < static_cast<std::int32_t>(f.name_fil.size())
                                   ? std::string(WithoutTrailingBlanks(f.name_fil[m]))
                                   : std::string("NONE");
      return "filter " + name;
    }, "filters");
  }

  // A number per point of a spectrum of `count` points, the vector's values
  // (0.0 beyond it). The plain scan first: nearly every spectrum is finite.
  void PerPoint(std::string_view quantity, std::int32_t count, const std::vector<float>& v) {
    const std::int32_t n = std::min(count, static_cast<std::int32_t>(v.size()));
    // A float is not finite when its exponent bits are all set; the test of
    // the bits, or-ed over the vector, is one the compiler can vectorise.
    constexpr std::uint32_t kExponent = 0x7f800000u;
    std::uint32_t not_finite = 0;
    for (std::int32_t k = 0; k < n; ++k) {
      not_finite |= (std::bit_cast<std::uint32_t>(v[k]) & kExponent) == kExponent ? 1u : 0u;
    }
    if (not_finite == 0) return;
    PerPoint(quantity, count, [&v](std::int32_t k) { return At(v, k, 0.0f); });
  }

  // A number per point of a spectrum of `count` points.
  template <typename Value>
  void PerPoint(std::string_view quantity, std::int32_t count, Value value) {
    Many(quantity, count, value, [](std::int32_t k) { return "point " + std::to_string(k + 1); },
         "points");
  }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  template <typename Value, typename Where>
  void Many(std::string_view quantity, std::int32_t count, Value value, Where where,
            std::string_view unit) {
    std::int32_t found = 0;
    std::int32_t first = -1;
    for (std::int32_t k = 0; k < count; ++k) {
      if (std::isfinite(value(k))) continue;
      if (found++ == 0) first = k;
    }
    if (found == 0) return;
    Add(quantity, value(first),
        " (" + where(first) + "; " + std::to_string(found) + " of " + std::to_string(count) +
            " " + std::string(unit) + ")");
  }

  void Add(std::string_view quantity, float v, const std::string& where) {
    std::string line = "    ... not a finite number: ";
    line.append(quantity);
    line.append(" = ");
    line.append(NonFiniteWord(v));
    line.append(where);
    lines_.push_back(std::move(line));
  }

  std::vector<std::string> lines_;
};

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

bool ReportNonFiniteValues(const RunSettings& run, FitState& fit) {
  static constexpr const char* kSpectra[kNumSpectra] = {"comb", "model", "young", "old"};
  const FilterSet& f = fit.filters;
  const std::int32_t nfil = std::max(0, f.Nfilters);
  NonFiniteLines report;
  // The k-th value of a vector (0-based), 0.0 beyond it.
  auto at = [](const std::vector<float>& v) {
    return [&v](std::int32_t k) { return At(v, k, 0.0f); };
  };
  // The fit's values of the catalogue row and the console.
  report.Scalar("distance", fit.distance);
  report.Scalar("A_V", fit.fit.AV_fit);
  // The magnitude table's and the catalogue's values per filter, in the
  // order of their columns; the magnitudes in all seven systems.
  report.PerFilter("Cov_Flux", f, nfil, at(fit.Cov_Flux));
  report.PerFilter("Cov_Filt", f, nfil, at(fit.Cov_Filt));
  report.PerFilter("lambda_mean", f, nfil, at(f.lamb_eff));
  report.PerFilter("ZP_Vega", f, nfil, at(fit.ZP_Vega));
  // The magnitudes' column names, made once.
  static const std::vector<std::string> kMagnitudeNames = [] {
    std::vector<std::string> names;
    for (int s = 0; s < kNumSpectra; ++s) {
      for (int j = 0; j < kNumSystems; ++j) {
        names.push_back(std::string(kSpectra[s]) + "_" + kSystemNames[j]);
      }
    }
    return names;
  }();
  for (int s = 0; s < kNumSpectra; ++s) {
    for (int j = 0; j < kNumSystems; ++j) {
      const MagSlot& slot = fit.slots[s];
      report.PerFilter(kMagnitudeNames[static_cast<std::size_t>(s * kNumSystems + j)], f, nfil,
                       [&](std::int32_t m) {
                         return m < static_cast<std::int32_t>(slot.mag.size()) ? slot.mag[m][j]
                                                                               : 0.0f;
                       });
    }
  }
  // The differences of the magnitude table, formed as it forms them.
  auto mag = [&](int s, std::int32_t m) { return VegaMag(fit.slots[s], m); };
  report.PerFilter("M1 - M2", f, nfil, [&](std::int32_t m) {
    return MarkedDifference(mag(kCombinedSpectrum, m), mag(kWholeModel, m));
  });
  report.PerFilter("M1 - M3", f, nfil, [&](std::int32_t m) {
    return MarkedDifference(mag(kCombinedSpectrum, m), mag(kYoungModel, m));
  });
  report.PerFilter("M1 - M4", f, nfil, [&](std::int32_t m) {
    return MarkedDifference(mag(kCombinedSpectrum, m), mag(kOldModel, m));
  });
  report.PerFilter("M2 - M4", f, nfil,
                   [&](std::int32_t m) { return mag(kWholeModel, m) - mag(kOldModel, m); });
  const MassLogs lg = MassLogsQuiet(run, fit);
  report.Scalar("lgM2_all", lg.lgM2_all);
  report.Scalar("lgM1_all", lg.lgM1_all);
  report.Scalar("lgM2_you", lg.lgM2_you);
  report.Scalar("lgM1_you", lg.lgM1_you);
  report.Scalar("lgM2_old", lg.lgM2_old);
  report.Scalar("lgM1_old", lg.lgM1_old);
  report.PerFilter("law_coverage", f, nfil, at(fit.law_coverage));
  // The spectrum table's columns, each up to its own length.
  const std::int32_t ncomb = std::max(0, fit.NOl_comb);
  const std::int32_t nobs = std::max(0, fit.fit.NOl_obs);
  const std::int32_t ngrid = std::max(0, fit.NOl_grid);
  report.PerPoint("combined_wavelength", ncomb, fit.onlambda);
  report.PerPoint("combined_flux", ncomb, fit.onfluxes);
  report.PerPoint("observed_wavelength", nobs, fit.fit.o_lambda);
  report.PerPoint("observed_flux", nobs, fit.fit.o_fluxes);
  report.PerPoint("wavelength", ngrid, [&](std::int32_t k) { return fit.base.Lambda(k + 1); });
  report.PerPoint("model", ngrid, fit.allssp_f);
  report.PerPoint("young", ngrid, fit.youssp_f);
  report.PerPoint("old", ngrid, fit.oldssp_f);
  report.PerPoint("red_term", ngrid, fit.red_term);
  if (report.lines().empty()) return false;

  // Kept for the log only: the console stays as it was.
  std::string file_lines = Indented(kBannerFit);
  file_lines.push_back('\n');
  for (const std::string& line : report.lines()) {
    file_lines.append(line);
    file_lines.push_back('\n');
  }
  FileOnlyReport(fit.log, DateForm::kPlain, file_lines);
  return true;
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
