// The value of a tabulated spectrum at one wavelength, after checking that the
// table increases strictly and holds the wavelength.
#ifndef QV_FIT_RENORM_H_
#define QV_FIT_RENORM_H_

#include <cstdint>

#include "reports/interpolation.h"

namespace qv {

class Output;

// Returns Y at `wavelength` by linear interpolation in X(1..n); on a table
// that does not increase strictly, or a wavelength outside [X(1), X(n)],
// prints two console lines on `out`, clears IsKeepOn and returns -999.0.
float StatsReNorm(const float* X, const float* Y, std::int32_t n, float wavelength,
                  std::int32_t& IsKeepOn, Output& out);

// StatsReNorm for many tables Y on the same wavelengths X(1..n) at the same
// wavelength: PrepareReNorm makes the checks and the search once, and each
// ReNormAt then gives what StatsReNorm(X, Y, n, wavelength, ...) gives, with
// the same console lines and IsKeepOn, bit for bit.
enum class ReNormFault { kNone, kOrder, kRange };
struct ReNormPoint {
  ReNormFault fault = ReNormFault::kNone;
  LinearPoint point;
};
ReNormPoint PrepareReNorm(const float* X, std::int32_t n, float wavelength);
float ReNormAt(const ReNormPoint& r, const float* Y, std::int32_t& IsKeepOn, Output& out);

}  // namespace qv

#endif  // QV_FIT_RENORM_H_
