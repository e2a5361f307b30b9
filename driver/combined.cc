// Placeholder until the combined spectrum lands.
#include "driver/combined.h"
namespace qv {
bool CombineAndMeasure(FitState&) { return true; }
}  // namespace qv
