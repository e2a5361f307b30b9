// Plain records of reals: a direct conversion for the common form, list input
// for everything else.
#include "common/records/plain_reals.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <system_error>

namespace qv {
namespace {

// The most reals one record of this reader holds.
constexpr std::size_t kMaxReals = 8;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten that a float holds exactly (5^10 < 2^24).
constexpr float kExactPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                  1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int kMaxExactPower = 10;
// Integers up to 2^24 are exact in a float.
constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 24;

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

}  // namespace

const char* PlainReal(const char* p, const char* end, float& value) {
  // Every loop below stops at the character at `end`, which is no digit,
  // point, exponent letter or sign, so no test of the position is needed.
  (void)end;
  const char* start = p;
  const bool negative = *p == '-';
  if (negative) ++p;
  // The digits as one integer (19 digits always fit; more are left to
  // from_chars), and the number of digits after the point.
  std::uint64_t digits = 0;
  const char* int_begin = p;
  while (IsDigit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
  std::ptrdiff_t count = p - int_begin;
  std::ptrdiff_t after_point = 0;
  if (*p == '.') {
    ++p;
    const char* frac_begin = p;
    while (IsDigit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
    after_point = p - frac_begin;
    count += after_point;
  }
  if (count == 0) return nullptr;
  int exponent = 0;
  if (*p == 'e' || *p == 'E') {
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
  float v = 0.0f;
  if (count > 19 || !ExactQuotient(digits, exponent - static_cast<int>(after_point), v)) {
    const std::from_chars_result r = std::from_chars(start + (negative ? 1 : 0), p, v);
    if (r.ec != std::errc() || r.ptr != p) return nullptr;
  }
  value = negative ? -v : v;
  return p;
}

namespace {

// Parses a whole record of the plain form: the reals of `targets` in order,
// blanks before the first, blanks with at most one comma between two, and
// after the last a blank, a comma or the record's end (whatever follows is
// ignored). Returns false, and changes no target, for any other record. The
// character after the record must be readable: its line feed, or the
// terminating NUL of the source's text.
bool PlainRealsRecord(std::string_view record, std::initializer_list<float*> targets) {
  const char* p = record.data();
  const char* end = p + record.size();
  if (*end != '\n' && *end != '\0') return false;
  while (p < end && IsBlank(*p)) ++p;
  float values[kMaxReals];
  const std::size_t n = targets.size();
  if (n == 0 || n > kMaxReals) return false;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) {
      // Separator: blanks with at most one comma among them, then a value.
      bool comma = false;
      bool any = false;
      while (p < end && (IsBlank(*p) || (*p == ',' && !comma))) {
        comma = comma || *p == ',';
        any = true;
        ++p;
      }
      if (!any || p == end) return false;
    }
    p = PlainReal(p, end, values[k]);
    if (p == nullptr) return false;
  }
  if (p != end && !IsBlank(*p) && *p != ',') return false;
  std::size_t k = 0;
  for (float* target : targets) *target = values[k++];
  return true;
}

}  // namespace

IoStatus ListReadReals(RecordSource& src, std::initializer_list<float*> targets) {
  if (src.stream == nullptr && src.pos < src.data.size()) {
    const char* begin = src.data.data() + src.pos;
    const std::size_t left = src.data.size() - src.pos;
    const void* nl = std::memchr(begin, '\n', left);
    const std::size_t len =
        nl == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(nl) - begin);
    if (PlainRealsRecord(std::string_view(begin, len), targets)) {
      // The record is taken as NextRecord takes it.
      src.pos += nl != nullptr ? len + 1 : len;
      ++src.record;
      return IoStatus::kOk;
    }
  }
  ListItem items[kMaxReals] = {};
  std::size_t n = 0;
  for (float* target : targets) {
    if (n == kMaxReals) break;
    items[n++] = ListItem::Real(target);
  }
  return ListRead(src, std::span<const ListItem>(items, n));
}

}  // namespace qv
