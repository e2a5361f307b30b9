// Band integration over a wavelength window with six quadrature rules.
//
// Each rule is described by per-sample weights over all N samples (zero
// outside the window), a sum over every sample in increasing order, and two
// edge pieces. The weights are computed on the fly rather than stored: the
// products and sums are the same float operations in the same order as with
// stored weight arrays, zero-weight terms included (they matter when a value
// is infinite or not a number).
#include "photometry/integration.h"

#include <cmath>
#include <limits>

#include "reports/file_checks.h"
#include "reports/interpolation.h"
#include "reports/console.h"
#include "reports/report.h"

namespace qv {
namespace {

float Fail(const char* message, std::int32_t& IsKeepOn, Output* out) {
  if (out != nullptr) {
    out->Text(kBannerFit);
    out->Text(message);
  }
  IsKeepOn = 0;
  return kUndefined;
}

// Linear interpolation in the samples. Each group of interpolations (the
// sample loop of the midpoint rules, then the edge pieces) restarts its search
// at the first interval.
struct Interpolator {
  const float* x;
  const float* y;
  std::int32_t n;
  std::int32_t ilastval = -999;

  void Restart() { ilastval = -999; }
  float operator()(float at) { return LINEAR1_Deg(at, x, y, n, ilastval, 0); }
};

// Where the window falls among the samples (0-based indices).
struct Layout {
  std::int32_t Ei = 0;         // samples equal to lambda_i
  std::int32_t Ef = 0;         // samples equal to lambda_f
  std::int32_t Bi = 0;         // samples below lambda_i
  std::int32_t Af = 0;         // samples above lambda_f
  std::int32_t jnext = -1;     // smallest sample above lambda_i
  std::int32_t jprev = -1;     // largest sample below lambda_f
  std::int32_t jlast_in = 0;   // last sample in the window (0 when none)
  std::int32_t jlast_int = 0;  // last sample in the window that starts an interval (0 when none)
  std::int32_t jfirst_ge = -1; // first sample at or above lambda_i

