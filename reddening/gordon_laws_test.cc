#include "reddening/gordon_laws.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reddening/law_test_support.h"
#include "reddening/reddening.h"

namespace qv {
namespace {

using testing_support::kGordonReport;
using testing_support::LambdaBeside;
using testing_support::LambdaForX;
using testing_support::TempLog;

// The published table of the three curves (inverse wavelength x per micron,
// then A(λ)/A(V) for the SMC bar, the LMC2 supershell and the LMC average),
// written out here so that a slip in the program's own copy shows.
struct PublishedRow {
  float x, smc_bar, lmc2, lmc_average;
};
constexpr PublishedRow kPublished[29] = {
    {0.455f, 0.016f, 0.101f, 0.03f},    {0.606f, 0.169f, 0.097f, 0.186f},
    {0.8f, 0.131f, 0.299f, 0.257f},     {1.235f, 0.567f, 0.5004f, 0.4705f},
    {1.538f, 0.801f, 0.76f, 0.7457f},   {1.818f, 1.0f, 1.0f, 1.0f},
    {2.273f, 1.374f, 1.349f, 1.293f},   {2.703f, 1.672f, 1.665f, 1.518f},
    {3.375f, 2.0f, 1.899f, 1.786f},     {3.625f, 2.22f, 2.067f, 1.969f},
    {3.875f, 2.428f, 2.249f, 2.149f},   {4.125f, 2.661f, 2.447f, 2.391f},
    {4.375f, 2.947f, 2.777f, 2.771f},   {4.625f, 3.161f, 2.922f, 2.967f},
    {4.875f, 3.293f, 2.921f, 2.846f},   {5.125f, 3.489f, 2.812f, 2.646f},
    {5.375f, 3.637f, 2.805f, 2.565f},   {5.625f, 3.866f, 2.863f, 2.566f},
    {5.875f, 4.013f, 2.932f, 2.598f},   {6.125f, 4.243f, 3.06f, 2.607f},
    {6.375f, 4.472f, 3.11f, 2.668f},    {6.625f, 4.776f, 3.299f, 2.787f},
    {6.875f, 5.0f, 3.408f, 2.874f},     {7.125f, 5.272f, 3.515f, 2.983f},
    {7.375f, 5.575f, 3.67f, 3.118f},    {7.625f, 5.795f, 3.862f, 3.231f},
    {7.875f, 6.074f, 3.937f, 3.374f},   {8.125f, 6.297f, 4.055f, 3.366f},
    {8.375f, 6.436f, 3.969f, 3.467f},
};

struct Curve {
  const char* code;
  float PublishedRow::*q;
};
const Curve kCurves[] = {{"GD1", &PublishedRow::smc_bar},
                         {"GD2", &PublishedRow::lmc2},
                         {"GD3", &PublishedRow::lmc_average}};

// At every point of the published table the law gives the published value,
// up to the rounding of reading it as the end of the interval below (none at
// the first point). A few points (3.875, 7.375, 7.625, 7.875) are the
// inverse of no float wavelength: the nearest one misses x by a unit, and q
// by about as much.
TEST(GordonLaws, EveryPointOfThePublishedTable) {
  TempLog temp("nodes");
  int unreachable = 0;
  for (const Curve& curve : kCurves) {
    for (int i = 0; i < 29; ++i) {
      const PublishedRow& row = kPublished[i];
      const float exact = LambdaForX(row.x);
      const float lambda = exact != 0.0f ? exact : 10000.0f / row.x;
      unreachable += exact == 0.0f ? 1 : 0;
      std::int32_t IsKeepOn = 1;
      const float q = GDNR_LawOPT(lambda, curve.code, temp.log, IsKeepOn);
      const float published = row.*curve.q;
      const float ulp = std::nextafter(published, 100.0f) - published;
      EXPECT_LE(std::fabs(q - published), exact != 0.0f ? ulp : 1.0e-6f)
          << curve.code << " point " << i + 1 << " (x " << row.x << "): " << q << " vs "
          << published;
      if (i == 0 || row.x == 1.818f || row.x == 4.625f) {
        EXPECT_EQ(q, published) << curve.code << " point " << i + 1;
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

// Halfway between neighbouring points of the published table the value is
// halfway between theirs (the straight line through them, worked out here in
// double precision at the float wavelength's own x).
TEST(GordonLaws, MidpointsOfThePublishedTable) {
  TempLog temp("midpoints");
  for (const Curve& curve : kCurves) {
    for (int i = 0; i + 1 < 29; ++i) {
      const double x1 = kPublished[i].x, x2 = kPublished[i + 1].x;
      const float lambda = static_cast<float>(10000.0 / (0.5 * (x1 + x2)));
      const double x = 10000.0 / lambda;
      const double q1 = kPublished[i].*curve.q, q2 = kPublished[i + 1].*curve.q;
      const double expected = q1 + (q2 - q1) * (x - x1) / (x2 - x1);
      std::int32_t IsKeepOn = 1;
      EXPECT_NEAR(GDNR_LawOPT(lambda, curve.code, temp.log, IsKeepOn), expected, 1.0e-5)
          << curve.code << " interval " << i + 1 << " (x " << x1 << " to " << x2 << ")";
      EXPECT_EQ(IsKeepOn, 1);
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
      // The range starts at 1194 Å, just short of the table's end (1194.03
      // Å): from there the table's value at its end.
      {"x just above 8.375", "GD1", LambdaBeside(8.375f, true), true, 6.43f, 6.436f},
      {"1194 Å", "GD2", 1194.0f, true, 3.96f, 3.969f},
      {"just below 1194 Å", "GD1", std::nextafter(1194.0f, 0.0f), false, 0, 0},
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

// Against a scan of the table's intervals in order, the first that holds x
// giving the value: wavelengths at and next to every table point, past both
// ends, a NaN, and a dense sweep, for the three columns.
TEST(GordonLaws, FirstIntervalThatHoldsTheWavelength) {
  auto scanned = [](float lambda, const std::array<float, kGordonPoints>& column) {
    float x = 10000.0f / lambda;
    if (x > 8.375f && lambda >= 1194.0f) x = 8.375f;  // from 1194 Å: the table's end
    for (int i = 0; i + 1 < kGordonPoints; ++i) {
      const float X1 = x_gordon[i];
      const float X2 = x_gordon[i + 1];
      if (X1 <= x && x <= X2) {
        return LawValue{((column[i + 1] - column[i]) * (x - X1)) / (X2 - X1) + column[i], true};
      }
    }
    return LawValue{0.0f, false};
  };
  std::vector<float> lambdas = {NAN, 0.0f, -5.0f, 1e30f, 100.0f};
  for (const float X : x_gordon) {
    float l = 10000.0f / X;
    for (int k = 0; k < 40; ++k) l = std::nextafter(l, 0.0f);
    for (int k = 0; k < 80; ++k, l = std::nextafter(l, 1e9f)) lambdas.push_back(l);
  }
  for (float l = 1000.0f; l < 25000.0f; l *= 1.0007f) lambdas.push_back(l);
  for (const LawCode law : {LawCode::kGD1, LawCode::kGD2, LawCode::kGD3}) {
    const auto& column = *GordonColumn(law);
    for (const float l : lambdas) {
      const LawValue got = GordonLaw(l, column);
      const LawValue want = scanned(l, column);
      ASSERT_EQ(got.in_range, want.in_range) << l;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got.q), std::bit_cast<std::uint32_t>(want.q)) << l;
    }
  }
}

}  // namespace
}  // namespace qv
