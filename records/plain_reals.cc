// Plain records of reals: a direct conversion for the common form, list input
// for everything else.
#include "records/plain_reals.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace qv {
namespace {

// The most reals one record of this reader holds.
constexpr std::size_t kMaxReals = 8;

// How many bytes after the character that ends a record the scans below may
// load: they read eight bytes at a time and may start a load on that
// character itself.
constexpr std::size_t kPadding = kPlainRealPadding;

// The longest record at the very end of a source that is copied to a padded
// buffer for the direct conversion; a longer one there goes to list input.
constexpr std::size_t kMaxTailRecord = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten that a float holds exactly (5^10 < 2^24).
constexpr float kExactPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                  1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int kMaxExactPower = 10;
// Integers up to 2^24 are exact in a float.
constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 24;

// Powers of ten that scale the digits read so far before a run of up to
// eight more is added.
constexpr std::uint64_t kScale[] = {1,      10,      100,      1000,     10000,
                                    100000, 1000000, 10000000, 100000000};

// Eight bytes from `p`, the first in the lowest byte whatever the machine's
// byte order, so that byte k of the text is bits 8k to 8k+7.
std::uint64_t Load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

constexpr std::uint64_t kEachByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The value of eight decimal digit values (0 to 9, one a byte, the first
// digit in the lowest byte): pairs, then fours, then all eight are combined
// with one multiplication each.
std::uint64_t EightDigits(std::uint64_t t) {
  t = (t * 10) + (t >> 8);
  t = (((t & 0x000000FF000000FFu) * (100 + (std::uint64_t{1000000} << 32))) +
       (((t >> 16) & 0x000000FF000000FFu) * (1 + (std::uint64_t{10000} << 32)))) >>
      32;
  return t & 0xFFFFFFFFu;
}

// Reads the run of decimal digits at `p`, eight bytes at a time: each block
// marks its bytes that are no digit, and the digits before the first such
// byte are added to `digits` (which wraps past 19 digits; callers count the
// digits and do not use the value then). Returns the end of the run. The
// byte after the run, and seven bytes after that, must be readable.
[[gnu::always_inline]] inline const char* ScanDigits(const char* p, std::uint64_t& digits) {
  for (;;) {
    // Digits become 0 to 9; every other byte gets its high bit set, either
    // its own or from adding 0x76 (a carry out of a byte only reaches bytes
    // after it, which no longer count).
    const std::uint64_t t = Load8(p) ^ (kEachByte * '0');
    const std::uint64_t stops = ((t + kEachByte * 0x76) | t) & kHighBits;
    if (stops == 0) {
      digits = digits * kScale[8] + EightDigits(t);
      p += 8;
      continue;
    }
    const int n = std::countr_zero(stops) >> 3;
    if (n > 0) digits = digits * kScale[n] + EightDigits(t << (64 - 8 * n));
    return p + n;
  }
}

// Skips the spaces at `p`, eight bytes at a time. The character at the
// record's end is no space, so the scan stops on it at the latest.
const char* SkipSpaces(const char* p) {
  for (;;) {
    const std::uint64_t x = Load8(p) ^ (kEachByte * ' ');
    if (x != 0) return p + (std::countr_zero(x) >> 3);
    p += 8;
  }
}

// The value of `digits` (decimal digits, no more than 19) times
// 10^exponent, when one float multiplication or division of two exact floats
// gives it: then the result is the correctly rounded nearest float, as
// from_chars gives it. Returns false otherwise.
bool ExactQuotient(std::uint64_t digits, int exponent, float& value) {
  if (digits == 0) {
    value = 0.0f;
    return true;
  }
  while (digits > kMaxExactMantissa && digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  if (digits > kMaxExactMantissa || exponent > kMaxExactPower || exponent < -kMaxExactPower) {
    return false;
  }
  const float m = static_cast<float>(digits);
  value = exponent >= 0 ? m * kExactPowers[exponent] : m / kExactPowers[-exponent];
  return true;
}

// 10^k for k from 0 to 22, the powers of ten a double holds exactly.
constexpr double kExactDoublePowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactDoublePower = 22;
// 10^k for k from 0 to 15 as integers.
constexpr std::uint64_t kScaleLong[] = {1,
                                        10,
                                        100,
                                        1000,
                                        10000,
                                        100000,
                                        1000000,
                                        10000000,
                                        100000000,
                                        1000000000,
                                        10000000000,
                                        100000000000,
                                        1000000000000,
                                        10000000000000,
                                        100000000000000,
                                        1000000000000000};
// The most powers of ten DoubleQuotient moves into the mantissa, and the
// mantissas below which 10^k times them stays below 2^53, for each k.
constexpr int kMaxExtraPower = 15;
constexpr auto kMaxMantissaForExtra = [] {
  std::array<std::uint64_t, kMaxExtraPower + 1> m{};
  for (int k = 0; k <= kMaxExtraPower; ++k) m[k] = (std::uint64_t{1} << 53) / kScaleLong[k];
  return m;
}();

// The value of `digits` times 10^exponent when one double multiplication or
// division of exact operands, rounded once more to float, gives the
// correctly rounded float: the double is the exact value correctly rounded,
// and a double that is not exactly halfway between two floats lies on the
// same side of every halfway point as the exact value, so it rounds to the
// same float. Halfway doubles, and results outside the normal float range,
// are left to the exact conversions. Only where double arithmetic is done in
// double precision (not in a wider format).
// Inlined into the record loop as the second conversion tried.
[[gnu::always_inline]] inline bool DoubleQuotient(std::uint64_t digits, int exponent,
                                                  float& value) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
  constexpr std::uint64_t kMaxDoubleMantissa = std::uint64_t{1} << 53;
  if (digits >= kMaxDoubleMantissa || exponent < -kMaxExactDoublePower) return false;
  if (exponent > kMaxExactDoublePower) {
    // Short mantissas with large exponents (base spectra: 1.0680e+31): the
    // powers of ten beyond 10^22 move into the mantissa while it stays an
    // exact integer below 2^53, and one multiplication by 10^22 remains.
    const int extra = exponent - kMaxExactDoublePower;
    if (extra > kMaxExtraPower || digits >= kMaxMantissaForExtra[extra]) return false;
    digits *= kScaleLong[extra];
    exponent = kMaxExactDoublePower;
  }
  const double m = static_cast<double>(digits);
  const double d = exponent >= 0 ? m * kExactDoublePowers[exponent]
                                 : m / kExactDoublePowers[-exponent];
  if (!(d > static_cast<double>(FLT_MIN) && d < static_cast<double>(FLT_MAX))) return false;
  // A float keeps 24 of the double's 53 significant bits: the double is
  // halfway when the 29 it drops are 1 followed by zeros.
  constexpr std::uint64_t kDropped = (std::uint64_t{1} << 29) - 1;
  if ((std::bit_cast<std::uint64_t>(d) & kDropped) == (std::uint64_t{1} << 28)) return false;
  value = static_cast<float>(d);
  return true;
#else
  (void)digits;
  (void)exponent;
  (void)value;
  return false;
#endif
}

using Wide = unsigned __int128;

// 10^k for k from 0 to 38 (10^38 < 2^127).
constexpr int kMaxWidePower = 38;
constexpr auto kWidePowers = [] {
  std::array<Wide, kMaxWidePower + 1> p{};
  p[0] = 1;
  for (int k = 1; k <= kMaxWidePower; ++k) p[k] = p[k - 1] * 10;
  return p;
}();

int BitWidth(Wide x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return high != 0 ? 128 - std::countl_zero(high)
                   : std::bit_width(static_cast<std::uint64_t>(x));
}

// The float nearest to (mantissa + a little) * 2^exponent, where "a little"
// is some amount strictly between 0 and 1 when `inexact` is set; ties go to
// the even neighbour. The mantissa must have at least 26 bits when `inexact`
// is set, so that the bits below the kept 24 decide the rounding whatever
// the amount is. Returns false when the result is not a normal float
// (subnormal or out of range), which is left to from_chars.
bool RoundToFloat(Wide mantissa, int exponent, bool inexact, float& value) {
  const int bits = BitWidth(mantissa);
  std::uint32_t kept;
  int shift = bits - 24;
  if (shift > 0) {
    kept = static_cast<std::uint32_t>(mantissa >> shift);
    const Wide rest = mantissa & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (inexact || (kept & 1u) != 0))) {
      if (++kept == (1u << 24)) {
        kept >>= 1;
        ++shift;
      }
    }
  } else {
    kept = static_cast<std::uint32_t>(mantissa) << -shift;
  }
  const int biased = shift + exponent + 23 + 127;
  if (biased < 1 || biased > 254) return false;
  value = std::bit_cast<float>((static_cast<std::uint32_t>(biased) << 23) | (kept & 0x7FFFFFu));
  return true;
}

