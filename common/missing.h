// The marker of a value that was not formed or not read: magnitudes, their
// zero points, logarithms, integrals and array slots beyond what was filled.
// It is written out as -999.0 wherever a table, log or catalogue shows it.
#ifndef QV_COMMON_MISSING_H_
#define QV_COMMON_MISSING_H_

namespace qv {

inline constexpr float kUndefined = -999.0f;

}  // namespace qv

#endif  // QV_COMMON_MISSING_H_
