#include "properties/population.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>

namespace qv {
namespace {

constexpr float kNaN = StellarProperties::kNaN;

// The value of a per-component vector, 0 beyond its end.
float At(const std::vector<float>& v, std::size_t j) { return j < v.size() ? v[j] : 0.0f; }

// A share counts when it is a positive number; 0, negative and NaN shares
// carry no weight.
double Weight(float share) { return share > 0.0f ? static_cast<double>(share) : 0.0; }

// A finite double as a float; anything else is not formed.
float Formed(double v) { return std::isfinite(v) ? static_cast<float>(v) : kNaN; }

// The weighted means <log t>, <log Z> and log <Z> of the components with
// weights `w`. Sums are taken in double, in component order.
struct Means {
  float lgt = kNaN, lgZ = kNaN, lgZmean = kNaN;
};

Means WeightedMeans(const std::vector<float>& w, const PopulationVector& v, std::size_t n) {
  double sum = 0.0, sum_lgt = 0.0, sum_lgZ = 0.0, sum_Z = 0.0;
  bool ages_ok = true, metals_ok = v.Z.size() >= n;
  for (std::size_t j = 0; j < n; ++j) {
    const double x = Weight(At(w, j));
    if (x == 0.0) continue;
    const double age = At(v.age, j);
    if (!(age > 0.0) || !std::isfinite(age)) ages_ok = false;
    const double Z = j < v.Z.size() ? static_cast<double>(v.Z[j]) : 0.0;
    if (!(Z > 0.0) || !std::isfinite(Z)) metals_ok = false;
    sum += x;
    sum_lgt += x * std::log10(age);
    sum_lgZ += x * std::log10(Z);
    sum_Z += x * Z;
  }
  Means m;
  if (!(sum > 0.0)) return m;
  if (ages_ok) m.lgt = Formed(sum_lgt / sum);
  if (metals_ok) {
    m.lgZ = Formed(sum_lgZ / sum);
    m.lgZmean = Formed(std::log10(sum_Z / sum));
  }
  return m;
}

}  // namespace

float FormationAge(const std::vector<double>& log_age, const std::vector<double>& cum, double f) {
  double prev_age = 0.0, prev_cum = 0.0;
  bool have_prev = false;
  for (std::size_t i = 0; i < log_age.size() && i < cum.size(); ++i) {
    // Points where the fraction does not step up hold none of the total.
    if (have_prev ? !(cum[i] > prev_cum) : !(cum[i] > 0.0)) continue;
    if (cum[i] >= f) {
      if (!have_prev) return Formed(log_age[i]);
      const double t = (f - prev_cum) / (cum[i] - prev_cum);
      return Formed(prev_age + t * (log_age[i] - prev_age));
    }
    prev_age = log_age[i];
    prev_cum = cum[i];
    have_prev = true;
  }
  return kNaN;
}

void PopulationProperties(const PopulationVector& v, StellarProperties& p) {
  const std::size_t n = std::max({v.light.size(), v.mass1.size(), v.mass2.size()});
  const Means L = WeightedMeans(v.light, v, n);
  const Means M1 = WeightedMeans(v.mass1, v, n);
  const Means M2 = WeightedMeans(v.mass2, v, n);
  p.lgt_L = L.lgt, p.lgt_M1 = M1.lgt, p.lgt_M2 = M2.lgt;
  p.lgZ_L = L.lgZ, p.lgZ_M1 = M1.lgZ, p.lgZ_M2 = M2.lgZ;
  p.lgZmean_L = L.lgZmean, p.lgZmean_M1 = M1.lgZmean, p.lgZmean_M2 = M2.lgZmean;

  // The mass of each total at each distinct age, oldest first. A component
  // that holds light or mass at an age that is not a positive number leaves
  // the curve and its ages not formed.
  std::map<double, std::pair<double, double>, std::greater<double>> at_age;
  double total1 = 0.0, total2 = 0.0;
  bool ages_ok = true;
  for (std::size_t j = 0; j < n; ++j) {
    const double m1 = Weight(At(v.mass1, j)), m2 = Weight(At(v.mass2, j));
    if (m1 == 0.0 && m2 == 0.0 && Weight(At(v.light, j)) == 0.0) continue;
    const double age = At(v.age, j);
    if (!(age > 0.0) || !std::isfinite(age)) {
      ages_ok = false;
      continue;
    }
    auto& masses = at_age[age];
    masses.first += m1;
    masses.second += m2;
    total1 += m1;
    total2 += m2;
  }
  p.cum_age.clear();
  p.cum_M1.clear();
  p.cum_M2.clear();
  if (!ages_ok) return;
  std::vector<double> log_age, cum1, cum2;
  double run1 = 0.0, run2 = 0.0;
  for (const auto& [age, masses] : at_age) {
    run1 += masses.first;
    run2 += masses.second;
    log_age.push_back(std::log10(age));
    cum1.push_back(total1 > 0.0 ? run1 / total1 : std::nan(""));
    cum2.push_back(total2 > 0.0 ? run2 / total2 : std::nan(""));
    p.cum_age.push_back(static_cast<float>(age));
    p.cum_M1.push_back(Formed(cum1.back()));
    p.cum_M2.push_back(Formed(cum2.back()));
  }
  if (total1 > 0.0) {
    p.lgt50_M1 = FormationAge(log_age, cum1, 0.5);
    p.lgt90_M1 = FormationAge(log_age, cum1, 0.9);
  }
  if (total2 > 0.0) {
    p.lgt50_M2 = FormationAge(log_age, cum2, 0.5);
    p.lgt90_M2 = FormationAge(log_age, cum2, 0.9);
  }
}

}  // namespace qv
