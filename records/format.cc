// The record formatter: compiles format texts into descriptor lists and walks
// them over output items. Digits come from std::to_chars, which rounds the
// exact binary value of a float to the nearest, ties to even.
#include "records/format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text.h"

namespace qv {
namespace {

// ---------------------------------------------------------------------------
// Compiling a format text.

struct FormatParser {
  std::string_view text;
  std::size_t pos = 0;

  [[noreturn]] void Fail(const char* why) const {
    std::fprintf(stderr, "quorvendale: bad format \"%.*s\" at column %zu: %s\n",
                 static_cast<int>(text.size()), text.data(), pos + 1, why);
    std::abort();
  }

  void SkipBlanks() {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  }

  char Peek() {
    SkipBlanks();
    return pos < text.size() ? text[pos] : '\0';
  }

  static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

  // Reads an unsigned decimal number; returns -1 when none is there.
  int Number() {
    SkipBlanks();
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return -1;
    int v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      v = v * 10 + (text[pos] - '0');
      if (v > 100000) Fail("number too large");
      ++pos;
    }
    return v;
  }

  // Parses a list of descriptors up to the closing parenthesis (consumed).
  std::vector<Descriptor> List() {
    std::vector<Descriptor> list;
    if (Peek() == ')') {
      ++pos;
      return list;
    }
    for (;;) {
      list.push_back(One());
      char c = Peek();
      if (c == ',') {
        ++pos;
        continue;
      }
      if (c == ')') {
        ++pos;
        return list;
      }
      // A literal may follow another descriptor without a comma.
      if (c == '\'' || c == '"') continue;
      Fail("expected ',' or ')'");
    }
  }

  Descriptor One() {
    Descriptor d;
    int count = Number();
    char c = Lower(Peek());
    if (c == '\0') Fail("unexpected end");
    ++pos;
    switch (c) {
      case 'x':
        d.kind = Descriptor::Kind::kSkip;
        d.width = count < 0 ? 1 : count;
        return d;
      case '\'':
      case '"': {
        d.kind = Descriptor::Kind::kLiteral;
        d.repeat = count < 0 ? 1 : count;
        for (;;) {
          if (pos >= text.size()) Fail("unterminated literal");
          char ch = text[pos++];
          if (ch == c) {
            if (pos < text.size() && text[pos] == c) {
              d.literal.push_back(c);
              ++pos;
              continue;
            }
            break;
          }
          d.literal.push_back(ch);
        }
        return d;
      }
      case '(':
        d.kind = Descriptor::Kind::kGroup;
        d.repeat = count < 0 ? 1 : count;
        d.group = List();
        return d;
      case 'a':
        d.kind = Descriptor::Kind::kA;
        d.width = std::max(Number(), 0);
        break;
      case 'l':
        d.kind = Descriptor::Kind::kL;
        d.width = std::max(Number(), 0);
        break;
      case 'i':
        d.kind = Descriptor::Kind::kI;
        d.width = Number();
        if (d.width <= 0) Fail("I needs a width");
        break;
      case 'f':
      case 'e': {
        d.kind = c == 'f' ? Descriptor::Kind::kF : Descriptor::Kind::kE;
        d.width = Number();
        if (d.width <= 0) Fail("F and E need a width");
        if (Peek() != '.') Fail("F and E need '.d'");
        ++pos;
        d.digits = Number();
        if (d.digits < 0) Fail("F and E need digits after '.'");
        if (d.digits > 60) Fail("too many digits");
        break;
      }
      default:
        Fail("unknown descriptor");
    }
    d.repeat = count < 0 ? 1 : count;
    if (d.repeat == 0) Fail("zero repeat count");
    return d;
  }
};

// ---------------------------------------------------------------------------
// Fields.

void PutBlanks(std::string& out, int n) {
  if (n > 0) out.append(static_cast<std::size_t>(n), ' ');
}

void PutStars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

// Writes `text` right-justified in `w` columns, or w asterisks if it is longer.
void PutRight(std::string& out, const char* text, int len, int w) {
  if (len > w) {
    PutStars(out, w);
    return;
  }
  PutBlanks(out, w - len);
  out.append(text, static_cast<std::size_t>(len));
}

// Infinity and NaN under Fw.d and Ew.d.
void PutSpecial(std::string& out, float x, int w) {
  if (std::isnan(x)) {
    PutRight(out, "NaN", 3, w);
  } else if (std::signbit(x)) {
    if (w >= 9) {
      PutRight(out, "-Infinity", 9, w);
    } else {
      PutRight(out, "-Inf", 4, w);
    }
  } else if (w >= 8) {
    PutRight(out, "Infinity", 8, w);
  } else {
    PutRight(out, "Inf", 3, w);
  }
}

// Drops the optional zero before the point ("0.5" -> ".5", "-0.5" -> "-.5")
// when the text does not fit in `w` columns.
void DropLeadingZero(char* buf, int& len, int w) {
  if (len <= w) return;
  int z = buf[0] == '-' ? 1 : 0;
  if (len > z + 1 && buf[z] == '0' && buf[z + 1] == '.') {
    std::memmove(buf + z, buf + z + 1, static_cast<std::size_t>(len - z - 1));
    --len;
  }
}

void PutI(std::string& out, std::int32_t v, int w) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  PutRight(out, buf, static_cast<int>(r.ptr - buf), w);
}

