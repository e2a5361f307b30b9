// The reddening term of a fit on the common wavelength grid.
#include "reddening/red_term.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "reddening/analytic_laws.h"
#include "reddening/gordon_laws.h"
#include "reddening/reddening.h"

namespace qv {
namespace {

// R_V of the Milky Way curve used for every fit.
constexpr float kMilkyWayRV = 3.1f;

// At most this many laws on grids are kept; when full, all go.
constexpr std::size_t kMaxLawsOnGrids = 16;

// EvaluateLaw(law, lambda) for the first `n` wavelengths of `lambda`: taken
// from `kept` when it holds them for the same law and the same wavelengths,
// bit for bit, else computed (and added to `kept` when given, else made in
// `unkept`).
const std::vector<LawValue>& LawValues(LawCode law, const std::vector<float>& lambda,
                                       std::size_t n, KeptLawValues* kept,
                                       std::vector<LawValue>& unkept) {
  if (kept == nullptr) {
    unkept.clear();
    unkept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) unkept.push_back(EvaluateLaw(law, lambda[i]));
    return unkept;
  }
  std::vector<LawOnGrid>& laws = kept->laws;
  for (const LawOnGrid& k : laws) {
    if (k.law == law && k.grid.size() == n &&
        (n == 0 || std::memcmp(k.grid.data(), lambda.data(), n * sizeof(float)) == 0)) {
      return k.values;
    }
  }
  if (laws.size() >= kMaxLawsOnGrids) laws.clear();
  LawOnGrid made{law, std::vector<float>(lambda.begin(), lambda.begin() + n), {}};
  made.values.reserve(n);
  for (std::size_t i = 0; i < n; ++i) made.values.push_back(EvaluateLaw(law, lambda[i]));
  laws.push_back(std::move(made));
  return laws.back().values;
}

}  // namespace

LawEnds EndsOf(LawCode law) {
  // Found once per law by bisection on the floats between a documented end,
  // which the law takes, and a wavelength it does not take (half or twice
  // the end): a positive float's bits order like its value.
  static const auto kEnds = [] {
    const float documented[6][2] = {{1200.0f, 22000.0f}, {912.0f, 31149.0f},
                                    {1000.0f, 33333.0f}, {1194.0f, 21978.0f},
                                    {1194.0f, 21978.0f}, {1194.0f, 21978.0f}};
    std::array<LawEnds, 6> ends{};
    for (int k = 0; k < 6; ++k) {
      const LawCode code = static_cast<LawCode>(k);
      auto in = [&](std::uint32_t bits) {
        return EvaluateLaw(code, std::bit_cast<float>(bits)).in_range;
      };
      auto edge = [&](float inside, float outside) {
        std::uint32_t a = std::bit_cast<std::uint32_t>(inside);
        std::uint32_t b = std::bit_cast<std::uint32_t>(outside);
        while (a + 1 != b && b + 1 != a) {
          const std::uint32_t mid = a / 2 + b / 2 + (a & b & 1u);
          (in(mid) ? a : b) = mid;
        }
        return std::bit_cast<float>(a);
      };
      ends[k] = {edge(documented[k][0], documented[k][0] / 2.0f),
                 edge(documented[k][1], documented[k][1] * 2.0f)};
    }
    return ends;
  }();
  return kEnds[static_cast<std::size_t>(law)];
}

LawValue EvaluateLaw(LawCode law, float lambda, LawBeyond beyond) {
  const LawValue value = EvaluateLaw(law, lambda);
  if (value.in_range || beyond != LawBeyond::kHold || std::isnan(lambda)) return value;
  const LawEnds ends = EndsOf(law);
  return EvaluateLaw(law, lambda < ends.first ? ends.first : ends.last);
}

LawCode SelectLaw(std::string_view R_LawOPT) {
  while (!R_LawOPT.empty() && R_LawOPT.back() == ' ') R_LawOPT.remove_suffix(1);
  if (R_LawOPT == "CAL") return LawCode::kCAL;
  if (R_LawOPT == "CCM") return LawCode::kCCM;
  if (R_LawOPT == "GD1") return LawCode::kGD1;
  if (R_LawOPT == "GD2") return LawCode::kGD2;
  if (R_LawOPT == "GD3") return LawCode::kGD3;
  return LawCode::kCCJ;
}

LawValue EvaluateLaw(LawCode law, float lambda) {
  switch (law) {
    case LawCode::kCAL:
      return CalzettiLaw(lambda);
    case LawCode::kCCJ:
      return CalzettiExtendedLaw(lambda);
    case LawCode::kCCM:
      return CardelliLaw(lambda, kMilkyWayRV);
    default:
      return GordonLaw(lambda, *GordonColumn(law));
  }
}

void EvalRedTerm(const std::vector<float>& b_lambda, std::vector<float>& red_term,
                 float lbd_norm, float& qlbdnorm, std::string_view R_LawOPT, FitLog& log,
                 std::int32_t& IsKeepOn, KeptLawValues* kept, LawBeyond beyond) {
  red_term.assign(b_lambda.size(), 0.0f);
  qlbdnorm = 0.0f;

  // The grid is the leading slots that hold a wavelength of at least 0; the
  // slots past the vector hold the fill value -999 and are never counted.
  std::size_t N = 0;
  for (const float lambda : b_lambda) {
    if (lambda >= 0.0f) ++N;
  }

  const LawCode law = SelectLaw(R_LawOPT);
  // An out-of-range normalisation wavelength is a problem of the fit: it is
  // reported and clears IsKeepOn, and every term becomes -0.4·q(λ).
  qlbdnorm = LawOrReport(EvaluateLaw(law, lbd_norm), law, log, IsKeepOn);

  // A grid point outside the law's range costs one report and an unreddened
  // point, never the fit's status, whatever it was. Those reports, all
  // alike, are made together after the loop, in one piece of memory, and
  // kept as notes.
  std::size_t out_of_range = 0;
  std::vector<LawValue> unkept;
  const std::vector<LawValue>& values = LawValues(law, b_lambda, N, kept, unkept);
  for (std::size_t i = 0; i < N; ++i) {
    const float lambda = b_lambda[i];
    LawValue value = values[i];
    if (!value.in_range) {
      // Still reported below: the law was asked outside its range.
      value = EvaluateLaw(law, lambda, beyond);
      ++out_of_range;
    }
    float term = 0.0f;
    if (value.in_range) {
      // In float, in this order; q equal to qlbdnorm gives -0.0.
      term = -((value.q - qlbdnorm) * 0.4f);
    }
    if (lambda == lbd_norm) term = 0.0f;
    red_term[i] = term;
  }
  NoteLawOutOfRange(law, log, out_of_range);

  // An empty grid, or one whose every term is positive (brighter than at
  // lbd_norm everywhere, which no reddening does), is a problem of the fit.
  bool all_positive = true;
  for (std::size_t i = 0; i < N && all_positive; ++i) {
    if (!(red_term[i] > 0.0f)) all_positive = false;
  }
  if (N == 0 || all_positive) IsKeepOn = 0;
}

}  // namespace qv
