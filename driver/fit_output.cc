// Placeholder until the fit-output reader lands.
#include "driver/fit_output.h"
namespace qv {
void Read_Out_PX(const std::string&, float, FitLog&, FitOutput&, std::int32_t& IsKeepOn) { IsKeepOn = 0; }
}  // namespace qv
