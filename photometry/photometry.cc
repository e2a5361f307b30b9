// Placeholder until photometry lands.
#include "photometry/photometry.h"
namespace qv {
// Clears IsKeepOn and returns -999.0, the value SunAbsoluteMagnitudes turns into NaN when it finds
// it as a magnitude.
float IntegralALL(const float*, const float*, float, float, std::int32_t, std::int32_t& IsKeepOn, std::int32_t, std::int32_t) { IsKeepOn = 0; return -999.0f; }
TFluxResult EvalTFluxes(const float*, const float*, std::int32_t, const float*, const float*, std::int32_t, float, std::int32_t, std::int32_t&) { return {}; }
void ReadFilters(const std::string&, std::int32_t, FilterSet&, std::int32_t&, std::int32_t) {}
// Writes to none of its reference arguments: a fresh MagSlot keeps zero rows, and the last
// argument keeps the caller's value.
void EvalFilters(const float*, const float*, std::int32_t, const FilterSet&, std::int32_t, MagSlot&, std::vector<float>&, std::vector<float>&, std::vector<float>&, std::int32_t&) {}
}  // namespace qv
