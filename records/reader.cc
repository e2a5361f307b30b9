// Text records in: record sources, list input and formatted input.
#include "records/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "records/plain_reals.h"

namespace qv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimTrailing(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}

// Stores a text value cut to `len` characters and without trailing blanks.
void StoreText(std::string& target, std::string_view value, int len) {
  if (len >= 0 && value.size() > static_cast<std::size_t>(len)) {
    value = value.substr(0, static_cast<std::size_t>(len));
  }
  value = TrimTrailing(value);
  target.assign(value.data(), value.size());
}

// An optional sign and decimal digits, nothing else.
bool ParseInteger(std::string_view s, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// The longest value text tried as a plain decimal first.
constexpr std::ptrdiff_t kMaxPlainRealText = 48;

// Converts a decimal text (digits, optional point, optional exponent already
// in 'e' form, no sign) to the nearest float. Out-of-range magnitudes give
// infinity or zero, as strtof does.
bool ConvertUnsigned(const char* b, const char* e, float& value) {
  // The plain decimal forms first, converted directly (to the same nearest
  // float) in a copy that ends with NULs; whatever they do not take goes to
  // from_chars.
  if (e - b <= kMaxPlainRealText) {
    char text[kMaxPlainRealText + 1 + kPlainRealPadding] = {};
    std::memcpy(text, b, static_cast<std::size_t>(e - b));
    float v;
    if (PaddedPlainReal(text, v) == text + (e - b)) {
      value = v;
      return true;
    }
  }
  auto r = std::from_chars(b, e, value, std::chars_format::general);
  if (r.ptr != e) return false;
  if (r.ec == std::errc::result_out_of_range) {
    char buf[400];
    std::size_t n = static_cast<std::size_t>(e - b);
    if (n >= sizeof buf) return false;
    std::memcpy(buf, b, n);
    buf[n] = '\0';
    value = std::strtof(buf, nullptr);
  } else if (r.ec != std::errc()) {
    return false;
  }
  return true;
}

bool IsWord(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (Lower(s[i]) != word[i]) return false;
  }
  return true;
}

// A real of list input: integer, decimal and exponent forms, the exponent
// introduced by E or D or written as a signed integer alone ("1.5+3");
// Infinity and NaN are accepted as words.
bool ParseListReal(std::string_view s, float& value) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  if (!IsDigit(s[0]) && s[0] != '.') {
    if (IsWord(s, "inf") || IsWord(s, "infinity")) {
      value = negative ? -INFINITY : INFINITY;
      return true;
    }
    if (IsWord(s, "nan")) {
      value = negative ? -NAN : NAN;
      return true;
    }
    return false;
  }
  float v;
  const char* b = s.data();
  const char* e = b + s.size();
  if (ConvertUnsigned(b, e, v)) {
    value = negative ? -v : v;
    return true;
  }
  char buf[400];
  // from_chars knows only the letter E: a D becomes an E, and an exponent
  // sign right after the mantissa gets an E before it.
  for (const char* p = b; p != e; ++p) {
    const bool letter = *p == 'd' || *p == 'D';
    const bool bare_sign = (*p == '+' || *p == '-') && p != b && (IsDigit(p[-1]) || p[-1] == '.');
    if (letter || bare_sign) {
      if (s.size() + 1 >= sizeof buf) return false;
      const std::size_t at = static_cast<std::size_t>(p - b);
      std::memcpy(buf, b, at);
      buf[at] = 'e';
      const std::size_t rest = letter ? at + 1 : at;
      std::memcpy(buf + at + 1, b + rest, s.size() - rest);
      e = buf + at + 1 + (s.size() - rest);
      b = buf;
      break;
    }
  }
  // The whole value must convert: "1.5e", "1.0.0" or "0x10" are errors.
  if (b != buf || !ConvertUnsigned(b, e, v)) return false;
  value = negative ? -v : v;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sources.

