// Linear interpolation in a table, remembering where the last search ended so
// that calls walking along a grid inspect one or two points each.
#ifndef QV_REPORTS_INTERPOLATION_H_
#define QV_REPORTS_INTERPOLATION_H_

#include <cstdint>

namespace qv {

class Output;

// Returns the value at `x` of the table X(1..n), Y(1..n) (X strictly
// increasing, passed as 0-based pointers) by linear interpolation, or 0.0
// outside [X(1), X(n)]. `ilastval` 0 or below restarts the search at the
// first interval; on return it holds the position the search started from.
// The remembered position is per thread; results never depend on it.
// Tables of fewer than 2 points give 0.0. With show 1 prints the diagnostics
// on `out` (when given).
float LINEAR1_Deg(float x, const float* X, const float* Y, std::int32_t n,
                  std::int32_t& ilastval, std::int32_t show = 0, Output* out = nullptr);

// Where LINEAR1_Deg(x, X, Y, n, ilastval, 0) with an ilastval of 0 or below
// interpolates, whatever Y holds: the 1-based start i of the interval and its
// weight t, or i 0 when that call returns 0.0 (a table of fewer than 2
// points, or x not a number or outside [X(1), X(n)]).
struct LinearPoint {
  std::int32_t i = 0;
  float t = 0.0f;
};
LinearPoint LINEAR1_Point(float x, const float* X, std::int32_t n);

// The value that call gives for the values Y(1..n), bit for bit, for many
// tables on the same abscissae searched once; it leaves the remembered
// position as that call leaves it.
float LINEAR1_At(const LinearPoint& p, const float* Y);

}  // namespace qv

#endif  // QV_REPORTS_INTERPOLATION_H_
