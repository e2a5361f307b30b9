#include "records/format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

float FromBits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

std::uint32_t ToBitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

struct OneValueCase {
  const char* format;
  float value;
  const char* expected;  // the record without its line feed
};

std::string Record(const char* format, float value) {
  std::string s = FormatRecords(CompileFormat(format), {value});
  EXPECT_FALSE(s.empty());
  if (!s.empty()) s.pop_back();
  return s;
}

TEST(FormatTest, FixedPoint) {
  const OneValueCase cases[] = {
      {"(f8.3)", 12345.0f, "********"},          // five integer digits do not fit
      {"(f8.3)", 1234.5f, "1234.500"},           // four fill the field exactly
      {"(f8.3)", -123.25f, "-123.250"},
      {"(f8.3)", -1234.5f, "********"},
      {"(f15.4)", -0.0f, "        -0.0000"},     // negative zero keeps its sign
      {"(f15.4)", -1e-10f, "        -0.0000"},    // so does a negative that rounds to zero
      {"(f15.4)", 0.5f, "         0.5000"},
      {"(f15.4)", 0.0f, "         0.0000"},
      {"(f15.2)", 0.125f, "           0.12"},     // exact halfway: to the even digit
      {"(f15.2)", 0.375f, "           0.38"},
      {"(f10.1)", 0.25f, "       0.2"},
      {"(f10.1)", 0.75f, "       0.8"},
      {"(f15.3)", 0.0625f, "          0.062"},
      {"(f15.5)", 2.5f, "        2.50000"},
      {"(f15.5)", 0.1f, "        0.10000"},
      {"(f15.8)", 0.1f, "     0.10000000"},      // from the exact binary value
      {"(f15.8)", 1.0f / 3.0f, "     0.33333334"},
      {"(f25.5)", 16777217.0f, "           16777216.00000"},
      {"(f15.3)", 1e10f, "10000000000.000"},
      {"(f15.6)", 1e10f, "***************"},
      {"(f5.3)", 0.5f, "0.500"},
      {"(f4.3)", 0.5f, ".500"},                   // the optional zero is dropped
      {"(f5.3)", -0.5f, "-.500"},
      {"(f4.3)", -0.5f, "****"},
      {"(f7.2)", 9999.999f, "*******"},           // rounding carries into a fifth digit
      {"(f8.2)", 9999.999f, "10000.00"},
      {"(f8.3)", 999.9995f, "1000.000"},
      {"(f8.3)", -999.0f, "-999.000"},
      {"(f15.3)", 1e-45f, "          0.000"},     // smallest subnormal
      {"(f15.4)", -1e-45f, "        -0.0000"},
      {"(f25.4)", 3.4028235e38f, "*************************"},
  };
  for (const OneValueCase& c : cases) {
    EXPECT_EQ(Record(c.format, c.value), c.expected) << c.format << " of " << c.value;
  }
}

TEST(FormatTest, ExponentForm) {
  const OneValueCase cases[] = {
      {"(e14.4)", 2.5f, "    0.2500E+01"},
      {"(e14.4)", 123.4f, "    0.1234E+03"},      // between 100 and 1000
      {"(e14.4)", 999.5f, "    0.9995E+03"},
      {"(e15.8)", -1.2345f, "-0.12345001E+01"},   // a negative real fills E15.8 exactly
      {"(e15.4)", 9.99999f, "     0.1000E+02"},   // the carry raises the exponent
      {"(e15.4)", 9.9994f, "     0.9999E+01"},
      {"(e15.4)", 0.0f, "     0.0000E+00"},
      {"(e15.4)", -0.0f, "    -0.0000E+00"},
      {"(e15.3)", 0.125f, "      0.125E+00"},
      {"(e15.3)", 0.0625f, "      0.625E-01"},
      {"(e15.5)", 1e-5f, "    0.10000E-04"},
      {"(e15.5)", -999.0f, "   -0.99900E+03"},
      {"(e25.6)", 3.4028235e38f, "             0.340282E+39"},
      {"(e25.6)", 1e-45f, "             0.140130E-44"},
      {"(e14.4)", -1.17549435e-38f, "   -0.1175E-37"},
      {"(e9.4)", 0.5f, ".5000E+00"},                // the optional zero is dropped
      {"(e9.4)", -0.5f, "*********"},
      {"(e2.1)", 1.0f, "**"},
  };
  for (const OneValueCase& c : cases) {
    EXPECT_EQ(Record(c.format, c.value), c.expected) << c.format << " of " << c.value;
  }
}