namespace {

// A text buffer handed back by RecycleSource, for the next OpenOld on the
// same thread. Sources on this thread's buffer reuse its memory: a new
// allocation of a large file's size would be cleared first, and given back
// to the system after.
std::string& SpareText() {
  // Only its room is reused: it spares allocations and changes no result.
  thread_local std::string spare;
  return spare;
}

// Larger buffers are not kept.
constexpr std::size_t kMaxSpareText = std::size_t{1} << 24;

}  // namespace

void RecycleSource(RecordSource& src) {
  if (src.stream != nullptr || src.data.capacity() > kMaxSpareText) return;
  if (src.data.capacity() > SpareText().capacity()) SpareText() = std::move(src.data);
  src = RecordSource();
}

bool OpenOld(const std::string& path, RecordSource& src) {
  src = RecordSource();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  // Read the whole file with as few calls as possible; the size is only a
  // hint (the file may be a pipe or still growing). The one byte beyond it
  // lets the end of file show without a second allocation.
  // The spare buffer's own text is left in place and overwritten: resizing
  // clears only what lies beyond it.
  // A spare buffer too small for the file is not grown (that would copy its
  // old text first) but dropped.
  const std::size_t first_size = S_ISREG(st.st_mode) && st.st_size > 0
                                     ? static_cast<std::size_t>(st.st_size) + 1
                                     : std::size_t{1} << 16;
  std::string data = std::move(SpareText());
  SpareText() = std::string();
  if (data.capacity() < first_size) data = std::string();
  std::size_t size = 0;
  data.resize(first_size);
  for (;;) {
    if (size == data.size()) data.resize(2 * size);
    ssize_t n = read(fd, data.data() + size, data.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  close(fd);
  data.resize(size);
  src.name = path;
  src.data = std::move(data);
  return true;
}

RecordSource StdinSource() {
  RecordSource s;
  s.name = "standard input";
  s.stream = stdin;
  return s;
}

RecordSource TextSource(std::string_view text, std::string name) {
  RecordSource s;
  s.data.assign(text.data(), text.size());
  s.data.push_back('\n');
  s.name = std::move(name);
  return s;
}

bool NextRecord(RecordSource& src, std::string_view& record) {
  if (src.stream != nullptr) {
    src.line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(src.stream)) != EOF) {
      any = true;
      if (c == '\n') break;
      src.line.push_back(static_cast<char>(c));
    }
    if (!any) {
      src.at_end = true;
      return false;
    }
    ++src.record;
    record = src.line;
    return true;
  }
  if (src.pos >= src.data.size()) {
    src.at_end = true;
    return false;
  }
  const char* b = src.data.data() + src.pos;
  std::size_t left = src.data.size() - src.pos;
  const void* nl = std::memchr(b, '\n', left);
  std::size_t len = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) : left;
  record = std::string_view(b, len);
  src.pos += nl != nullptr ? len + 1 : len;
  ++src.record;
  return true;
}

// ---------------------------------------------------------------------------
// List input.

namespace {

struct ListReader {
  RecordSource& src;
  const char* p = nullptr;
  const char* e = nullptr;
  std::string quoted;  // the last delimited text value

  bool Next() {
    std::string_view rec;
    if (!NextRecord(src, rec)) return false;
    p = rec.data();
    e = p + rec.size();
    return true;
  }

  bool AtSeparator() const { return p == e || IsBlank(*p) || *p == ',' || *p == '/'; }

  // Reads a delimited text starting at the opening delimiter; a doubled
  // delimiter stands for one, and the text goes on over record ends (which
  // are not part of it). The end of the source ends the text.
  void ReadQuoted() {
    char delim = *p++;
    quoted.clear();
    for (;;) {
      if (p == e) {
        if (!Next()) return;
        continue;
      }
      char c = *p++;
      if (c == delim) {
        if (p != e && *p == delim) {
          quoted.push_back(delim);
          ++p;
          continue;
        }
        return;
      }
      quoted.push_back(c);
    }
  }
};

// Gives one value to one item. Returns false when the value cannot be
// converted to the item's kind.
bool Assign(const ListItem& item, std::string_view value, bool delimited) {
  switch (item.kind) {
    case ListItem::Kind::kText:
      StoreText(*static_cast<std::string*>(item.target), value, item.len);
      return true;
    case ListItem::Kind::kInt:
      return !delimited && ParseInteger(value, *static_cast<std::int32_t*>(item.target));
    case ListItem::Kind::kReal:
      return !delimited && ParseListReal(value, *static_cast<float*>(item.target));
  }
  return false;
}

}  // namespace

