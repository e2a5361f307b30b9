// Cross-checks the formatter and the formatted and list readers against
// gfortran, whose edit descriptors define the record notation: the reference
// program tools/fortran/record_reference.f90 formats the same values and
// reads the same fields, and every record must match byte for byte.
//
// Known departures of gfortran from the rules this system follows are left
// out by name below, each with its reason; format_test.cc pins the system's
// rule for them.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/format.h"
#include "records/reader.h"
#include "records/writer.h"

namespace qv {
namespace {

float FromBits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

std::uint32_t ToBits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The records of a file, without line feeds.
std::vector<std::string> ReadRecords(const std::string& path) {
  std::vector<std::string> out;
  RecordSource src;
  if (!OpenOld(path, src)) return out;
  std::string_view rec;
  while (NextRecord(src, rec)) out.emplace_back(rec);
  return out;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) {
    s += l;
    s += '\n';
  }
  return s;
}

// The values formatted under every real descriptor: random bit patterns over
// the whole range, magnitudes where fixed point shows digits, subnormals,
// exact halfway values and their neighbours, powers of ten and the values
// where rounding carries into a new digit, and the special values.
std::vector<float> RealCases() {
  std::mt19937_64 rng(20261215);
  std::vector<float> v;
  auto near = [&v](float x, int ulps) {
    float lo = x;
    float hi = x;
    v.push_back(x);
    for (int i = 0; i < ulps; ++i) {
      lo = std::nextafter(lo, -INFINITY);
      hi = std::nextafter(hi, INFINITY);
      v.push_back(lo);
      v.push_back(hi);
    }
  };
  for (int i = 0; i < 75000; ++i) v.push_back(FromBits(static_cast<std::uint32_t>(rng())));
  std::uniform_real_distribution<double> expo(-6.0, 10.0);
  for (int i = 0; i < 75000; ++i) {
    float x = static_cast<float>(std::pow(10.0, expo(rng)));
    v.push_back(rng() & 1 ? -x : x);
  }
  for (int i = 0; i < 15000; ++i) {
    std::uint32_t b = static_cast<std::uint32_t>(rng()) & 0x807fffffu;
    v.push_back(FromBits(b));
  }
  // Dyadic values n / 2^j are exact halfway cases at some decimal position.
  for (int i = 0; i < 12000; ++i) {
    int j = 1 + static_cast<int>(rng() % 16);
    std::uint32_t n = static_cast<std::uint32_t>(rng() % (1u << (8 + rng() % 16)));
    float x = std::ldexp(static_cast<float>(n), -j);
    near(rng() & 1 ? -x : x, 1);
  }
  // n / 2^j = n * 5^j / 10^j with ten significant digits, the last a 5: an
  // exact halfway value for the nine digits of list output.
  for (int j = 1; j <= 24; ++j) {
    double five = std::pow(5.0, j);
    double lo = std::ceil(1e9 / five);
    double hi = std::min(1e10 / five, 16777216.0);
    for (int i = 0; i < 200 && lo < hi; ++i) {
      auto n = static_cast<std::uint32_t>(lo + std::fmod(static_cast<double>(rng()), hi - lo)) | 1u;
      if (n < hi) near(std::ldexp(static_cast<float>(n), -j), 1);
    }
  }
  const int kDigits[] = {1, 3, 4, 5, 6, 8, 9};
  for (int k = -45; k <= 38; ++k) {
    near(static_cast<float>(std::pow(10.0, k)), 4);
    near(-static_cast<float>(std::pow(10.0, k)), 1);
    for (int d : kDigits) {
      // Where d significant digits round up to the next power of ten.
      near(static_cast<float>(std::pow(10.0, k) * (1.0 - 0.5 * std::pow(10.0, -d))), 3);
      // Where d decimals round the integer part up to 10^k (fixed point).
      if (k >= 0 && k <= 9) near(static_cast<float>(std::pow(10.0, k) - 0.5 * std::pow(10.0, -d)), 3);
    }
  }
  const float kSpecial[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(), FromBits(0x7fa00000u),
                            0.1f, 1e9f, -999.0f, 0.5f, -0.5f, 2.5f, 1234.5f, 12345.0f, -1e-10f};
  for (float x : kSpecial) near(x, 2);
  return v;
}

std::vector<std::int32_t> IntCases() {
  std::mt19937_64 rng(7);
  std::vector<std::int32_t> v = {0, 1, -1, 9, -9, 10, -10, 9999999, -9999999, 10000000, -10000000,
                                 99999999, -99999999, 100000000, 999999999, -999999999,
                                 1000000000, 2147483647, -2147483647 - 1};
  for (int i = 0; i < 20000; ++i) {
    std::int32_t x = static_cast<std::int32_t>(rng());
    int shift = static_cast<int>(rng() % 32);
    v.push_back(shift == 0 ? x : x >> shift);
  }
  return v;
}

std::vector<std::string> TextCases() {
  std::mt19937_64 rng(11);
  std::vector<std::string> v = {"", "a", "12345678", "exactly ten", "0123456789", "01234567890123456789",
                                "012345678901234567890123", "[Ver_Dir_Arc]", "... filename: "};
  for (int i = 0; i < 5000; ++i) {
    std::size_t n = rng() % 26;
    std::string s;
    for (std::size_t k = 0; k < n; ++k) s += static_cast<char>(32 + rng() % 95);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    v.push_back(s);
  }
  return v;
}

std::string Pick(std::mt19937_64& rng, std::initializer_list<const char*> list) {
  return *(list.begin() + rng() % list.size());
}

// Texts of integer fields: signs, blanks among the digits, blank fields,
// overflow, and characters that make the field invalid.
std::vector<std::string> IFieldCases() {
  std::mt19937_64 rng(13);
  std::vector<std::string> v = {"", "               ", "12", "             12", "-  1 2", "+5", "-",
                                "+", "1.0", "12a", "2147483647", "-2147483648", "2147483648",
                                "99999999999999", "  0000000000042", "1 2 3 4 5 6 7 8", "123456789012345xyz",
                                "1e3", "--1", "+-1", " 7 "};
  for (int i = 0; i < 4000; ++i) {
    std::string s;
    std::size_t n = rng() % 18;
    if (rng() % 3 == 0) s += Pick(rng, {"+", "-", " -", " "});
    for (std::size_t k = 0; k < n; ++k) s += rng() % 6 == 0 ? ' ' : static_cast<char>('0' + rng() % 10);
    if (rng() % 20 == 0) s += Pick(rng, {"x", ".", "e", "+"});
    v.push_back(s);
  }
  return v;
}

// Texts of real fields: implied decimals, points, E and D exponents, a
// signed exponent without its letter, blanks anywhere, and invalid texts.
std::vector<std::string> EFieldCases() {
  std::mt19937_64 rng(17);
  std::vector<std::string> v = {"", "12", "12.", "            12", "1.5E3", "1.5D-3", "1.5+3", "1.5-03",
                                " -  1 2 . 5 e 1", ".", "-.", "1.5E", "E5", "1e50", "-1e50", "1e-50",
                                "123456", "-123456", "0.1", "1.0E+40", "3.4028235E38", "1.4E-45",
                                "7.0064923E-46", "abc", "1.2.3", "1e5e5", "   .5", "5.", "+", "-",
                                "1.5e+", "000000000001234", "1234567890123456789"};
  char buf[64];
  std::uniform_real_distribution<double> expo(-40.0, 38.0);
  for (int i = 0; i < 6000; ++i) {
    double x = std::pow(10.0, expo(rng)) * (rng() & 1 ? -1.0 : 1.0);
    switch (rng() % 6) {
      case 0:
        std::snprintf(buf, sizeof buf, "%.8g", x);
        break;
      case 1:
        std::snprintf(buf, sizeof buf, "%.6E", x);
        break;
      case 2:
        std::snprintf(buf, sizeof buf, "%.5f", std::fmod(x, 1e8));
        break;
      case 3:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(std::fmod(x, 1e12)));
        break;
      case 4: {
        std::snprintf(buf, sizeof buf, "%.7E", x);
        char* e = std::strchr(buf, 'E');
        if (e != nullptr) *e = rng() & 1 ? 'D' : 'd';
        break;
      }
      default: {
        // Mantissa and a signed exponent without its letter.
        std::snprintf(buf, sizeof buf, "%.4f%+d", std::fmod(x, 100.0), static_cast<int>(rng() % 30) - 15);
        break;
      }
    }
    std::string s = buf;
    if (rng() % 4 == 0) {
      std::size_t at = rng() % (s.size() + 1);
      s = s.substr(0, at) + " " + s.substr(at);
    }
    if (rng() % 3 == 0) s = std::string(rng() % 5, ' ') + s;
    v.push_back(s);
  }
  return v;
}

