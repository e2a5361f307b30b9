// What the six extinction laws share: their codes, the value a law gives
// before any report is written, and the report of an out-of-range wavelength.
#ifndef QV_REDDENING_LAW_REPORT_H_
#define QV_REDDENING_LAW_REPORT_H_

#include <cstddef>
#include <cstdint>

#include "reports/report.h"

namespace qv {

// The extinction laws a fit can name.
enum class LawCode : std::uint8_t { kCAL, kCCJ, kCCM, kGD1, kGD2, kGD3 };

// A law value q = A(λ)/A(V), and whether the wavelength lay in the law's range
// (when it did not, q is 0).
struct LawValue {
  float q = 0.0f;
  bool in_range = false;
};

// Appends to `log` the problem report of `law` met at a wavelength outside its
// range: banner, the law's lines and the prefixed date line, nothing on the
// console; `times` such reports in a row.
void ReportLawOutOfRange(LawCode law, FitLog& log, std::size_t times = 1);

// The same reports, kept as notes (`log.notes`): model-grid points outside the
// law's range, which leave the fit's status as it was.
void NoteLawOutOfRange(LawCode law, FitLog& log, std::size_t times);

// The law value as callers receive it: `value.q` when in range; otherwise the
// report is appended, IsKeepOn is cleared and 0 is returned. IsKeepOn is never
// set to 1.
float LawOrReport(LawValue value, LawCode law, FitLog& log, std::int32_t& IsKeepOn);

}  // namespace qv

#endif  // QV_REDDENING_LAW_REPORT_H_
