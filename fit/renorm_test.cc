/*
 * Checks the value of a tabulated spectrum at one wavelength by two routes: a single StatsReNorm
 * call, and PrepareReNorm followed by ReNormAt. One table of cases fixes the returned value, the
 * IsKeepOn flag and the exact console text of the first route, and the second must then match it
 * on the same input. Console lines go to a CollectedOutput and are compared as text. The remaining
 * tests fix the length of the messages and their repetition.
 */
#include "fit/renorm.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reports/console.h"

namespace qv {
namespace {

const std::string kNotIncreasing =
    "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
    "    [StatsReNorm] λ is not in increasing @\n";
const std::string kOutOfRange =
    "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
    "    [StatsReNorm] λ is out of range @@@@@@\n";

TEST(StatsReNorm, ChecksOrderAndRangeBeforeInterpolating) {
  struct Case {
    const char* name;
    std::vector<float> X;
    std::vector<float> Y;
    std::int32_t n;  // -1: the whole table
    float wavelength;
    // Success leaves the flag as it came in and a failed check sets it to 0, so a 0 passed in must
    // survive a good call.
    std::int32_t keep_on_before;
    float expected;
    std::int32_t keep_on_after;
    std::string console;
  };
  const std::vector<float> X = {4000.0f, 4500.0f, 5000.0f, 5500.0f};
  const std::vector<float> Y = {1.0f, 3.0f, 2.0f, 7.0f};
  // 4750 lies halfway between 4500 and 5000, so the first case expects 3.0 + 0.5 * (2.0 - 3.0) =
  // 2.5.
  const Case cases[] = {
      {"inside", X, Y, -1, 4750.0f, 1, 2.5f, 1, ""},
      {"first point", X, Y, -1, 4000.0f, 1, 1.0f, 1, ""},
      {"last point", X, Y, -1, 5500.0f, 1, 7.0f, 1, ""},
      {"flag left at 0 on success", X, Y, -1, 5000.0f, 0, 2.0f, 0, ""},
      {"one angstrom below", X, Y, -1, 3999.0f, 1, -999.0f, 0, kOutOfRange},
      {"just above", X, Y, -1, std::nextafter(5500.0f, 6000.0f), 1, -999.0f, 0, kOutOfRange},
      {"equal neighbours", {4000.0f, 4500.0f, 4500.0f, 5500.0f}, Y, -1, 4200.0f, 1, -999.0f, 0,
       kNotIncreasing},
      {"decreasing, order checked first", {4000.0f, 3000.0f}, {1.0f, 2.0f}, -1, 9000.0f, 1,
       -999.0f, 0, kNotIncreasing},
      {"only the first n points count", {4000.0f, 4500.0f, 100.0f}, {1.0f, 2.0f, 3.0f}, 2,
       4250.0f, 1, 1.5f, 1, ""},
      // One point: nothing to order, and only its own wavelength is in range;
      // a single point holds no interval to interpolate in, which gives 0.
      {"one point, its wavelength", {4000.0f}, {5.0f}, -1, 4000.0f, 1, 0.0f, 1, ""},
      {"one point, elsewhere", {4000.0f}, {5.0f}, -1, 4001.0f, 1, -999.0f, 0, kOutOfRange},
      {"no point", {}, {}, -1, 4000.0f, 1, -999.0f, 0, kOutOfRange},
  };
  for (const Case& c : cases) {
    CollectedOutput out;
    std::int32_t IsKeepOn = c.keep_on_before;
    const std::int32_t n = c.n < 0 ? static_cast<std::int32_t>(c.X.size()) : c.n;
    const float value = StatsReNorm(c.X.data(), c.Y.data(), n, c.wavelength, IsKeepOn, out);
    const std::string console = out.console();
    EXPECT_EQ(value, c.expected) << c.name;
    EXPECT_EQ(IsKeepOn, c.keep_on_after) << c.name;
    EXPECT_EQ(console, c.console) << c.name;

    // Checked and searched once, then taken for two tables: the same value,
    // flag and lines as a call each.
    const ReNormPoint point = PrepareReNorm(c.X.data(), n, c.wavelength);
    // The second pass doubles Y but keeps the same prepared point, since that point depends on the
    // wavelengths alone: "inside" gives 2.5, then 5.0. A failed case gives -999.0 both times.
    for (int table = 0; table < 2; ++table) {
      std::vector<float> Y = c.Y;
      for (float& y : Y) y = y * static_cast<float>(table + 1);
      CollectedOutput once, each;
      std::int32_t keep_once = c.keep_on_before;
      std::int32_t keep_each = c.keep_on_before;
      const float got = ReNormAt(point, Y.data(), keep_once, once);
      const float want = StatsReNorm(c.X.data(), Y.data(), n, c.wavelength, keep_each, each);
      EXPECT_EQ(got, want) << c.name << ", table " << table;
      EXPECT_EQ(keep_once, keep_each) << c.name << ", table " << table;
      EXPECT_EQ(once.console(), each.console()) << c.name << ", table " << table;
    }
  }
}

TEST(StatsReNorm, MessagesAreThirtyNineBytes) {
  for (const std::string& block : {kNotIncreasing, kOutOfRange}) {
    // The + 4 steps over the indent and the - 1 below drops the final line feed, leaving the
    // message alone; λ counts as two bytes in UTF-8.
    const std::size_t start = block.find("    [StatsReNorm]") + 4;
    EXPECT_EQ(block.size() - 1 - start, 39u) << block;
  }
}

// Each call repeats the order check, so every call on a broken table prints
// the two lines again.
TEST(StatsReNorm, RepeatsItsLinesOnEveryCall) {
  // 1.5 falls in the ordered first interval, yet the later pair 3.0, 2.0 still fails the whole
  // table.
  const std::vector<float> X = {1.0f, 3.0f, 2.0f};
  const std::vector<float> Y = {0.0f, 0.0f, 0.0f};
  CollectedOutput out;
  std::int32_t IsKeepOn = 1;
  StatsReNorm(X.data(), Y.data(), 3, 1.5f, IsKeepOn, out);
  // IsKeepOn is already 0 here, which does not silence the second report.
  StatsReNorm(X.data(), Y.data(), 3, 1.5f, IsKeepOn, out);
  EXPECT_EQ(out.console(), kNotIncreasing + kNotIncreasing);
}

}  // namespace
}  // namespace qv
