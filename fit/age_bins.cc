#include "fit/age_bins.h"

#include <algorithm>
#include <cmath>

#include "fit/fit_result.h"

namespace qv {
namespace {

// The value of a per-component vector, 0.0 beyond its count (components the
// fit file does not list carry no light and no mass).
float Share(const std::vector<float>& v, std::int32_t j) {
  return j >= 0 && j < static_cast<std::int32_t>(v.size()) ? v[j] : 0.0f;
}

// The shares of one percentage column per bin; not formed when the column's
// sum is 0 or not finite.
std::vector<float> BinShares(const std::vector<float>& column,
                             const std::vector<std::int32_t>& bin_of, std::size_t nbins) {
  std::vector<double> sums(nbins, 0.0);
  double total = 0.0;
  for (std::size_t j = 0; j < bin_of.size(); ++j) {
    const double v = Share(column, static_cast<std::int32_t>(j));
    sums[static_cast<std::size_t>(bin_of[j])] += v;
    total += v;
  }
  std::vector<float> shares(nbins, kNotFormed);
  if (total == 0.0 || !std::isfinite(total)) return shares;
  for (std::size_t b = 0; b < nbins; ++b) shares[b] = static_cast<float>(sums[b] / total);
  return shares;
}

}  // namespace

std::string AgeBinEdgesProblem(const std::vector<float>& edges_gyr) {
  if (edges_gyr.empty()) return "no age-bin edge given";
  if (edges_gyr.size() > static_cast<std::size_t>(kMaxAgeBinEdges)) {
    return std::to_string(edges_gyr.size()) + " age-bin edges given; at most " +
           std::to_string(kMaxAgeBinEdges);
  }
  for (std::size_t k = 0; k < edges_gyr.size(); ++k) {
    const float e = edges_gyr[k];
    if (!std::isfinite(e) || !(e > 0.0f)) {
      return "age-bin edge " + std::to_string(k + 1) + " is not a positive number of Gyr";
    }
    // In years too: an edge past the largest float there splits nothing.
    // (Multiplying by 1.0E9, exact in float, keeps increasing edges apart.)
    const float years = e * 1.0E9f;
    if (!std::isfinite(years) || !(years > 0.0f)) {
      return "age-bin edge " + std::to_string(k + 1) + " is out of range in years";
    }
    if (k > 0 && !(e > edges_gyr[k - 1])) {
      return "age-bin edges must increase strictly (edge " + std::to_string(k + 1) +
             " is not above edge " + std::to_string(k) + ")";
    }
  }
  return "";
}

std::vector<float> AgeBinEdgesYears(const std::vector<float>& edges_gyr) {
  std::vector<float> years(edges_gyr.size());
  for (std::size_t k = 0; k < edges_gyr.size(); ++k) years[k] = edges_gyr[k] * 1.0E9f;
  return years;
}

std::int32_t AgeBinOf(const std::vector<float>& edges_years, float age_years) {
  // Edges increase: the count of edges at or below the age is the position of
  // the first edge above it. A NaN age is at or above no edge.
  std::int32_t bin = 0;
  for (const float edge : edges_years) {
    if (age_years >= edge) ++bin;
  }
  return bin;
}

AgeBinFractions AgeBinShares(const FitOutput& fit, const std::vector<float>& edges_years) {
  const std::int32_t n = std::clamp<std::int32_t>(fit.Num_base, 0, kMaxComponents);
  std::vector<std::int32_t> bin_of(static_cast<std::size_t>(n));
  for (std::int32_t j = 0; j < n; ++j) bin_of[j] = AgeBinOf(edges_years, Share(fit.pop_age, j));
  const std::size_t nbins = edges_years.size() + 1;
  return {BinShares(fit.pop_light, bin_of, nbins), BinShares(fit.pop_mass1, bin_of, nbins),
          BinShares(fit.pop_mass2, bin_of, nbins)};
}

}  // namespace qv