// Records for list input of (real, real, integer, text). A repeat count
// that spans items of different kinds ("3*7" over a real and an integer) is
// left out: gfortran refuses it, while a value that suits every item it is
// repeated into is accepted here (format_test.cc pins that).
std::vector<std::string> ListCases() {
  std::mt19937_64 rng(19);
  std::vector<std::string> v = {
      "1.5 2.5 3 abc", "1.5,2.5,3,abc", "1.5 , 2.5 ,3, abc", "1.5\t2.5\t3\tabc", "1.5 2.5 3 abc\r",
      "1.5,,3,abc", ",,,", "1.5 2 / 9", "/", "2*1.5 4 x", "2*,4,x", "1.5 2 3 'a b,c'", "1.5 2 3 \"q\"\"r\"",
      "1.5 2 3 'it''s'", "1.5 2 1.0 abc", "1.5 2 1e3 abc", "abc 2 3 abc", "1.5D2 -2.5d-3 2 x", "", "   ",
      "1.5", "1.5 2", "1.5 2 3", ".5 5. +3 x", "1.5 2 3 x extra values 9", "1.5 2 99999999999 x",
      "1.5 1e40 3 x", "1.5 1e-50 3 x", "2*7 8", "1.5 -0.0 -0 x", "1.5,2,3,x,", ",2", "1.5 2 3 ,",
      "inf nan 1 x", "1.5 2 3 x/", "1.5 2 3 'unterminated", "0*5 1 2 x", "1.5 2 3 2*", "1.5 2 3 1*x",
      "1.5 2 3 x'y", "1.5 2 3 'a''", "  ,  , 3 , x", "1.5+3 2-1 3 x", "1+5 2 3 x", "5+ 2 3 x",
      "1.5E+3+2 2 3 x", "1.5e3.0 2 3 x", "1 2 3 'a'b", "1 2 3 'a'/", "1 2 3 'a',", "1 2 3 \"a\"\"",
      "1 2 3 'a' 'b'", "1 2 3 ab'c", "1 2 3 a*b", "1 2 3 3*", "1 2 3 'tab\there'"};
  const char* reals[] = {"1.5", "-2", "3.", ".5", "1e5", "1.5D-3", "+7", "0.1", "-0.0", "1.17549435E-38",
                         "6.02E23", "1.0E+40", "1e", "1.0.0", "x1", "2.5-2", "1+5", "-.5D+1"};
  const char* ints[] = {"12", "-5", "+3", "0", "2147483647", "-2147483648", "1.0", "1e3", "99999999999", "--1"};
  const char* texts[] = {"abc", "'a b,c'", "\"x\"\"y\"", "'it''s'", "hello", "''", "'a/b'", "12"};
  const char* seps[] = {" ", ",", " , ", "\t", "  ", ", "};
  char buf[32];
  auto real = [&](int k) {
    if (rng() % 3 != 0) return std::string(reals[rng() % std::size(reals)]);
    std::uint32_t mask = k == 0 ? 0x7f7fffffu : 0xbf7fffffu;
    std::snprintf(buf, sizeof buf, k == 0 ? "%.9g" : "%.6e",
                  static_cast<double>(FromBits(static_cast<std::uint32_t>(rng()) & mask)));
    return std::string(buf);
  };
  for (int i = 0; i < 6000; ++i) {
    auto sep = [&]() { return std::string(seps[rng() % 6]); };
    std::string r1 = real(0);
    std::string r2 = real(1);
    std::string i1 = ints[rng() % 10];
    std::string t = texts[rng() % 8];
    std::string s;
    switch (rng() % 8) {
      case 0: s = r1 + sep() + r2 + sep() + i1 + sep() + t; break;
      case 1: s = r1 + ",," + i1 + sep() + t; break;
      case 2: s = "2*" + r1 + sep() + i1 + sep() + t; break;
      case 3: s = r1 + sep() + r2 + " /" + sep() + i1; break;
      case 4: s = r1 + sep() + r2; break;
      case 5: s = "2*" + sep() + i1 + sep() + t; break;
      case 6: s = " " + r1 + sep() + r2 + sep() + i1 + sep() + t + sep(); break;
      default: s = r1 + sep() + r2 + sep() + i1 + sep() + t + sep() + r1; break;
    }
    v.push_back(s);
  }
  return v;
}