TEST(FormatTest, InfinityAndNaN) {
  const float inf = INFINITY;
  const float nan = NAN;
  const OneValueCase cases[] = {
      {"(f8.3)", inf, "Infinity"},      {"(f9.3)", inf, " Infinity"},
      {"(f7.3)", inf, "    Inf"},       {"(f8.3)", -inf, "    -Inf"},
      {"(f9.3)", -inf, "-Infinity"},    {"(e14.4)", -inf, "     -Infinity"},
      {"(f8.3)", nan, "     NaN"},      {"(e15.5)", nan, "            NaN"},
      {"(e15.5)", -nan, "            NaN"},
      {"(f3.1)", nan, "NaN"},           {"(f2.1)", nan, "**"},
      {"(f3.1)", -inf, "***"},          {"(f3.1)", inf, "Inf"},
      {"(e15.5)", FromBits(0x7fa00000u), "            NaN"},  // a signalling NaN
  };
  for (const OneValueCase& c : cases) {
    EXPECT_EQ(Record(c.format, c.value), c.expected) << c.format << " of " << c.value;
  }
}

TEST(FormatTest, IntegersTextsAndLogicals) {
  struct Case {
    const char* format;
    std::vector<Item> items;
    std::string expected;
  };
  std::string long_text(30, 'x');
  const Case cases[] = {
      {"(i15)", {12}, "             12"},
      {"(i8)", {-1234567}, "-1234567"},
      {"(i8)", {-12345678}, "********"},
      {"(i10)", {-2147483647 - 1}, "**********"},
      {"(i15)", {-2147483647 - 1}, "    -2147483648"},
      {"(i8)", {0}, "       0"},
      {"(a15)", {"abcdefgh"}, "       abcdefgh"},  // eight characters under A15
      {"(a10)", {"abcdefghijklmnop"}, "abcdefghij"},
      {"(a)", {"a b "}, "a b "},
      {"(a,a)", {"x", ""}, "x"},
      {"(a10)", {Item::Buffer("abc", 600)}, "abc       "},  // a buffer is padded with blanks
      {"(a10)", {Item::Buffer("abc", 5)}, "     abc  "},
      {"(a,'|')", {Item::Buffer("abc", 6)}, "abc   |"},
      {"(a,'|')", {Item::Buffer(long_text, 4)}, "xxxx|"},
      {"(4x,a,l)", {"... filexist: ", true}, "    ... filexist: T"},
      {"(4x,a,l)", {"... filexist: ", false}, "    ... filexist: F"},
      {"(l3)", {true}, "  T"},
      {"(4x,65('?'))", {}, "    " + std::string(65, '?')},
      {"(4x,'ab''c',2\"d\")", {}, "    ab'cdd"},
      {"(4x,a,5x)", {"abc"}, "    abc"},  // skipped columns at the end write nothing
      {"(4x)", {}, ""},
      {"(a,3x,'-',4x)", {"k"}, "k   -"},
      {"(4X,A,I3)", {"up", 7}, "    up  7"},  // descriptors are not case-sensitive
      {"( 4x , a )", {"sp"}, "    sp"},
      {"(i5)", {"text"}, "*****"},  // an item of the wrong kind shows asterisks
      {"(f6.1)", {3}, "   3.0"},
  };
  for (const Case& c : cases) {
    std::string s;
    AppendRecords(s, CompileFormat(c.format), c.items);
    EXPECT_EQ(s, c.expected + "\n") << c.format;
  }
}

