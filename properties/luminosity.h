// Absolute magnitudes, the Sun's absolute magnitudes and mass-to-light
// ratios of one fit, from its apparent magnitudes, its mass totals and the
// solar spectrum of its filter set.
#ifndef QV_PROPERTIES_LUMINOSITY_H_
#define QV_PROPERTIES_LUMINOSITY_H_

#include <array>
#include <memory>
#include <string>

#include "photometry/filters.h"
#include "photometry/systems.h"
#include "properties/properties.h"

namespace qv {

// The distance (in magnitudes) from 1 astronomical unit to 10 parsecs,
// 5 log10(10 pc / 1 au): the solar calibration spectrum is the Sun's flux at
// 1 au, and an absolute magnitude is the magnitude at 10 pc.
double SunAt10pcOffset();

// The Sun's absolute magnitudes through every filter of `set` in the seven
// systems: the solar spectrum "Sun_LR.dat" of the filter directory
// `filter_dir` (its flux at 1 au) measured as any spectrum, plus
// SunAt10pcOffset(). Rows of a solar spectrum that cannot be read or
// measured hold kNotFormed; nothing is reported (the filter reader reports
// a broken solar spectrum).
MagSlot SunAbsoluteMagnitudes(const std::string& filter_dir, const FilterSet& set);

// The same from the solar spectrum `s` as parsed (ParseCalibration).
MagSlot SunAbsoluteMagnitudes(const CalibrationSpectrum& s, const FilterSet& set);

// The Sun's absolute magnitudes last made on a thread, with what they were
// made from: one kept parse of the solar spectrum (held here, so no other
// parse can take its place unseen) and a copy of the filter set.
struct KeptSunMagnitudes {
  std::shared_ptr<const CalibrationSpectrum> spectrum;
  FilterSet set;
  MagSlot sun;
};

// True when every field of `a` and `b` is equal bit for bit.
bool SameBits(const FilterSet& a, const FilterSet& b);

// SunAbsoluteMagnitudes(*spectrum, set), taken from `kept` when they were
// made from that very parse and a set equal bit for bit to `set`, else made
// and kept there. `spectrum` is a kept parse, never changed after it was
// made (cache/parse_cache.h), and must not be null.
const MagSlot& SunAbsoluteMagnitudes(const std::shared_ptr<const CalibrationSpectrum>& spectrum,
                                     const FilterSet& set, KeptSunMagnitudes& kept);

// What the luminosity properties are formed from: the fit's distance
// (megaparsecs), its apparent magnitudes (SpectrumSlot order, kNotFormed
// where not formed), its two mass totals as the fit file gives them, the
// run's Phyunits and the Sun's absolute magnitudes.
struct LuminosityInputs {
  float distance = 0.0f;
  const std::array<MagSlot, 4>* apparent = nullptr;
  float mass_tot1 = 0.0f, mass_tot2 = 0.0f;
  float Phyunits = 1.0f;
  const MagSlot* sun = nullptr;
  int nfilters = 0;
};

// Fills distance_modulus, absolute and lgML1/lgML2 of `p` (sun is the
// caller's). Without a distance (0, negative or not a number) they stay not
// formed, as the mass logarithms do. log M/L is formed without the distance:
// log10(Q Phyunits / Lsun) + log10(4 pi (10 pc)^2) + 0.4 (m - Msun), Q a
// mass total, m the whole model's apparent and Msun the Sun's absolute
// VEGA_std magnitude, which is log10 M - log10(L / Lsun,band) at any
// distance; in double, rounded to float once.
void LuminosityProperties(const LuminosityInputs& in, StellarProperties& p);

}  // namespace qv

#endif  // QV_PROPERTIES_LUMINOSITY_H_