// Floats whose exact value lies halfway between two nine-digit neighbours,
// for list output. A float m / 2^j (m odd) is the decimal m * 5^j / 10^j; it
// lies halfway exactly when m * 5^j has ten digits (the last is then a 5).
// With m below 2^24 that needs 3 <= j <= 14, so every such float lies between
// 2^-14 and 2^21 and its first digit stands for 10^(9 - j). As m * 5^j ends
// in 25 or 75, the nine digits before the 5 end in 2 or 7: a 2 is even and
// stays, a 7 goes up to the even 8, and no rounding carries further. The
// table takes one of each for every decimal exponent (E form for 10^-5 to
// 10^-2, the "0." form for 10^-1, each place of the point in fixed form for
// 10^0 to 10^6), with negatives of each form; the note gives the ten digits
// and the nine kept. gfortran rounds every such float as this system does.
struct HalfwayCase {
  float value;
  const char* note;
};
constexpr HalfwayCase kHalfwayCases[] = {
    {6.103515625e-05f, "6103515625 -> 610351562, 2^-14, the smallest"},
    {1.220703125e-04f, "1220703125 -> 122070312"},
    {3.662109375e-04f, "3662109375 -> 366210938"},
    {-3.662109375e-04f, "3662109375 -> 366210938"},
    {1.220703125e-03f, "1220703125 -> 122070312"},
    {1.708984375e-03f, "1708984375 -> 170898438"},
    {1.025390625e-02f, "1025390625 -> 102539062"},
    {1.123046875e-02f, "1123046875 -> 112304688"},
    {0.1025390625f, "1025390625 -> 102539062"},
    {-0.1025390625f, "1025390625 -> 102539062"},
    {0.1005859375f, "1005859375 -> 100585938"},
    {1.001953125f, "1001953125 -> 100195312"},
    {-1.001953125f, "1001953125 -> 100195312"},
    {1.005859375f, "1005859375 -> 100585938"},
    {10.00390625f, "1000390625 -> 100039062"},
    {10.01171875f, "1001171875 -> 100117188"},
    {100.0078125f, "1000078125 -> 100007812"},
    {100.0234375f, "1000234375 -> 100023438"},
    {1000.015625f, "1000015625 -> 100001562"},
    {1000.046875f, "1000046875 -> 100004688"},
    {10000.03125f, "1000003125 -> 100000312"},
    {10000.09375f, "1000009375 -> 100000938"},
    {100000.0625f, "1000000625 -> 100000062"},
    {100000.1875f, "1000001875 -> 100000188"},
    {1000000.125f, "1000000125 -> 100000012"},
    {1000000.375f, "1000000375 -> 100000038"},
    {-1000000.375f, "1000000375 -> 100000038"},
    {2097151.875f, "2097151875 -> 209715188, (2^24 - 1) / 8, the largest"},
};

