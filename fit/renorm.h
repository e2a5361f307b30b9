// The value of a tabulated spectrum at one wavelength, after checking that the
// table increases strictly and holds the wavelength.
#ifndef QV_FIT_RENORM_H_
#define QV_FIT_RENORM_H_

#include <cstdint>

namespace qv {

class Output;

// Returns Y at `wavelength` by linear interpolation in X(1..n); on a table
// that does not increase strictly, or a wavelength outside [X(1), X(n)],
// prints two console lines on `out`, clears IsKeepOn and returns -999.0.
float StatsReNorm(const float* X, const float* Y, std::int32_t n, float wavelength,
                  std::int32_t& IsKeepOn, Output& out);

}  // namespace qv

#endif  // QV_FIT_RENORM_H_
