#include "reddening/gordon_laws.h"

#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "reddening/law_test_support.h"
#include "reddening/reddening.h"

namespace qv {
namespace {

using testing_support::kGordonReport;
using testing_support::LambdaBeside;
using testing_support::LambdaForX;
using testing_support::TempLog;

struct Curve {
  const char* code;
  const std::array<float, kGordonPoints>* q;
};
const Curve kCurves[] = {{"GD1", &q_smcbar}, {"GD2", &q_g_lmc2}, {"GD3", &q_lmcave}};

// At every table point the law gives the stored value, up to the rounding of
// reading it as the end of the interval below (none at the first point). A
// few points (3.875, 7.375, 7.625, 7.875) are the inverse of no float
// wavelength: the nearest one misses x by a unit, and q by about as much.
TEST(GordonLaws, EveryTablePoint) {
  TempLog temp("nodes");
  int unreachable = 0;
  for (const Curve& curve : kCurves) {
    for (int i = 0; i < kGordonPoints; ++i) {
      const float exact = LambdaForX(x_gordon[i]);
      const float lambda = exact != 0.0f ? exact : 10000.0f / x_gordon[i];
      unreachable += exact == 0.0f ? 1 : 0;
      std::int32_t IsKeepOn = 1;
      const float q = GDNR_LawOPT(lambda, curve.code, temp.log, IsKeepOn);
      const float stored = (*curve.q)[i];
      const float ulp = std::nextafter(stored, 100.0f) - stored;
      EXPECT_LE(std::fabs(q - stored), exact != 0.0f ? ulp : 1.0e-6f)
          << curve.code << " point " << i + 1 << ": " << q << " vs " << stored;
      if (i == 0 || x_gordon[i] == 1.818f || x_gordon[i] == 4.625f) {
        EXPECT_EQ(q, stored) << curve.code << " point " << i + 1;
      }
      EXPECT_EQ(IsKeepOn, 1);
    }
  }
  EXPECT_LE(unreachable, 3 * 4);
  // Point 3 of the LMC2 curve comes out one unit in the last place high.
  std::int32_t IsKeepOn = 1;
  EXPECT_EQ(GDNR_LawOPT(LambdaForX(0.8f), "GD2", temp.log, IsKeepOn),
            std::nextafter(0.299f, 1.0f));
  EXPECT_EQ(temp.Content(), "<missing>");
}

// Halfway between neighbouring points the value is halfway between theirs.
TEST(GordonLaws, IntervalMidpoints) {
  TempLog temp("midpoints");
  for (const Curve& curve : kCurves) {
    for (int i = 0; i + 1 < kGordonPoints; ++i) {
      const double x1 = x_gordon[i], x2 = x_gordon[i + 1];
      const float lambda = static_cast<float>(10000.0 / (0.5 * (x1 + x2)));
      const double x = 10000.0 / lambda;
      const double q1 = (*curve.q)[i], q2 = (*curve.q)[i + 1];
      const double expected = q1 + (q2 - q1) * (x - x1) / (x2 - x1);
      std::int32_t IsKeepOn = 1;
      EXPECT_NEAR(GDNR_LawOPT(lambda, curve.code, temp.log, IsKeepOn), expected, 1.0e-5)
          << curve.code << " interval " << i + 1;
    }
  }
  EXPECT_EQ(temp.Content(), "<missing>");
}

TEST(GordonLaws, TableEnds) {
  struct Case {
    const char* name;
    const char* code;
    float lambda;
    bool inside;
    float low, high;  // bounds of q when inside
  };
  const Case cases[] = {
      {"x just above V", "GD1", LambdaBeside(1.818f, true), true, 1.0f, 1.0001f},
      {"x just above V", "GD2", LambdaBeside(1.818f, true), true, 1.0f, 1.0001f},
      {"x just above V", "GD3", LambdaBeside(1.818f, true), true, 1.0f, 1.0001f},
      {"x just below 8.375", "GD1", LambdaBeside(8.375f, false), true, 6.43f,
       6.436f},
      {"x just above 8.375", "GD1", LambdaBeside(8.375f, true), false, 0, 0},
      {"x just above 0.455", "GD1", LambdaBeside(0.455f, true), true, 0.016f,
       0.0161f},
      {"x just below 0.455", "GD3", LambdaBeside(0.455f, false), false, 0, 0},
      {"far infrared", "GD2", 1.0e6f, false, 0, 0},
      {"far ultraviolet", "GD2", 100.0f, false, 0, 0},
      {"trailing blanks", "GD2   ", 5000.0f, true, 1.0f, 1.2f},
      {"not a Gordon code", "GD4", 5000.0f, false, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.lambda, 0.0f) << c.name;
    for (const std::int32_t keep_on : {1, 0}) {
      TempLog temp("ends");
      std::int32_t IsKeepOn = keep_on;
      const float q = GDNR_LawOPT(c.lambda, c.code, temp.log, IsKeepOn);
      if (c.inside) {
        EXPECT_TRUE(q > c.low && q <= c.high) << c.name << " " << c.code << ": " << q;
        EXPECT_EQ(IsKeepOn, keep_on) << c.name;
        EXPECT_EQ(temp.Content(), "<missing>") << c.name;
      } else {
        EXPECT_EQ(q, 0.0f) << c.name;
        EXPECT_EQ(IsKeepOn, 0) << c.name;
        EXPECT_EQ(temp.Content(), kGordonReport) << c.name;
      }
    }
  }
}

// The columns are taken as they are, not smoothed or sorted: between points 2
// and 3 the SMC bar curve falls.
TEST(GordonLaws, NonMonotonicColumns) {
  TempLog temp("dip");
  std::int32_t IsKeepOn = 1;
  const float q = GDNR_LawOPT(LambdaForX(0.703f), "GD1", temp.log, IsKeepOn);
  EXPECT_TRUE(q < 0.169f && q > 0.131f) << q;
  const float last = GDNR_LawOPT(LambdaForX(8.25f), "GD2", temp.log, IsKeepOn);
  EXPECT_TRUE(last < 4.055f && last > 3.969f) << last;
}

}  // namespace
}  // namespace qv
