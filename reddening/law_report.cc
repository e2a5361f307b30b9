// Out-of-range reports of the extinction laws.
#include "reddening/law_report.h"

#include <string>

namespace qv {
namespace {

// The lines that name each law in its report, as "(4x,a)" records. The "Å" is
// two bytes of UTF-8, so every range line is 40 bytes of text.
struct LawLines {
  std::string name;
  std::string range;
  std::string result;
};

const LawLines& LinesOf(LawCode law) {
  static const LawLines kCal{Indented("[EvalRedTerm] FUNCTION --- CALR_LawOPT"),
                             Indented("[EvalRedTerm] l < 1200 Å & l > 22000 Å"),
                             Indented("[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@")};
  static const LawLines kCcj{Indented("[EvalRedTerm] FUNCTION --- CCJR_LawOPT"),
                             Indented("[EvalRedTerm] l < 0912 Å & l > 31149 Å"),
                             Indented("[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@")};
  static const LawLines kCcm{Indented("[EvalRedTerm] FUNCTION --- CCMR_LawOPT"),
                             Indented("[EvalRedTerm] l < 1000 Å & l > 33333 Å"),
                             Indented("[EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@")};
  switch (law) {
    case LawCode::kCAL:
      return kCal;
    case LawCode::kCCJ:
      return kCcj;
    default:
      return kCcm;
  }
}

}  // namespace

void ReportLawOutOfRange(LawCode law, FitLog& log) {
  if (law == LawCode::kGD1 || law == LawCode::kGD2 || law == LawCode::kGD3) {
    static const std::string kGordon = Indented("[EvalRedTerm] ... q_Gordon: 0 @@@@@@@@");
    static const std::string kTable = Indented("[EvalRedTerm] lambda is out of Table 4");
    ProblemReport(log, false, DateForm::kPrefixed,
                  {ReportLine{kGordon, true, false}, ReportLine{kTable, true, false}});
    return;
  }
  const LawLines& lines = LinesOf(law);
  ProblemReport(log, false, DateForm::kPrefixed,
                {ReportLine{lines.name, true, false}, ReportLine{lines.range, true, false},
                 ReportLine{lines.result, true, false}});
}

float LawOrReport(LawValue value, LawCode law, FitLog& log, std::int32_t& IsKeepOn) {
  if (value.in_range) return value.q;
  ReportLawOutOfRange(law, log);
  IsKeepOn = 0;
  return 0.0f;
}

}  // namespace qv