// The value of `digits` (decimal digits, no more than 19) times
// 10^exponent, correctly rounded, for what the two quotients above leave
// (spectra in physical units: 7.1610e+19, 1.275734e-17): the product is
// formed exactly in 128 bits, the quotient to at least 26 bits with its
// remainder, and rounded once. Returns false when that does not fit or the
// result is not a normal float.
bool WideQuotient(std::uint64_t digits, int exponent, float& value) {
  if (digits == 0 || exponent > kMaxWidePower || exponent < -kMaxWidePower) return false;
  const int digit_bits = std::bit_width(digits);
  if (exponent >= 0) {
    const Wide power = kWidePowers[exponent];
    if (digit_bits + BitWidth(power) > 128) return false;
    return RoundToFloat(Wide{digits} * power, 0, false, value);
  }
  const Wide divisor = kWidePowers[-exponent];
  if (BitWidth(divisor) > 128 - 27) return false;
  const int shift = 128 - digit_bits;
  const Wide dividend = Wide{digits} << shift;
  const Wide quotient = dividend / divisor;
  const bool inexact = quotient * divisor != dividend;
  return RoundToFloat(quotient, -shift, inexact, value);
}

// The value of the `n` digits (0 to 8) in the low bytes of `t`, as ScanDigits
// leaves them.
std::uint64_t LowDigits(std::uint64_t t, int n) {
  return n == 0 ? 0 : EightDigits(t << (64 - 8 * n));
}

