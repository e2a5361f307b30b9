/*
 * Checks, character for character, the text that formats give for reals, integers, texts and
 * logicals. Each table test sends its cases through one loop, where CompileFormat turns the format
 * string into a Format, that Format and the items give a text, and the text is compared with a
 * literal. Single reals go through Record, which takes off the line feed; the other record tests
 * compare it too. List output of reals needs no format and is called directly, and malformed
 * formats must end the process.
 */
#include "common/records/format.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Copies the bits instead of converting the number, so 0x7fa00000 becomes a NaN (exponent bits all
// set, top fraction bit clear) and not a large real.
float FromBits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

struct OneValueCase {
  const char* format;
  float value;
  const char* expected;  // the record without its line feed
};

// Takes off the last character whatever it is; that it is a line feed is checked by the tests that
// compare whole records.
std::string Record(const char* format, float value) {
  std::string s = FormatRecords(CompileFormat(format), {value});
  // ASSERT needs a function returning void, so an empty result is only reported here, and the test
  // below keeps pop_back, undefined on an empty string, from running.
  EXPECT_FALSE(s.empty());
  if (!s.empty()) s.pop_back();
  return s;
}

// A value too wide for its field gives asterisks over the whole width: 1e10 under F15.6 needs 11 +
// 1 + 6 = 18 columns. Digits are rounded from the float, not from the literal: 999.9995f is stored
// as 999.99951171875, above the half, and so carries to 1000.000, while 16777217 (2^24 + 1) is
// already 16777216 as a float.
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

// The mantissa lies from 0.1 up to 1, so 123.4 becomes 0.1234E+03. Sign, zero, point and a
// four-column exponent come on top of the digits: -0.5 under E9.4 needs ten columns even without
// the zero. 1e-45f is stored as about 1.4013E-45, hence 0.140130E-44.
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

// The long name is used when it fits with its sign, else the short one, else asterisks: Infinity
// needs 8 columns and -Infinity 9, so -inf under F8.3 falls back to -Inf. A NaN shows no sign.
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

// A text shorter than its field is set to the right, a longer one keeps its first characters. A
// buffer takes its full length first: "abc" with length 5 is "abc" and two blanks, so A10 puts
// five blanks before it.
TEST(FormatTest, IntegersTextsAndLogicals) {
  struct Case {
    const char* format;
    std::vector<Item> items;
    std::string expected;
  };
  // Longer than the length 4 it is given below, so that a buffer is seen to cut its text as well
  // as pad it.
  std::string long_text(30, 'x');
  // The smallest int is spelled -2147483647 - 1 because 2147483648 does not fit an int; its 11
  // characters overflow I10.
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
    // Holds every line feed, since one call can write several records.
    const char* expected;
  };
  // In the nested case one round of the outer group takes four items, so two rounds take 1 to 8
  // and the mark follows. The new record starts again at the outer group, not at 3(i3): 9 is
  // written under I2, 10 to 12 under I3, and output stops before the mark.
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

// The value is formatted as in a record and then loses its outer blanks, a text's own blanks and a
// buffer's padding included; asterisks stay.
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

// Nine significant digits are shown, enough to tell any two floats apart. Zero and magnitudes from
// 0.1 up to below 1e9 are written without an exponent, with four blanks in its place; others take
// the exponent form.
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
  // Each real is preceded by one blank beyond its own 16 columns, so three reals make 51 columns
  // before the line feed.
  EXPECT_EQ(record, "   1.00000000      -0.00000000       9.99999975E-06\n");
  record.clear();
  AppendListRecord(record, std::span<const float>());
  EXPECT_EQ(record, "\n");
}

// EXPECT_DEATH runs each call in a child process, so one abort does not stop the loop, and looks
// for the message in the child's standard error. The cases cover missing parentheses, an unknown
// letter, missing widths or decimals, an open quote and text after the end.
TEST(FormatTest, MalformedFormatsAbort) {
  const char* const bad[] = {"4x,a", "(4x,a", "(q)", "(f8)", "(e15.)", "(i)", "(4x,'open)", "(a)x"};
  for (const char* f : bad) {
    EXPECT_DEATH(CompileFormat(f), "bad format") << f;
  }
}

}  // namespace
}  // namespace qv
