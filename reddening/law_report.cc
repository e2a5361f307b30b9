// Out-of-range reports of the extinction laws.
#include "reddening/law_report.h"

#include <string>

namespace qv {
namespace {

// The file lines of each law's report, banner first, as "(4x,a)" records.
// The "Å" is two bytes of UTF-8, so every range line is 40 bytes of text. A
// grid far outside a law's range makes hundreds of these reports in one fit,
// so each text is formed once.
std::string_view LinesOf(LawCode law) {
  static const std::string kCal = std::string("    ") + std::string(kBannerFit) + "\n" +
                                  "    [EvalRedTerm] FUNCTION --- CALR_LawOPT\n"
                                  "    [EvalRedTerm] l < 1200 Å & l > 22000 Å\n"
                                  "    [EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@\n";
  static const std::string kCcj = std::string("    ") + std::string(kBannerFit) + "\n" +
                                  "    [EvalRedTerm] FUNCTION --- CCJR_LawOPT\n"
                                  "    [EvalRedTerm] l < 0912 Å & l > 31149 Å\n"
                                  "    [EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@\n";
  static const std::string kCcm = std::string("    ") + std::string(kBannerFit) + "\n" +
                                  "    [EvalRedTerm] FUNCTION --- CCMR_LawOPT\n"
                                  "    [EvalRedTerm] l < 1000 Å & l > 33333 Å\n"
                                  "    [EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@\n";
  static const std::string kGordon = std::string("    ") + std::string(kBannerFit) + "\n" +
                                     "    [EvalRedTerm] ... q_Gordon: 0 @@@@@@@@\n"
                                     "    [EvalRedTerm] lambda is out of Table 4\n";
  switch (law) {
    case LawCode::kCAL:
      return kCal;
    case LawCode::kCCJ:
      return kCcj;
    case LawCode::kGD1:
    case LawCode::kGD2:
    case LawCode::kGD3:
      return kGordon;
    default:
      return kCcm;
  }
}

}  // namespace

void ReportLawOutOfRange(LawCode law, FitLog& log, std::size_t times) {
  FileOnlyReports(log, DateForm::kPrefixed, LinesOf(law), times);
}

void NoteLawOutOfRange(LawCode law, FitLog& log, std::size_t times) {
  FileOnlyNotes(log, DateForm::kPrefixed, LinesOf(law), times);
}

float LawOrReport(LawValue value, LawCode law, FitLog& log, std::int32_t& IsKeepOn) {
  if (value.in_range) return value.q;
  ReportLawOutOfRange(law, log);
  IsKeepOn = 0;
  return 0.0f;
}

}  // namespace qv