// The conversion of the text from `begin` to `end` (digits, a point and an
// exponent, no sign) that the exact quotient does not give. Kept out of line:
// it is rare, and its call would otherwise make the common path save and
// restore registers.
[[gnu::noinline]] bool GeneralReal(const char* begin, const char* end, float& value) {
  const std::from_chars_result r = std::from_chars(begin, end, value);
  return r.ec == std::errc() && r.ptr == end;
}

// The conversions after those of PaddedReal, in order of cost:
// `digits` (`count` of them) times 10^scale, or the text from `begin` to
// `end` through from_chars. Kept out of line, so that the common path stays
// short.
[[gnu::noinline]] bool OtherConversions(std::uint64_t digits, std::ptrdiff_t count, int scale,
                                        const char* begin, const char* end, float& value) {
  // Each gives the correctly rounded float when it gives one, so the order
  // is only one of cost (the double quotient may have been tried already).
  if (count <= 19 && (DoubleQuotient(digits, scale, value) || ExactQuotient(digits, scale, value) ||
                      WideQuotient(digits, scale, value))) {
    return true;
  }
  return GeneralReal(begin, end, value);
}

// PlainReal over text whose stopping character is followed by at least
// kPadding readable bytes. Inlined into the record loop, where it runs for
// every real. Without `kValue` the real is only checked: the same text is
// accepted and the same position returned, but `value` is left alone, and
// the conversion is skipped where it cannot fail.
// With `kDoubleInline` the double quotient is tried inline before the other
// conversions: worth it for the two-column files of spectra in physical units
// (1.0680e+31, 7.054442e-15), where most reals need it, and not for rows
// whose reals the float quotient takes, where the longer code costs more.
template <bool kValue, bool kDoubleInline = false>
[[gnu::always_inline]] inline const char* PaddedReal(const char* p, float& value) {
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* unsigned_begin = p;
  // The digits as one integer (19 digits always fit; more are left to
  // from_chars), their number, and the number of them after the point.
  std::uint64_t digits = 0;
  std::ptrdiff_t count = 0;
  std::ptrdiff_t after_point = 0;
  // Seven digits or fewer, all within the first eight bytes (a float holds
  // them exactly); their value is then formed only when needed.
  bool short_mantissa = false;
  // Most numbers have a point within their first eight bytes: then the
  // digits on both sides of it that lie in those bytes are joined and
  // converted at once.
  const std::uint64_t t = Load8(p) ^ (kEachByte * '0');
  const std::uint64_t stops = ((t + kEachByte * 0x76) | t) & kHighBits;
  const int point = std::countr_zero(stops) >> 3;  // 8 when no stop
  // The digits of the first eight bytes without the point: the bytes after
  // it move down over it; those from the next stop on are dropped by
  // LowDigits.
  const auto joined = [t, point] {
    const std::uint64_t below_point = (std::uint64_t{1} << (8 * point)) - 1;
    return (t & below_point) | ((t >> 8) & ~below_point);
  };
  if (point < 8 && ((t >> (8 * point)) & 0xFF) == ('.' ^ '0')) {
    // The point's own byte has no carry into the next one, so the next stop
    // after it is marked exactly.
    const int stop = std::countr_zero(stops & (stops - 1)) >> 3;  // 8 when none
    const int frac = stop - point - 1;
    count = stop - 1;
    after_point = frac;
    p += stop;
    if (stop == 8 && IsDigit(*p)) {
      // The digits after the point go on past the block.
      digits = LowDigits(joined(), static_cast<int>(count));
      const char* more = p;
      p = ScanDigits(p, digits);
      after_point += p - more;
      count += p - more;
    } else if constexpr (kValue) {
      digits = LowDigits(joined(), static_cast<int>(count));
    } else {
      short_mantissa = true;
    }
  } else {
    p = ScanDigits(p, digits);
    count = p - unsigned_begin;
    if (*p == '.') {
      ++p;
      const char* frac_begin = p;
      p = ScanDigits(p, digits);
      after_point = p - frac_begin;
      count += after_point;
    }
  }
  if (count == 0) return nullptr;
  int exponent = 0;
  if (*p == 'e' || *p == 'E') {
    // The usual form first: a sign and two digits, then no further digit.
    const std::uint64_t u = Load8(p);
    const std::uint64_t e = u ^ (kEachByte * '0');
    const std::uint64_t e_stops = ((e + kEachByte * 0x76) | e) & kHighBits;
    const unsigned sign = static_cast<unsigned>(u >> 8) & 0xFFu;
    if ((e_stops & 0x0000008080800000u) == 0x0000008000000000u && (sign == '+' || sign == '-')) {
      exponent = static_cast<int>((e >> 16) & 0xFFu) * 10 + static_cast<int>((e >> 24) & 0xFFu);
      if (sign == '-') exponent = -exponent;
      p += 4;
    } else {
      ++p;
      bool exp_negative = false;
      if (*p == '+' || *p == '-') exp_negative = *p++ == '-';
      if (!IsDigit(*p)) return nullptr;
      while (IsDigit(*p)) {
        if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        ++p;
      }
      if (exp_negative) exponent = -exponent;
    }
  }
  // Most values are a mantissa that a float holds exactly scaled by a power
  // of ten it holds exactly: one operation, tested here before the general
  // rule of ExactQuotient.
  const int scale = exponent - static_cast<int>(after_point);
  if constexpr (!kValue) {
    // A short mantissa scaled by a power of ten a float holds exactly
    // converts without fail.
    if (short_mantissa) {
      if (static_cast<unsigned>(scale + kMaxExactPower) <= 2 * kMaxExactPower) return p;
      digits = LowDigits(joined(), static_cast<int>(count));
    }
  }
  float v;
  if (count <= 19 && digits <= kMaxExactMantissa &&
      static_cast<unsigned>(scale + kMaxExactPower) <= 2 * kMaxExactPower) {
    const float m = static_cast<float>(digits);
    v = scale >= 0 ? m * kExactPowers[scale] : m / kExactPowers[-scale];
  } else if (kDoubleInline && count <= 19 && DoubleQuotient(digits, scale, v)) {
    // Mantissas and powers of ten a double holds exactly.
  } else if (!OtherConversions(digits, count, scale, unsigned_begin, p, v)) {
    return nullptr;
  }
  if constexpr (kValue) value = negative ? -v : v;
  return p;
}

}  // namespace

