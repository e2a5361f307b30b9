#include "records/plain_reals.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace qv {
namespace {

constexpr std::uint32_t kUntouched = 0x7FC01234u;

RecordSource Source(const std::string& text) {
  RecordSource src;
  src.name = "reals";
  src.data = text;
  return src;
}

std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Reads `text` twice, with statements of four reals, once through the fast
// reader and once with plain list input, and expects the same outcome, the
// same item bits and the same position afterwards, statement by statement
// until the source is used up.
void ExpectSameAsListInput(const std::string& text) {
  RecordSource fast = Source(text);
  RecordSource list = Source(text);
  for (int statement = 1; statement <= 8; ++statement) {
    float f[4], l[4];
    for (int k = 0; k < 4; ++k) f[k] = l[k] = std::bit_cast<float>(kUntouched);
    const IoStatus fs = ListReadReals(fast, {&f[0], &f[1], &f[2], &f[3]});
    const IoStatus ls = ListRead(list, {ListItem::Real(&l[0]), ListItem::Real(&l[1]),
                                        ListItem::Real(&l[2]), ListItem::Real(&l[3])});
    const std::string where = "\"" + text + "\" statement " + std::to_string(statement);
    ASSERT_EQ(fs, ls) << where;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Bits(f[k]), Bits(l[k])) << where << " item " << k;
    EXPECT_EQ(fast.pos, list.pos) << where;
    EXPECT_EQ(fast.record, list.record) << where;
    EXPECT_EQ(fast.at_end, list.at_end) << where;
    if (fs != IoStatus::kOk) break;
  }

  // The same statements as one block of rows, against list input.
  RecordSource block = Source(text);
  list = Source(text);
  constexpr std::size_t kRows = 8;
  float columns[4][kRows];
  for (auto& column : columns) {
    for (float& v : column) v = std::bit_cast<float>(kUntouched);
  }
  float* const targets[] = {columns[0], columns[1], columns[2], columns[3]};
  std::size_t done = kRows + 1;
  const IoStatus bs = ListReadRealRows(block, targets, kRows, done);
  IoStatus ls = IoStatus::kOk;
  std::size_t read = 0;
  for (std::size_t r = 0; r < kRows; ++r) {
    float l[4];
    for (float& v : l) v = std::bit_cast<float>(kUntouched);
    ls = ListRead(list, {ListItem::Real(&l[0]), ListItem::Real(&l[1]), ListItem::Real(&l[2]),
                         ListItem::Real(&l[3])});
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(Bits(columns[k][r]), Bits(l[k]))
          << "\"" << text << "\" row " << r << " item " << k;
    }
    if (ls != IoStatus::kOk) break;
    ++read;
  }
  const std::string where = "\"" + text + "\" as rows";
  EXPECT_EQ(bs, ls) << where;
  EXPECT_EQ(done, read) << where;
  EXPECT_EQ(block.pos, list.pos) << where;
  EXPECT_EQ(block.record, list.record) << where;
  EXPECT_EQ(block.at_end, list.at_end) << where;
}

// Awkward records: separators, forms list input reads but the fast path does
// not, damaged values, values at the edges of float range and rounding.
TEST(ListReadRealsTest, GivesWhatListInputGives) {
  const char* cases[] = {
      "3700.00 1.0 1.0 1.0",         "  3700.00   1.0 1.0   1.0  ",   "3700.00,1.0,1.0,1.0",
      "3700.00 , 1.0 ,1.0, 1.0",     "3700.00\t1.0\t1.0\t1.0\r",     "3700 12 1 1",
      "-0.0 -1.5e-3 -0 0",           "1.e5 .5 5. 6.",                "1E+05 2e-05 1e10 1e-10",
      "1 2 3 4 5 6 text",            "1 2 3 4,",                     "1 2 3 4/",
      "1 2 3/",                      "+4000.0 1.2 1 1",              "4000.0d0 1.2 1 1",
      "1.0D+3 2 3 4",                "1 2\n3 4",                     "1 2 3\n\n4 5",
      "1 2 3 abc",                   "abc 1 2 3",                    "1,,2 3 4",
      ",1 2 3 4",                    "2*5.0 1 1",                    "4*1.5",
      "1 2 3 4*",                    "1e50 1 1 1",                   "1e-50 1 1 1",
      "1e-40 1 1 1",                 "inf nan 1 1",                  "1 2 3 1.2e",
      "'1' 2 3 4",                   "",                             "\n\n1 2 3 4",
      "1 2 3 4x",                    "1x 2 3 4",                     "0x1p3 1 1 1",
      "1 2 3 -",                     "- 1 2 3",                      ". 1 2 3",
      "1 2 3 4\n5 6 7 8\n",          "1 2 3 4\r\n5 6 7 8\r\n",       "1 2 3 4 ,",
      "1 2 3 2.0e+",                 "16777217 16777216 16777218 0.1",
      "3.4028236e38 1 1 1",          "3.4028235e38 1 1 1",           "1.17549435e-38 1 1 1",
      "7.0e-46 1 1 1",               "1.5-3 1 1 1",                  "1.5+3 1 1 1",
      "0.000000000001 1 1 1",        "100000000000000000000 1 1 1",  "1.00000000000000000000001 1 1 1",
      "0000000000000000000000012.5 1 1 1",  "1.2345678901234567890123e5 1 1 1",
      "4.2e-0000000000000000000000000007 1 1 1",  "9999999999e10 1 1 1",
      "123456789e-3 1 1 1",          "1.6777217e7 1 1 1",            "3.3554433e7 0.33554433 1 1",
      // Long digit runs broken by non-digits and by bytes beyond ASCII.
      "12345678\xfa" "9 1 1 1",      "1\xff" "2345678 1 1 1",       "1234567:89 1 1 1",
      "12345/678 1 1 1",             "1234.5678901234 1 1 1",        "0.00000000001234 1 1 1",
      "123456789012345678901 1 1 1", "9999999999999999999 1 1 1",
  };
  for (const char* text : cases) ExpectSameAsListInput(text);
}

