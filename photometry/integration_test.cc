#include "photometry/integration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/reports/console.h"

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
      std::string console;
      CaptureConsole(&console);
      const float got = IntegralALL(c.lambda.data(), c.F.data(), c.li, c.lf,
                                    static_cast<std::int32_t>(c.lambda.size()), keep, kRules[r]);
      CaptureConsole(nullptr);
      EXPECT_FLOAT_EQ(got, c.expected[column]) << c.what << ", rule " << kRuleLabel[r];
      EXPECT_EQ(keep, 1) << c.what << ", rule " << kRuleLabel[r];
      EXPECT_EQ(console, "") << c.what << ", rule " << kRuleLabel[r];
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
      std::string console;
      CaptureConsole(&console);
      const float got = IntegralALL(f.lambda.data(), F.data(), f.li, f.lf,
                                    static_cast<std::int32_t>(f.lambda.size()), keep, kRules[r]);
      CaptureConsole(nullptr);
      EXPECT_EQ(got, -999.0f) << f.what << ", rule " << kRuleLabel[r];
      EXPECT_EQ(keep, 0) << f.what << ", rule " << kRuleLabel[r];
      EXPECT_EQ(console, std::string("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    ") +
                             f.message + "\n")
          << f.what << ", rule " << kRuleLabel[r];
    }
  }
}

TEST(IntegralALL, SuccessLeavesAClearedFlagCleared) {
  const float x[] = {1.0f, 2.0f, 3.0f};
  const float F[] = {1.0f, 1.0f, 1.0f};
  std::int32_t keep = 0;
  EXPECT_EQ(IntegralALL(x, F, 1.0f, 3.0f, 3, keep, kIntRuleTrapezoid), 2.0f);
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
  EXPECT_EQ(IntegralALL(x.data(), F.data(), x.front(), x.back(), 500, keep, kIntRuleTrapezoid),
            plain);
}

}  // namespace
}  // namespace qv