constexpr const char* kRealFormat =
    "(f8.3,'|',f10.1,'|',f15.3,'|',f15.4,'|',f15.5,'|',f15.6,'|',f15.8,'|',"
    "f25.4,'|',f25.5,'|',e14.4,'|',e15.3,'|',e15.4,'|',e15.5,'|',e15.8,'|',"
    "e25.4,'|',e25.6)";
const char* const kRealNames[] = {"F8.3",  "F10.1", "F15.3", "F15.4", "F15.5", "F15.6",
                                  "F15.8", "F25.4", "F25.5", "E14.4", "E15.3", "E15.4",
                                  "E15.5", "E15.8", "E25.4", "E25.6"};

std::vector<std::string> SplitBars(const std::string& s) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == '|') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The cases, and the directory where the reference program wrote its output.
struct Reference {
  std::string dir;
  std::vector<float> reals;
  std::vector<std::int32_t> ints;
  std::vector<std::string> texts;
  std::vector<std::string> ifields;
  std::vector<std::string> efields;
  std::vector<std::string> lists;
};

// Writes the cases, builds the reference program and runs it. Returns an
// empty text on success, else why the comparison cannot run.
std::string BuildReference(Reference& r) {
  if (std::system("gfortran --version > /dev/null 2>&1") != 0) {
    return "gfortran is not installed: the cross-check against it cannot run";
  }
  char tmpl[] = "/tmp/qv_fortran_ref_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return "cannot create a temporary directory";
  r.dir = tmpl;
  r.reals = RealCases();
  r.ints = IntCases();
  r.texts = TextCases();
  r.ifields = IFieldCases();
  r.efields = EFieldCases();
  r.lists = ListCases();
  std::string s;
  char buf[32];
  for (float x : r.reals) {
    std::snprintf(buf, sizeof buf, "%12d\n", static_cast<std::int32_t>(ToBits(x)));
    s += buf;
  }
  WriteFileOrDie(r.dir + "/values.txt", s);
  s.clear();
  for (const HalfwayCase& c : kHalfwayCases) {
    std::snprintf(buf, sizeof buf, "%12d\n", static_cast<std::int32_t>(ToBits(c.value)));
    s += buf;
  }
  WriteFileOrDie(r.dir + "/halves.txt", s);
  s.clear();
  for (std::int32_t x : r.ints) {
    std::snprintf(buf, sizeof buf, "%12d\n", x);
    s += buf;
  }
  WriteFileOrDie(r.dir + "/ints.txt", s);
  s.clear();
  for (const std::string& t : r.texts) {
    std::snprintf(buf, sizeof buf, "%3zu", t.size());
    s += buf + t + "\n";
  }
  WriteFileOrDie(r.dir + "/texts.txt", s);
  WriteFileOrDie(r.dir + "/ifields.txt", Join(r.ifields));
  WriteFileOrDie(r.dir + "/efields.txt", Join(r.efields));
  WriteFileOrDie(r.dir + "/lists.txt", Join(r.lists));
  std::string cmd = "gfortran -O1 -o " + r.dir + "/record_reference " QV_SOURCE_DIR
                    "/tools/fortran/record_reference.f90 && " + r.dir + "/record_reference " + r.dir;
  if (std::system(cmd.c_str()) != 0) return "the gfortran reference program failed to build or run";
  return "";
}

