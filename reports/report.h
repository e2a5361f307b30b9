// Problem reports: a block of lines for a fit's log file (and, as a rule,
// first for the console), opened by the banner and closed by a date line.
#ifndef QV_REPORTS_REPORT_H_
#define QV_REPORTS_REPORT_H_

#include <cstddef>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reports/console.h"

namespace qv {

inline constexpr std::string_view kBannerFit = "[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@";
inline constexpr std::string_view kBannerBas = "[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@";

// The date text of the last second asked for: a fit with hundreds of reports
// within one second has its date formed once.
struct DateClock {
  std::time_t second = -1;
  std::string text;
};

// The sinks of one fit, handed in by whoever runs it (never globals): its
// console and standard-error lines go to `out`, and its problem reports are
// kept whole, in the order they were made, in `reports`. Writing them to the
// fit's log file (`arq_log`), or not, is the caller's decision: a fit that met
// no problem keeps no log. A fit whose grid runs past its extinction law's
// range makes hundreds of reports this way, each formed once.
struct FitLog {
  Output* out = nullptr;      // console copies of reports go here (none when null)
  std::string reports{};      // whole reports, each ending with its date line
  std::vector<std::size_t> ends{};  // where each report ends in `reports`
  // The reports that are notes rather than problems, as runs of report
  // indexes [first, first + count): a model-grid point outside the
  // extinction law's range costs the fit its reddening there, not its status.
  std::vector<std::pair<std::size_t, std::size_t>> notes{};
  std::string scratch{};      // the report being formed
  DateClock clock{};          // the date text of the last second asked for
};

// One line of a report: a finished record without its '\n', and where it goes.
struct ReportLine {
  std::string record;
  bool to_file = true;
  bool to_console = true;
};

// How the date line closes the report in the file.
enum class DateForm { kPrefixed, kPlain };  // "    VOKE - <date>" or "    <date>"

// Makes one problem report: when `console_copy`, the banner and the lines
// marked for the console go to the console first; then the banner, the lines
// marked for the file and the date line are added to `log.reports`, as the
// report will stand in the fit's log file.
void ProblemReport(FitLog& log, bool console_copy, DateForm date,
                   std::initializer_list<ReportLine> lines);

// A report without a console copy whose file lines are given whole:
// `file_lines` is the banner line and the report's lines, each ending with
// '\n', as ProblemReport would form them; the date line is added and the
// report kept as ProblemReport keeps it. For reports made many times with
// the same lines, formed once.
void FileOnlyReport(FitLog& log, DateForm date, std::string_view file_lines);

// FileOnlyReport made `times` times in a row, with room for all of them
// made at once.
void FileOnlyReports(FitLog& log, DateForm date, std::string_view file_lines, std::size_t times);

// FileOnlyReports whose reports are notes: kept as they are, and their run
// recorded in `log.notes`.
void FileOnlyNotes(FitLog& log, DateForm date, std::string_view file_lines, std::size_t times);

// The reports of `log`, one string each.
std::vector<std::string> SplitReports(const FitLog& log);

// "    " followed by `text`: the "(4x,a)" record most report lines are.
std::string Indented(std::string_view text);

// The local date and time as 24 characters, e.g. "Tue Dec  5 04:15:20 2026".
std::string DateText();

// The date text of `now` in local time, taken from `clock` when it holds that
// second, else formed and kept there.
const std::string& DateTextAt(std::time_t now, DateClock& clock);

// The 24-character date text of a broken-down time: weekday, month, the day
// in two columns (a blank before a single digit), hh:mm:ss and the year.
std::string FormatDateText(const std::tm& t);

// Test hook: while `fixed` is not empty, DateText returns it.
void SetDateTextForTesting(std::string fixed);

}  // namespace qv

#endif  // QV_REPORTS_REPORT_H_