TEST(FormatTest, FormatControl) {
  struct Case {
    const char* format;
    std::vector<Item> items;
    const char* expected;
  };
  const Case cases[] = {
      // Output stops at the first data descriptor without an item.
      {"(4x,a,7(a15))",
       {"a", "1", "2", "3", "4", "5", "6"},
       "    a              1              2              3              4              5              6\n"},
      {"(4x,a,'|',i3,'|')", {"only"}, "    only|\n"},
      {"(4x,a)", {}, "\n"},
      // Items left at the closing parenthesis: a new record at the last
      // outer group with its repeat count, or at the beginning.
      {"(4x,a)", {"one", "two"}, "    one\n    two\n"},
      {"(a,i3)", {"p", 1, "q", 2, "r"}, "p  1\nq  2\nr\n"},
      {"(4x,a,2(1x,i3))", {"x", 1, 2, 3, 4, 5}, "    x   1   2\n   3   4\n   5\n"},
      {"(2(a,'|'),i2,3(i2,2x))", {"a", "b", 1, 2, 3, 4, 5, 6, 7, 8, 9},
       "a|b| 1 2   3   4\n 5   6   7\n 8   9\n"},
      {"(a,2(i2,3(i3)),'!')", {"z", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       "z 1  2  3  4 5  6  7  8!\n 9 10 11 12\n"},
      // A format without data descriptors writes its record once.
      {"(4x,'x')", {"unused"}, "    x\n"},
  };
  for (const Case& c : cases) {
    std::string s;
    AppendRecords(s, CompileFormat(c.format), c.items);
    EXPECT_EQ(s, c.expected) << c.format;
  }
}

TEST(FormatTest, ValueText) {
  struct Case {
    const char* format;
    Item value;
    const char* expected;
  };
  const Case cases[] = {
      {"(i15)", Item(12), "12"},
      {"(i10)", Item(-3), "-3"},
      {"(f15.4)", Item(2.5f), "2.5000"},
      {"(e14.4)", Item(2.5f), "0.2500E+01"},
      {"(f8.3)", Item(12345.0f), "********"},
      {"(f15.5)", Item(-0.0f), "-0.00000"},
      {"(a)", Item("  padded text  "), "padded text"},
      {"(a)", Item::Buffer("Tue Dec  5 04:15:20 2026", 600), "Tue Dec  5 04:15:20 2026"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueText(CompileFormat(c.format), c.value), c.expected) << c.format;
  }
}

// ---------------------------------------------------------------------------
// The 16 columns list output gives one real, written to field[0..15] from the
// standard library's conversions rather than the writer's. The digits come
// from std::to_chars of the value as a double, or from printf's "%.8e" from
// 2^127 up, where the writer itself calls std::to_chars; both round the exact
// binary value to nine significant digits, an exact halfway value to the even
// digit (to_chars is used where it can be because the long sweeps below are
// several times faster with it). With e the decimal exponent of the first
// digit, the text is "d...d.d...d" (e + 1 digits before the point) for e from
// 0 to 8 and "0.ddddddddd" for e = -1, right-justified in 12 columns with four
// blanks after, and "d.ddddddddE+ee" right-justified in 16 columns otherwise.
// Zero takes the first form; infinities and NaN are written by name.
void ExpectedListReal(float x, char* field) {
  std::memset(field, ' ', 16);
  char text[16];
  int n = 0;
  if (std::isnan(x)) {
    std::memcpy(field + 13, "NaN", 3);
    return;
  }
  if (std::signbit(x)) text[n++] = '-';
  if (std::isinf(x)) {
    std::memcpy(text + n, "Infinity", 8);
    n += 8;
    std::memcpy(field + 16 - n, text, static_cast<std::size_t>(n));
    return;
  }
  char sci[32];  // "d.dddddddde+XX"
  const double ax = std::fabs(static_cast<double>(x));
  if (ax >= 0x1p127) {
    std::snprintf(sci, sizeof sci, "%.8e", ax);
  } else {
    *std::to_chars(sci, sci + sizeof sci - 1, ax, std::chars_format::scientific, 8).ptr = '\0';
  }
  char digits[9];
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 8);
  const int e = std::atoi(sci + 11);
  int width = 12;
  if (e >= 0 && e <= 8) {
    for (int i = 0; i < 9; ++i) {
      text[n++] = digits[i];
      if (i == e) text[n++] = '.';
    }
  } else if (e == -1) {
    text[n++] = '0';
    text[n++] = '.';
    std::memcpy(text + n, digits, 9);
    n += 9;
  } else {
    width = 16;
    text[n++] = digits[0];
    text[n++] = '.';
    std::memcpy(text + n, digits + 1, 8);
    n += 8;
    text[n++] = 'E';
    text[n++] = e < 0 ? '-' : '+';
    text[n++] = static_cast<char>('0' + std::abs(e) / 10);
    text[n++] = static_cast<char>('0' + std::abs(e) % 10);
  }
  std::memcpy(field + width - n, text, static_cast<std::size_t>(n));
}

