// Placeholder until the driver lands.
#include "driver/run.h"
namespace qv {
void ProcessFit(const RunSettings&, FitState&) {}
int RunMain(int, char**) { return 0; }
}  // namespace qv
