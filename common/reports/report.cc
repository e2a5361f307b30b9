// Placeholder until problem reports land.
#include "common/reports/report.h"
namespace qv {
void ProblemReport(FitLog&, bool, DateForm, std::initializer_list<ReportLine>) {}
std::string Indented(std::string_view text) { return "    " + std::string(text); }
std::string DateText() { return std::string(24, ' '); }
void SetDateTextForTesting(std::string) {}
}  // namespace qv