// Compares the writer with ExpectedListReal for the bit patterns [first,
// last] taken `stride` apart; stops at the first difference, which it reports.
void ExpectListRealsMatchReference(std::uint64_t first, std::uint64_t last, std::uint64_t stride = 1) {
  std::string s;
  char expected[16];
  for (std::uint64_t b = first; b <= last; b += stride) {
    const float x = FromBits(static_cast<std::uint32_t>(b));
    s.clear();
    AppendListReal(s, x);
    ExpectedListReal(x, expected);
    if (s.size() != 16 || std::memcmp(s.data(), expected, 16) != 0) {
      ADD_FAILURE() << "bits 0x" << std::hex << b << ": \"" << s << "\", expected \""
                    << std::string(expected, 16) << "\"";
      return;
    }
  }
}

TEST(FormatTest, ListOutputOfReals) {
  struct Case {
    float value;
    const char* expected;  // the 16 columns of one real
  };
  const Case cases[] = {
      {1.0f, "  1.00000000    "},
      {0.1f, " 0.100000001    "},
      {1e-5f, "  9.99999975E-06"},   // the mantissa is just below ten
      {-2.5e10f, " -2.49999995E+10"},
      {0.0f, "  0.00000000    "},
      {-0.0f, " -0.00000000    "},   // negative zero keeps its sign
      {-999.0f, " -999.000000    "},
      {123.456f, "  123.456001    "},
      {999999936.0f, "  999999936.    "},  // nine digits before the point
      {1e9f, "  1.00000000E+09"},
      {0.099999994f, "  9.99999940E-02"},
      {0.5f, " 0.500000000    "},
      {-0.25f, "-0.250000000    "},
      {9.99999999f, "  10.0000000    "},
      {3.4028235e38f, "  3.40282347E+38"},
      {1e-45f, "  1.40129846E-45"},
      {INFINITY, "        Infinity"},
      {-INFINITY, "       -Infinity"},
      {NAN, "             NaN"},
  };
  for (const Case& c : cases) {
    std::string s;
    AppendListReal(s, c.value);
    EXPECT_EQ(s, c.expected) << "value " << c.value;
  }
  std::string record;
  const float three[] = {1.0f, -0.0f, 1e-5f};
  AppendListRecord(record, three);
  EXPECT_EQ(record, "   1.00000000      -0.00000000       9.99999975E-06\n");
  record.clear();
  AppendListRecord(record, std::span<const float>());
  EXPECT_EQ(record, "\n");
}

// Nine-digit values that lie exactly halfway round to the even digit, and
// values just below a power of ten carry into it.
TEST(FormatTest, ListOutputRoundsHalfwayToEven) {
  struct Case {
    float value;
    const char* expected;
  };
  const Case cases[] = {
      {0.0003662109375f, "  3.66210938E-04"},  // 3.662109375: up to the even 8
      {0.0006103515625f, "  6.10351562E-04"},  // 6.103515625: stays on the even 2
      {1.998046875f, "  1.99804688    "},
      {1.986328125f, "  1.98632812    "},
      {-1.986328125f, " -1.98632812    "},
      {0.0999999999f, " 0.100000001    "},
      {99999999.5f, "  100000000.    "},
      {999999999.0f, "  1.00000000E+09"},
  };
  for (const Case& c : cases) {
    std::string s;
    AppendListReal(s, c.value);
    EXPECT_EQ(s, c.expected) << "value " << c.value;
  }
}

