#include "fit/law_coverage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "reddening/red_term.h"

namespace qv {
namespace {

constexpr int kLaws = 6;
constexpr float kScanFrom = 100.0f;      // ångström
constexpr float kScanTo = 1.0e6f;
constexpr float kScanFactor = 1.001f;    // between two scan wavelengths

bool InRange(LawCode law, float lambda) { return EvaluateLaw(law, lambda).in_range; }

// The edge between `inside` (in range) and `outside` (not), to adjacent
// floats: the last wavelength in range.
float Edge(LawCode law, float inside, float outside) {
  for (int k = 0; k < 200; ++k) {
    const float mid = inside + 0.5f * (outside - inside);
    if (mid == inside || mid == outside) break;
    (InRange(law, mid) ? inside : outside) = mid;
  }
  return inside;
}

LawRange ScanLaw(LawCode law) {
  float first = -1.0f, before_first = kScanFrom, last = -1.0f, after_last = kScanTo;
  float previous = kScanFrom;
  for (float l = kScanFrom; l <= kScanTo; l *= kScanFactor) {
    if (InRange(law, l)) {
      if (first < 0.0f) {
        first = l;
        before_first = previous;
      }
      last = l;
    } else if (first >= 0.0f && last == previous) {
      after_last = l;
    }
    previous = l;
  }
  if (first < 0.0f) return LawRange{};
  return LawRange{first == kScanFrom ? first : Edge(law, first, before_first),
                  Edge(law, last, after_last)};
}

// Linear interpolation of the transmission at `x` inside segment [a, b].
float At(float x, float a, float ta, float b, float tb) {
  return ta + (tb - ta) * ((x - a) / (b - a));
}

}  // namespace

LawRange RangeOfLaw(LawCode law) {
  // Each law is scanned the first time it is asked for (by whichever thread
  // comes first), so that a run scans only the laws its fits use.
  static std::array<std::once_flag, kLaws> scanned;
  static std::array<LawRange, kLaws> ranges;
  const int k = static_cast<int>(law);
  std::call_once(scanned[k], [k] { ranges[k] = ScanLaw(static_cast<LawCode>(k)); });
  return ranges[k];
}

float BandShareInRange(const std::vector<float>& lambda, const std::vector<float>& trans,
                       int npoints, LawRange range) {
  const int n = std::min({npoints, static_cast<int>(lambda.size()),
                          static_cast<int>(trans.size())});
  float whole = 0.0f, inside = 0.0f;
  for (int i = 0; i + 1 < n; ++i) {
    const float a = lambda[i], b = lambda[i + 1];
    if (!(b > a)) continue;
    const float ta = trans[i], tb = trans[i + 1];
    whole += 0.5f * (ta + tb) * (b - a);
    const float lo = std::max(a, range.lo), hi = std::min(b, range.hi);
    if (hi > lo) {
      inside += 0.5f * (At(lo, a, ta, b, tb) + At(hi, a, ta, b, tb)) * (hi - lo);
    }
  }
  if (!(whole > 0.0f)) return -999.0f;
  return std::clamp(inside / whole, 0.0f, 1.0f);
}

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameFloats(const std::vector<float>& kept, const std::vector<float>& v, std::size_t n) {
  // An empty vector may hold no storage at all: memcmp is not asked then.
  return kept.size() == n &&
         (n == 0 || std::memcmp(kept.data(), v.data(), n * sizeof(float)) == 0);
}

// BandShareInRange for filter `m` of a set, taken from `kept` when it holds
// the share for the same range and the same points, bit for bit, else
// computed and added to it.
float KeptBandShare(int m, const std::vector<float>& lambda, const std::vector<float>& trans,
                    int npoints, LawRange range, KeptBandShares& shares) {
  std::vector<std::vector<KeptShare>>& kept = shares.per_filter;
  const std::size_t n = static_cast<std::size_t>(std::max(
      0, std::min({npoints, static_cast<int>(lambda.size()), static_cast<int>(trans.size())})));
  if (kept.size() <= static_cast<std::size_t>(m)) kept.resize(static_cast<std::size_t>(m) + 1);
  std::vector<KeptShare>& at = kept[static_cast<std::size_t>(m)];
  for (const KeptShare& k : at) {
    if (SameBits(k.lo, range.lo) && SameBits(k.hi, range.hi) && SameFloats(k.lambda, lambda, n) &&
        SameFloats(k.trans, trans, n)) {
      return k.share;
    }
  }
  // A few laws per run: when more ranges or filters pass here, all go.
  constexpr std::size_t kMostPerFilter = 8;
  if (at.size() >= kMostPerFilter) at.clear();
  KeptShare made;
  made.lo = range.lo;
  made.hi = range.hi;
  made.lambda.assign(lambda.begin(), lambda.begin() + static_cast<std::ptrdiff_t>(n));
  made.trans.assign(trans.begin(), trans.begin() + static_cast<std::ptrdiff_t>(n));
  made.share = BandShareInRange(lambda, trans, npoints, range);
  at.push_back(std::move(made));
  return at.back().share;
}

}  // namespace

std::vector<float> LawCoverage(const FitState& fit, KeptBandShares* kept) {
  const FilterSet& f = fit.filters;
  const int nfil = std::max(0, f.Nfilters);
  std::vector<float> share(static_cast<std::size_t>(nfil), -999.0f);
  if (fit.NOl_grid <= 0) return share;
  const LawRange range = RangeOfLaw(SelectLaw(fit.fit.R_LawOPT));
  for (int m = 0; m < nfil && m < static_cast<int>(f.t_lambda.size()) &&
                  m < static_cast<int>(f.t_fluxes.size()) &&
                  m < static_cast<int>(f.npt_fil.size());
       ++m) {
    share[m] = kept != nullptr
                   ? KeptBandShare(m, f.t_lambda[m], f.t_fluxes[m], f.npt_fil[m], range, *kept)
                   : BandShareInRange(f.t_lambda[m], f.t_fluxes[m], f.npt_fil[m], range);
  }
  return share;
}

}  // namespace qv