void PutF(std::string& out, float x, int w, int d) {
  if (!std::isfinite(x)) {
    PutSpecial(out, x, w);
    return;
  }
  // The largest float has 39 integer digits; d is at most 60.
  char buf[112];
  auto r = std::to_chars(buf, buf + sizeof buf - 2, x, std::chars_format::fixed, d);
  int len = static_cast<int>(r.ptr - buf);
  if (d == 0) buf[len++] = '.';
  DropLeadingZero(buf, len, w);
  PutRight(out, buf, len, w);
}

// Builds "0.d1..ddE+ee" (with a leading minus sign when negative) in `buf`.
int BuildE(char* buf, float x, int d) {
  int len = 0;
  if (std::signbit(x)) buf[len++] = '-';
  buf[len++] = '0';
  buf[len++] = '.';
  int exponent = 0;
  float ax = std::fabs(x);
  if (d == 0) d = 1;  // Ew.0 is not used; show one digit rather than none.
  if (ax == 0.0f) {
    std::memset(buf + len, '0', static_cast<std::size_t>(d));
    len += d;
  } else {
    char sci[96];
    auto r = std::to_chars(sci, sci + sizeof sci, ax, std::chars_format::scientific, d - 1);
    const char* p = sci;
    buf[len++] = *p++;
    if (*p == '.') ++p;
    while (*p != 'e') buf[len++] = *p++;
    ++p;
    int sign = *p++ == '-' ? -1 : 1;
    int e = 0;
    while (p < r.ptr) e = e * 10 + (*p++ - '0');
    exponent = sign * e + 1;
  }
  int ae = exponent < 0 ? -exponent : exponent;
  if (ae <= 99) {
    buf[len++] = 'E';
    buf[len++] = exponent < 0 ? '-' : '+';
    buf[len++] = static_cast<char>('0' + ae / 10);
    buf[len++] = static_cast<char>('0' + ae % 10);
  } else {
    buf[len++] = exponent < 0 ? '-' : '+';
    buf[len++] = static_cast<char>('0' + ae / 100);
    buf[len++] = static_cast<char>('0' + ae / 10 % 10);
    buf[len++] = static_cast<char>('0' + ae % 10);
  }
  return len;
}

void PutE(std::string& out, float x, int w, int d) {
  if (!std::isfinite(x)) {
    PutSpecial(out, x, w);
    return;
  }
  char buf[96];
  int len = BuildE(buf, x, d);
  DropLeadingZero(buf, len, w);
  PutRight(out, buf, len, w);
}

void PutA(std::string& out, const Item& item, int w) {
  std::string_view t = item.text;
  std::size_t len = t.size();
  if (item.buffer_len > 0) {
    len = static_cast<std::size_t>(item.buffer_len);
    if (t.size() > len) t = t.substr(0, len);
  }
  // `len` is the logical length (text plus implied trailing blanks).
  if (w == 0) {
    out.append(t);
    PutBlanks(out, static_cast<int>(len - t.size()));
    return;
  }
  std::size_t uw = static_cast<std::size_t>(w);
  if (uw <= len) {
    std::string_view head = t.substr(0, std::min(uw, t.size()));
    out.append(head);
    PutBlanks(out, static_cast<int>(uw - head.size()));
  } else {
    PutBlanks(out, static_cast<int>(uw - len));
    out.append(t);
    PutBlanks(out, static_cast<int>(len - t.size()));
  }
}

