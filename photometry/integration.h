// Band integration: a sampled function integrated over a wavelength window
// with one of six quadrature rules.
#ifndef QV_PHOTOMETRY_INTEGRATION_H_
#define QV_PHOTOMETRY_INTEGRATION_H_

#include <cstdint>

namespace qv {

class Output;

// Rule codes of IntegralALL. Any code outside 0..5 means the sample sum.
inline constexpr std::int32_t kIntRuleLower = 0;      // R: value at the interval's lower end
inline constexpr std::int32_t kIntRuleUpper = 1;      // L: value at the interval's upper end
inline constexpr std::int32_t kIntRuleTrapezoid = 2;  // T: trapezoid (what the tool uses)
inline constexpr std::int32_t kIntRuleSampleSum = 3;  // S: every sample carries a bin
inline constexpr std::int32_t kIntRuleMidpoint = 4;   // M: midpoint
inline constexpr std::int32_t kIntRuleSimpson = 5;    // I: Simpson, interpolated midpoint

// The two console lines of a failed integration (after the fit banner).
inline constexpr const char* kIntegralOutOfRange = "[IntegralALL] λ & F is out of range @@";
inline constexpr const char* kIntegralNotIncreasing = "[IntegralALL] λ is not in increasing @";

// Integrates the samples (lambda, F)(1..N), wavelengths in ångström, over the
// window [lambda_i, lambda_f] with rule `Int_Rule`. Samples inside the window
// carry per-sample weights; the pieces of sampling interval cut by the window
// ends are added with linearly interpolated values; nothing is extrapolated
// beyond the first or last sample. Every sum is formed in float in the order
// the rule gives, so results match bit for bit.
//
// Returns -999.0, clears IsKeepOn and prints the fit banner and one message
// when the window misses the samples (or touches them at one end only) or when
// the wavelengths do not strictly increase (on `out`, when given).
float IntegralALL(const float* lambda, const float* F, float lambda_i, float lambda_f,
                  std::int32_t N, std::int32_t& IsKeepOn, std::int32_t Int_Rule,
                  Output* out);

}  // namespace qv

#endif  // QV_PHOTOMETRY_INTEGRATION_H_
