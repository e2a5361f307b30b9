// Placeholder until the renormalisation value lands.
#include "driver/renorm.h"
namespace qv {
float StatsReNorm(const float*, const float*, std::int32_t, float, std::int32_t& IsKeepOn) { IsKeepOn = 0; return -999.0f; }
}  // namespace qv
