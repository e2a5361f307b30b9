// Problem reports of a fit, and the date text that closes them.
#include "reports/report.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>


namespace qv {
namespace {

// Returned by reference so that the test hook can assign through it; being a function-local
// static, the string is built on first use.
std::string& FixedDate() {
  static std::string fixed;
  return fixed;
}

// The date text of this moment, formed at most once a second per clock.
const std::string& CurrentDateText(DateClock& clock) {
  // A fixed text bypasses the clock and leaves it unchanged, so real dates resume cleanly once it
  // is emptied.
  if (!FixedDate().empty()) return FixedDate();
  return DateTextAt(std::time(nullptr), clock);
}

// Closes the report in `log.scratch` with its date line and keeps it.
// What comes before the date on a report's date line.
std::string_view DatePrefix(DateForm date) {
  return date == DateForm::kPrefixed ? "    VOKE - " : "    ";
}

void AppendDateAndKeep(FitLog& log, DateForm date) {
  std::string& file = log.scratch;
  file.append(DatePrefix(date));
  file.append(CurrentDateText(log.clock));
  file.push_back('\n');
  log.reports.append(file);
  // Recorded after the append, so each entry is the offset just past a report's last '\n', which
  // is also where the next report starts.
  log.ends.push_back(log.reports.size());
}

}  // namespace

void ProblemReport(FitLog& log, bool console_copy, DateForm date,
                   std::initializer_list<ReportLine> lines) {
  if (console_copy && log.out != nullptr) {
    std::string text = Indented(kBannerFit);
    text.push_back('\n');
    for (const ReportLine& line : lines) {
      if (!line.to_console) continue;
      text.append(line.record);
      text.push_back('\n');
    }
    log.out->Write(text);
  }
  std::string& file = log.scratch;
  // The scratch string still holds the previous report, so it is emptied before the new one is
  // formed.
  file.clear();
  file.append("    ");
  file.append(kBannerFit);
  file.push_back('\n');
  for (const ReportLine& line : lines) {
    if (!line.to_file) continue;
    file.append(line.record);
    file.push_back('\n');
  }
  AppendDateAndKeep(log, date);
}

void FileOnlyReport(FitLog& log, DateForm date, std::string_view file_lines) {
  FileOnlyReports(log, date, file_lines, 1);
}

// `file_lines` must not be a view into `log.reports`, because the reserve below may move that
// buffer.
void FileOnlyReports(FitLog& log, DateForm date, std::string_view file_lines, std::size_t times) {
  if (times == 0) return;
  // Formed in place at the end of the reports, without the scratch copy.
  const std::string_view prefix = DatePrefix(date);
  std::string& reports = log.reports;
  // The 1 is for the closing '\n'. With the 11-character prefix and a 24-character date, each
  // report takes 36 bytes beyond its lines.
  const std::size_t each = file_lines.size() + prefix.size() + CurrentDateText(log.clock).size() + 1;
  reports.reserve(reports.size() + times * each);
  log.ends.reserve(log.ends.size() + times);
  for (std::size_t k = 0; k < times; ++k) {
    reports.append(file_lines);
    reports.append(prefix);
    // Asked for again on each round, so a long run that crosses into a new second shows the new
    // time.
    reports.append(CurrentDateText(log.clock));
    reports.push_back('\n');
    log.ends.push_back(reports.size());
  }
}

void FileOnlyNotes(FitLog& log, DateForm date, std::string_view file_lines, std::size_t times) {
  if (times == 0) return;
  // Must come before the reports are added, while the size of `ends` is still the index of the
  // first new one: with 3 reports kept and `times` 2, the run is (3, 2), indexes 3 and 4.
  log.notes.emplace_back(log.ends.size(), times);
  FileOnlyReports(log, date, file_lines, times);
}

std::vector<std::string> SplitReports(const FitLog& log) {
  std::vector<std::string> reports;
  std::size_t start = 0;
  for (std::size_t end : log.ends) {
    // Ends of 10 and 25 give the pieces [0, 10) and [10, 25).
    reports.push_back(log.reports.substr(start, end - start));
    start = end;
  }
  return reports;
}

std::string Indented(std::string_view text) {
  std::string s = "    ";
  s.append(text);
  return s;
}

std::string FormatDateText(const std::tm& t) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  // The double modulo keeps the name indexes inside their tables even for negative fields: a
  // weekday of -1 becomes 6, "Sat".
  std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %4d", kDays[(t.tm_wday % 7 + 7) % 7],
                kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                t.tm_year + 1900);
  return buf;
}

const std::string& DateTextAt(std::time_t now, DateClock& clock) {
  // An empty text forces forming even when `now` equals the initial second of -1.
  if (now != clock.second || clock.text.empty()) {
    std::tm t{};
    localtime_r(&now, &t);
    clock.text = FormatDateText(t);
    clock.second = now;
  }
  return clock.text;
}

// Uses a clock of its own, so nothing is reused between calls; returning by value copies the text
// before that clock goes away.
std::string DateText() {
  DateClock clock;
  return CurrentDateText(clock);
}

void SetDateTextForTesting(std::string fixed) { FixedDate() = std::move(fixed); }

}  // namespace qv
