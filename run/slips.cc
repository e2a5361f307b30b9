/*
 * Catches settings that parse but probably mislead, and words the message for a fit line that
 * cannot be read. Each check writes its warning through ErrorWrite and reports back with a text,
 * empty when it stayed silent, or with a count; the settings and the source's position are left as
 * they were. Records are found again from the source's position in its in-memory data. A source
 * with a stream is not searched that way: the functions then use its current line, assume the next
 * record, or skip the check.
 */
#include "run/slips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "common/text.h"
#include "run/console.h"

namespace qv {
namespace {

// A value as the settings echo shows it, in exponent form with five decimals.
std::string Exponent(float value) {
  // The longest finite float, such as "-3.40282E+38", takes 12 characters, so 32 leaves ample
  // room.
  char text[32];
  std::snprintf(text, sizeof text, "%.5E", static_cast<double>(value));
  return text;
}

// The parts one after the other. Built by appending: the chained operator+
// form trips a false -Wrestrict in g++ 12.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  // The views may point into temporaries such as std::to_string(...), which live until the calling
  // expression ends; copying here frees the result from them.
  for (std::string_view part : parts) text.append(part);
  return text;
}

// Whether a record holds nothing but blanks (a carriage return counts as one).
bool IsBlankRecord(std::string_view record) {
  return record.find_first_not_of(" \t\r") == std::string_view::npos;
}

// `text` without blanks (or a carriage return) at either end.
std::string_view Stripped(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Adds one to `warnings` when it writes. A value without its '/' can be a deliberate file name
// prefix, so it is reported only if the same text with '/' exists.
void WarnDirectory(std::string_view setting, const std::string& value, int& warnings) {
  if (value.empty() || value.back() == '/') return;
  if (!FileExists(value + "/")) return;
  ErrorWrite(Join({"quorvendale: warning: ", setting, " ", Quoted(value),
                   " does not end with \"/\", so file names are appended to it as they stand (",
                   Quoted(value + "NAME"), "); write ", Quoted(value + "/"),
                   " to use the directory\n"}));
  ++warnings;
}

}  // namespace

std::string WarnBlankInDirectory(std::string_view setting, std::string_view text,
                                 std::string_view where) {
  // Trailing blanks (and a carriage return) are no part of the value.
  const std::size_t last = text.find_last_not_of(" \t\r");
  if (last == std::string_view::npos) return {};
  const std::string_view value = text.substr(0, last + 1);
  // Only a space cuts the value; a tab inside it raises no warning. In "examples/fits/ (the fits)"
  // the space is at index 14, which leaves "examples/fits/".
  const std::size_t blank = value.find(' ');
  if (blank == std::string_view::npos) return {};
  ErrorWrite(Join({"quorvendale: warning: ", setting, " ", Quoted(value), " (", where,
                   ") holds a blank, and directory values end at their first blank, so ",
                   Quoted(value.substr(0, blank)),
                   " is used; move the files to a directory whose name has no blank, or give "
                   "a link to it without one\n"}));
  return Join({where, ": ", setting, " ", Quoted(value), " is read as ",
               Quoted(value.substr(0, blank)),
               ", not as written (a directory value ends at its first blank)"});
}

// The view points into `src`, so use it before the source reads on. With data "2\n1\n" and pos 4,
// end drops to 3, the previous line feed is at 1, and the record is "1".
std::string_view LastRecord(const RecordSource& src) {
  if (src.stream != nullptr) return src.line;
  std::size_t end = std::min(src.pos, src.data.size());
  if (end == 0) return {};
  // Steps over the record's own line feed, which the backward search would otherwise take for the
  // one before the record.
  if (src.data[end - 1] == '\n') --end;
  // When end is 0 the first record is empty, and end - 1 would wrap round and search the whole
  // data.
  const std::size_t newline = end == 0 ? std::string::npos : src.data.rfind('\n', end - 1);
  const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
  return std::string_view(src.data).substr(start, end - start);
}

// Parses the same field again with no implied decimals and warns if the result differs from
// `value`. It relies on LastRecord, so no other record may be read in between.
std::string WarnPhyunitsWithoutPoint(const RecordSource& src, float value) {
  const std::string_view record = LastRecord(src);
  const std::string_view field = record.substr(0, std::min<std::size_t>(record.size(), 15));
  const std::string_view text = Stripped(field);
  if (text.empty() || text.find('.') != std::string_view::npos) return {};
  // The value the same text has where no decimals are implied. A NaN ("NaN")
  // is the same value either way, though it equals nothing.
  float meant = 0.0f;
  // Silent as well when the second parse fails or both readings agree, as for "0". "-25D3"
  // differs: -0.25 as read, -25000 as meant.
  if (ParseEField(field, 0, meant) != IoStatus::kOk || meant == value ||
      (std::isnan(meant) && std::isnan(value))) {
    return {};
  }
  // The fix: a point at the end of the mantissa.
  const std::size_t at = std::min(text.find_first_of("eEdD"), text.size());
  const std::string fixed = Join({text.substr(0, at), ".", text.substr(at)});
  const std::string line = std::to_string(src.record);
  ErrorWrite(Join({"quorvendale: warning: Phyunits ", Quoted(text), " (", src.name, ", line ",
                   line, ") has no decimal point, so five decimals are implied and it is read as ",
                   Exponent(value), "; write ", Quoted(fixed), " for ", Exponent(meant), "\n"}));
  return Join({src.name, ", line ", line, ": Phyunits ", Quoted(text), " is read as ",
               Exponent(value), ", not as written (no decimal point: five decimals implied); "
               "write ", Quoted(fixed), " for ", Exponent(meant)});
}

int WarnSettingSlips(const RunSettings& run, const RecordSource* grid) {
  int warnings = 0;
  WarnDirectory("path_DIR", run.path_DIR, warnings);
  WarnDirectory("base_SSP", run.base_SSP, warnings);
  WarnDirectory("Fil__Dir", run.Fil__Dir, warnings);
  if (grid != nullptr && grid->stream == nullptr) {
    const std::string_view data(grid->data);
    std::int32_t fit_lines = 0;
    // Counts on a local position, so the fit lines are still there to be read. A last line without
    // a line feed counts too: newline becomes the data's size and the next pos ends the loop.
    for (std::size_t pos = grid->pos; pos < data.size();) {
      const std::size_t newline = std::min(data.find('\n', pos), data.size());
      if (!IsBlankRecord(data.substr(pos, newline - pos))) ++fit_lines;
      pos = newline + 1;
    }
    if (fit_lines > run.N_models) {
      // A negative N_models is shown as 0 fits run.
      const std::int32_t shown = std::max<std::int32_t>(run.N_models, 0);
      ErrorWrite(Join({"quorvendale: warning: N_models is ", std::to_string(run.N_models),
                       " but ", grid->name, " holds ", std::to_string(fit_lines),
                       " fit lines, so only the first ", std::to_string(shown),
                       " are run; set N_models (line 1) to ", std::to_string(fit_lines),
                       " to run them all\n"}));
      ++warnings;
    }
  }
  return warnings;
}

std::int32_t FitLineStart(const RecordSource& src, std::size_t pos, std::int32_t record) {
  if (src.stream != nullptr) return record + 1;
  const std::string_view data(src.data);
  while (pos < data.size()) {
    ++record;
    const std::size_t newline = std::min(data.find('\n', pos), data.size());
    if (!IsBlankRecord(data.substr(pos, newline - pos))) return record;
    pos = newline + 1;
  }
  // Only blank records, or none, were left: `record` has counted them, so this is the line after
  // the last.
  return record + 1;
}

std::string FitLineProblem(const RecordSource& src, std::int32_t start,
                           std::string_view name_read) {
  std::string line = Join({src.name, ": the fit line at line ", std::to_string(start)});
  // The end of the source matters only when no name was read; with a name, the distance is what is
  // missing, even on the last line.
  if (name_read.empty() && src.at_end) {
    line += " is missing: N_models asks for more fits than there are fit lines; add the fit "
            "line (fit name and distance in Mpc) or lower N_models";
  } else if (name_read.empty()) {
    line += " cannot be read: write the fit name and its distance in Mpc (0 when unknown)";
  } else {
    line += Join({" (", Quoted(name_read),
                  ") has no distance that can be read: write the fit name and its distance in "
                  "Mpc (0 when unknown) on the same line"});
  }
  return line;
}

}  // namespace qv