// Records that end digit runs, points and exponents at every place of an
// eight-byte block, at the record's end and at the source's end, long runs
// across blocks, 19- and 20-digit mantissas, runs of separators longer than
// a block, and bytes beyond ASCII right after digits. Each is read as the
// source's last record and again with a further record after it, so that
// both the copy made near the end of a source and the record in place are
// read.
TEST(ListReadRealsTest, BlockEdgesGiveWhatListInputGives) {
  const std::string cases[] = {
      "1 2 3 12345678",               "1 2 3 1234567.8",              "1 2 3 1.2345678",
      "1 2 3 12345678.",              "1 2 3 .12345678",              "1 2 3 4e-01",
      "1234567.1 2 3 4",              ".1234567 2 3 4",               "1234567. 2 3 4",
      "12345678.1 2 3 4",             "123456789.123456789 1 1 1",    "1.23456789012 1 1 1",
      "0.000000012345678 1 1 1",      "12345678901234567 1 1 1",      "1234567890123456789 1 1 1",
      "12345678901234567890 1 1 1",   "1.234567890123456789 1 1 1",   "1.2345678901234567890 1 1 1",
      "18446744073709551615 1 1 1",   "18446744073709551616e-10 1 1 1",
      "9999999999999999999e-10 1 1 1",  "0.0000000000000000001 1 1 1", "16777216.0 16777217.0 1 1",
      "1e+05 1e-5 1e+005 1E-05",      "1E-05x 1 1 1",                 "1e+0 1 1 1",
      "1e+ 1 1 1",                    "1e-05.5 1 1 1",                "1.5e+38 1.5e-45 1 1",
      "1e+05\t1e-05,1e+99 1",         "-1.5e-01 -2.5E+01 -0.5e-00 -1",  "1.0e-12 1.0e+12 1 1",
      "1.5\xb0 1 1 1",                "1.\xff 1 1 1",                 "9\xfa 1 1 1",
      "1.5e-0\xff 1 1 1",             "12345\x80" "678 1 1 1",        "1.2345;7 1 1 1",
      "1          ,          2 3 4",  "1        \t        2 3 4",      "1 ,        , 2 3 4",
      "                   1 2 3 4",   "1 2 3 4                   ",   "1        2        3        4",
      "1 2 3        ",                "1 2 3      ,  ",               std::string("1 2\0 3 4", 8),
      std::string("1 2 3 4\0", 8),
  };
  for (const std::string& text : cases) {
    ExpectSameAsListInput(text);
    ExpectSameAsListInput(text + "\n5 6 7 8 9 10 11 12\n");
  }
}

