// Problem reports in a fit's log file, and the date text that closes them.
#include "common/reports/report.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "common/records/writer.h"
#include "common/reports/console.h"

namespace qv {
namespace {

std::string& FixedDate() {
  static std::string fixed;
  return fixed;
}

// The date text of this moment, formed at most once a second per thread.
const std::string& CurrentDateText() {
  if (!FixedDate().empty()) return FixedDate();
  thread_local DateClock clock;
  return DateTextAt(std::time(nullptr), clock);
}

// The text of a report being formed, kept from report to report.
std::string& ReportBuffer() {
  thread_local std::string buffer;
  return buffer;
}

// Adds whole reports to the end of the fit's log in one write. The first
// report of a fit in this run replaces an older log; later ones are added
// after it, so no report of the fit is lost. The descriptor is kept for the
// fit's later reports.
void WriteToLog(FitLog& log, std::string_view reports) {
  if (!log.written || !log.file.is_open()) {
    OpenAppendingOrDie(log.path, /*replace=*/!log.written, log.file);
  }
  WriteAllOrDie(log.file, log.path, reports);
  log.written = true;
}

// Closes the report in `file` with its date line and adds it to the end of
// the fit's log in one write.
void AppendDateAndWrite(FitLog& log, DateForm date, std::string& file) {
  file.append(date == DateForm::kPrefixed ? "    VOKE - " : "    ");
  file.append(CurrentDateText());
  file.push_back('\n');
  if (log.hold && log.held.size() + file.size() <= kHeldReportLimit) {
    log.held.append(file);
    return;
  }
  ReleaseHeldReports(log);
  WriteToLog(log, file);
}

}  // namespace

void ProblemReport(FitLog& log, bool console_copy, DateForm date,
                   std::initializer_list<ReportLine> lines) {
  if (console_copy) {
    std::string text = Indented(kBannerFit);
    text.push_back('\n');
    for (const ReportLine& line : lines) {
      if (!line.to_console) continue;
      text.append(line.record);
      text.push_back('\n');
    }
    ConsoleWrite(text);
  }
  std::string& file = ReportBuffer();
  file.clear();
  file.append("    ");
  file.append(kBannerFit);
  file.push_back('\n');
  for (const ReportLine& line : lines) {
    if (!line.to_file) continue;
    file.append(line.record);
    file.push_back('\n');
  }
  AppendDateAndWrite(log, date, file);
}

void FileOnlyReport(FitLog& log, DateForm date, std::string_view file_lines) {
  std::string& file = ReportBuffer();
  file.assign(file_lines);
  AppendDateAndWrite(log, date, file);
}

void ReleaseHeldReports(FitLog& log) {
  if (log.held.empty()) return;
  // Emptied first: a write that ends the run must not leave it to be
  // written again.
  std::string reports;
  reports.swap(log.held);
  WriteToLog(log, reports);
}

void CloseFitLog(FitLog& log) { CloseOrDie(log.file, log.path); }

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
  std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %4d", kDays[(t.tm_wday % 7 + 7) % 7],
                kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                t.tm_year + 1900);
  return buf;
}

const std::string& DateTextAt(std::time_t now, DateClock& clock) {
  if (now != clock.second || clock.text.empty()) {
    std::tm t{};
    localtime_r(&now, &t);
    clock.text = FormatDateText(t);
    clock.second = now;
  }
  return clock.text;
}

std::string DateText() { return CurrentDateText(); }

void SetDateTextForTesting(std::string fixed) { FixedDate() = std::move(fixed); }

}  // namespace qv
