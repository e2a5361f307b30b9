// Age bins: the fitted population split at several ages, the young/old split
// generalised. Edges e1 < e2 < ... < en (gigayears) split the age axis into
// n + 1 bins, [0, e1), [e1, e2), ..., [en, infinity): a component whose age is
// exactly an edge belongs to the bin above it, as a component exactly at the
// age cut is old. An age that is not a number (or below 0) is in the first
// bin, as such an age is young.
#ifndef QV_FIT_AGE_BINS_H_
#define QV_FIT_AGE_BINS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "fit/fit_output.h"

namespace qv {

// The most edges a run may give: the bins' spectra and magnitudes are held
// per fit, and each bin adds seven magnitude columns to the catalogue.
inline constexpr std::int32_t kMaxAgeBinEdges = 20;

// Why `edges_gyr` cannot be a run's bin edges (empty when they can): each
// must be a finite number above 0, above the one before it, and there must
// be 1 to kMaxAgeBinEdges of them.
std::string AgeBinEdgesProblem(const std::vector<float>& edges_gyr);

// The edges in years, each edge_gyr * 1.0E9 in float, as the age cut is
// formed (AgeCutYears), so that an edge equal to t_cutGyr splits exactly
// where the cut does.
std::vector<float> AgeBinEdgesYears(const std::vector<float>& edges_gyr);

// The 0-based bin of a component of age `age_years`: the number of edges at
// or below it (0 for a NaN age).
std::int32_t AgeBinOf(const std::vector<float>& edges_years, float age_years);

// Per bin, the shares of the fit's light at lbd_norm and of its first and
// second mass totals held by the components of that bin. Each share is the
// bin's sum of the component percentages over the sum of all the fit's
// components, both summed in double in component order and rounded to float
// once; the shares of a column whose sum is 0 or not finite are not formed
// (kNotFormed).
struct AgeBinFractions {
  std::vector<float> light, mass1, mass2;
};
AgeBinFractions AgeBinShares(const FitOutput& fit, const std::vector<float>& edges_years);

}  // namespace qv

#endif  // QV_FIT_AGE_BINS_H_
