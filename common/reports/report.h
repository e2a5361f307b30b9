// Problem reports: a block of lines written to a fit's log file (and, as a
// rule, first to the console), opened by the banner and closed by a date line.
#ifndef QV_COMMON_REPORTS_REPORT_H_
#define QV_COMMON_REPORTS_REPORT_H_

#include <cstddef>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/records/file_handle.h"

namespace qv {

inline constexpr std::string_view kBannerFit = "[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@";
inline constexpr std::string_view kBannerBas = "[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@";

// A fit's log file (`arq_log`). The first report written for the fit during
// this run replaces any older file of that name (a log left by an earlier
// run); every later report of the same fit is appended, so no report of a fit
// erases another. The file stays open from the first report of the fit to
// its end, so that a fit with many reports opens it once; a FitLog can be
// moved but not copied, and closes the file when it goes away.
//
// With `hold` set, whole reports are kept in `held` instead of being written
// (up to kHeldReportLimit bytes; a report that would pass it writes out what
// is held and itself at once). The fit's end then decides: a fit that met a
// problem writes them with ReleaseHeldReports, and a fit that went through
// does not write them at all, since its log would be removed anyway. A fit
// whose grid runs past its extinction law's range makes hundreds of reports
// that are all dropped at its end, and writing each would cost more than the
// rest of the fit.
struct FitLog {
  std::string path;      // file name without trailing blanks
  bool written = false;  // a report has been written for this fit in this run
  FileHandle file{};     // open from the fit's first report until CloseFitLog
  bool hold = false;     // keep reports in `held` until the fit's end
  std::string held{};    // whole reports made but not yet written
};

// The most report text a fit holds in memory; past it, reports are written
// as they are made.
inline constexpr std::size_t kHeldReportLimit = 1 << 20;

// One line of a report: a finished record without its '\n', and where it goes.
struct ReportLine {
  std::string record;
  bool to_file = true;
  bool to_console = true;
};

// How the date line closes the report in the file.
enum class DateForm { kPrefixed, kPlain };  // "    VOKE - <date>" or "    <date>"

// Writes one problem report: when `console_copy`, the banner and the lines
// marked for the console go to the console first; then the banner, the lines
// marked for the file and the date line go to the end of the log file in one
// write, so the file holds the whole report as soon as this returns. The log
// is opened by the fit's first report (replacing an older file) and, should
// it have been closed since, reopened for appending. A log file that cannot
// be written ends the run (exit status 2).
void ProblemReport(FitLog& log, bool console_copy, DateForm date,
                   std::initializer_list<ReportLine> lines);

// A report without a console copy whose file lines are given whole:
// `file_lines` is the banner line and the report's lines, each ending with
// '\n', as ProblemReport would form them; the date line is added and the
// report written as ProblemReport writes it. For reports made many times
// with the same lines, formed once.
void FileOnlyReport(FitLog& log, DateForm date, std::string_view file_lines);

// Writes the reports `log` holds, in one write, as they would have been
// written when made (the first report of the fit replacing an older file),
// and empties `held`. Nothing happens when none is held. A log file that
// cannot be written ends the run (exit status 2).
void ReleaseHeldReports(FitLog& log);

// Closes the fit's log file if a report left it open; the next report of the
// fit, if any, reopens it for appending. Called when the fit ends, before its
// log is deleted. A failed close ends the run (exit status 2).
void CloseFitLog(FitLog& log);

// "    " followed by `text`: the "(4x,a)" record most report lines are.
std::string Indented(std::string_view text);

// The local date and time as 24 characters, e.g. "Tue Dec  5 04:15:20 2026".
std::string DateText();

// The date text of the last second asked for: a fit with hundreds of reports
// within one second has its date formed once.
struct DateClock {
  std::time_t second = -1;
  std::string text;
};

// The date text of `now` in local time, taken from `clock` when it holds that
// second, else formed and kept there.
const std::string& DateTextAt(std::time_t now, DateClock& clock);

// The 24-character date text of a broken-down time: weekday, month, the day
// in two columns (a blank before a single digit), hh:mm:ss and the year.
std::string FormatDateText(const std::tm& t);

// Test hook: while `fixed` is not empty, DateText returns it.
void SetDateTextForTesting(std::string fixed);

}  // namespace qv

#endif  // QV_COMMON_REPORTS_REPORT_H_