// The writer against ExpectedListReal on a sweep of all bit patterns (both
// signs, zeros, subnormals, infinities and NaNs among them) at a prime stride.
TEST(FormatTest, ListOutputMatchesReferenceOnStridedSweep) {
  ExpectListRealsMatchReference(0, 0xffffffffu, 4093);
  ExpectListRealsMatchReference(1234, 0xffffffffu, 65521);
}

// Every float near the places where the writer changes course: each power of
// ten (the first digit moves; values below it round up into it), each power of
// two (the first guess of the decimal exponent moves, and with it the choice
// among the integer routines and the to_chars fallback), the ends of the
// subnormals and of the finite range, with both signs. Three binades are swept
// whole: [1/16, 1/8) holds the change from "0.ddddddddd" to E form at 0.1,
// [1, 2) many exact halfway values, [2^29, 2^30) the change from fixed to E
// form at 10^9.
TEST(FormatTest, ListOutputMatchesReferenceNearEdges) {
  for (std::uint32_t sign : {0u, 0x80000000u}) {
    for (int k = -45; k <= 38; ++k) {
      const std::uint32_t magnitude = ToBitsOf(std::pow(10.0f, static_cast<float>(k)));
      const std::uint32_t low = magnitude > 2048 ? magnitude - 2048 : 0;
      ExpectListRealsMatchReference(low | sign, (magnitude + 2048) | sign);
    }
    for (std::uint32_t biased = 0; biased <= 255; ++biased) {
      const std::uint32_t b = (biased << 23) | sign;
      ExpectListRealsMatchReference(biased == 0 ? b : b - 256, b + 255);
    }
    ExpectListRealsMatchReference(sign | 0x7f7fff00u, sign | 0x7f800100u);
    ExpectListRealsMatchReference(sign | 0x7fffff00u, sign | 0x7fffffffu);
  }
  ExpectListRealsMatchReference(0x3d800000u, 0x3dffffffu);
  ExpectListRealsMatchReference(0x3f800000u, 0x3fffffffu);
  ExpectListRealsMatchReference(0x4e000000u, 0x4e7fffffu);
}

// The full check: every one of the 2^32 bit patterns. Minutes long, so it
// is run by hand:
//   qv_common_tests --gtest_also_run_disabled_tests --gtest_filter='*EveryFloat*'
TEST(FormatTest, DISABLED_ListOutputMatchesReferenceForEveryFloat) {
  ExpectListRealsMatchReference(0, 0xffffffffu);
}

// A record is the fields of its values, each after one blank, and a line
// feed, appended after what the string already holds.
TEST(FormatTest, ListRecordIsItsFields) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  std::string record = "kept";
  std::string expected = "kept";
  for (int n = 0; n <= 12; ++n) {
    std::vector<float> values;
    for (int i = 0; i < n; ++i) values.push_back(FromBits(any_bits(rng)));
    if (n == 9) values = {3000.5f, 1.25e-17f, 0.0f, -0.0f, -999.0f, INFINITY, NAN, 1e-40f, 0.31f};
    AppendListRecord(record, values);
    for (float v : values) {
      char field[16];
      ExpectedListReal(v, field);
      expected += ' ';
      expected.append(field, 16);
    }
    expected += '\n';
  }
  EXPECT_EQ(record, expected);
}

TEST(FormatTest, MalformedFormatsAbort) {
  const char* const bad[] = {"4x,a", "(4x,a", "(q)", "(f8)", "(e15.)", "(i)", "(4x,'open)", "(a)x"};
  for (const char* f : bad) {
    EXPECT_DEATH(CompileFormat(f), "bad format") << f;
  }
}

}  // namespace
}  // namespace qv
