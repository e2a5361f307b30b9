// The value of a tabulated spectrum at one wavelength, with order and range
// checks whose failures are problems of the fit (console only, no report).
#include "fit/renorm.h"

#include "common/interpolation.h"
#include "common/missing.h"
#include "common/reports/console.h"
#include "common/reports/report.h"

namespace qv {

float StatsReNorm(const float* X, const float* Y, std::int32_t n, float wavelength,
                  std::int32_t& IsKeepOn, Output& out) {
  // Every neighbouring pair is inspected on every call, so a table that does
  // not increase strictly gives its two lines once per call.
  std::int32_t disordered = 0;
  for (std::int32_t k = 0; k + 1 < n; ++k) {
    if (X[k] >= X[k + 1]) ++disordered;
  }
  if (disordered != 0) {
    out.Text(kBannerFit);
    out.Text("[StatsReNorm] λ is not in increasing @");
    IsKeepOn = 0;
    return kUndefined;
  }
  // Both ends belong to the range; an empty table holds no wavelength.
  if (n < 1 || X[0] > wavelength || wavelength > X[n - 1]) {
    out.Text(kBannerFit);
    out.Text("[StatsReNorm] λ is out of range @@@@@@");
    IsKeepOn = 0;
    return kUndefined;
  }
  std::int32_t ilastval = -999;
  return LINEAR1_Deg(wavelength, X, Y, n, ilastval, 0);
}

}  // namespace qv