const char* PaddedPlainReal(const char* p, float& value) { return PaddedReal<true>(p, value); }

const char* PlainReal(const char* p, const char* end, float& value) {
  // The scans load eight bytes at a time, so they work on a copy of the text
  // up to and including the character at `end`, padded with NULs: on the
  // stack for the usual short numbers.
  constexpr std::size_t kShort = 64;
  const std::size_t n = static_cast<std::size_t>(end - p) + 1;
  char short_copy[kShort + kPadding];
  std::string long_copy;
  char* copy = short_copy;
  if (n <= kShort) {
    std::memcpy(short_copy, p, n);
    std::memset(short_copy + n, 0, kPadding);
  } else {
    long_copy.assign(p, n);
    long_copy.append(kPadding, '\0');
    copy = long_copy.data();
  }
  const char* q = PaddedReal<true>(copy, value);
  return q == nullptr ? nullptr : p + (q - copy);
}

namespace {

// Reads the N reals of a record of the plain form from `p` into `values`:
// blanks before the first, blanks with at most one comma between two.
// Returns the position after the last real, or nullptr when the record does
// not start so. Every scan stops at the record's line feed or at a NUL at the
// latest (neither is a blank, a comma or part of a number), so the record's
// end need not be known; the line feed or NUL that ends it, and kPadding
// bytes after that, must be readable. N is a constant, so the loops over the
// reals unroll.
//
// Only the reals of the columns in the mask `kKeep` (bit k for real k) are
// converted into `values`; the others are checked and left alone.
template <std::size_t N, unsigned kKeep = (1u << N) - 1u>
[[gnu::always_inline]] inline const char* PlainReals(const char* p, float* values) {
  p = SkipSpaces(p);
  while (IsBlank(*p)) ++p;
  for (std::size_t k = 0; k < N; ++k) {
    if (k > 0) {
      // Separator: blanks with at most one comma among them, then a value.
      // Spaces go eight at a time; any other separator byte (all of them
      // code below a digit's, point's or sign's) is taken one at a time.
      const char* sep = p;
      p = SkipSpaces(p);
      if (static_cast<unsigned char>(*p) <= static_cast<unsigned char>(',')) {
        bool comma = false;
        while (IsBlank(*p) || (*p == ',' && !comma)) {
          comma = comma || *p == ',';
          ++p;
        }
      }
      // A separator that runs to the record's end is refused below: the
      // character there starts no number.
      if (p == sep) return nullptr;
    }
    constexpr bool kDoubleInline = N <= 2;
    p = ((kKeep >> k) & 1u) != 0 ? PaddedReal<true, kDoubleInline>(p, values[k])
                                 : PaddedReal<false, kDoubleInline>(p, values[k]);
    if (p == nullptr) return nullptr;
  }
  return p;
}

// Parses a whole record of the plain form, the text from `p` to `end`: the
// N reals of `targets` in order (PlainReals), and after the last a blank, a
// comma or the record's end (whatever follows is ignored). Returns the
// position after the last real, or nullptr, and changes no target, for any
// other record. The character at `end` (the record's line feed, or the NUL
// that ends the source's text) and kPadding bytes after it must be readable.
template <std::size_t N>
[[gnu::always_inline]] inline const char* PlainRealsRecord(const char* p, const char* end,
                                                           float* const* targets) {
  if (*end != '\n' && *end != '\0') return nullptr;
  float values[N];
  p = PlainReals<N>(p, values);
  if (p == nullptr) return nullptr;
  if (p != end && !IsBlank(*p) && *p != ',') return nullptr;
  // In order, so that a target given twice gets the later value.
  for (std::size_t k = 0; k < N; ++k) *targets[k] = values[k];
  return p;
}

// ListReadReals for N targets.
template <std::size_t N>
IoStatus ListReadRealsOf(RecordSource& src, float* const* targets) {
  if (src.stream == nullptr && src.pos < src.data.size()) {
    const char* begin = src.data.data() + src.pos;
    const std::size_t left = src.data.size() - src.pos;
    const void* nl = std::memchr(begin, '\n', left);
    const std::size_t len =
        nl == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(nl) - begin);
    // The scans may load up to kPadding bytes past the record's line feed;
    // when those are not all within the text (its terminating NUL counts),
    // the record is read from a padded copy.
    const char* record = begin;
    char tail[kMaxTailRecord + 1 + kPadding];
    if (len + kPadding >= left) {
      record = nullptr;
      if (len <= kMaxTailRecord) {
        std::memcpy(tail, begin, len + 1);
        std::memset(tail + len + 1, 0, kPadding);
        record = tail;
      }
    }
    const bool plain =
        record != nullptr && PlainRealsRecord<N>(record, record + len, targets) != nullptr;
    if (plain) {
      // The record is taken as NextRecord takes it.
      src.pos += nl != nullptr ? len + 1 : len;
      ++src.record;
      return IoStatus::kOk;
    }
  }
  ListItem items[N];
  for (std::size_t k = 0; k < N; ++k) items[k] = ListItem::Real(targets[k]);
  return ListRead(src, std::span<const ListItem>(items, N));
}

