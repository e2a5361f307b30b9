// Placeholder until the base reader lands.
#include "base/base.h"
namespace qv {
void Read_BASpec(std::string& arq_base, const std::string&, float, float, FitLog&, BaseSet&, std::int32_t& IsKeepOn, std::int32_t) { arq_base = "NONE"; IsKeepOn = 0; }
}  // namespace qv
