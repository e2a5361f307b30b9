// Choosing a fit's extinction law from its code and evaluating it without a
// report, for the reddening term.
#ifndef QV_REDDENING_RED_TERM_H_
#define QV_REDDENING_RED_TERM_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "reddening/law_report.h"

namespace qv {

// The law named by `R_LawOPT`: "CAL", "CCJ", "CCM", "GD1", "GD2" or "GD3",
// compared case-sensitively with trailing blanks ignored and leading blanks
// significant; any other text names the CCJ law.
LawCode SelectLaw(std::string_view R_LawOPT);

// q = A(λ)/A(V) of `law` at `lambda` (Å), the CCM law at RV = 3.1; no report.
LawValue EvaluateLaw(LawCode law, float lambda);

// The first and last wavelengths (Å), in float, at which a law gives a
// value: CAL 1200 to 22000, CCJ 912 to 31149, CCM about 1000 to 33333.3
// (x = 10 to 0.3 per micron), GD1-3 1194 to about 21978.
struct LawEnds {
  float first;
  float last;
};
LawEnds EndsOf(LawCode law);

// What the reddening term is at a grid point outside the law's range.
enum class LawBeyond : std::uint8_t {
  kUnreddened,  // the point is left unreddened (its term is 0)
  kHold,        // the law's value at its nearest end is carried beyond it
};

// q of `law` at `lambda`, with a wavelength outside the law's range taking
// the value at the range's nearest end under kHold (a wavelength that is not
// a number stays out of range).
LawValue EvaluateLaw(LawCode law, float lambda, LawBeyond beyond);

// A law's values on the first wavelengths of a grid.
struct LawOnGrid {
  LawCode law;
  std::vector<float> grid;
  std::vector<LawValue> values;
};

// The laws on grids that fits have evaluated, kept for the fits that follow
// on the same thread: the fits of a run share the base's grid and use a few
// laws. A law's values are taken again only for the same law and the same
// wavelengths, bit for bit, so a fit's terms are those it would get alone.
struct KeptLawValues {
  std::vector<LawOnGrid> laws;
};

}  // namespace qv

#endif  // QV_REDDENING_RED_TERM_H_