// ListReadRealRows for N columns, of which those in the mask `kKeep` are
// kept (the others are null).
template <std::size_t N, unsigned kKeep = (1u << N) - 1u>
IoStatus ListReadRealRowsOf(RecordSource& src, float* const* columns, std::size_t rows,
                            std::size_t& done) {
  done = 0;
  // A record that starts at or before the last line feed with kPadding bytes
  // of the text after it ends at a line feed at or before that one, so it
  // can be read in place without first searching for its end: after its
  // last real, a line feed ends it, and a blank or comma leaves the rest of
  // it to skip. Later records, and records of any other form, go through
  // ListReadRealsOf.
  const char* text = src.data.data();
  std::size_t last_in_place = 0;
  bool in_place = false;
  if (src.stream == nullptr) {
    for (std::size_t i = src.data.size() > kPadding ? src.data.size() - kPadding : 0; i > 0;) {
      if (text[--i] == '\n') {
        last_in_place = i;
        in_place = true;
        break;
      }
    }
  }
  float* targets[N];
  float unkept = 0.0f;
  while (done < rows) {
    if (in_place && src.pos <= last_in_place) {
      float values[N];
      const char* p = PlainReals<N, kKeep>(text + src.pos, values);
      const char* end = p;
      if (p != nullptr && *p != '\n') {
        end = IsBlank(*p) || *p == ','
                  ? static_cast<const char*>(
                        std::memchr(p, '\n', static_cast<std::size_t>(text + last_in_place + 1 - p)))
                  : nullptr;
      }
      if (end != nullptr) {
        for (std::size_t k = 0; k < N; ++k) {
          if (((kKeep >> k) & 1u) != 0) columns[k][done] = values[k];
        }
        src.pos = static_cast<std::size_t>(end - text) + 1;
        ++src.record;
        ++done;
        continue;
      }
    }
    for (std::size_t k = 0; k < N; ++k) {
      targets[k] = ((kKeep >> k) & 1u) != 0 ? columns[k] + done : &unkept;
    }
    const IoStatus status = ListReadRealsOf<N>(src, targets);
    if (status != IoStatus::kOk) return status;
    ++done;
  }
  return IoStatus::kOk;
}

