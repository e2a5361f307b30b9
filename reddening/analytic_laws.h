// The three analytic extinction laws, as values that write no report. The
// public operations CALR_LawOPT, CCJR_LawOPT and CCMR_LawOPT (reddening.h)
// add the out-of-range report.
#ifndef QV_REDDENING_ANALYTIC_LAWS_H_
#define QV_REDDENING_ANALYTIC_LAWS_H_

#include "reddening/law_report.h"

namespace qv {

// Calzetti et al. (2000) starburst attenuation, R'V = 4.05; 1200 to 22000 Å.
LawValue CalzettiLaw(float lambda);

// The same curve, extended below 1846 Å by the far-ultraviolet polynomial of
// Leitherer et al. (2002) and above 22000 Å to where it reaches zero; 912 to
// 31149 Å.
LawValue CalzettiExtendedLaw(float lambda);

// Cardelli, Clayton & Mathis (1989) Milky Way curve, q = a(x) + b(x)/RV, for x
// = 10000/λ from 0.3 to 10 per micron. Both ultraviolet bump terms are centred
// at x = 4.67.
LawValue CardelliLaw(float lambda, float RV);

}  // namespace qv

#endif  // QV_REDDENING_ANALYTIC_LAWS_H_