void CheckRealsUnderEveryDescriptor(const Reference& r) {
  std::vector<std::string> ref = ReadRecords(r.dir + "/reals.out");
  ASSERT_EQ(ref.size(), r.reals.size());
  static const Format kFormat = CompileFormat(kRealFormat);
  int failures = 0;
  std::string mine;
  for (std::size_t i = 0; i < r.reals.size() && failures < 20; ++i) {
    mine.clear();
    float x = r.reals[i];
    AppendRecords(mine, kFormat, {x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x});
    mine.pop_back();
    if (mine == ref[i]) continue;
    std::vector<std::string> a = SplitBars(mine);
    std::vector<std::string> b = SplitBars(ref[i]);
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
      if (a[k] == b[k]) continue;
      ++failures;
      ADD_FAILURE() << "value bits 0x" << std::hex << ToBits(x) << std::dec << " (" << x << ") under "
                    << kRealNames[k] << ": got [" << a[k] << "] gfortran [" << b[k] << "]";
    }
  }
}

void CheckListOutputOfReals(const Reference& r) {
  std::vector<std::string> ref = ReadRecords(r.dir + "/listout.out");
  ASSERT_EQ(ref.size(), (r.reals.size() + 8) / 9);
  int failures = 0;
  std::string mine;
  for (std::size_t rec = 0; rec < ref.size() && failures < 20; ++rec) {
    std::size_t b = rec * 9;
    std::size_t n = std::min<std::size_t>(9, r.reals.size() - b);
    mine.clear();
    AppendListRecord(mine, std::span<const float>(r.reals.data() + b, n));
    mine.pop_back();
    if (mine == ref[rec]) continue;
    ++failures;
    std::string bits;
    for (std::size_t k = 0; k < n; ++k) {
      char buf[16];
      std::snprintf(buf, sizeof buf, " %08x", ToBits(r.reals[b + k]));
      bits += buf;
    }
    ADD_FAILURE() << "record " << rec << " values" << bits << "\n got     [" << mine << "]\n gfortran ["
                  << ref[rec] << "]";
  }
}