// Writes one data item under one data descriptor. An item of the wrong kind
// is converted where that makes sense (an integer under F or E) and shown as
// asterisks otherwise.
void PutItem(std::string& out, const Descriptor& d, const Item& item) {
  using K = Descriptor::Kind;
  using IK = Item::Kind;
  switch (d.kind) {
    case K::kA:
      if (item.kind == IK::kText) {
        PutA(out, item, d.width);
      } else {
        PutStars(out, d.width > 0 ? d.width : 1);
      }
      return;
    case K::kI:
      if (item.kind == IK::kInt) {
        PutI(out, item.i, d.width);
      } else {
        PutStars(out, d.width);
      }
      return;
    case K::kF:
    case K::kE: {
      float x;
      if (item.kind == IK::kReal) {
        x = item.r;
      } else if (item.kind == IK::kInt) {
        x = static_cast<float>(item.i);
      } else {
        PutStars(out, d.width);
        return;
      }
      if (d.kind == K::kF) {
        PutF(out, x, d.width, d.digits);
      } else {
        PutE(out, x, d.width, d.digits);
      }
      return;
    }
    case K::kL: {
      PutBlanks(out, d.width - 1);
      bool v = item.kind == IK::kLogical ? item.l : (item.kind == IK::kInt && item.i != 0);
      out.push_back(v ? 'T' : 'F');
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Format control.

struct RecordWriter {
  std::string& out;
  std::span<const Item> items;
  std::size_t next = 0;
  int pending = 0;  // columns skipped by X, written only if something follows

  void Flush() {
    PutBlanks(out, pending);
    pending = 0;
  }

  // Walks descriptors [b, e). Returns false when output must stop: a data
  // descriptor was reached with no item left.
  bool Walk(const Descriptor* b, const Descriptor* e) {
    using K = Descriptor::Kind;
    for (const Descriptor* d = b; d != e; ++d) {
      switch (d->kind) {
        case K::kSkip:
          pending += d->width;
          break;
        case K::kLiteral:
          Flush();
          for (int r = 0; r < d->repeat; ++r) out.append(d->literal);
          break;
        case K::kGroup:
          for (int r = 0; r < d->repeat; ++r) {
            if (!Walk(d->group.data(), d->group.data() + d->group.size())) return false;
          }
          break;
        default:
          for (int r = 0; r < d->repeat; ++r) {
            if (next >= items.size()) return false;
            Flush();
            PutItem(out, *d, items[next++]);
          }
          break;
      }
    }
    return true;
  }

  void EndRecord() {
    pending = 0;
    out.push_back('\n');
  }
};

}  // namespace

Format CompileFormat(std::string_view text) {
  FormatParser p{text};
  if (p.Peek() != '(') p.Fail("a format begins with '('");
  ++p.pos;
  Format f;
  f.text = std::string(text);
  f.items = p.List();
  if (p.Peek() != '\0') p.Fail("text after the closing ')'");
  return f;
}

void AppendRecords(std::string& out, const Format& format, std::span<const Item> items) {
  RecordWriter w{out, items};
  const Descriptor* b = format.items.data();
  const Descriptor* e = b + format.items.size();
  // A format without data descriptors writes its record once.
  if (!w.Walk(b, e) || w.next >= items.size() || w.next == 0) {
    w.EndRecord();
    return;
  }
  // Items are left at the closing parenthesis: new records resume at the
  // last group of the outer level, or at the beginning when there is none.
  const Descriptor* resume = b;
  for (const Descriptor* d = b; d != e; ++d) {
    if (d->kind == Descriptor::Kind::kGroup) resume = d;
  }
  for (;;) {
    w.EndRecord();
    std::size_t before = w.next;
    if (!w.Walk(resume, e) || w.next >= items.size() || w.next == before) {
      w.EndRecord();
      return;
    }
  }
}

std::string FormatRecords(const Format& f, std::initializer_list<Item> items) {
  std::string s;
  AppendRecords(s, f, items);
  return s;
}

std::string ValueText(const Format& one_descriptor, const Item& value) {
  std::string s;
  AppendRecords(s, one_descriptor, std::span<const Item>(&value, 1));
  // The field is formatted into a text buffer of 600 characters.
  s = HeldInText(std::move(s));
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

namespace {

using u128 = unsigned __int128;

// The powers base^0 .. base^(N-1) as 128-bit integers.
template <unsigned Base, int N>
struct PowerTable {
  u128 p[N];
  constexpr PowerTable() : p() {
    u128 v = 1;
    for (int i = 0; i < N; ++i) {
      p[i] = v;
      v *= Base;
    }
  }
};
// Powers of ten up to 10^38, and of five up to 5^55, the largest below 2^128.
constexpr PowerTable<10, 39> kPow10;
constexpr PowerTable<5, 56> kPow5;

// floor(binary_exponent * log10(2)) for the exponents of floats: the decimal
// exponent of the first digit of |x| in [2^binary_exponent, 2^(binary_exponent+1))
// is this or one more.
constexpr int DecimalExponentEstimate(int binary_exponent) { return (binary_exponent * 78913) >> 18; }

// Ends a rounding to nine digits: false when the truncated quotient has ten
// digits (the exponent guess was one too low), else the rounded digits, with
// a carry into a tenth digit taken into the exponent `e`.
bool TakeNineDigits(u128 quotient, bool round_up, std::uint32_t& digits, int& e) {
  if (quotient >= 1000000000u) return false;
  std::uint32_t d = static_cast<std::uint32_t>(quotient) + (round_up ? 1u : 0u);
  if (d == 1000000000u) {  // the rounding carried into a tenth digit
    d = 100000000u;
    ++e;
  }
  digits = d;
  return true;
}

// |x| = m * 2^q rounded to nine significant digits, to the nearest and an
// exact halfway value to the even digit, with integer arithmetic only:
// `digits` in [10^8, 10^9) and the decimal exponent `e` of the first digit.
// Covers 1e-19 <= |x| < 2^128 for normal x; returns false elsewhere.
bool NineDigitsExact(std::uint32_t m, int q, int binary_exponent, std::uint32_t& digits, int& e) {
  e = DecimalExponentEstimate(binary_exponent);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int a = 8 - e;
    u128 quotient;
    bool round_up;
    if (a >= 0) {
      if (a > 27) return false;
      const u128 num = static_cast<u128>(m) * kPow10.p[a];
      if (q >= 0) {
        quotient = num << q;
        round_up = false;
      } else {
        const int s = -q;
        if (s >= 127) return false;
        quotient = num >> s;
        const u128 rem = num & ((static_cast<u128>(1) << s) - 1);
        const u128 half = static_cast<u128>(1) << (s - 1);
        round_up = rem > half || (rem == half && (quotient & 1) != 0);
      }
    } else {
      if (-a > 38 || q < 0 || q > 103) return false;
      const u128 num = static_cast<u128>(m) << q;
      const u128 den = kPow10.p[-a];
      quotient = num / den;
      const u128 twice = 2 * (num - quotient * den);
      round_up = twice > den || (twice == den && (quotient & 1) != 0);
    }
    if (TakeNineDigits(quotient, round_up, digits, e)) return true;
    ++e;
  }
  return false;
}

// The same rounding for every |x| below about 10^8 (subnormals included,
// given with m normalised to [2^23, 2^24)), at a fraction of the cost: since
// 10^a = 5^a * 2^a, the scaled value is |x| * 10^a = (m * 5^a) * 2^(q + a),
// a product of integers and a shift. When 5^a fits in 64 bits (|x| above
// about 1e-19, the usual case) the product is one 64-by-64-bit multiply;
// below, 5^a has two 64-bit words and the product up to 152 bits, held as
// upper * 2^64 + lower. The quotient is below 2 * 10^10 whatever the guess
// of e, so no shift loses bits. Returns false (and the general routine is
// used) from about 10^8 up.
bool NineDigitsSmall(std::uint32_t m, int q, std::uint32_t& digits, int& e) {
  e = DecimalExponentEstimate(q + 23);
  int a = 8 - e;
  if (a > 55) return false;
  for (int attempt = 0; attempt < 2; ++attempt, --a, ++e) {
    if (a < 0) return false;
    const int t = q + a;
    std::uint64_t quotient;
    bool round_up;
    if (a <= 27) {
      const u128 num = static_cast<u128>(m) * static_cast<std::uint64_t>(kPow5.p[a]);
      if (t >= 0) {
        quotient = static_cast<std::uint64_t>(num) << t;
        round_up = false;
      } else {
        const int s = -t;
        if (s > 63) return false;
        const u128 shifted = num >> s;
        if (shifted >= 1000000000u) continue;  // the first digit is one place higher
        quotient = static_cast<std::uint64_t>(shifted);
        const std::uint64_t rem = static_cast<std::uint64_t>(num) & ((std::uint64_t{1} << s) - 1);
        const std::uint64_t half = std::uint64_t{1} << (s - 1);
        round_up = rem > half || (rem == half && (quotient & 1) != 0);
      }
    } else {
      const u128 p5 = kPow5.p[a];
      const u128 low_product = static_cast<u128>(m) * static_cast<std::uint64_t>(p5);
      const u128 upper = static_cast<u128>(m) * static_cast<std::uint64_t>(p5 >> 64) + (low_product >> 64);
      const std::uint64_t lower = static_cast<std::uint64_t>(low_product);
      const int s = -t;  // at least 59 here
      if (s < 64) {
        const u128 shifted = (upper << (64 - s)) | (lower >> s);
        if (shifted >= 1000000000u) continue;
        quotient = static_cast<std::uint64_t>(shifted);
        const std::uint64_t rem = lower & ((std::uint64_t{1} << s) - 1);
        const std::uint64_t half = std::uint64_t{1} << (s - 1);
        round_up = rem > half || (rem == half && (quotient & 1) != 0);
      } else {
        // The remainder is r * 2^64 + lower with r the low h bits of upper,
        // and half of the divisor is 2^(h - 1) * 2^64 (2^63 when h is 0).
        const int h = s - 64;
        if (h > 63) return false;
        const u128 shifted = upper >> h;
        if (shifted >= 1000000000u) continue;
        quotient = static_cast<std::uint64_t>(shifted);
        const bool odd = (quotient & 1) != 0;
        if (h == 0) {
          const std::uint64_t half = std::uint64_t{1} << 63;
          round_up = lower > half || (lower == half && odd);
        } else {
          const std::uint64_t r = static_cast<std::uint64_t>(upper) & ((std::uint64_t{1} << h) - 1);
          const std::uint64_t half = std::uint64_t{1} << (h - 1);
          round_up = r > half || (r == half && (lower != 0 || odd));
        }
      }
    }
    if (TakeNineDigits(quotient, round_up, digits, e)) return true;
  }
  return false;
}

// The biased exponents of the common range of NineDigitsCommon below:
// 2^-63 <= |x| < 2^21.
constexpr std::uint32_t kCommonBiasedLow = 127 - 63;
constexpr std::uint32_t kCommonBiasedHigh = 127 + 20;

// For each biased exponent of the common range, the smallest significand m
// (with its leading bit, in [2^23, 2^24]) for which m * 2^q reaches the power
// of ten above the estimate of DecimalExponentEstimate: the decimal exponent is
// then the estimate plus (m >= threshold).
struct TenThresholdTable {
  std::uint32_t t[256];
  constexpr TenThresholdTable() : t() {
    for (std::uint32_t b = kCommonBiasedLow; b <= kCommonBiasedHigh; ++b) {
      const int q = static_cast<int>(b) - 150;  // negative throughout
      const int k = DecimalExponentEstimate(static_cast<int>(b) - 127) + 1;
      u128 threshold;
      if (k >= 0) {
        threshold = kPow10.p[k] << -q;  // 10^k * 2^-q
      } else {
        const u128 num = static_cast<u128>(1) << -q;  // ceil(2^-q / 10^-k)
        threshold = (num + kPow10.p[-k] - 1) / kPow10.p[-k];
      }
      t[b] = threshold > 0x1000000u ? 0x1000000u : static_cast<std::uint32_t>(threshold);
    }
  }
};
constexpr TenThresholdTable kTenThreshold;

// Nine digits, as NineDigitsSmall, for the common range of 2^-63 <= |x| < 2^21
// (biased exponent within the bounds above): there the decimal exponent comes
// exact from the table, 5^a fits in 64 bits and the shift is 1 to 63 bits, so
// the work is one product, one shift and one comparison. Rounding: the
// quotient goes up when the remainder is above half the divisor, or equal to
// it with an odd quotient, that is when remainder + (quotient & 1) > half.
inline std::uint32_t NineDigitsCommon(std::uint32_t biased, std::uint32_t m, int& e) {
  const int q = static_cast<int>(biased) - 150;
  e = DecimalExponentEstimate(static_cast<int>(biased) - 127) +
      (m >= kTenThreshold.t[biased] ? 1 : 0);
  const int a = 8 - e;
  const u128 num = static_cast<u128>(m) * static_cast<std::uint64_t>(kPow5.p[a]);
  const int s = -(q + a);
  const std::uint64_t low = static_cast<std::uint64_t>(num);
  const std::uint64_t high = static_cast<std::uint64_t>(num >> 64);
  const std::uint64_t quotient = (low >> s) | (high << (64 - s));
  const std::uint64_t rem = low & ((std::uint64_t{1} << s) - 1);
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  std::uint32_t d = static_cast<std::uint32_t>(quotient) + (rem + (quotient & 1) > half ? 1u : 0u);
  if (d == 1000000000u) {  // the rounding carried into a tenth digit
    d = 100000000u;
    ++e;
  }
  return d;
}

// Nine significant digits of a finite, nonzero |x| outside the common range
// (given by its bits, sign cleared) as an integer in [10^8, 10^9), and the
// decimal exponent of the first digit. The top binade, beyond the integer
// routines' range, takes std::to_chars, which rounds the same way.
[[gnu::noinline]] std::uint32_t NineDigitsRare(std::uint32_t abs_bits, int& e) {
  const std::uint32_t biased = abs_bits >> 23;
  std::uint32_t m;
  int q;
  if (biased != 0) {
    m = (abs_bits & 0x7fffffu) | 0x800000u;
    q = static_cast<int>(biased) - 150;
  } else {
    // A subnormal: shift its fraction up so that bit 23 is set.
    const int shift = std::countl_zero(abs_bits) - 8;
    m = abs_bits << shift;
    q = -149 - shift;
  }
  std::uint32_t digits;
  if (NineDigitsSmall(m, q, digits, e) ||
      (biased != 0 && NineDigitsExact(m, q, q + 23, digits, e))) {
    return digits;
  }
  float ax;
  std::memcpy(&ax, &abs_bits, sizeof ax);
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, ax, std::chars_format::scientific, 8);
  digits = static_cast<std::uint32_t>(sci[0] - '0');
  for (int i = 2; i < 10; ++i) digits = digits * 10 + static_cast<std::uint32_t>(sci[i] - '0');
  const char* p = sci + 11;  // after "d.dddddddde"
  const int sign = *p++ == '-' ? -1 : 1;
  e = 0;
  while (p < r.ptr) e = e * 10 + (*p++ - '0');
  e *= sign;
  return digits;
}

// Nine significant digits of a finite, nonzero |x| (bits with the sign
// cleared) and the decimal exponent of the first digit.
inline std::uint32_t NineDigits(std::uint32_t abs_bits, int& e) {
  const std::uint32_t biased = abs_bits >> 23;
  if (biased >= kCommonBiasedLow && biased <= kCommonBiasedHigh) {
    return NineDigitsCommon(biased, (abs_bits & 0x7fffffu) | 0x800000u, e);
  }
  return NineDigitsRare(abs_bits, e);
}

// The eight digits of n < 10^8 as eight characters in one 64-bit word, the
// first digit in the lowest byte (so that stored little-endian they read in
// order). n is split into two halves of four digits in 32-bit lanes, each
// half into two pairs in 16-bit lanes and each pair into two digits in bytes,
// dividing by 100 and by 10 as multiplications by 10486 / 2^20 and
// 103 / 2^10 (exact for these ranges, and no lane overflows into the next).
std::uint64_t EightDigitsWord(std::uint32_t n) {
  const std::uint32_t high = n / 10000u;
  const std::uint32_t low = n - high * 10000u;
  std::uint64_t v = high | (std::uint64_t{low} << 32);
  const std::uint64_t hundreds = ((v * 10486u) >> 20) & 0x0000007f0000007fu;
  v = hundreds | ((v - hundreds * 100u) << 16);
  const std::uint64_t tens = ((v * 103u) >> 10) & 0x000f000f000f000fu;
  v = tens | ((v - tens * 10u) << 8);
  return v | 0x3030303030303030u;
}

// Stores the eight characters of a word made by EightDigitsWord (or any
// word with its first character in the lowest byte) to p[0..7].
void StoreChars(char* p, std::uint64_t w) {
  if constexpr (std::endian::native != std::endian::little) w = __builtin_bswap64(w);
  std::memcpy(p, &w, 8);
}

// Writes the 16 columns list output gives one real to field[0..15]. Every
// character is stored straight into the field, never read back: a field
// built in a scratch area by small stores and then copied out whole makes
// the processor wait for those stores to reach the copy's load (a
// store-forwarding stall), which was most of the cost of a spectrum table.
void PutListReal(char* field, float x) {
  std::memcpy(field, "                ", 16);
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t abs_bits = bits & 0x7fffffffu;
  if (abs_bits >= 0x7f800000u) {
    if (abs_bits > 0x7f800000u) {
      std::memcpy(field + 13, "NaN", 3);
    } else if (negative) {
      std::memcpy(field + 7, "-Infinity", 9);
    } else {
      std::memcpy(field + 8, "Infinity", 8);
    }
    return;
  }
  if (abs_bits == 0) {
    // Fixed point, right-justified in 12 columns, then 4 blanks.
    std::memcpy(field + 2, "0.00000000", 10);
    if (negative) field[1] = '-';
    return;
  }
  int e;
  const std::uint32_t d = NineDigits(abs_bits, e);
  const std::uint32_t first_digit = d / 100000000u;
  const char first = static_cast<char>('0' + first_digit);
  // The other eight digits, the second digit in the lowest byte.
  const std::uint64_t w = EightDigitsWord(d - first_digit * 100000000u);
  if (e >= 0 && e <= 8) {
    // Fixed point with 8 - e decimals, right-justified in 12 columns: the
    // first e + 1 digits, the point, the other 8 - e, in columns 2 to 11.
    field[2] = first;
    if (e == 8) {
      StoreChars(field + 3, w);
      field[11] = '.';
    } else {
      // Columns 3 to 10: the e digits before the point, the point, then
      // the digits after it but the last, which goes to column 11.
      const std::uint64_t before = (std::uint64_t{1} << (8 * e)) - 1;
      StoreChars(field + 3, (w & before) | (std::uint64_t{'.'} << (8 * e)) | ((w & ~before) << 8));
      field[11] = static_cast<char>(w >> 56);
    }
    if (negative) field[1] = '-';
  } else if (e == -1) {
    // "0." and nine decimals in columns 1 to 11.
    field[1] = '0';
    field[2] = '.';
    field[3] = first;
    StoreChars(field + 4, w);
    if (negative) field[0] = '-';
  } else {
    // d.ddddddddE+ee in columns 2 to 15.
    const int ae = e < 0 ? -e : e;
    field[2] = first;
    field[3] = '.';
    StoreChars(field + 4, w);
    field[12] = 'E';
    field[13] = e < 0 ? '-' : '+';
    // A float's decimal exponent has at most two digits (45 at most).
    field[14] = static_cast<char>('0' + ae / 10);
    field[15] = static_cast<char>('0' + ae % 10);
    if (negative) field[1] = '-';
  }
}

}  // namespace

void AppendListReal(std::string& out, float x) {
  char field[16];
  PutListReal(field, x);
  out.append(field, 16);
}

void AppendListRecord(std::string& out, std::span<const float> values) {
  // The record's length is known in advance: the string grows once and the
  // fields are written in place.
  const std::size_t start = out.size();
  out.resize(start + 17 * values.size() + 1);
  char* p = out.data() + start;
  for (float v : values) {
    *p++ = ' ';
    PutListReal(p, v);
    p += 16;
  }
  *p = '\n';
}

}  // namespace qv