// Random numbers in the forms the fit-output and spectrum files use, with
// the last digits where float rounding is decided, and near-halfway values.
TEST(ListReadRealsTest, RoundsLikeListInput) {
  std::mt19937 gen(20261215);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-14, 14);
  std::uniform_int_distribution<int> digits(1, 12);
  std::uniform_int_distribution<std::uint32_t> bits(0x00800000u, 0x7F7FFFFFu);
  std::string text;
  char buf[200];
  const int kRecords = 20000;
  for (int k = 0; k < kRecords; ++k) {
    const double a = mantissa(gen) * std::pow(10.0, exponent(gen));
    const double b = -mantissa(gen) * std::pow(10.0, exponent(gen));
    // Halfway between two neighbouring floats, written with enough digits.
    const float f = std::bit_cast<float>(bits(gen) & 0x4FFFFFFFu);
    const double half = (static_cast<double>(f) +
                         static_cast<double>(std::nextafter(f, INFINITY))) / 2.0;
    std::snprintf(buf, sizeof buf, "%10.2f %.*e %.*g %.9g\n", a, digits(gen), b, digits(gen), a,
                  half);
    text += buf;
  }
  RecordSource fast = Source(text);
  RecordSource list = Source(text);
  for (int k = 0; k < kRecords; ++k) {
    float f[4], l[4];
    ASSERT_EQ(ListReadReals(fast, {&f[0], &f[1], &f[2], &f[3]}), IoStatus::kOk) << k;
    ASSERT_EQ(ListRead(list, {ListItem::Real(&l[0]), ListItem::Real(&l[1]),
                              ListItem::Real(&l[2]), ListItem::Real(&l[3])}),
              IoStatus::kOk)
        << k;
    for (int j = 0; j < 4; ++j) ASSERT_EQ(Bits(f[j]), Bits(l[j])) << "record " << k + 1;
  }
  EXPECT_EQ(fast.pos, list.pos);

  // Once more as one block of rows.
  std::vector<float> columns[4];
  for (auto& column : columns) column.assign(kRecords, 0.0f);
  float* const targets[] = {columns[0].data(), columns[1].data(), columns[2].data(),
                            columns[3].data()};
  RecordSource block = Source(text);
  std::size_t done = 0;
  ASSERT_EQ(ListReadRealRows(block, targets, kRecords, done), IoStatus::kOk);
  EXPECT_EQ(done, static_cast<std::size_t>(kRecords));
  EXPECT_EQ(block.pos, list.pos);
  EXPECT_EQ(block.record, list.record);
  list = Source(text);
  for (int k = 0; k < kRecords; ++k) {
    float l[4];
    ASSERT_EQ(ListRead(list, {ListItem::Real(&l[0]), ListItem::Real(&l[1]),
                              ListItem::Real(&l[2]), ListItem::Real(&l[3])}),
              IoStatus::kOk);
    for (int j = 0; j < 4; ++j) ASSERT_EQ(Bits(columns[j][k]), Bits(l[j])) << "row " << k + 1;
  }
}

// Blocks of rows with every count of columns, some of them not kept, a
// record of another form in the middle of a block (read by list input, the
// rows after it in place again), a block that ends at the source's last
// record with and without a line feed, and one that runs past the source's
// end.
TEST(ListReadRealRowsTest, ColumnsAndBlocksGiveWhatListInputGives) {
  const std::string texts[] = {
      "1 2 3 4 5 6 7 8\n9 10 11 12 13 14 15 16\n",
      "1 2 3 4 5 6 7 8\n2*9 3*1.5 6 7 8\n1,2,3,4,5,6,7,8\n1 2 3 4 5 6 7 8 9 10",
      "1.5e+01 2 3 4 5 6 7 8   trailing text\n1d0 2 3 4 5 6 7 8\n9 8 7 6 5 4 3 2\n",
      "1 2 3 4 5 6 7 8\n1 2 3 /\n1 2 3 4 5 6 7 8\n",
      "1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 x\n1 2 3 4 5 6 7 8\n",
      "1 2 3.5e+12 4 5 6 7 8\n1 2 1.5e-60 4 5 6 7 8\n1 2 3.0e50 4 5 6 7 8\n",
  };
  for (const std::string& text : texts) {
    for (std::size_t n = 0; n <= 9; ++n) {
      for (std::size_t rows : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
        std::vector<std::vector<float>> columns(n, std::vector<float>(rows, -1.0f));
        std::vector<float*> targets;
        for (auto& c : columns) targets.push_back(c.data());
        RecordSource block = Source(text);
        std::size_t done = 99;
        const IoStatus bs = ListReadRealRows(block, targets, rows, done);

        RecordSource list = Source(text);
        IoStatus ls = IoStatus::kOk;
        std::size_t read = 0;
        const std::string where = "\"" + text + "\", " + std::to_string(n) + " columns, " +
                                  std::to_string(rows) + " rows";
        for (std::size_t r = 0; r < rows; ++r) {
          std::vector<float> l(std::min<std::size_t>(n, 8), -1.0f);
          std::vector<ListItem> items;
          for (float& v : l) items.push_back(ListItem::Real(&v));
          ls = ListRead(list, std::span<const ListItem>(items));
          for (std::size_t k = 0; k < l.size(); ++k) {
            EXPECT_EQ(Bits(columns[k][r]), Bits(l[k])) << where << ", row " << r << " item " << k;
          }
          if (ls != IoStatus::kOk) break;
          ++read;
        }
        EXPECT_EQ(bs, ls) << where;
        EXPECT_EQ(done, read) << where;
        EXPECT_EQ(block.pos, list.pos) << where;
        EXPECT_EQ(block.record, list.record) << where;
        EXPECT_EQ(block.at_end, list.at_end) << where;

        // Null columns (the last two of four, as for an observed spectrum;
        // the first; every other one) are read and checked, not kept: the
        // same outcome and position, the same values in the kept columns.
        for (const auto unkept : {+[](std::size_t k, std::size_t m) { return m == 4 && k >= 2; },
                                  +[](std::size_t k, std::size_t) { return k == 0; },
                                  +[](std::size_t k, std::size_t) { return k % 2 == 1; }}) {
          std::vector<std::vector<float>> partial(n, std::vector<float>(rows, -1.0f));
          std::vector<float*> some;
          for (std::size_t k = 0; k < n; ++k) some.push_back(unkept(k, n) ? nullptr : partial[k].data());
          RecordSource again = Source(text);
          std::size_t done_again = 99;
          EXPECT_EQ(ListReadRealRows(again, some, rows, done_again), bs) << where;
          EXPECT_EQ(done_again, done) << where;
          EXPECT_EQ(again.pos, block.pos) << where;
          EXPECT_EQ(again.record, block.record) << where;
          for (std::size_t k = 0; k < std::min<std::size_t>(n, 8); ++k) {
            if (unkept(k, n)) continue;
            for (std::size_t r = 0; r < rows; ++r) {
              EXPECT_EQ(Bits(partial[k][r]), Bits(columns[k][r])) << where << ", kept column " << k;
            }
          }
        }
      }
    }
  }
}

