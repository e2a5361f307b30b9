// The value of a tabulated spectrum at one wavelength, with order and range
// checks whose failures are problems of the fit (console only, no report).
#include "fit/renorm.h"

#include "common/missing.h"
#include "reports/console.h"
#include "reports/report.h"

namespace qv {
namespace {

// The checks of StatsReNorm, which depend on the wavelengths only: every
// neighbouring pair is inspected, then the range.
ReNormFault CheckReNorm(const float* X, std::int32_t n, float wavelength) {
  std::int32_t disordered = 0;
  for (std::int32_t k = 0; k + 1 < n; ++k) {
    if (X[k] >= X[k + 1]) ++disordered;
  }
  if (disordered != 0) return ReNormFault::kOrder;
  // Both ends belong to the range; an empty table holds no wavelength.
  if (n < 1 || X[0] > wavelength || wavelength > X[n - 1]) return ReNormFault::kRange;
  return ReNormFault::kNone;
}

// The two console lines of a failed check; clears IsKeepOn.
float ReportFault(ReNormFault fault, std::int32_t& IsKeepOn, Output& out) {
  out.Text(kBannerFit);
  out.Text(fault == ReNormFault::kOrder ? "[StatsReNorm] λ is not in increasing @"
                                        : "[StatsReNorm] λ is out of range @@@@@@");
  IsKeepOn = 0;
  return kUndefined;
}

}  // namespace

float StatsReNorm(const float* X, const float* Y, std::int32_t n, float wavelength,
                  std::int32_t& IsKeepOn, Output& out) {
  // A table that does not increase strictly gives its two lines once per
  // call.
  const ReNormFault fault = CheckReNorm(X, n, wavelength);
  if (fault != ReNormFault::kNone) return ReportFault(fault, IsKeepOn, out);
  std::int32_t ilastval = -999;
  return LINEAR1_Deg(wavelength, X, Y, n, ilastval, 0);
}

ReNormPoint PrepareReNorm(const float* X, std::int32_t n, float wavelength) {
  ReNormPoint r;
  r.fault = CheckReNorm(X, n, wavelength);
  if (r.fault == ReNormFault::kNone) r.point = LINEAR1_Point(wavelength, X, n);
  return r;
}

float ReNormAt(const ReNormPoint& r, const float* Y, std::int32_t& IsKeepOn, Output& out) {
  if (r.fault != ReNormFault::kNone) return ReportFault(r.fault, IsKeepOn, out);
  return LINEAR1_At(r.point, Y);
}

}  // namespace qv