// Each halfway value alone in a record, so that a failure names its case.
void CheckListOutputOfHalfwayValues(const Reference& r) {
  std::vector<std::string> ref = ReadRecords(r.dir + "/halves.out");
  ASSERT_EQ(ref.size(), std::size(kHalfwayCases));
  std::string mine;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    const HalfwayCase& c = kHalfwayCases[i];
    mine.clear();
    AppendListRecord(mine, std::span<const float>(&c.value, 1));
    mine.pop_back();
    char value[32];
    std::snprintf(value, sizeof value, "%.13g", static_cast<double>(c.value));
    EXPECT_EQ(mine, ref[i]) << "value " << value << " (" << c.note << ")";
  }
}

void CheckIntegersAndTexts(const Reference& r) {
  std::vector<std::string> ref = ReadRecords(r.dir + "/ints.out");
  ASSERT_EQ(ref.size(), r.ints.size());
  static const Format kInts = CompileFormat("(i8,'|',i10,'|',i15)");
  for (std::size_t i = 0; i < r.ints.size(); ++i) {
    std::string mine = FormatRecords(kInts, {r.ints[i], r.ints[i], r.ints[i]});
    mine.pop_back();
    ASSERT_EQ(mine, ref[i]) << "integer " << r.ints[i];
  }
  ref = ReadRecords(r.dir + "/texts.out");
  ASSERT_EQ(ref.size(), r.texts.size());
  static const Format kTexts = CompileFormat("(a,'|',a10,'|',a15,'|',a,'|',a10,'|',a15,'|',a,l)");
  for (std::size_t i = 0; i < r.texts.size(); ++i) {
    const std::string& t = r.texts[i];
    Item b = Item::Buffer(t, 20);
    std::string mine = FormatRecords(kTexts, {t, t, t, b, b, b, "", (i + 1) % 2 == 0});
    mine.pop_back();
    ASSERT_EQ(mine, ref[i]) << "text [" << t << "]";
  }
}

// One line "status value" of the reference output: status -1, 0 or 1.
void ParseStatusLine(const std::string& line, int& status, long long& value) {
  status = 0;
  value = 0;
  std::sscanf(line.c_str(), "%d %lld", &status, &value);
}

int StatusClass(IoStatus s) { return s == IoStatus::kOk ? 0 : (s == IoStatus::kError ? 1 : -1); }

// Classes of real fields where gfortran departs from the rule followed here,
// or null. Both are input errors here (format_test.cc pins them):
// - "no mantissa digit": gfortran reads a field such as "+", "." or "E5" as
//   zero, although it holds no number;
// - "exponent without digits": gfortran reads "1.5E+ " as 1.5 or reports an
//   error depending on what the record holds after the field.
const char* GfortranEFieldDeparture(std::string_view field) {
  std::string s;
  for (char c : field) {
    if (c != ' ') s += c;
  }
  if (s.empty()) return nullptr;
  std::size_t k = s[0] == '+' || s[0] == '-' ? 1 : 0;
  bool digit = false;
  for (; k < s.size(); ++k) {
    if (s[k] >= '0' && s[k] <= '9') {
      digit = true;
    } else if (s[k] != '.') {
      break;
    }
  }
  if (!digit) return "no mantissa digit";
  if (k == s.size()) return nullptr;
  if (std::strchr("EeDdQq", s[k]) != nullptr) ++k;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
  return k == s.size() ? "exponent without digits" : nullptr;
}

