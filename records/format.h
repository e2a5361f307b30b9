// The record notation of every line the tool writes: formats such as
// "(4x,a,2(e15.5),5x,a,4(e15.5))" compiled once into a list of descriptors,
// then applied to items to produce records (lines ended by '\n'), plus the
// list (free-form) output of reals and the "value text" of a single value.
#ifndef QV_RECORDS_FORMAT_H_
#define QV_RECORDS_FORMAT_H_

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One item of an output statement: a text, a 32-bit integer, a single-precision
// real or a logical. A text may be marked as held in a fixed-length buffer of
// `buffer_len` characters: it then behaves as if padded with blanks to that
// length (what A and Aw see), although the string itself carries no blanks.
struct Item {
  enum class Kind : std::uint8_t { kText, kInt, kReal, kLogical };
  Kind kind = Kind::kText;
  std::string_view text;
  int buffer_len = 0;
  std::int32_t i = 0;
  float r = 0.0f;
  bool l = false;

  Item(std::string_view t) : kind(Kind::kText), text(t) {}
  Item(const char* t) : kind(Kind::kText), text(t) {}
  Item(const std::string& t) : kind(Kind::kText), text(t) {}
  Item(std::int32_t v) : kind(Kind::kInt), i(v) {}
  Item(float v) : kind(Kind::kReal), r(v) {}
  Item(bool v) : kind(Kind::kLogical), l(v) {}
  // Doubles are never formatted: a double item is a mistake caught at compile time.
  Item(double) = delete;

  // A text held in a buffer of `len` characters (trailing blanks implied).
  static Item Buffer(std::string_view t, int len) {
    Item it(t);
    it.buffer_len = len;
    return it;
  }
};

// One compiled descriptor. Repeat groups are kept as a nested structure so that
// format reversion (resuming at the last outer repeat group) can be honoured.
struct Descriptor {
  enum class Kind : std::uint8_t {
    kSkip,     // nX
    kLiteral,  // 'c'
    kA,        // A or Aw (width 0 = whole text)
    kI,        // Iw
    kF,        // Fw.d
    kE,        // Ew.d
    kL,        // L (one column)
    kGroup,    // n( ... ): children in `group`
  };
  Kind kind = Kind::kSkip;
  int repeat = 1;
  int width = 0;
  int digits = 0;
  std::string literal;
  std::vector<Descriptor> group;
};

// A format text compiled once. Compile at first use and keep it, for example
//   static const Format kEcho = CompileFormat("(4x,a,a)");
struct Format {
  std::string text;
  std::vector<Descriptor> items;
};

// Parses a format text. A malformed format is a programming error: the call
// writes the text to standard error and aborts.
Format CompileFormat(std::string_view text);

// Applies `format` to `items` and appends the record(s) it produces to `out`,
// each record ended by '\n' (format control: output stops at the first data
// descriptor without an item; items left at the closing parenthesis start a
// new record at the last outer repeat group).
void AppendRecords(std::string& out, const Format& format, std::span<const Item> items);
inline void AppendRecords(std::string& out, const Format& format,
                          std::initializer_list<Item> items) {
  AppendRecords(out, format, std::span<const Item>(items.begin(), items.size()));
}

// The same, returning the text of the record(s), '\n' included.
std::string FormatRecords(const Format& format, std::initializer_list<Item> items);

// The value text of one value under a one-descriptor format such as "(f15.4)",
// "(e14.4)" or "(i15)": the field without its leading and trailing blanks.
std::string ValueText(const Format& one_descriptor, const Item& value);

// Appends one record of list output of reals: a leading blank, then every
// value in 16 columns (nine significant digits), items separated by one blank,
// and '\n'.
void AppendListRecord(std::string& out, std::span<const float> values);

// Appends the 16 columns that list output gives one real (no leading blank).
void AppendListReal(std::string& out, float value);

}  // namespace qv

#endif  // QV_RECORDS_FORMAT_H_