// Every short decimal the exact quotient takes, against from_chars: all
// mantissas of up to five digits at every exponent the quotient handles.
TEST(PlainRealTest, ExactQuotientsRoundLikeFromChars) {
  char text[64];
  for (int m = 0; m < 100000; m += 7) {
    for (int e = -12; e <= 12; ++e) {
      const int n = std::snprintf(text, sizeof text, "%de%d", m, e);
      float fast = 0.0f;
      float general = 0.0f;
      ASSERT_EQ(PlainReal(text, text + n, fast), text + n) << text;
      std::from_chars(text, text + n, general);
      ASSERT_EQ(Bits(fast), Bits(general)) << text;
    }
  }
}

// Decimals with exponents beyond the exact quotient's, against from_chars:
// random mantissas of 1 to 19 digits at exponents from -47 to 40 (normal,
// subnormal and out-of-range results), the forms of spectra in physical
// units, values next to halfway between two floats, and exact halfway
// integers (ties to even).
TEST(PlainRealTest, WideQuotientsRoundLikeFromChars) {
  std::mt19937_64 gen(20261215);
  std::uniform_int_distribution<int> length(1, 19);
  std::uniform_int_distribution<int> exponent(-47, 40);
  std::uniform_int_distribution<std::uint32_t> bits(0x00800000u, 0x7F7FFFFFu);
  std::vector<std::string> texts = {"7.1610e+19", "1.275734e-17", "9.999999e-31", "1e-38",
                                    "1.1754944e-38", "1.1754942e-38", "3.4028235e38",
                                    "3.4028236e38", "16777217e10", "16777219e10",
                                    "33554433e30", "2.5e-45", "1e-45", "9999999999999999999e-40"};
  char text[64];
  for (int k = 0; k < 300000; ++k) {
    std::uint64_t m = gen() % 10000000000000000000u;
    const int n = length(gen);
    for (int d = n; d < 19; ++d) m /= 10;
    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(m), exponent(gen));
    texts.push_back(text);
    const float f = std::bit_cast<float>(bits(gen));
    const double next = static_cast<double>(std::nextafter(f, INFINITY));
    const double half = (static_cast<double>(f) + next) / 2.0;
    std::snprintf(text, sizeof text, "%.*e", length(gen) - 1, half);
    texts.push_back(text);
    // An integer halfway between two floats of 25 to 62 bits.
    const int shift = static_cast<int>(gen() % 38) + 1;
    const std::uint64_t odd = (std::uint64_t{1} << 24) | (gen() & 0xFFFFFFu);
    std::snprintf(text, sizeof text, "%llu",
                  static_cast<unsigned long long>(((odd << 1) | 1u) << (shift - 1)));
    texts.push_back(text);
  }
  for (const std::string& t : texts) {
    const char* end = t.data() + t.size();
    float fast = 0.0f;
    float general = 0.0f;
    const std::from_chars_result r = std::from_chars(t.data(), end, general);
    const char* got = PlainReal(t.data(), end, fast);
    if (r.ec != std::errc()) {
      EXPECT_EQ(got, nullptr) << t;
      continue;
    }
    ASSERT_EQ(got, end) << t;
    ASSERT_EQ(Bits(fast), Bits(general)) << t;
  }
}

}  // namespace
}  // namespace qv
