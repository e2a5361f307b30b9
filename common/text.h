// Texts held in fixed-length name buffers: their trailing blanks are not part
// of the value, and directory values and fit names are used up to their first
// blank.
#ifndef QV_COMMON_TEXT_H_
#define QV_COMMON_TEXT_H_

#include <string>
#include <string_view>

namespace qv {

// The length of the text buffers that names and directory values are held
// in: a longer text is cut to it.
inline constexpr int kTextLen = 600;

// `text` as held in a text buffer: cut to kTextLen characters.
inline std::string HeldInText(std::string text) {
  if (text.size() > static_cast<std::size_t>(kTextLen)) text.resize(kTextLen);
  return text;
}

// `text` without its leading and trailing blanks.
inline std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// `text` without its trailing blanks.
inline std::string_view WithoutTrailingBlanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The text up to, not including, its first blank (all of it when it holds none).
inline std::string_view FirstWord(std::string_view text) { return text.substr(0, text.find(' ')); }

// The same as a string: directory values and fit names are used this way.
inline std::string UpToFirstBlank(std::string_view text) { return std::string(FirstWord(text)); }

// `text` between double quotes, as messages show file names and values.
inline std::string Quoted(std::string_view text) {
  // Built by appending: the chained operator+ form trips a false -Wrestrict in g++ 12.
  std::string quoted = "\"";
  quoted.append(text);
  quoted += '"';
  return quoted;
}

}  // namespace qv

#endif  // QV_COMMON_TEXT_H_
