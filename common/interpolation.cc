// Placeholder until interpolation lands.
#include "common/interpolation.h"
namespace qv {
float LINEAR1_Deg(float, const float*, const float*, std::int32_t, std::int32_t&, std::int32_t) { return 0.0f; }
}  // namespace qv
