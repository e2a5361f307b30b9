// Choosing a fit's extinction law from its code and evaluating it without a
// report, for the reddening term.
#ifndef QV_REDDENING_RED_TERM_H_
#define QV_REDDENING_RED_TERM_H_

#include <string_view>

#include "reddening/law_report.h"

namespace qv {

// The law named by `R_LawOPT`: "CAL", "CCJ", "CCM", "GD1", "GD2" or "GD3",
// compared case-sensitively with trailing blanks ignored and leading blanks
// significant; any other text names the CCJ law.
LawCode SelectLaw(std::string_view R_LawOPT);

// q = A(λ)/A(V) of `law` at `lambda` (Å), the CCM law at RV = 3.1; no report.
LawValue EvaluateLaw(LawCode law, float lambda);

}  // namespace qv

#endif  // QV_REDDENING_RED_TERM_H_