IoStatus ListRead(RecordSource& src, std::initializer_list<ListItem> items) {
  return ListRead(src, std::span<const ListItem>(items.begin(), items.size()));
}

IoStatus ListRead(RecordSource& src, std::span<const ListItem> items) {
  ListReader in{src, nullptr, nullptr, {}};
  if (!in.Next()) return IoStatus::kEnd;
  const ListItem* item = items.data();
  const ListItem* last = items.data() + items.size();
  bool after_value = false;  // a value ended and no comma has followed it yet
  while (item != last) {
    while (in.p != in.e && IsBlank(*in.p)) ++in.p;
    if (in.p == in.e) {
      if (!in.Next()) return IoStatus::kEnd;
      continue;
    }
    char c = *in.p;
    if (c == ',') {
      ++in.p;
      if (after_value) {
        after_value = false;
      } else {
        ++item;  // a null value: the item keeps its value
      }
      continue;
    }
    if (c == '/') return IoStatus::kOk;

    // A value, maybe with a repeat count: r*c or r* (r null values).
    long repeat = 1;
    bool null_value = false;
    const char* q = in.p;
    while (q != in.e && IsDigit(*q)) ++q;
    if (q != in.p && q != in.e && *q == '*') {
      repeat = 0;
      for (const char* d = in.p; d != q; ++d) {
        repeat = repeat * 10 + (*d - '0');
        if (repeat > 1000000000L) return IoStatus::kError;
      }
      if (repeat == 0) return IoStatus::kError;
      in.p = q + 1;
      null_value = in.AtSeparator();
    }
    std::string_view value;
    bool delimited = false;
    if (!null_value) {
      if (*in.p == '\'' || *in.p == '"') {
        in.ReadQuoted();
        // A separator must follow the closing delimiter.
        if (!in.AtSeparator()) return IoStatus::kError;
        value = in.quoted;
        delimited = true;
      } else {
        const char* b = in.p;
        while (!in.AtSeparator()) ++in.p;
        value = std::string_view(b, static_cast<std::size_t>(in.p - b));
      }
    }
    after_value = true;
    for (; repeat > 0 && item != last; --repeat, ++item) {
      if (!null_value && !Assign(*item, value, delimited)) return IoStatus::kError;
    }
  }
  return IoStatus::kOk;
}

// ---------------------------------------------------------------------------
// Formatted input.

namespace {

// A carriage return before the line feed counts as a blank: it is not part
// of a text read under A.
std::string_view WithoutCarriageReturn(std::string_view rec) {
  if (!rec.empty() && rec.back() == '\r') rec.remove_suffix(1);
  return rec;
}

}  // namespace

IoStatus ReadA(RecordSource& src, std::string& value, int len) {
  std::string_view rec;
  if (!NextRecord(src, rec)) return IoStatus::kEnd;
  StoreText(value, WithoutCarriageReturn(rec), len);
  return IoStatus::kOk;
}

IoStatus ReadA1(RecordSource& src, char& value) {
  std::string_view rec;
  if (!NextRecord(src, rec)) return IoStatus::kEnd;
  rec = WithoutCarriageReturn(rec);
  value = rec.empty() ? ' ' : rec[0];
  return IoStatus::kOk;
}

namespace {

// The first `width` columns of a record, blanks removed (a short record is
// taken as extended with blanks).
std::size_t SqueezeField(std::string_view rec, int width, char* out, std::size_t cap) {
  std::string_view field = rec.substr(0, std::min(rec.size(), static_cast<std::size_t>(width)));
  std::size_t n = 0;
  for (char c : field) {
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (n == cap) return cap + 1;
    out[n++] = c;
  }
  return n;
}

}  // namespace

