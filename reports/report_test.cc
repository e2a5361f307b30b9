#include "reports/report.h"


#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reports/console.h"

namespace qv {
namespace {

constexpr const char* kDate = "Tue Dec  5 04:15:20 2026";

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDateTextForTesting(kDate);
    log_.out = &console_;
  }
  void TearDown() override { SetDateTextForTesting(""); }
  CollectedOutput console_;
  FitLog log_;
};

// Reports are kept whole and in the order they were made, each closed by its
// date line; a report formed once and kept again many times (FileOnlyReport)
// has the bytes ProblemReport gives it.
TEST_F(ReportTest, ReportsAreKeptWholeInOrder) {
  const std::string banner = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
  const std::string law_lines =
      banner + "    [EvalRedTerm] FUNCTION --- CCMR_LawOPT\n    [EvalRedTerm] q = ZERO\n";
  const std::string law = law_lines + "    VOKE - " + kDate + "\n";
  const std::string read_error = banner + "    [Read_Out_PX] arqPXsynt contains ERROR\n    " +
                                 kDate + "\n";
  ProblemReport(log_, true, DateForm::kPlain,
                {{Indented("[Read_Out_PX] arqPXsynt contains ERROR")}});
  std::string want = read_error;
  for (int k = 0; k < 400; ++k) {
    if (k % 2 == 0) {
      ProblemReport(log_, false, DateForm::kPrefixed,
                    {ReportLine{Indented("[EvalRedTerm] FUNCTION --- CCMR_LawOPT"), true, false},
                     ReportLine{Indented("[EvalRedTerm] q = ZERO"), true, false}});
    } else {
      FileOnlyReport(log_, DateForm::kPrefixed, law_lines);
    }
    want += law;
  }
  // The same report many times in a row at once, and none.
  FileOnlyReports(log_, DateForm::kPrefixed, law_lines, 0);
  FileOnlyReports(log_, DateForm::kPrefixed, law_lines, 150);
  for (int k = 0; k < 150; ++k) want += law;
  EXPECT_EQ(log_.reports, want);
  const std::vector<std::string> split = SplitReports(log_);
  ASSERT_EQ(split.size(), 551u);
  EXPECT_EQ(split.front(), read_error);
  EXPECT_EQ(split[1], law);
  EXPECT_EQ(split.back(), law);
  // Only the first report had a console copy; the console never sees a date.
  EXPECT_EQ(console_.console(), banner + "    [Read_Out_PX] arqPXsynt contains ERROR\n");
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
    ++k;
    CollectedOutput console;
    FitLog log;
    log.out = &console;
    switch (c.lines.size()) {
      case 0: ProblemReport(log, c.console_copy, DateForm::kPrefixed, {}); break;
      case 1: ProblemReport(log, c.console_copy, DateForm::kPrefixed, {c.lines[0]}); break;
      default:
        ProblemReport(log, c.console_copy, DateForm::kPrefixed, {c.lines[0], c.lines[1], c.lines[2]});
    }
    EXPECT_EQ(console.console(), c.console) << "case " << k;
    EXPECT_EQ(log.reports, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n" + std::string(c.file_body) +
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

}  // namespace
}  // namespace qv
