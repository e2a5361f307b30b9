// Placeholder until the file checks land.
#include "common/file_checks.h"
namespace qv {
void Ver_Dir_Arc(std::string_view, bool& filexist, std::int32_t) { filexist = false; }
void CleanAClear(std::span<float> a, std::int32_t flag) { for (float& v : a) v = flag == 1 ? -999.0f : 0.0f; }
void CleanMClear(std::span<float> m) { for (float& v : m) v = -999.0f; }
}  // namespace qv
