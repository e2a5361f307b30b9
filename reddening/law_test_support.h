// Helpers shared by the tests of the extinction laws and the reddening term.
#ifndef QV_REDDENING_LAW_TEST_SUPPORT_H_
#define QV_REDDENING_LAW_TEST_SUPPORT_H_

#include <cmath>
#include <string>

#include "reports/console.h"
#include "reports/report.h"

namespace qv::testing_support {

// The date every report of these tests shows.
inline constexpr const char* kFixedDate = "Tue Dec  5 04:15:20 2026";

// The report of each law at an out-of-range wavelength, dated kFixedDate.
inline std::string LawReport(const std::string& name_line, const std::string& range_line) {
  return "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
         "    [EvalRedTerm] FUNCTION --- " + name_line + "\n"
         "    [EvalRedTerm] " + range_line + "\n"
         "    [EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@\n"
         "    VOKE - " + kFixedDate + "\n";
}
inline const std::string kCalReport = LawReport("CALR_LawOPT", "l < 1200 Å & l > 22000 Å");
inline const std::string kCcjReport = LawReport("CCJR_LawOPT", "l < 0912 Å & l > 31149 Å");
inline const std::string kCcmReport = LawReport("CCMR_LawOPT", "l < 1000 Å & l > 33333 Å");
inline const std::string kGordonReport =
    std::string("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                "    [EvalRedTerm] ... q_Gordon: 0 @@@@@@@@\n"
                "    [EvalRedTerm] lambda is out of Table 4\n"
                "    VOKE - ") + kFixedDate + "\n";

// The sinks of one fit for these tests: console and standard-error lines
// collected, problem reports kept in `log`, with the report date fixed. The
// name only labels the log in the test; nothing is written anywhere.
struct TempLog {
  CollectedOutput out;
  FitLog log;
  explicit TempLog(const std::string& /*name*/) {
    log.out = &out;
    SetDateTextForTesting(kFixedDate);
  }
  ~TempLog() { SetDateTextForTesting(""); }
  TempLog(const TempLog&) = delete;
  TempLog& operator=(const TempLog&) = delete;
  // The reports kept, as the fit's log file would hold them, or "<missing>"
  // when none was made: a fit that met no problem keeps no log.
  std::string Content() const { return log.reports.empty() ? "<missing>" : log.reports; }
};

// A wavelength (Å) whose inverse 10000/λ, in float, is exactly `x` (per
// micron); 0 when no float near 10000/x has that property.
inline float LambdaForX(float x) {
  const float guess = 10000.0f / x;
  float down = guess;
  float up = guess;
  for (int k = 0; k < 64; ++k) {
    if (10000.0f / down == x) return down;
    if (10000.0f / up == x) return up;
    down = std::nextafter(down, 0.0f);
    up = std::nextafter(up, 1.0e9f);
  }
  return 0.0f;
}

// The wavelength nearest to 10000/x whose inverse lies strictly above `x`
// (`x_above`) or strictly below it: "x just above/below" a limit.
inline float LambdaBeside(float x, bool x_above) {
  float lambda = 10000.0f / x;
  const float step_to = x_above ? 0.0f : 1.0e9f;  // a larger x needs a smaller λ
  while (x_above ? !(10000.0f / lambda > x) : !(10000.0f / lambda < x)) {
    lambda = std::nextafter(lambda, step_to);
  }
  // Step back while the inverse stays on the requested side, to come closest.
  for (;;) {
    const float back = std::nextafter(lambda, x_above ? 1.0e9f : 0.0f);
    const float xb = 10000.0f / back;
    if (x_above ? xb > x : xb < x) {
      lambda = back;
    } else {
      return lambda;
    }
  }
}

}  // namespace qv::testing_support

#endif  // QV_REDDENING_LAW_TEST_SUPPORT_H_
