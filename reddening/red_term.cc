// The reddening term of a fit on the common wavelength grid.
#include "reddening/red_term.h"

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
                 std::int32_t& IsKeepOn, KeptLawValues* kept) {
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
    const LawValue value = values[i];
    float term = 0.0f;
    if (value.in_range) {
      // In float, in this order; q equal to qlbdnorm gives -0.0.
      term = -((value.q - qlbdnorm) * 0.4f);
    } else {
      ++out_of_range;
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
