// Placeholder until the tables land.
#include "driver/tables.h"
namespace qv {
void WriteMagnitudeTable(const RunSettings&, const FitState&) {}
void WriteSpectrumTable(const FitState&) {}
void TidyLog(const FitState&) {}
}  // namespace qv
