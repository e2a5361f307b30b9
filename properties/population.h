// What a fit's population vector says about its stars: light- and
// mass-weighted mean log ages and metallicities, and the cumulative mass
// fraction against age with the ages by which 50 % and 90 % of each mass
// total had formed. Plain numbers in, plain numbers out.
#ifndef QV_PROPERTIES_POPULATION_H_
#define QV_PROPERTIES_POPULATION_H_

#include <vector>

#include "properties/properties.h"

namespace qv {

// One fit's components: per component j its share of the light at the
// normalisation wavelength and of the two mass totals (percent), its age
// (years) and its metallicity (the base list's Z, as listed). `Z` may be
// shorter than the others (the base did not load): metallicities are then
// not formed.
struct PopulationVector {
  const std::vector<float>& light;
  const std::vector<float>& mass1;
  const std::vector<float>& mass2;
  const std::vector<float>& age;
  const std::vector<float>& Z;
};

// Fills the population members of `p` (the weighted means, the cumulative
// mass fractions and t50/t90); members that cannot be formed are kNotFormed.
void PopulationProperties(const PopulationVector& v, StellarProperties& p);

// The age (log10 years) by which the fraction `f` (0 < f <= 1) of a total
// had formed, from the cumulative fractions `cum` at the ages `log_age`
// (oldest first, fractions not decreasing): the oldest age when its fraction
// already reaches f, else linear in log age between the last point below f
// and the first that reaches it. Only points where the fraction steps up
// count, so ages that hold none of the total change nothing. kNotFormed when
// no point reaches f.
float FormationAge(const std::vector<double>& log_age, const std::vector<double>& cum, double f);

}  // namespace qv

#endif  // QV_PROPERTIES_POPULATION_H_
