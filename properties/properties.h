// The stellar-population properties of one fit, as its result holds them:
// weighted mean ages and metallicities, when its mass formed, absolute
// magnitudes and mass-to-light ratios. Formed on request (RunSettings'
// `properties`); a number that was not formed is a quiet NaN.
#ifndef QV_PROPERTIES_PROPERTIES_H_
#define QV_PROPERTIES_PROPERTIES_H_

#include <array>
#include <limits>
#include <vector>

#include "photometry/systems.h"

namespace qv {

struct StellarProperties {
  static constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

  // Whether they were formed at all (the run asked for them).
  bool formed = false;

  // Mean log10 age (years) weighted by the light fractions (L) and by the
  // fractions of the first (M1) and second (M2) mass totals.
  float lgt_L = kNaN, lgt_M1 = kNaN, lgt_M2 = kNaN;
  // Mean log10 metallicity, <log Z>, with the same weights.
  float lgZ_L = kNaN, lgZ_M1 = kNaN, lgZ_M2 = kNaN;
  // log10 of the mean metallicity, log <Z>, with the same weights.
  float lgZmean_L = kNaN, lgZmean_M1 = kNaN, lgZmean_M2 = kNaN;
  // log10 of the ages (years) by which 50 % and 90 % of each mass total had
  // formed (population.h, FormationAge).
  float lgt50_M1 = kNaN, lgt90_M1 = kNaN, lgt50_M2 = kNaN, lgt90_M2 = kNaN;
  // The cumulative mass fraction against age: the distinct ages (years,
  // oldest first) of the components that hold light or mass, and at each the
  // fraction of each total in components at least that old.
  std::vector<float> cum_age, cum_M1, cum_M2;

  // The distance modulus 5 log10(d / 10 pc) (magnitudes; not formed without
  // a distance).
  float distance_modulus = kNaN;
  // Per filter of the fit (the order of FitResult::filters): the absolute
  // magnitudes of the four spectra (SpectrumSlot order) in the seven
  // systems, absolute[slot].mag[filter][system], not formed without a
  // distance; the Sun's absolute magnitude, sun.mag[filter][system]; and
  // log10 of each mass total over the whole model's luminosity in the band
  // in solar units (VEGA_std magnitudes of the model and the Sun), not
  // formed without a distance.
  std::array<MagSlot, 4> absolute;
  MagSlot sun;
  std::vector<float> lgML1, lgML2;
};

}  // namespace qv

#endif  // QV_PROPERTIES_PROPERTIES_H_
