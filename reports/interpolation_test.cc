#include "reports/interpolation.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reports/console.h"

namespace qv {
namespace {

// Where the diagnostics go; `text` is what was printed.
struct ConsoleCapture {
  CollectedOutput out;
  std::string text() const { return out.console(); }
};

const std::vector<float> kX = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
const std::vector<float> kY = {10.0f, -20.0f, 40.0f, 80.0f, 0.5f};

float Interpolate(float x, const std::vector<float>& X, const std::vector<float>& Y,
                  std::int32_t ilastval = 0) {
  return LINEAR1_Deg(x, X.data(), Y.data(), static_cast<std::int32_t>(X.size()), ilastval);
}

TEST(LinearInterpolation, ValuesInsideAndOutsideTheTable) {
  const float below = std::nextafter(1.0f, 0.0f);
  const float above = std::nextafter(16.0f, 100.0f);
  struct Case {
    float x;
    float expected;
  };
  const Case cases[] = {
      {1.0f, 10.0f},   {2.0f, -20.0f}, {4.0f, 40.0f},  {8.0f, 80.0f},
      {16.0f, 0.5f},   {1.5f, -5.0f},  {3.0f, 10.0f},  {6.0f, 60.0f},
      {12.0f, 40.25f}, {below, 0.0f},  {above, 0.0f},  {-1.0f, 0.0f},
      {1.0e6f, 0.0f},  {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Interpolate(c.x, kX, kY), c.expected) << "x = " << c.x;
  }
}

// The remembered position only decides where a search begins: the same x on
// the same table gives the same bits from every start, walking up or down.
TEST(LinearInterpolation, ResultDoesNotDependOnTheStartingPosition) {
  std::vector<float> X, Y;
  for (int k = 0; k < 40; ++k) {
    X.push_back(3000.0f + 7.5f * static_cast<float>(k) + 0.01f * static_cast<float>(k * k));
    Y.push_back(std::sin(0.3f * static_cast<float>(k)) * 100.0f);
  }
  std::vector<float> probes = {X.front(), X.back(), X[17], 3001.1f, 3150.3f, 3299.9f};
  for (float x = 2990.0f; x < 3320.0f; x += 3.7f) probes.push_back(x);
  for (const float x : probes) {
    const float reference = Interpolate(x, X, Y, 0);
    for (std::size_t start = 0; start < X.size(); ++start) {
      Interpolate(X[start], X, Y, 0);  // leaves the remembered position near `start`
      std::int32_t ilastval = 1;
      const float y = LINEAR1_Deg(x, X.data(), Y.data(), static_cast<std::int32_t>(X.size()),
                                  ilastval);
      EXPECT_EQ(std::memcmp(&y, &reference, sizeof y), 0)
          << "x = " << x << " from position " << start + 1 << ": " << y << " vs " << reference;
    }
  }
}

TEST(LinearInterpolation, StartingPositionReportedThroughIlastval) {
  std::vector<float> X, Y;
  for (int k = 0; k < 100; ++k) {
    X.push_back(static_cast<float>(k));
    Y.push_back(static_cast<float>(2 * k));
  }
  std::int32_t ilastval = 0;
  EXPECT_EQ(LINEAR1_Deg(95.5f, X.data(), Y.data(), 100, ilastval), 191.0f);
  EXPECT_EQ(ilastval, 1);
  // Continuing: the search starts where the last one ended (interval 96).
  EXPECT_EQ(LINEAR1_Deg(96.25f, X.data(), Y.data(), 100, ilastval), 192.5f);
  EXPECT_EQ(ilastval, 96);
  // A restart request starts at 1 again, whatever came before.
  ilastval = 0;
  EXPECT_EQ(LINEAR1_Deg(0.5f, X.data(), Y.data(), 100, ilastval), 1.0f);
  EXPECT_EQ(ilastval, 1);
  // A shorter table after a search near the top of a longer one: the search
  // starts at its last interval and still finds the right one.
  ilastval = 0;
  LINEAR1_Deg(97.5f, X.data(), Y.data(), 100, ilastval);
  ilastval = 5;
  EXPECT_EQ(Interpolate(1.5f, kX, kY, ilastval), -5.0f);
  ilastval = 5;
  EXPECT_EQ(Interpolate(12.0f, kX, kY, ilastval), 40.25f);
}

TEST(LinearInterpolation, TablesOfFewerThanTwoPointsGiveZeroSilently) {
  const float one = 5.0f;
  const float value = 7.0f;
  ConsoleCapture console;
  std::int32_t ilastval = 0;
  EXPECT_EQ(LINEAR1_Deg(5.0f, &one, &value, 1, ilastval, 1, &console.out), 0.0f);
  EXPECT_EQ(LINEAR1_Deg(5.0f, &one, &value, 0, ilastval, 1, &console.out), 0.0f);
  EXPECT_EQ(LINEAR1_Deg(5.0f, &one, &value, -3, ilastval, 1, &console.out), 0.0f);
  EXPECT_EQ(console.text(), "");
  // The remembered position is still usable afterwards.
  EXPECT_EQ(Interpolate(3.0f, kX, kY, 1), 10.0f);
}

TEST(LinearInterpolation, DiagnosticsWithShowOne) {
  constexpr float kNone = -1.0f;
  struct Case {
    const char* name;
    float before;  // a silent call made first (kNone: the search restarts)
    float x;
    std::int32_t show;
    std::string expected;
  };
  const Case cases[] = {
      {"found", kNone, 3.0f, 1,
       "    [LINEAR1_Deg]\n"
       "    ... nx_value: 3.0000 ==> ny_value: 10.0000\n"
       "    ... ilastnum: 2\n"
       "    ... ilastval: 1\n"
       "    [LINEAR1_Deg]\n"},
      {"hit on the next point", kNone, 2.0f, 1,
       "    [LINEAR1_Deg]\n"
       "    ... nx_value: 2.0000 ==> ny_value: -20.0000\n"
       "    ... ilastnum: 2\n"
       "    ... ilastval: 1\n"
       "    [LINEAR1_Deg]\n"},
      {"last point from below", kNone, 16.0f, 1,
       "    [LINEAR1_Deg]\n"
       "    ... nx_value: 16.0000 ==> ny_value: 0.5000\n"
       "    ... ilastnum: 4\n"
       "    ... ilastval: 1\n"
       "    [LINEAR1_Deg]\n"},
      {"last point from the last interval", 12.0f, 16.0f, 1,
       "    [LINEAR1_Deg]\n"
       "    ... nx_value: 16.0000 ==> ny_value: 0.5000\n"
       "    ... ilastnum: 4\n"
       "    ... ilastval: 4\n"
       "    [LINEAR1_Deg]\n"},
      {"downward search", 12.0f, 3.0f, 1,
       "    [LINEAR1_Deg]\n"
       "    ... nx_value: 3.0000 ==> ny_value: 10.0000\n"
       "    ... ilastnum: 2\n"
       "    ... ilastval: 4\n"
       "    [LINEAR1_Deg]\n"},
      {"below", kNone, 0.5f, 1,
       "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
       "    [LINEAR1_Deg] Out of allowed range @@@\n"
       "    [LINEAR1_Deg] 0.5000E+00 LT 0.1000E+01\n"
       "    [LINEAR1_Deg] LINEAR1_Deg set = 0.0 @@\n"},
      {"below after a search", 12.0f, -1.25e-3f, 1,
       "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
       "    [LINEAR1_Deg] Out of allowed range @@@\n"
       "    [LINEAR1_Deg] -0.1250E-02 LT 0.1000E+01\n"
       "    [LINEAR1_Deg] LINEAR1_Deg set = 0.0 @@\n"},
      {"above", kNone, 20000.0f, 1,
       "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
       "    [LINEAR1_Deg] Out of allowed range @@@\n"
       "    [LINEAR1_Deg] 0.1600E+02 LT 0.2000E+05\n"
       "    [LINEAR1_Deg] LINEAR1_Deg set = 0.0 @@\n"},
      {"below, show 0", kNone, 0.5f, 0, ""},
      {"above, show 2", kNone, 17.0f, 2, ""},
      {"found, show 0", kNone, 3.0f, 0, ""},
  };
  for (const Case& c : cases) {
    std::int32_t ilastval = 0;
    if (c.before != kNone) LINEAR1_Deg(c.before, kX.data(), kY.data(), 5, ilastval);
    ConsoleCapture console;
    LINEAR1_Deg(c.x, kX.data(), kY.data(), 5, ilastval, c.show, &console.out);
    EXPECT_EQ(console.text(), c.expected) << c.name;
  }
  // Show absent counts as 0.
  ConsoleCapture console;
  std::int32_t ilastval = 0;
  LINEAR1_Deg(-4.0f, kX.data(), kY.data(), 5, ilastval, 0, &console.out);
  EXPECT_EQ(console.text(), "");
}

// An out-of-range call leaves the remembered position where it was.
TEST(LinearInterpolation, OutOfRangeKeepsThePosition) {
  std::int32_t ilastval = 0;
  LINEAR1_Deg(12.0f, kX.data(), kY.data(), 5, ilastval);
  for (const float x : {0.5f, 99.0f}) {
    EXPECT_EQ(LINEAR1_Deg(x, kX.data(), kY.data(), 5, ilastval), 0.0f);
    EXPECT_EQ(ilastval, 4) << x;
  }
  EXPECT_EQ(LINEAR1_Deg(5.0f, kX.data(), kY.data(), 5, ilastval), 50.0f);
  EXPECT_EQ(ilastval, 4);
}

// One search for many tables: LINEAR1_Point and LINEAR1_At give what
// LINEAR1_Deg gives with a fresh search, bit for bit, at every point of the
// table, between points, outside it and at a NaN, for tables of 0 to 5
// points, and leave the remembered position as it leaves it (seen in the
// position the next call reports through ilastval).
TEST(LinearInterpolation, OneSearchForManyTablesGivesWhatEachCallGives) {
  const std::vector<float> xs = {-1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 7.99f, 8.0f, 12.0f,
                                 16.0f, 16.5f, std::numeric_limits<float>::quiet_NaN()};
  const std::vector<float> other_y = {0.25f, 1e30f, -3.0f, 7.0f, 0.0f};
  for (std::int32_t n = 0; n <= 5; ++n) {
    for (const float x : xs) {
      const LinearPoint p = LINEAR1_Point(x, kX.data(), n);
      for (const std::vector<float>* Y : {&kY, &other_y}) {
        std::int32_t fresh = -999;
        const float want = LINEAR1_Deg(x, kX.data(), Y->data(), n, fresh);
        std::int32_t next_want = 1;
        LINEAR1_Deg(5.0f, kX.data(), kY.data(), 5, next_want);
        const float got = LINEAR1_At(p, Y->data());
        std::int32_t next_got = 1;
        LINEAR1_Deg(5.0f, kX.data(), kY.data(), 5, next_got);
        std::uint32_t want_bits, got_bits;
        std::memcpy(&want_bits, &want, 4);
        std::memcpy(&got_bits, &got, 4);
        EXPECT_EQ(got_bits, want_bits) << "n " << n << ", x " << x;
        EXPECT_EQ(next_got, next_want) << "n " << n << ", x " << x;
      }
    }
  }
}

}  // namespace
}  // namespace qv
