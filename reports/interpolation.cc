// Linear interpolation with a remembered search position.
//
// Positions are counted from 1 (X(1) is X[0]) because they are printed by the
// diagnostics and handed back to callers through `ilastval`.
#include "reports/interpolation.h"

#include <string>

#include "records/format.h"
#include "reports/console.h"
#include "reports/report.h"

namespace qv {
namespace {

// Where the last successful search ended (the start of its interval). One per
// thread, so that calls walking along a grid need not carry it; it only
// decides where the next search begins and changes no result.
thread_local std::int32_t ilastnum = 1;

void ShowFound(Output& out, float x, float y, std::int32_t ilastval) {
  static const Format kTag = CompileFormat("(4x,a)");
  static const Format kValues = CompileFormat("(4x,a,a,a,a)");
  static const Format kEcho = CompileFormat("(4x,a,a)");
  static const Format kF154 = CompileFormat("(f15.4)");
  static const Format kI15 = CompileFormat("(i15)");
  const std::string x_text = ValueText(kF154, Item(x));
  const std::string y_text = ValueText(kF154, Item(y));
  const std::string last_text = ValueText(kI15, Item(ilastnum));
  const std::string start_text = ValueText(kI15, Item(ilastval));
  out.Line(kTag, {"[LINEAR1_Deg]"});
  out.Line(kValues, {"... nx_value: ", x_text, " ==> ny_value: ", y_text});
  out.Line(kEcho, {"... ilastnum: ", last_text});
  out.Line(kEcho, {"... ilastval: ", start_text});
  out.Line(kTag, {"[LINEAR1_Deg]"});
}

// Out of range: `smaller` is the value that stands first (x below the table,
// or the table's last abscissa when x lies above it).
void ShowOutOfRange(Output& out, float smaller, float larger) {
  static const Format kTag = CompileFormat("(4x,a)");
  static const Format kCompare = CompileFormat("(4x,4(a))");
  static const Format kE144 = CompileFormat("(e14.4)");
  const std::string a_text = ValueText(kE144, Item(smaller));
  const std::string b_text = ValueText(kE144, Item(larger));
  out.Line(kTag, {kBannerBas});
  out.Line(kTag, {"[LINEAR1_Deg] Out of allowed range @@@"});
  out.Line(kCompare, {"[LINEAR1_Deg] ", a_text, " LT ", b_text});
  out.Line(kTag, {"[LINEAR1_Deg] LINEAR1_Deg set = 0.0 @@"});
}

// The 1-based start i of the interval [X(i), X(i+1)] that holds x (not a
// number), searched from position L (1 <= L < n, n >= 2): down from X(L+1)
// when that lies above x, else up from it. Returns 0 when x lies below X(1)
// (`above` false) or above X(n) (`above` true).
std::int32_t FindInterval(float x, const float* X, std::int32_t n, std::int32_t L, bool& above) {
  const float next = X[L];  // X(L+1)
  if (next == x) return (L + 1 == n) ? n - 1 : L + 1;
  if (next > x) {
    for (std::int32_t k = L; k >= 1; --k) {
      if (X[k - 1] <= x) return k;
    }
    above = false;
    return 0;
  }
  std::int32_t j = L + 1;
  while (x > X[j - 1]) {
    if (j == n) {
      above = true;
      return 0;
    }
    ++j;
  }
  return j - 1;
}

}  // namespace

float LINEAR1_Deg(float x, const float* X, const float* Y, std::int32_t n,
                  std::int32_t& ilastval, std::int32_t show, Output* out) {
  if (ilastval <= 0) ilastnum = 1;
  ilastval = ilastnum;
  // A table needs two points to hold an interval: out of range, silently.
  if (n < 2) return 0.0f;
  if (ilastnum >= n) ilastnum = n - 1;
  // An abscissa that is not a number lies in no interval, below or above.
  if (x != x) return 0.0f;

  bool above = false;
  const std::int32_t i = FindInterval(x, X, n, ilastnum, above);
  if (i == 0) {
    if (show == 1 && out != nullptr) {
      if (above) {
        ShowOutOfRange(*out, X[n - 1], x);
      } else {
        ShowOutOfRange(*out, x, X[0]);
      }
    }
    return 0.0f;
  }

  // Evaluated in this order, in float, so results match bit for bit.
  const float t = (x - X[i - 1]) / (X[i] - X[i - 1]);
  const float y = t * Y[i] + (1.0f - t) * Y[i - 1];
  ilastnum = i;
  if (show == 1 && out != nullptr) ShowFound(*out, x, y, ilastval);
  return y;
}

LinearPoint LINEAR1_Point(float x, const float* X, std::int32_t n) {
  LinearPoint p;
  // A fresh search starts at the first interval, as LINEAR1_Deg's does for
  // an ilastval of 0 or below.
  if (n < 2 || x != x) return p;
  bool above = false;
  p.i = FindInterval(x, X, n, 1, above);
  if (p.i != 0) p.t = (x - X[p.i - 1]) / (X[p.i] - X[p.i - 1]);
  return p;
}

float LINEAR1_At(const LinearPoint& p, const float* Y) {
  if (p.i == 0) {
    ilastnum = 1;
    return 0.0f;
  }
  ilastnum = p.i;
  // Evaluated in this order, in float, as in LINEAR1_Deg.
  return p.t * Y[p.i] + (1.0f - p.t) * Y[p.i - 1];
}

}  // namespace qv
