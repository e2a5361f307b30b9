// Analytic extinction laws. Every constant is single precision, integer
// powers are products taken left to right, a coefficient multiplies the
// finished power and polynomial terms are summed left to right in the order
// written: evaluated in this order, in float, so results match bit for bit.
#include "reddening/analytic_laws.h"

#include <cmath>

#include "reddening/reddening.h"

namespace qv {
namespace {

// Calzetti normalisation factor 2.659 divided by R'V = 4.05.
constexpr float kCalzettiK = 0.6565431f;

// Ultraviolet-optical branch of the Calzetti curve (x in per micron).
float CalzettiBlue(float x) {
  const float x2 = x * x;
  const float x3 = x2 * x;
  return 1.0f + kCalzettiK * (-2.156f + 1.509f * x - 0.198f * x2 + 0.011f * x3);
}

// Red branch of the Calzetti curve.
float CalzettiRed(float x) { return 1.0f + kCalzettiK * (-1.857f + 1.04f * x); }

}  // namespace

LawValue CalzettiLaw(float lambda) {
  const float x = 10000.0f / lambda;
  if (1200.0f <= lambda && lambda <= 6300.0f) return {CalzettiBlue(x), true};
  if (6300.0f < lambda && lambda <= 22000.0f) return {CalzettiRed(x), true};
  return {0.0f, false};
}

LawValue CalzettiExtendedLaw(float lambda) {
  const float x = 10000.0f / lambda;
  if (912.0f <= lambda && lambda <= 1846.0f) {
    const float x2 = x * x;
    const float x3 = x2 * x;
    return {(5.472f + 0.671f * x - 0.009218f * x2 + 0.00262f * x3) / 4.05f, true};
  }
  if (1846.0f < lambda && lambda <= 6300.0f) return {CalzettiBlue(x), true};
  if (6300.0f < lambda && lambda <= 31149.0f) return {CalzettiRed(x), true};
  return {0.0f, false};
}

LawValue CardelliLaw(float lambda, float RV) {
  const float x = 10000.0f / lambda;
  float a = 0.0f;
  float b = 0.0f;
  if (8.0f <= x && x <= 10.0f) {
    // Far ultraviolet.
    const float y = x - 8.0f;
    const float y2 = y * y;
    const float y3 = y2 * y;
    a = -1.073f - 0.628f * y + 0.137f * y2 - 0.070f * y3;
    b = 13.670f + 4.257f * y - 0.420f * y2 + 0.374f * y3;
  } else if (3.3f <= x && x <= 8.0f) {
    // Ultraviolet: one squared distance from the bump at 4.67 serves a and b.
    float Fa = 0.0f;
    float Fb = 0.0f;
    if (x >= 5.9f) {
      const float y = x - 5.9f;
      const float y2 = y * y;
      const float y3 = y2 * y;
      Fa = -0.04473f * y2 - 0.009779f * y3;
      Fb = 0.2130f * y2 + 0.1207f * y3;
    }
    const float d = x - 4.67f;
    const float d2 = d * d;
    a = 1.752f - 0.316f * x - 0.104f / (d2 + 0.341f) + Fa;
    b = -3.090f + 1.825f * x + 1.206f / (d2 + 0.263f) + Fb;
  } else if (1.1f <= x && x <= 3.3f) {
    // Optical and near infrared.
    const float y = x - 1.82f;
    const float y2 = y * y;
    const float y3 = y2 * y;
    const float y4 = y3 * y;
    const float y5 = y4 * y;
    const float y6 = y5 * y;
    const float y7 = y6 * y;
    a = 1.0f + 0.17699f * y - 0.50447f * y2 - 0.02427f * y3 + 0.72085f * y4 +
        0.01979f * y5 - 0.77530f * y6 + 0.32999f * y7;
    b = 1.41338f * y + 2.28305f * y2 + 1.07233f * y3 - 5.38434f * y4 - 0.62251f * y5 +
        5.30260f * y6 - 2.09002f * y7;
  } else if (0.3f <= x && x <= 1.1f) {
    // Infrared.
    const float p = std::pow(x, 1.61f);
    a = 0.574f * p;
    b = -0.527f * p;
  } else {
    return {0.0f, false};
  }
  return {a + b / RV, true};
}

float CALR_LawOPT(float lambda, FitLog& log, std::int32_t& IsKeepOn) {
  return LawOrReport(CalzettiLaw(lambda), LawCode::kCAL, log, IsKeepOn);
}

float CCJR_LawOPT(float lambda, FitLog& log, std::int32_t& IsKeepOn) {
  return LawOrReport(CalzettiExtendedLaw(lambda), LawCode::kCCJ, log, IsKeepOn);
}

float CCMR_LawOPT(float lambda, float RV, FitLog& log, std::int32_t& IsKeepOn) {
  return LawOrReport(CardelliLaw(lambda, RV), LawCode::kCCM, log, IsKeepOn);
}

}  // namespace qv
