/*
 * Checks ReadPointRecord against ListRead, which serves as the reference: no expected values are
 * written down, only agreement is required. Both read the same text from separate sources, and
 * status, item bits and position must match after each statement. One test uses chosen edge cases,
 * the other random numbers.
 */
#include "base/point_record.h"

#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace qv {
namespace {

// A NaN pattern that a parsed number will not produce, so an item that a statement leaves alone
// can be recognised by its bits.
constexpr std::uint32_t kUntouched = 0x7FC01234u;

RecordSource Source(const std::string& text) {
  RecordSource src;
  src.name = "points";
  src.data = text;
  return src;
}

// Reads `text` twice, once with the point reader and once with plain list
// input, and expects the same outcome, the same item bits and the same
// position afterwards, for every statement until the source is used up.
void ExpectSameAsListInput(const std::string& text) {
  RecordSource fast = Source(text);
  RecordSource list = Source(text);
  for (int statement = 1; statement <= 8; ++statement) {
    float fl = std::bit_cast<float>(kUntouched);
    float ff = fl;
    float ll = fl;
    float lf = fl;
    const IoStatus fs = ReadPointRecord(fast, fl, ff);
    const IoStatus ls = ListRead(list, {ListItem::Real(&ll), ListItem::Real(&lf)});
    const std::string where = "\"" + text + "\" statement " + std::to_string(statement);
    // Ends only this helper on a mismatch, so the caller still goes on to its next text.
    ASSERT_EQ(fs, ls) << where;
    // Compares bits because NaN never equals itself and -0.0 equals 0.0, so float comparison would
    // fail in one case and miss a difference in the other.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fl), std::bit_cast<std::uint32_t>(ll)) << where;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ff), std::bit_cast<std::uint32_t>(lf)) << where;
    EXPECT_EQ(fast.pos, list.pos) << where;
    EXPECT_EQ(fast.record, list.record) << where;
    EXPECT_EQ(fast.at_end, list.at_end) << where;
    // A failed statement or the end of the source is compared once, then the texts are done with.
    if (fs != IoStatus::kOk) return;
  }
}

// Besides plain pairs, the texts hold skipped items (",,"), repeat counts, D exponents, numbers
// running over to the next record, and values at the limits of float. 16777217 is 2^24 + 1, which
// float cannot hold.
TEST(ReadPointRecordTest, GivesWhatListInputGives) {
  const char* cases[] = {
      "4000.0 1.2",          "  4000.0   1.2  ",     "4000.0,1.2",
      "4000.0 , 1.2",        "4000.0\t1.2\r",        "4000 12",
      "-0.0 -1.5e-3",        "1.e5 .5",              "5. 6.",
      "1E+05 2e-05",         "4000.0 1.2 9 9 text",  "4000.0 1.2,",
      "4000.0 1.2/",         "+4000.0 1.2",          "4000.0d0 1.2",
      "1.0D+3 2",            "4000.0\n1.2",          "4000.0 abc",
      "abc 1.2",             "4000.0,,1.2",          ",1.2",
      "2*5.0",               "4000.0 3*",            "1e50 1",
      "1e-50 1",             "1e-40 1",              "inf nan",
      "4000.0 1.2e",         "'4000' 1",             "",
      "\n\n4000 1",          "#comment",             "4000.0",
      "1.0 2.0x",            "1.0x 2.0",             "0x1p3 1",
      "1.0 -",               "- 1.0",                ". 1.0",
      "1.0 2.0\n3.0 4.0\n",  "1.0 2.0\r\n3.0 4.0\r\n", "1.0, 2.0 ,3.0",
      "1.0 ,",               "1.0 2.0e+",            "16777217 0.1",
      "3.4028236e38 1",      "1.17549435e-38 1",     "7.0e-46 1",
  };
  for (const char* text : cases) ExpectSameAsListInput(text);
}

// Random numbers in the forms spectrum files use, including the last digits
// where float rounding is decided.
TEST(ReadPointRecordTest, RoundsLikeListInput) {
  // The fixed seed repeats the same numbers on every run, so a failing record can be found again.
  std::mt19937 gen(20261215);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  std::uniform_int_distribution<int> digits(1, 17);
  std::string text;
  char buf[64];
  for (int k = 0; k < 3000; ++k) {
    const double a = mantissa(gen) * std::pow(10.0, exponent(gen));
    const double b = -mantissa(gen) * std::pow(10.0, exponent(gen));
    std::snprintf(buf, sizeof buf, "%.*g %.*e\n", digits(gen), a, digits(gen), b);
    text += buf;
  }
  ExpectSameAsListInput(text);  // first eight statements compared in full
  RecordSource fast = Source(text);
  RecordSource list = Source(text);
  for (int k = 0; k < 3000; ++k) {
    float fl = 0, ff = 0, ll = 0, lf = 0;
    // Demands success from both, as every line holds two well-formed numbers well inside the range
    // of float.
    ASSERT_EQ(ReadPointRecord(fast, fl, ff), IoStatus::kOk) << k;
    ASSERT_EQ(ListRead(list, {ListItem::Real(&ll), ListItem::Real(&lf)}), IoStatus::kOk) << k;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(fl), std::bit_cast<std::uint32_t>(ll)) << "record " << k + 1;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(ff), std::bit_cast<std::uint32_t>(lf)) << "record " << k + 1;
  }
  // Equal values could still hide a different number of characters consumed after the last record.
  EXPECT_EQ(fast.pos, list.pos);
}

}  // namespace
}  // namespace qv
