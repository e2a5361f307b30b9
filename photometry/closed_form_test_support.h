// Closed-form values for the band-integration and filter-flux tests: smooth
// functions sampled on an even grid, and what the integration rules give on
// them, worked out by hand in double precision.
#ifndef QV_PHOTOMETRY_CLOSED_FORM_TEST_SUPPORT_H_
#define QV_PHOTOMETRY_CLOSED_FORM_TEST_SUPPORT_H_

#include <cmath>
#include <vector>

namespace qv::closed_form {

// The sampling of every test spectrum: 3000-9000 Å every 10 Å.
inline constexpr double kFirst = 3000.0;
inline constexpr double kStep = 10.0;
inline constexpr int kSamples = 601;

// The sample wavelengths as floats (exact: whole numbers of ångström).
inline std::vector<float> SampleLambdas() {
  std::vector<float> x;
  for (int k = 0; k < kSamples; ++k) x.push_back(static_cast<float>(kFirst + kStep * k));
  return x;
}

// The bounds of the pieces the samples cut the window [a, b] into: a, every
// sample strictly inside, b.
inline std::vector<double> Pieces(double a, double b) {
  std::vector<double> p = {a};
  for (int k = 0; k < kSamples; ++k) {
    const double x = kFirst + kStep * k;
    if (x > a && x < b) p.push_back(x);
  }
  p.push_back(b);
  return p;
}

// Σ Δ² over the pieces of [a, b].
inline double SumOfSquaredPieces(double a, double b) {
  const std::vector<double> p = Pieces(a, b);
  double s = 0.0;
  for (std::size_t k = 0; k + 1 < p.size(); ++k) s += (p[k + 1] - p[k]) * (p[k + 1] - p[k]);
  return s;
}

// For f = γx²: how much the straight lines through the samples exceed f,
// integrated over [a, b]. On a sample interval [x0, x0 + h] the line exceeds
// f by γ(x − x0)(x0 + h − x); over the part [u, v] of it that is
// γ[h·s²/2 − s³/3] from s = u − x0 to s = v − x0.
inline double ChordExcessOfSquare(double gamma, double a, double b) {
  const std::vector<double> p = Pieces(a, b);
  double s = 0.0;
  for (std::size_t k = 0; k + 1 < p.size(); ++k) {
    const double x0 = kFirst + kStep * std::floor((p[k] - kFirst) / kStep);
    const double h = kStep;
    auto primitive = [h](double t) { return h * t * t / 2.0 - t * t * t / 3.0; };
    s += gamma * (primitive(p[k + 1] - x0) - primitive(p[k] - x0));
  }
  return s;
}

}  // namespace qv::closed_form

#endif  // QV_PHOTOMETRY_CLOSED_FORM_TEST_SUPPORT_H_
