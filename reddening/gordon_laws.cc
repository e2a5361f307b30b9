// Gordon et al. (2003) tabulated extinction laws.
#include "reddening/gordon_laws.h"

#include <algorithm>
#include <string_view>

#include "reddening/reddening.h"

namespace qv {

const std::array<float, kGordonPoints> x_gordon = {
    0.455f, 0.606f, 0.8f,   1.235f, 1.538f, 1.818f, 2.273f, 2.703f, 3.375f, 3.625f,
    3.875f, 4.125f, 4.375f, 4.625f, 4.875f, 5.125f, 5.375f, 5.625f, 5.875f, 6.125f,
    6.375f, 6.625f, 6.875f, 7.125f, 7.375f, 7.625f, 7.875f, 8.125f, 8.375f};

const std::array<float, kGordonPoints> q_smcbar = {
    0.016f, 0.169f, 0.131f, 0.567f, 0.801f, 1.0f,   1.374f, 1.672f, 2.0f,   2.22f,
    2.428f, 2.661f, 2.947f, 3.161f, 3.293f, 3.489f, 3.637f, 3.866f, 4.013f, 4.243f,
    4.472f, 4.776f, 5.0f,   5.272f, 5.575f, 5.795f, 6.074f, 6.297f, 6.436f};

const std::array<float, kGordonPoints> q_g_lmc2 = {
    0.101f, 0.097f, 0.299f, 0.5004f, 0.76f,  1.0f,   1.349f, 1.665f, 1.899f, 2.067f,
    2.249f, 2.447f, 2.777f, 2.922f,  2.921f, 2.812f, 2.805f, 2.863f, 2.932f, 3.06f,
    3.11f,  3.299f, 3.408f, 3.515f,  3.67f,  3.862f, 3.937f, 4.055f, 3.969f};

const std::array<float, kGordonPoints> q_lmcave = {
    0.03f,  0.186f, 0.257f, 0.4705f, 0.7457f, 1.0f,   1.293f, 1.518f, 1.786f, 1.969f,
    2.149f, 2.391f, 2.771f, 2.967f,  2.846f,  2.646f, 2.565f, 2.566f, 2.598f, 2.607f,
    2.668f, 2.787f, 2.874f, 2.983f,  3.118f,  3.231f, 3.374f, 3.366f, 3.467f};

const std::array<float, kGordonPoints>* GordonColumn(LawCode law) {
  switch (law) {
    case LawCode::kGD1:
      return &q_smcbar;
    case LawCode::kGD2:
      return &q_g_lmc2;
    case LawCode::kGD3:
      return &q_lmcave;
    default:
      return nullptr;
  }
}

namespace {

// The curves' range is given as starting at 1194 Å; the table's last point,
// x = 8.375 per micron, lies at 1194.03 Å. Wavelengths from 1194 Å to there
// take the table's value at that point, so that the range's stated end
// gives the curve's value.
constexpr float kGordonFirstWavelength = 1194.0f;

}  // namespace

LawValue GordonLaw(float lambda, const std::array<float, kGordonPoints>& column) {
  float x = 10000.0f / lambda;
  if (x > x_gordon.back() && lambda >= kGordonFirstWavelength) x = x_gordon.back();
  // The first interval that holds x wins, so an interior table point is read
  // from the interval below it. The table's x increase strictly, so some
  // interval holds x exactly when the first and last points enclose it (a
  // NaN lies in none), and the first is the one that ends at the first point
  // not below x (the first interval when x is the first point).
  if (!(x_gordon.front() <= x && x <= x_gordon.back())) return {0.0f, false};
  const auto first_not_below = std::lower_bound(x_gordon.begin(), x_gordon.end(), x);
  const int i = std::max(0, static_cast<int>(first_not_below - x_gordon.begin()) - 1);
  const float X1 = x_gordon[i];
  const float X2 = x_gordon[i + 1];
  const float Q1 = column[i];
  const float Q2 = column[i + 1];
  // Difference, product, quotient, sum: in float, in this order.
  return {((Q2 - Q1) * (x - X1)) / (X2 - X1) + Q1, true};
}

float GDNR_LawOPT(float lambda, std::string_view code, FitLog& log, std::int32_t& IsKeepOn) {
  while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
  LawCode law = LawCode::kGD1;
  if (code == "GD2") {
    law = LawCode::kGD2;
  } else if (code == "GD3") {
    law = LawCode::kGD3;
  } else if (code != "GD1") {
    // No curve to read: a code other than the three is reported like a
    // wavelength outside the table, never answered from another curve.
    return LawOrReport(LawValue{}, LawCode::kGD1, log, IsKeepOn);
  }
  return LawOrReport(GordonLaw(lambda, *GordonColumn(law)), law, log, IsKeepOn);
}

}  // namespace qv