template <std::size_t... N>
IoStatus ListReadRealRowsDispatch(RecordSource& src, float* const* columns, std::size_t n,
                                  std::size_t rows, std::size_t& done,
                                  std::index_sequence<N...>) {
  IoStatus status = IoStatus::kOk;
  static_cast<void>(
      ((n == N + 1 ? (status = ListReadRealRowsOf<N + 1>(src, columns, rows, done), true)
                   : false) ||
       ...));
  return status;
}

template <std::size_t... N>
IoStatus ListReadRealsDispatch(RecordSource& src, float* const* targets, std::size_t n,
                               std::index_sequence<N...>) {
  IoStatus status = IoStatus::kOk;
  static_cast<void>(
      ((n == N + 1 ? (status = ListReadRealsOf<N + 1>(src, targets), true) : false) || ...));
  return status;
}

}  // namespace

IoStatus ListReadReals(RecordSource& src, std::initializer_list<float*> targets) {
  const std::size_t n = targets.size();
  if (n == 0) return ListRead(src, std::span<const ListItem>());
  // More than kMaxReals targets: only the first kMaxReals are read.
  return ListReadRealsDispatch(src, targets.begin(), std::min(n, kMaxReals),
                               std::make_index_sequence<kMaxReals>());
}

IoStatus ListReadRealRows(RecordSource& src, std::span<float* const> columns, std::size_t rows,
                          std::size_t& done) {
  done = 0;
  if (columns.empty()) {
    for (; done < rows; ++done) {
      const IoStatus status = ListRead(src, std::span<const ListItem>());
      if (status != IoStatus::kOk) return status;
    }
    return IoStatus::kOk;
  }
  // As ListReadReals: more than kMaxReals columns, only the first kMaxReals.
  const std::size_t n = std::min(columns.size(), kMaxReals);
  unsigned keep = 0;
  for (std::size_t k = 0; k < n; ++k) keep |= columns[k] != nullptr ? 1u << k : 0u;
  // The rows of an observed spectrum when only wavelength and flux are
  // wanted.
  if (n == 4 && keep == 0b0011u) return ListReadRealRowsOf<4, 0b0011u>(src, columns.data(), rows, done);
  if (keep == (1u << n) - 1u) {
    return ListReadRealRowsDispatch(src, columns.data(), n, rows, done,
                                    std::make_index_sequence<kMaxReals>());
  }
  // Any other columns not kept are read into scratch columns.
  std::vector<std::vector<float>> scratch;
  std::vector<float*> all(columns.begin(), columns.begin() + static_cast<std::ptrdiff_t>(n));
  for (float*& column : all) {
    if (column == nullptr) column = scratch.emplace_back(rows).data();
  }
  return ListReadRealRowsDispatch(src, all.data(), n, rows, done,
                                  std::make_index_sequence<kMaxReals>());
}

}  // namespace qv
