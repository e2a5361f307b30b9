// Dust reddening: the six extinction laws q(λ) = A(λ)/A(V) and the reddening
// term of a fit on the common wavelength grid.
#ifndef QV_REDDENING_REDDENING_H_
#define QV_REDDENING_REDDENING_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "reports/report.h"

namespace qv {

struct KeptLawValues;

// Analytic laws (wavelength in ångström). Out of range: one report appended
// to `log`, IsKeepOn set to 0, q = 0.
float CALR_LawOPT(float lambda, FitLog& log, std::int32_t& IsKeepOn);
float CCJR_LawOPT(float lambda, FitLog& log, std::int32_t& IsKeepOn);
float CCMR_LawOPT(float lambda, float RV, FitLog& log, std::int32_t& IsKeepOn);

// Gordon et al. tabulated laws; `code` is "GD1", "GD2" or "GD3".
float GDNR_LawOPT(float lambda, std::string_view code, FitLog& log, std::int32_t& IsKeepOn);

// Fills `red_term` (resized to the slot count of `b_lambda`; every slot past
// the grid is 0) with -0.4·(q(λ) − q(lbd_norm)) for the law named by
// `R_LawOPT`, sets `qlbdnorm` to q(lbd_norm) and maintains IsKeepOn.
// `b_lambda` holds the filled grid slots; every slot beyond it counts as -999.0.
// With `kept` the law's values on the grid are taken from, or added to, what
// earlier fits kept there; without it nothing is kept. A grid point outside
// the law's range is reported either way; with `beyond` kHold its term is
// that of the law's nearest end, so that the term runs on continuously
// past the range instead of dropping to 0.
enum class LawBeyond : std::uint8_t;
void EvalRedTerm(const std::vector<float>& b_lambda, std::vector<float>& red_term,
                 float lbd_norm, float& qlbdnorm, std::string_view R_LawOPT, FitLog& log,
                 std::int32_t& IsKeepOn, KeptLawValues* kept = nullptr,
                 LawBeyond beyond = static_cast<LawBeyond>(0));

}  // namespace qv

#endif  // QV_REDDENING_REDDENING_H_
