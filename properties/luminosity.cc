#include "properties/luminosity.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "photometry/filter_files.h"
#include "photometry/magnitudes.h"

namespace qv {
namespace {

constexpr float kNaN = StellarProperties::kNaN;
// The astronomical unit and the parsec in centimetres (IAU 2012 B2, 2015 B2).
constexpr double kAuCm = 1.495978707e13;
constexpr double kParsecCm = 3.0856775814913673e18;
// log10 of the solar luminosity in erg/s, as the mass logarithms take it.
constexpr double kSolarLuminosityLog = 33.582745;
// The integration rule of the filter set (trapezoid), as the fit uses it.
constexpr std::int32_t kTrapezoid = 2;

float Formed(double v) { return std::isfinite(v) ? static_cast<float>(v) : kNaN; }

// Bit-for-bit equality of plain values (a NaN equals the same NaN, 0 and -0
// differ), as a memo keyed on inputs needs.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <class T>
bool SameBits(const std::vector<std::vector<T>>& a, const std::vector<std::vector<T>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameBits(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

double SunAt10pcOffset() { return 5.0 * std::log10(10.0 * kParsecCm / kAuCm); }

MagSlot SunAbsoluteMagnitudes(const std::string& filter_dir, const FilterSet& set) {
  return SunAbsoluteMagnitudes(
      ParseCalibration(FilterFilePath(FilterDirPrefix(filter_dir), "Sun_LR.dat")), set);
}

MagSlot SunAbsoluteMagnitudes(const CalibrationSpectrum& s, const FilterSet& set) {
  const std::size_t nfil = static_cast<std::size_t>(std::max(0, set.Nfilters));
  MagSlot sun;
  std::array<float, kNumSystems> missing;
  missing.fill(kNaN);
  sun.mag.assign(nfil, missing);
  if (s.stop != CalibrationSpectrum::Stop::kComplete || !s.increasing || s.lambda.empty()) {
    return sun;
  }
  MagSlot at_1au;
  std::vector<float> cov_filt, cov_flux, zp;
  std::int32_t keep_on = 1;
  EvalFilters(s.lambda.data(), s.flux.data(), static_cast<std::int32_t>(s.lambda.size()), set,
              kTrapezoid, at_1au, cov_filt, cov_flux, zp, keep_on, nullptr, false);
  const double offset = SunAt10pcOffset();
  for (std::size_t m = 0; m < nfil && m < at_1au.mag.size(); ++m) {
    for (int j = 0; j < kNumSystems; ++j) {
      const float mag = at_1au.mag[m][j];
      // The photometry marks a magnitude it could not form with -999.0.
      sun.mag[m][j] = mag == -999.0f ? kNaN : Formed(mag + offset);
    }
  }
  return sun;
}

bool SameBits(const FilterSet& a, const FilterSet& b) {
  return a.Nfilters == b.Nfilters && a.name_fil == b.name_fil && SameBits(a.t_lambda, b.t_lambda) &&
         SameBits(a.t_fluxes, b.t_fluxes) && SameBits(a.npt_fil, b.npt_fil) &&
         SameBits(a.T_l_Area, b.T_l_Area) && SameBits(a.T_n_Area, b.T_n_Area) &&
         SameBits(a.M_ABVega, b.M_ABVega) && SameBits(a.T_G_Vega, b.T_G_Vega) &&
         SameBits(a.T_F_Vega, b.T_F_Vega) && SameBits(a.lamb_eff, b.lamb_eff) &&
         a.weighting == b.weighting && SameBits(a.T_w_Area, b.T_w_Area);
}

const MagSlot& SunAbsoluteMagnitudes(const std::shared_ptr<const CalibrationSpectrum>& spectrum,
                                     const FilterSet& set, KeptSunMagnitudes& kept) {
  if (kept.spectrum != spectrum || !SameBits(kept.set, set)) {
    // The parse is let go first, so that a copy cut short (out of memory)
    // leaves nothing that could be taken.
    kept.spectrum.reset();
    kept.sun = SunAbsoluteMagnitudes(*spectrum, set);
    kept.set = set;
    kept.spectrum = spectrum;
  }
  return kept.sun;
}

void LuminosityProperties(const LuminosityInputs& in, StellarProperties& p) {
  const std::size_t nfil = static_cast<std::size_t>(std::max(0, in.nfilters));
  std::array<float, kNumSystems> missing;
  missing.fill(kNaN);
  for (MagSlot& slot : p.absolute) slot.mag.assign(nfil, missing);
  p.lgML1.assign(nfil, kNaN);
  p.lgML2.assign(nfil, kNaN);
  p.distance_modulus = kNaN;
  if (!(in.distance > 0.0f) || in.apparent == nullptr) return;

  // 5 log10(d / 10 pc), d in megaparsecs: 10 pc is 1e-5 Mpc.
  const double dm = 5.0 * std::log10(static_cast<double>(in.distance) * 1.0e5);
  p.distance_modulus = Formed(dm);
  for (int s = 0; s < 4; ++s) {
    const MagSlot& app = (*in.apparent)[s];
    for (std::size_t m = 0; m < nfil && m < app.mag.size(); ++m) {
      for (int j = 0; j < kNumSystems; ++j) p.absolute[s].mag[m][j] = Formed(app.mag[m][j] - dm);
    }
  }

  // log10 of a mass total without the distance, and the area of a sphere of
  // 10 pc: the luminosity of a band in solar units at 10 pc.
  const double units = std::log10(static_cast<double>(in.Phyunits)) - kSolarLuminosityLog;
  const double sphere = std::log10(4.0 * M_PI) + 2.0 * std::log10(10.0 * kParsecCm);
  const double lgM1 = std::log10(static_cast<double>(in.mass_tot1)) + units + sphere;
  const double lgM2 = std::log10(static_cast<double>(in.mass_tot2)) + units + sphere;
  const MagSlot& model = (*in.apparent)[1];
  for (std::size_t m = 0; m < nfil && m < model.mag.size(); ++m) {
    const double sun = in.sun != nullptr && m < in.sun->mag.size() ? in.sun->mag[m][0] : NAN;
    const double lum = 0.4 * (static_cast<double>(model.mag[m][0]) - sun);
    p.lgML1[m] = Formed(lgM1 + lum);
    p.lgML2[m] = Formed(lgM2 + lum);
  }
}

}  // namespace qv
