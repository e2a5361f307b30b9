// How much of each filter's band the fit's extinction law covers. Outside its
// range a law gives no value and the model is left unreddened there, so a
// band that reaches past the law's end (the K bands past 22000 Å for CAL,
// past 21978 Å for GD1, GD2 and GD3) measures a model with a step in it.
#ifndef QV_FIT_LAW_COVERAGE_H_
#define QV_FIT_LAW_COVERAGE_H_

#include <vector>

#include "fit/fit_state.h"
#include "reddening/law_report.h"

namespace qv {

// The wavelengths (Å) from `lo` to `hi` where a law is defined.
struct LawRange {
  float lo = 0.0f;
  float hi = 0.0f;
};

// The range of `law`, found once per law from the law itself: the first and
// last wavelength of a scan from 100 Å to 10^6 Å where it has a value, each
// edge then narrowed to adjacent floats by bisection.
LawRange RangeOfLaw(LawCode law);

// The share of a filter's transmission-weighted area, ∫T dλ, that lies inside
// `range`: trapezoids over the filter's own points, a segment cut at an edge
// with the transmission interpolated linearly there. 1 for a band wholly
// inside, 0 for one wholly outside; -999.0 when the area is not positive.
// Sums are in float, in point order.
float BandShareInRange(const std::vector<float>& lambda, const std::vector<float>& trans,
                       int npoints, LawRange range);

// A filter's share for one law range, with what it was computed from.
struct KeptShare {
  float lo = 0.0f, hi = 0.0f;
  std::vector<float> lambda, trans;
  float share = 0.0f;
};

// The band shares that fits have computed, per filter position, kept for the
// fits that follow on the same thread: the fits of a run share their filter
// set and use a few laws. A share is taken again only for the same range and
// the same filter points, bit for bit.
struct KeptBandShares {
  std::vector<std::vector<KeptShare>> per_filter;
};

// Per filter of the fit, the share of its band inside the range of the fit's
// law: where the model was reddened (with Ext_Corr 1, where the law could
// de-redden the observed spectrum; the models are not reddened). Every value
// is -999.0 when the fit has no model grid (no base was loaded). With `kept`
// the shares are taken from, or added to, what earlier fits kept there;
// without it nothing is kept.
std::vector<float> LawCoverage(const FitState& fit, KeptBandShares* kept = nullptr);

}  // namespace qv

#endif  // QV_FIT_LAW_COVERAGE_H_