  bool lower_piece() const { return Ei == 0 && Bi > 0; }
  bool upper_piece() const { return Ef == 0 && Af > 0; }
};

Layout Locate(const float* lambda, std::int32_t N, float li, float lf) {
  Layout g;
  for (std::int32_t j = 0; j < N; ++j) {
    const float v = lambda[j];
    if (v == li) ++g.Ei;
    if (v == lf) ++g.Ef;
    if (v < li) ++g.Bi;
    if (v > lf) ++g.Af;
    if (v > li && (g.jnext < 0 || v < lambda[g.jnext])) g.jnext = j;
    if (v < lf && (g.jprev < 0 || v > lambda[g.jprev])) g.jprev = j;
    if (li <= v && v <= lf) {
      g.jlast_in = j;
      if (j <= N - 2) g.jlast_int = j;
    }
    if (g.jfirst_ge < 0 && v >= li) g.jfirst_ge = j;
  }
  return g;
}

bool InWindow(float v, float li, float lf) { return li <= v && v <= lf; }

// R: each interval inside the window weighted by the value at its lower end.
float RuleLower(const float* lambda, const float* F, float li, float lf, std::int32_t N,
                const Layout& g, Interpolator& Fx) {
  const bool cut_last = lambda[N - 1] > lf;
  float s = 0.0f;
  for (std::int32_t j = 0; j < N; ++j) {
    float w = 0.0f;
    if (j <= N - 2 && InWindow(lambda[j], li, lf)) w = lambda[j + 1] - lambda[j];
    if (cut_last && j == g.jlast_int) w = 0.0f;
    s = s + F[j] * w;
  }
  Fx.Restart();
  if (g.lower_piece()) s = s + (lambda[g.jnext] - li) * Fx(li);
  if (g.upper_piece()) s = s + (lf - lambda[g.jprev]) * F[g.jprev];
  return s;
}

// L: each interval inside the window weighted by the value at its upper end.
float RuleUpper(const float* lambda, const float* F, float li, float lf, std::int32_t N,
                const Layout& g, Interpolator& Fx) {
  const bool cut_first = lambda[0] < li;
  float s = 0.0f;
  for (std::int32_t j = 0; j < N; ++j) {
    float w = 0.0f;
    if (j >= 1 && InWindow(lambda[j], li, lf)) w = lambda[j] - lambda[j - 1];
    if (cut_first && j == g.jfirst_ge) w = 0.0f;
    s = s + F[j] * w;
  }
  Fx.Restart();
  if (g.lower_piece()) s = s + (lambda[g.jnext] - li) * F[g.jnext];
  if (g.upper_piece()) s = s + (lf - lambda[g.jprev]) * Fx(lf);
  return s;
}

// T: trapezoid, the weights of rule R applied to the mean of both ends.
float RuleTrapezoid(const float* lambda, const float* F, float li, float lf, std::int32_t N,
                    const Layout& g, Interpolator& Fx) {
  const bool cut_last = lambda[N - 1] > lf;
  float s = 0.0f;
  for (std::int32_t j = 0; j < N; ++j) {
    float w = 0.0f;
    if (j <= N - 2 && InWindow(lambda[j], li, lf)) w = lambda[j + 1] - lambda[j];
    if (cut_last && j == g.jlast_int) w = 0.0f;
    const float upper = j <= N - 2 ? F[j + 1] : 0.0f;
    const float both = upper + F[j];
    s = s + (0.5f * both) * w;
  }
  Fx.Restart();
  if (g.lower_piece()) {
    s = s + (lambda[g.jnext] - li) * (0.5f * (Fx(li) + F[g.jnext]));
  }
  if (g.upper_piece()) {
    s = s + (lf - lambda[g.jprev]) * (0.5f * (Fx(lf) + F[g.jprev]));
  }
  return s;
}

// S: every sample in the window carries the interval after it; the last one
// the interval before it, or the clipped piece up to lambda_f. A single sample
// in the window has no interval to borrow and carries nothing.
float RuleSampleSum(const float* lambda, const float* F, float li, float lf, std::int32_t N,
                    const Layout& g, Interpolator& Fx) {
  // Weight of sample j after the first pass over the samples.
  auto first_pass = [&](std::int32_t j) -> float {
    if (j < 0 || !InWindow(lambda[j], li, lf)) return 0.0f;
    if (j < N - 1) return lambda[j + 1] - lambda[j];
    if (N < 2 || !InWindow(lambda[N - 2], li, lf)) return 0.0f;
    return lambda[N - 1] - lambda[N - 2];
  };
  const std::int32_t jlast = g.jlast_in;
  bool override_last = false;
  float w_last = 0.0f;
  if (g.Ef == 1) {
    override_last = true;
    w_last = first_pass(jlast - 1);
  }
  Fx.Restart();
  float E = 0.0f;
  if (g.lower_piece()) E = (lambda[g.jnext] - li) * Fx(li);
  if (g.upper_piece()) {
    const float h = lf - lambda[g.jprev];
    override_last = true;
    w_last = h;
    E = E + h * Fx(lf);
  }
  float s = 0.0f;
  for (std::int32_t j = 0; j < N; ++j) {
    const float w = (override_last && j == jlast) ? w_last : first_pass(j);
    s = s + F[j] * w;
  }
  return s + E;
}

// M: whole intervals inside the window at their interpolated midpoint value.
float RuleMidpoint(const float* lambda, const float* /*F*/, float li, float lf, std::int32_t N,
                   const Layout& g, Interpolator& Fx) {
  float s = 0.0f;
  Fx.Restart();
  for (std::int32_t j = 0; j < N; ++j) {
    float width = 0.0f;
    float mid_value = 0.0f;
    if (j <= N - 2 && lambda[j] >= li && lambda[j + 1] <= lf) {
      width = lambda[j + 1] - lambda[j];
      const float mid = lambda[j] + 0.5f * width;
      mid_value = Fx(mid);
    }
    s = s + width * mid_value;
  }
  Fx.Restart();
  if (g.lower_piece()) {
    const float h = lambda[g.jnext] - li;
    s = s + h * Fx(li + 0.5f * h);
  }
  if (g.upper_piece()) {
    const float h = lf - lambda[g.jprev];
    s = s + h * Fx(lambda[g.jprev] + 0.5f * h);
  }
  return s;
}

// I: Simpson on whole intervals inside the window, midpoints interpolated.
float RuleSimpson(const float* lambda, const float* F, float li, float lf, std::int32_t N,
                  const Layout& g, Interpolator& Fx) {
  float s = 0.0f;
  Fx.Restart();
  for (std::int32_t j = 0; j < N; ++j) {
    float sixth = 0.0f;
    float upper = 0.0f;
    float mid_value = 0.0f;
    if (j <= N - 2 && lambda[j] >= li && lambda[j + 1] <= lf) {
      sixth = (lambda[j + 1] - lambda[j]) / 6.0f;
      upper = F[j + 1];
      mid_value = Fx(0.5f * (lambda[j + 1] + lambda[j]));
    }
    s = s + ((F[j] + upper) + 4.0f * mid_value) * sixth;
  }
  Fx.Restart();
  if (g.lower_piece()) {
    const float next = lambda[g.jnext];
    const float at_li = Fx(li);
    const float m = 0.5f * (li + next);
    s = s + ((next - li) / 6.0f) * ((F[g.jnext] + at_li) + 4.0f * Fx(m));
  }
  if (g.upper_piece()) {
    const float prev = lambda[g.jprev];
    const float at_lf = Fx(lf);
    const float m = 0.5f * (prev + lf);
    s = s + ((lf - prev) / 6.0f) * ((at_lf + F[g.jprev]) + 4.0f * Fx(m));
  }
  return s;
}

}  // namespace

float IntegralALL(const float* lambda, const float* F, float lambda_i, float lambda_f,
                  std::int32_t N, std::int32_t& IsKeepOn, std::int32_t Int_Rule,
                  Output* out) {
  // Sample range, skipping samples that are not numbers; an empty sample set
  // has an empty range, which no window meets.
  float lmin = std::numeric_limits<float>::max();
  float lmax = -std::numeric_limits<float>::max();
  if (N >= 1) {
    lmin = std::numeric_limits<float>::quiet_NaN();
    lmax = lmin;
    for (std::int32_t j = 0; j < N; ++j) {
      const float v = lambda[j];
      if (std::isnan(v)) continue;
      if (std::isnan(lmin) || v < lmin) lmin = v;
      if (std::isnan(lmax) || v > lmax) lmax = v;
    }
  }
  // No sample at all meets no window, not even an unbounded one.
  if (N < 1 || lambda_i >= lmax || lmin >= lambda_f) {
    return Fail(kIntegralOutOfRange, IsKeepOn, out);
  }
  for (std::int32_t j = 1; j < N; ++j) {
    if (lambda[j - 1] >= lambda[j]) return Fail(kIntegralNotIncreasing, IsKeepOn, out);
  }

  const Layout g = Locate(lambda, N, lambda_i, lambda_f);
  Interpolator Fx{lambda, F, N};
  switch (Int_Rule) {
    case kIntRuleLower:
      return RuleLower(lambda, F, lambda_i, lambda_f, N, g, Fx);
    case kIntRuleUpper:
      return RuleUpper(lambda, F, lambda_i, lambda_f, N, g, Fx);
    case kIntRuleTrapezoid:
      return RuleTrapezoid(lambda, F, lambda_i, lambda_f, N, g, Fx);
    case kIntRuleMidpoint:
      return RuleMidpoint(lambda, F, lambda_i, lambda_f, N, g, Fx);
    case kIntRuleSimpson:
      return RuleSimpson(lambda, F, lambda_i, lambda_f, N, g, Fx);
    default:
      return RuleSampleSum(lambda, F, lambda_i, lambda_f, N, g, Fx);
  }
}

}  // namespace qv
