// The tabulated extinction curves of the Magellanic Clouds by Gordon et al.
// (2003), their Table 4, read by linear interpolation in x = 10000/λ.
#ifndef QV_REDDENING_GORDON_LAWS_H_
#define QV_REDDENING_GORDON_LAWS_H_

#include <array>

#include "reddening/law_report.h"

namespace qv {

// Number of table points; there is no extrapolation beyond the first or last.
inline constexpr int kGordonPoints = 29;

// Inverse wavelengths of the table points, per micron, strictly ascending.
extern const std::array<float, kGordonPoints> x_gordon;
// A(λ)/A(V) at those points: SMC bar ("GD1"), LMC2 supershell ("GD2"), LMC
// average ("GD3"). Each is 1 at x = 1.818 (the V band).
extern const std::array<float, kGordonPoints> q_smcbar;
extern const std::array<float, kGordonPoints> q_g_lmc2;
extern const std::array<float, kGordonPoints> q_lmcave;

// The q column of a Gordon law code, or nullptr for any other code.
const std::array<float, kGordonPoints>* GordonColumn(LawCode law);

// The law value at `lambda` (Å) from `column`, writing no report; out of the
// table (x below 0.455 or above 8.375 per micron) the value is not in range.
LawValue GordonLaw(float lambda, const std::array<float, kGordonPoints>& column);

}  // namespace qv

#endif  // QV_REDDENING_GORDON_LAWS_H_