IoStatus ParseIField(std::string_view field, std::int32_t& value) {
  char buf[128];
  std::size_t n = SqueezeField(field, static_cast<int>(std::min<std::size_t>(field.size(), 1u << 30)),
                               buf, sizeof buf);
  if (n > sizeof buf) return IoStatus::kError;
  if (n == 0) {
    value = 0;
    return IoStatus::kOk;
  }
  return ParseInteger(std::string_view(buf, n), value) ? IoStatus::kOk : IoStatus::kError;
}

IoStatus ParseEField(std::string_view field, int digits, float& value) {
  char buf[128];
  std::size_t n = SqueezeField(field, static_cast<int>(std::min<std::size_t>(field.size(), 1u << 30)),
                               buf, sizeof buf);
  if (n > sizeof buf) return IoStatus::kError;
  if (n == 0) {
    value = 0.0f;
    return IoStatus::kOk;
  }
  std::string_view s(buf, n);
  std::size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  if (i < n && !IsDigit(s[i]) && s[i] != '.') {
    std::string_view word = s.substr(i);
    if (IsWord(word, "inf") || IsWord(word, "infinity")) {
      value = negative ? -INFINITY : INFINITY;
      return IoStatus::kOk;
    }
    if (IsWord(word, "nan")) {
      value = NAN;
      return IoStatus::kOk;
    }
    return IoStatus::kError;
  }
  // Mantissa digits (leading zeros dropped), the count after the point.
  char mant[140];
  std::size_t m = 0;
  bool point = false;
  bool any_digit = false;
  long after_point = 0;
  for (; i < n; ++i) {
    char c = s[i];
    if (IsDigit(c)) {
      any_digit = true;
      if (m == 0 && c == '0') {
        if (point) ++after_point;
        continue;
      }
      mant[m++] = c;
      if (point) ++after_point;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  long exponent = 0;
  if (i < n) {
    char c = Lower(s[i]);
    if (c == 'e' || c == 'd' || c == 'q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return IoStatus::kError;
    }
    bool eneg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    if (i >= n) return IoStatus::kError;
    for (; i < n; ++i) {
      if (!IsDigit(s[i])) return IoStatus::kError;
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (eneg) exponent = -exponent;
  }
  if (!any_digit) return IoStatus::kError;
  if (m == 0) {
    value = negative ? -0.0f : 0.0f;
    return IoStatus::kOk;
  }
  long scale = exponent - (point ? after_point : digits);
  // Drop the zero count of a mantissa ending in zeros is unnecessary:
  // from_chars takes the digits and a decimal exponent exactly.
  char text[180];
  std::memcpy(text, mant, m);
  std::size_t t = m;
  text[t++] = 'e';
  auto r = std::to_chars(text + t, text + sizeof text, scale);
  float v;
  if (!ConvertUnsigned(text, r.ptr, v)) return IoStatus::kError;
  value = negative ? -v : v;
  return IoStatus::kOk;
}

IoStatus ReadI(RecordSource& src, int width, std::int32_t& value) {
  std::string_view rec;
  if (!NextRecord(src, rec)) return IoStatus::kEnd;
  return ParseIField(rec.substr(0, std::min(rec.size(), static_cast<std::size_t>(width))), value);
}

IoStatus ReadE(RecordSource& src, int width, int digits, float& value) {
  std::string_view rec;
  if (!NextRecord(src, rec)) return IoStatus::kEnd;
  return ParseEField(rec.substr(0, std::min(rec.size(), static_cast<std::size_t>(width))), digits,
                     value);
}

// ---------------------------------------------------------------------------
// Failures and enquiries.

void FailInput(const RecordSource& src, std::string_view expected) {
  std::string line = src.name + ": record ";
  if (src.at_end) {
    line += std::to_string(src.record + 1) + ": end of input, expected ";
  } else {
    line += std::to_string(src.record) + ": expected ";
  }
  line.append(expected);
  throw Error(ErrorKind::kInputOutput, line);
}

void MustListRead(RecordSource& src, std::initializer_list<ListItem> items,
                  std::string_view expected) {
  if (ListRead(src, items) != IoStatus::kOk) FailInput(src, expected);
}

bool FileExists(std::string_view name) {
  name = TrimTrailing(name);
  if (name.empty()) return false;
  std::string path(name);
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace qv
