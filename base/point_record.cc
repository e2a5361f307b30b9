#include "base/point_record.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

namespace qv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Converts the plain decimal number that starts at `p` (an optional minus
// sign, digits with at most one point, an optional exponent "e" or "E" with
// an optional sign and digits). Returns the position after it, or nullptr
// when the text there is not of that form or does not convert to a finite,
// normal-range float; such a record is left to the general reader.
const char* PlainReal(const char* p, const char* end, float& value) {
  const char* start = p;
  if (p < end && *p == '-') ++p;
  int digits = 0;
  while (p < end && IsDigit(*p)) { ++p; ++digits; }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) { ++p; ++digits; }
  }
  if (digits == 0) return nullptr;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !IsDigit(*p)) return nullptr;
    while (p < end && IsDigit(*p)) ++p;
  }
  float v = 0.0f;
  const std::from_chars_result r = std::from_chars(start, p, v);
  if (r.ec != std::errc() || r.ptr != p) return nullptr;
  value = v;
  return p;
}

// Parses a whole record of the plain form; false leaves both values unchanged.
bool PlainPoint(std::string_view record, float& lambda, float& flux) {
  const char* p = record.data();
  const char* end = p + record.size();
  while (p < end && IsBlank(*p)) ++p;
  float first = 0.0f;
  float second = 0.0f;
  p = PlainReal(p, end, first);
  if (p == nullptr || p == end) return false;
  // Separator: blanks with at most one comma among them.
  bool comma = false;
  bool any = false;
  while (p < end && (IsBlank(*p) || (*p == ',' && !comma))) {
    comma = comma || *p == ',';
    any = true;
    ++p;
  }
  if (!any || p == end) return false;
  p = PlainReal(p, end, second);
  if (p == nullptr) return false;
  if (p != end && !IsBlank(*p) && *p != ',') return false;
  lambda = first;
  flux = second;
  return true;
}

}  // namespace

IoStatus ReadPointRecord(RecordSource& src, float& lambda, float& flux) {
  if (src.stream == nullptr && src.pos < src.data.size()) {
    const char* begin = src.data.data() + src.pos;
    const std::size_t left = src.data.size() - src.pos;
    const void* nl = std::memchr(begin, '\n', left);
    const std::size_t len =
        nl == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(nl) - begin);
    if (PlainPoint(std::string_view(begin, len), lambda, flux)) {
      std::string_view consumed;
      NextRecord(src, consumed);
      return IoStatus::kOk;
    }
  }
  return ListRead(src, {ListItem::Real(&lambda), ListItem::Real(&flux)});
}

}  // namespace qv