void CheckFieldsReadUnderI15AndE15_5(const Reference& r) {
  std::vector<std::string> ref = ReadRecords(r.dir + "/iread.out");
  ASSERT_EQ(ref.size(), r.ifields.size());
  for (std::size_t i = 0; i < r.ifields.size(); ++i) {
    int status;
    long long value;
    ParseStatusLine(ref[i], status, value);
    std::int32_t mine = -7;
    std::string_view field = r.ifields[i];
    IoStatus s = ParseIField(field.substr(0, std::min<std::size_t>(field.size(), 15)), mine);
    EXPECT_EQ(StatusClass(s), status) << "field [" << field << "] under I15";
    if (status == 0 && s == IoStatus::kOk) {
      EXPECT_EQ(mine, value) << "field [" << field << "] under I15";
    }
  }
  ref = ReadRecords(r.dir + "/eread.out");
  ASSERT_EQ(ref.size(), r.efields.size());
  for (std::size_t i = 0; i < r.efields.size(); ++i) {
    int status;
    long long value;
    ParseStatusLine(ref[i], status, value);
    float mine = -7.0f;
    std::string_view field = r.efields[i];
    if (GfortranEFieldDeparture(field.substr(0, std::min<std::size_t>(field.size(), 15))) != nullptr) {
      continue;
    }
    IoStatus s = ParseEField(field.substr(0, std::min<std::size_t>(field.size(), 15)), 5, mine);
    EXPECT_EQ(StatusClass(s), status) << "field [" << field << "] under E15.5";
    if (status == 0 && s == IoStatus::kOk) {
      EXPECT_EQ(ToBits(mine), static_cast<std::uint32_t>(value))
          << "field [" << field << "] under E15.5: got " << mine << " gfortran "
          << FromBits(static_cast<std::uint32_t>(value));
    }
  }
}

void CheckListInputOfTwoRealsIntegerText(const Reference& r) {
  std::vector<std::string> ref = ReadRecords(r.dir + "/lread.out");
  ASSERT_EQ(ref.size(), r.lists.size());
  for (std::size_t i = 0; i < r.lists.size(); ++i) {
    int status = 0;
    long long r1 = 0;
    long long r2 = 0;
    long long i1 = 0;
    char text[64] = {0};
    std::sscanf(ref[i].c_str(), "%d %lld %lld %lld %63[^\n]", &status, &r1, &r2, &i1, text);
    std::string t = text;
    ASSERT_GE(t.size(), 2u) << ref[i];
    t = t.substr(1, t.size() - 2);
    float mr1 = -7.0f;
    float mr2 = -7.0f;
    std::int32_t mi1 = -7;
    std::string mt = "unset";
    RecordSource src = TextSource(r.lists[i], "case");
    IoStatus s = ListRead(src, {ListItem::Real(&mr1), ListItem::Real(&mr2), ListItem::Int(&mi1),
                                ListItem::Text(&mt, 30)});
    const std::string& c = r.lists[i];
    EXPECT_EQ(StatusClass(s), status) << "record [" << c << "]";
    if (status != 0 || StatusClass(s) != 0) continue;
    EXPECT_EQ(ToBits(mr1), static_cast<std::uint32_t>(r1)) << "record [" << c << "] first real";
    EXPECT_EQ(ToBits(mr2), static_cast<std::uint32_t>(r2)) << "record [" << c << "] second real";
    EXPECT_EQ(mi1, i1) << "record [" << c << "] integer";
    EXPECT_EQ(mt, t) << "record [" << c << "] text";
  }
}

// One test: the reference program is built and run once.
TEST(FortranReference, RecordsMatchByteForByte) {
  Reference r;
  std::string why = BuildReference(r);
  if (!why.empty()) GTEST_SKIP() << why;
  {
    SCOPED_TRACE("reals under every descriptor");
    CheckRealsUnderEveryDescriptor(r);
  }
  {
    SCOPED_TRACE("list output of reals");
    CheckListOutputOfReals(r);
  }
  {
    SCOPED_TRACE("list output of halfway values");
    CheckListOutputOfHalfwayValues(r);
  }
  {
    SCOPED_TRACE("integers and texts");
    CheckIntegersAndTexts(r);
  }
  {
    SCOPED_TRACE("fields read under I15 and E15.5");
    CheckFieldsReadUnderI15AndE15_5(r);
  }
  {
    SCOPED_TRACE("list input");
    CheckListInputOfTwoRealsIntegerText(r);
  }
  std::system(("rm -rf " + r.dir).c_str());
}

}  // namespace
}  // namespace qv
