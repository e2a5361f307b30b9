// Small helpers used across the tool: whether a named file exists, and the
// resetting of arrays to 0.0 or to the undefined-value marker -999.0.
#ifndef QV_REPORTS_FILE_CHECKS_H_
#define QV_REPORTS_FILE_CHECKS_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "common/missing.h"

namespace qv {

class Output;

// Sets `filexist` to whether an entry named `filename` (trailing blanks not
// part of the name; a directory counts) exists. With show 1 prints the
// "[Ver_Dir_Arc]" block of four lines on `out` (when given).
void Ver_Dir_Arc(std::string_view filename, bool& filexist, std::int32_t show = 0,
                 Output* out = nullptr);

// Every element becomes -999.0 when flag is 1, 0.0 otherwise.
void CleanAClear(std::span<float> a, std::int32_t flag = 0);

// Every element becomes -999.0.
void CleanMClear(std::span<float> m);

}  // namespace qv

#endif  // QV_REPORTS_FILE_CHECKS_H_
