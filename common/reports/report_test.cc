#include "common/reports/report.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/records/reader.h"
#include "common/records/writer.h"
#include "common/reports/console.h"

namespace qv {
namespace {

constexpr const char* kDate = "Tue Dec  5 04:15:20 2026";

std::string Scratch(const std::string& name) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qv_report_test_XXXXXX";
    return std::string(mkdtemp(tmpl) != nullptr ? tmpl : "/tmp");
  }();
  return dir + "/" + name;
}

std::string Contents(const std::string& path) {
  RecordSource src;
  if (!OpenOld(path, src)) return "<missing>";
  return src.data;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDateTextForTesting(kDate);
    CaptureConsole(&console_);
  }
  void TearDown() override {
    CaptureConsole(nullptr);
    SetDateTextForTesting("");
  }
  std::string console_;
};

// The first report of a fit in a run replaces a log left by an earlier run;
// every later report of the fit is appended, whoever writes it.
TEST_F(ReportTest, FirstReportReplacesLaterOnesAppend) {
  const std::string path = Scratch("fit1.LOG");
  WriteFileOrDie(path, "old report of an earlier run\n");
  FitLog log{path};
  ProblemReport(log, true, DateForm::kPlain, {{Indented("[Fit] could not read")}});
  EXPECT_TRUE(log.written);
  EXPECT_EQ(Contents(path), "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Fit] could not read\n    " +
                                std::string(kDate) + "\n");
  ProblemReport(log, false, DateForm::kPrefixed, {{Indented("[CCMR_LawOPT] out of range")}});
  ProblemReport(log, true, DateForm::kPrefixed, {{Indented("[Read_BASpec] second")}});
  const std::string banner = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
  const std::string prefixed = "    VOKE - " + std::string(kDate) + "\n";
  EXPECT_EQ(Contents(path), banner + "    [Fit] could not read\n    " + kDate + "\n" + banner +
                                "    [CCMR_LawOPT] out of range\n" + prefixed + banner +
                                "    [Read_BASpec] second\n" + prefixed);
  // The same name for a fit processed again later in the run: a new log.
  FitLog again{path};
  ProblemReport(again, false, DateForm::kPlain, {{Indented("fresh")}});
  EXPECT_EQ(Contents(path), banner + "    fresh\n    " + kDate + "\n");
}

static_assert(!std::is_copy_constructible_v<FitLog>, "a copy would share the log's descriptor");
static_assert(std::is_move_constructible_v<FitLog>);

