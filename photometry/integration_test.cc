#include "photometry/integration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "reports/console.h"
#include "photometry/closed_form_test_support.h"

namespace qv {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr std::int32_t kRules[] = {0, 1, 2, 3, 4, 5, 7, -1};
constexpr const char* kRuleLabel[] = {"R", "L", "T", "S", "M", "I", "7", "-1"};

// Expected result per rule R, L, T, S, M, I; codes 7 and -1 expect S.
struct Case {
  const char* what;
  std::vector<float> lambda, F;
  float li, lf;
  float expected[6];
};

TEST(IntegralALL, RulesOverWindows) {
  const std::vector<float> x = {1000.0f, 2000.0f, 3000.0f};
  const Case cases[] = {
      {"flat, window inside", x, {1.0f, 1.0f, 1.0f}, 1500.0f, 2500.0f,
       {1000.0f, 1000.0f, 1000.0f, 1500.0f, 1000.0f, 1000.0f}},
      {"rising, window inside", x, {1.0f, 2.0f, 4.0f}, 1500.0f, 2500.0f,
       {1750.0f, 2500.0f, 2125.0f, 3250.0f, 2125.0f, 2125.0f}},
      {"rising, window = sample range", x, {1.0f, 2.0f, 4.0f}, 1000.0f, 3000.0f,
       {3000.0f, 6000.0f, 4500.0f, 7000.0f, 4500.0f, 4500.0f}},
      {"rising, window beyond both ends", x, {1.0f, 2.0f, 4.0f}, 500.0f, 3500.0f,
       {3000.0f, 6000.0f, 4500.0f, 7000.0f, 4500.0f, 4500.0f}},
      {"rising, window from first sample to mid interval", x, {1.0f, 2.0f, 4.0f}, 1000.0f,
       2500.0f,
       // R: 1*1000 + 500*F(2000); L: 2*1000 + 500*F(2500); T: 1500 + 500*2.5;
       // S: 1*1000 + 2*500 + 500*3; M: 1000*1.5 + 500*2.5; I: 1500 + 1250.
       {2000.0f, 3500.0f, 2750.0f, 3500.0f, 2750.0f, 2750.0f}},
      {"single sample inside the window", {2000.0f}, {5.0f}, 1000.0f, 3000.0f,
       {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    for (int r = 0; r < 8; ++r) {
      const int column = r < 6 ? r : 3;
      std::int32_t keep = 1;
      CollectedOutput out;
      const float got = IntegralALL(c.lambda.data(), c.F.data(), c.li, c.lf,
                                    static_cast<std::int32_t>(c.lambda.size()), keep, kRules[r],
                                    &out);
      EXPECT_FLOAT_EQ(got, c.expected[column]) << c.what << ", rule " << kRuleLabel[r];
      EXPECT_EQ(keep, 1) << c.what << ", rule " << kRuleLabel[r];
      EXPECT_EQ(out.console(), "") << c.what << ", rule " << kRuleLabel[r];
    }
  }
}

TEST(IntegralALL, FailuresPrintTwoLinesAndClearTheFlag) {
  struct Failure {
    const char* what;
    std::vector<float> lambda;
    float li, lf;
    const char* message;
  };
  const Failure failures[] = {
      {"window starts at the last sample", {1000.0f, 2000.0f, 3000.0f}, 3000.0f, 4000.0f,
       kIntegralOutOfRange},
      {"window ends at the first sample", {1000.0f, 2000.0f, 3000.0f}, 500.0f, 1000.0f,
       kIntegralOutOfRange},
      {"window above every sample", {1000.0f, 2000.0f, 3000.0f}, 5000.0f, 6000.0f,
       kIntegralOutOfRange},
      {"no sample", {}, 1000.0f, 2000.0f, kIntegralOutOfRange},
      {"no sample, unbounded window", {}, -kInf, kInf, kIntegralOutOfRange},
      {"two equal wavelengths", {1000.0f, 2000.0f, 2000.0f, 3000.0f}, 1500.0f, 2500.0f,
       kIntegralNotIncreasing},
      {"falling wavelengths", {3000.0f, 2000.0f, 1000.0f}, 1500.0f, 2500.0f,
       kIntegralNotIncreasing},
      {"range checked before order", {1000.0f, 1000.0f}, 2000.0f, 3000.0f, kIntegralOutOfRange},
  };
  ASSERT_EQ(std::strlen(kIntegralOutOfRange), 39u);
  ASSERT_EQ(std::strlen(kIntegralNotIncreasing), 39u);
  for (const Failure& f : failures) {
    for (int r = 0; r < 8; ++r) {
      const std::vector<float> F(f.lambda.size(), 1.0f);
      std::int32_t keep = 1;
      CollectedOutput out;
      const float got = IntegralALL(f.lambda.data(), F.data(), f.li, f.lf,
                                    static_cast<std::int32_t>(f.lambda.size()), keep, kRules[r],
                                    &out);
      EXPECT_EQ(got, -999.0f) << f.what << ", rule " << kRuleLabel[r];
      EXPECT_EQ(keep, 0) << f.what << ", rule " << kRuleLabel[r];
      EXPECT_EQ(out.console(), std::string("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    ") +
                             f.message + "\n")
          << f.what << ", rule " << kRuleLabel[r];
      // Without a sink the failure is the same, only unprinted.
      std::int32_t quiet_keep = 1;
      EXPECT_EQ(IntegralALL(f.lambda.data(), F.data(), f.li, f.lf,
                            static_cast<std::int32_t>(f.lambda.size()), quiet_keep, kRules[r],
                            nullptr),
                -999.0f)
          << f.what << ", rule " << kRuleLabel[r];
      EXPECT_EQ(quiet_keep, 0) << f.what << ", rule " << kRuleLabel[r];
    }
  }
}

TEST(IntegralALL, SuccessLeavesAClearedFlagCleared) {
  const float x[] = {1.0f, 2.0f, 3.0f};
  const float F[] = {1.0f, 1.0f, 1.0f};
  std::int32_t keep = 0;
  EXPECT_EQ(IntegralALL(x, F, 1.0f, 3.0f, 3, keep, kIntRuleTrapezoid, nullptr), 2.0f);
  EXPECT_EQ(keep, 0);
}

// The trapezoid on a window equal to the sample range is the plain trapezoid
// sum, accumulated interval by interval in float.
TEST(IntegralALL, TrapezoidOnTheSampleRangeIsThePlainSum) {
  std::vector<float> x, F;
  for (int i = 0; i < 500; ++i) {
    x.push_back(3000.0f + 7.25f * static_cast<float>(i) + 0.001f * static_cast<float>(i * i));
    F.push_back(1.0f / (1.0f + 0.01f * static_cast<float>(i % 37)));
  }
  float plain = 0.0f;
  for (std::size_t j = 0; j + 1 < x.size(); ++j) {
    plain = plain + (0.5f * (F[j + 1] + F[j])) * (x[j + 1] - x[j]);
  }
  std::int32_t keep = 1;
  EXPECT_EQ(
      IntegralALL(x.data(), F.data(), x.front(), x.back(), 500, keep, kIntRuleTrapezoid, nullptr),
      plain);
}

// Smooth functions sampled every 10 Å over 3000-9000 Å, integrated over a
// window whose ends are samples and over windows whose ends cut inside
// sampling intervals, by each of the six rules, against closed forms. With
// the pieces Δ1..Δm the samples cut the window [a, b] into:
//   T, M, I: the integral of the straight lines through the samples (M and I
//            take their midpoint values from those lines): the integral
//            itself for a constant or a linear f, plus the lines' excess for
//            a square, within rounding for a power law;
//   R:       each piece at its lower end: ∫f − (β/2)·ΣΔ² for f = α + βx;
//   L:       each piece at its upper end: ∫f + (β/2)·ΣΔ²;
//   S:       every sample in the window carries the interval after it and the
//            window's end carries the last piece again: R + Δm·f(b).
// The tolerance is 4 parts in a million: the rounding of some 600 float
// products and sums (under 1e-7 here) and, for the power law, the straight
// lines' own excess over the curve (under 3e-6 at 10 Å steps). A wrong or
// missing edge piece is a part in a thousand.
TEST(IntegralALL, ClosedFormsOfSmoothFunctions) {
  using namespace closed_form;
  const std::vector<float> x = SampleLambdas();
  struct Function {
    const char* name;
    double alpha, beta, gamma, power;  // α + βx + γx² + power·(5000/x)²
  };
  const Function functions[] = {
      {"constant", 2.5, 0.0, 0.0, 0.0},
      {"linear", 1.0, 1.0e-3, 0.0, 0.0},
      {"square", 0.0, 0.0, 1.0e-6, 0.0},
      {"power law", 0.0, 0.0, 0.0, 3.0},
  };
  struct Window {
    double a, b;
  };
  const Window windows[] = {{4000.0, 6000.0},  // on samples
                            {4003.5, 5996.25},  // both ends inside intervals
                            {3000.0, 7777.75},  // from the first sample to inside
                            {2500.0, 9500.0}};  // beyond both ends: the whole range
  for (const Function& fn : functions) {
    auto f = [&](double v) {
      return fn.alpha + fn.beta * v + fn.gamma * v * v + fn.power * (5000.0 / v) * (5000.0 / v);
    };
    std::vector<float> F;
    for (float v : x) F.push_back(static_cast<float>(f(v)));
    for (const Window& w0 : windows) {
      const double a = std::max(w0.a, kFirst), b = std::min(w0.b, kFirst + kStep * (kSamples - 1));
      const double integral = fn.alpha * (b - a) + fn.beta * (b * b - a * a) / 2.0 +
                              fn.gamma * (b * b * b - a * a * a) / 3.0 +
                              fn.power * 5000.0 * 5000.0 * (1.0 / a - 1.0 / b);
      const std::vector<double> p = Pieces(a, b);
      const double last_piece = p[p.size() - 1] - p[p.size() - 2];
      const double lines = integral + ChordExcessOfSquare(fn.gamma, a, b);
      const bool linear = fn.gamma == 0.0 && fn.power == 0.0;
      const double lower = integral - fn.beta / 2.0 * SumOfSquaredPieces(a, b);
      const double upper = integral + fn.beta / 2.0 * SumOfSquaredPieces(a, b);
      struct Expected {
        std::int32_t rule;
        const char* label;
        double value;
        bool known;
      };
      const Expected expected[] = {
          {kIntRuleLower, "R", lower, linear},
          {kIntRuleUpper, "L", upper, linear},
          {kIntRuleTrapezoid, "T", lines, true},
          {kIntRuleSampleSum, "S", lower + last_piece * f(b), linear},
          {kIntRuleMidpoint, "M", lines, true},
          {kIntRuleSimpson, "I", lines, true},
      };
      for (const Expected& e : expected) {
        if (!e.known) continue;
        std::int32_t keep = 1;
        const float got = IntegralALL(x.data(), F.data(), static_cast<float>(w0.a),
                                      static_cast<float>(w0.b), kSamples, keep, e.rule, nullptr);
        EXPECT_NEAR(got, e.value, 4.0e-6 * std::fabs(e.value))
            << fn.name << ", window " << w0.a << "-" << w0.b << ", rule " << e.label;
        EXPECT_EQ(keep, 1);
      }
    }
  }
}

}  // namespace
}  // namespace qv
