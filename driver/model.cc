// Placeholder until the model pipeline lands.
#include "driver/model.h"
namespace qv {
void BuildModels(const RunSettings&, FitState&) {}
}  // namespace qv