// The number of descriptors this process holds.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// A fit with many reports, then a later fit of the same name: after every
// step the file holds exactly the reports so far, readable while the log is
// still open, and the end of a fit leaves no descriptor behind.
TEST_F(ReportTest, ManyReportsOfOneFitThenTheNextFitOfTheSameName) {
  const std::string path = Scratch("many.LOG");
  const std::string banner = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
  const std::string law = banner + "    [EvalRedTerm] FUNCTION --- CCMR_LawOPT\n" +
                          "    [EvalRedTerm] q = ZERO\n    VOKE - " + kDate + "\n";
  const std::string read_error = banner + "    [Read_Out_PX] arqPXsynt contains ERROR\n    " +
                                 kDate + "\n";
  auto report_law = [](FitLog& log) {
    ProblemReport(log, false, DateForm::kPrefixed,
                  {ReportLine{Indented("[EvalRedTerm] FUNCTION --- CCMR_LawOPT"), true, false},
                   ReportLine{Indented("[EvalRedTerm] q = ZERO"), true, false}});
  };
  auto report_read_error = [](FitLog& log) {
    ProblemReport(log, true, DateForm::kPlain,
                  {{Indented("[Read_Out_PX] arqPXsynt contains ERROR")}});
  };
  WriteFileOrDie(path, "old report of an earlier run\n");
  const int descriptors = OpenDescriptors();
  {
    FitLog first{path};
    std::string want;
    for (int k = 0; k < 400; ++k) {
      report_law(first);
      want += law;
      if (k < 3 || k == 399) {
        ASSERT_EQ(Contents(path), want) << "after report " << k + 1;
      }
    }
    EXPECT_EQ(Contents(path), want);
    EXPECT_EQ(OpenDescriptors(), descriptors + 1) << "one descriptor for all reports of a fit";

    // Moving the log hands its descriptor over; reports go on at the end.
    FitLog moved = std::move(first);
    report_read_error(moved);
    want += read_error;
    EXPECT_EQ(Contents(path), want);

    // Closed at the end of the fit; a report after that is still appended.
    CloseFitLog(moved);
    EXPECT_FALSE(moved.file.is_open());
    EXPECT_EQ(OpenDescriptors(), descriptors);
    report_law(moved);
    want += law;
    EXPECT_EQ(Contents(path), want);
    CloseFitLog(moved);
    CloseFitLog(moved);  // closing twice is harmless
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  {
    // The next fit of the same name in the run replaces the log, then appends.
    FitLog next{path};
    report_read_error(next);
    EXPECT_EQ(Contents(path), read_error);
    report_law(next);
    EXPECT_EQ(Contents(path), read_error + law);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a log left open is closed when its fit goes";
}

// Held reports reach the file only when released, with the bytes they would
// have had when written one by one: the first replaces a log left by an
// earlier run, the rest follow. The report that would pass the limit is
// written with everything held before it, and holding starts again.
TEST_F(ReportTest, HeldReportsAreWrittenWhenReleasedOrPastTheLimit) {
  const std::string path = Scratch("held.LOG");
  const std::string banner = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
  const std::string law = banner + "    [EvalRedTerm] q = ZERO\n    VOKE - " + kDate + "\n";
  auto report_law = [](FitLog& log) {
    ProblemReport(log, false, DateForm::kPrefixed, {{Indented("[EvalRedTerm] q = ZERO")}});
  };
  const std::string old = "old report of an earlier run\n";
  WriteFileOrDie(path, old);
  {
    FitLog log{path};
    log.hold = true;
    report_law(log);
    report_law(log);
    EXPECT_EQ(Contents(path), old) << "nothing is written while reports are held";
    EXPECT_FALSE(log.written);
    ReleaseHeldReports(log);
    EXPECT_EQ(Contents(path), law + law);
    EXPECT_TRUE(log.held.empty());
    ReleaseHeldReports(log);  // nothing more held: nothing happens
    report_law(log);
    ReleaseHeldReports(log);
    EXPECT_EQ(Contents(path), law + law + law) << "later reports are added after the first";
  }
  WriteFileOrDie(path, old);
  {
    FitLog log{path};
    log.hold = true;
    const std::size_t fit_in_limit = kHeldReportLimit / law.size();
    for (std::size_t k = 0; k < fit_in_limit; ++k) report_law(log);
    EXPECT_EQ(Contents(path), old);
    report_law(log);
    std::string want;
    for (std::size_t k = 0; k <= fit_in_limit; ++k) want += law;
    EXPECT_EQ(Contents(path), want) << "the report past the limit writes everything";
    EXPECT_TRUE(log.held.empty());
    report_law(log);
    EXPECT_EQ(Contents(path), want) << "held again from there";
    ReleaseHeldReports(log);
    EXPECT_EQ(Contents(path), want + law);
  }
}

TEST_F(ReportTest, ConsoleCopyHoldsBannerAndMarkedLinesWithoutDate) {
  struct Case {
    bool console_copy;
    std::vector<ReportLine> lines;
    const char* console;
    const char* file_body;  // between the banner and the date line
  };
  const Case cases[] = {
      {true,
       {{Indented("both")}, {Indented("file only"), true, false}, {Indented("console only"), false, true}},
       "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    both\n    console only\n",
       "    both\n    file only\n"},
      {false, {{Indented("both")}}, "", "    both\n"},
      {true, {}, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n", ""},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string path = Scratch("console" + std::to_string(k++) + ".LOG");
    FitLog log{path};
    console_.clear();
    switch (c.lines.size()) {
      case 0: ProblemReport(log, c.console_copy, DateForm::kPrefixed, {}); break;
      case 1: ProblemReport(log, c.console_copy, DateForm::kPrefixed, {c.lines[0]}); break;
      default:
        ProblemReport(log, c.console_copy, DateForm::kPrefixed, {c.lines[0], c.lines[1], c.lines[2]});
    }
    EXPECT_EQ(console_, c.console) << "case " << k;
    EXPECT_EQ(Contents(path), "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n" + std::string(c.file_body) +
                                  "    VOKE - " + kDate + "\n")
        << "case " << k;
  }
}

TEST(DateTextTest, FixedFormOfTwentyFourCharacters) {
  struct Case {
    int year, month, day, wday, hour, min, sec;
    const char* expected;
  };
  const Case cases[] = {
      {2026, 12, 5, 6, 4, 15, 20, "Sat Dec  5 04:15:20 2026"},  // a one-digit day: double blank
      {2026, 1, 15, 4, 23, 59, 59, "Thu Jan 15 23:59:59 2026"},
      {2000, 2, 29, 2, 0, 0, 0, "Tue Feb 29 00:00:00 2000"},
      {1999, 8, 1, 0, 12, 5, 9, "Sun Aug  1 12:05:09 1999"},
  };
  for (const Case& c : cases) {
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_wday = c.wday;
    t.tm_hour = c.hour;
    t.tm_min = c.min;
    t.tm_sec = c.sec;
    EXPECT_EQ(FormatDateText(t), c.expected);
  }
  const std::string now = DateText();
  EXPECT_TRUE(std::regex_match(now, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                               "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                               "[ 123][0-9] [012][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
      << now;
}

// The kept text of one second is reused only for that second.
TEST(DateTextTest, KeptTextFollowsTheClock) {
  const std::time_t t0 = 1796428799;  // Fri Dec  4 23:59:59 2026 UTC, a second before a new day
  const std::time_t seconds[] = {t0, t0, t0 + 1, t0 + 1, t0, t0 + 86400 * 40, t0};
  DateClock clock;
  for (const std::time_t now : seconds) {
    std::tm t{};
    localtime_r(&now, &t);
    EXPECT_EQ(DateTextAt(now, clock), FormatDateText(t)) << "time " << now;
  }
}

TEST(ReportDeathTest, UnwritableLogEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A log that cannot be created, and one that takes no data (/dev/full).
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {{Scratch("missing/dir/fit.LOG"), "cannot create .*missing/dir/fit.LOG"},
                        {"/dev/full", "cannot write \"/dev/full\""}};
  for (const Case& c : cases) {
    FitLog log{c.path};
    EXPECT_EXIT(ProblemReport(log, false, DateForm::kPlain, {{Indented("x")}}),
                ::testing::ExitedWithCode(2), c.message)
        << c.path;
  }
  // A log that was writable for the fit's first report and is gone before
  // the next one, after the fit's descriptor was closed.
  const std::string dir = Scratch("vanishing");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  FitLog log{dir + "/fit.LOG"};
  ProblemReport(log, false, DateForm::kPlain, {{Indented("x")}});
  CloseFitLog(log);
  ASSERT_EQ(std::remove(log.path.c_str()), 0);
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  EXPECT_EXIT(ProblemReport(log, false, DateForm::kPlain, {{Indented("x")}}),
              ::testing::ExitedWithCode(2), "cannot append to .*vanishing/fit.LOG");
}

}  // namespace
}  // namespace qv
