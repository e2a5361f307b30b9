// The filter flux of a spectrum through one filter.
//
// Two ways give the same bits. The general way resamples the transmission
// onto every point of the spectrum, each search starting at the filter's first
// interval, and integrates the three products over the whole spectrum. When
// the spectrum and the filter both strictly increase, the quick way handles
// only the spectrum's points inside the filter plus one neighbour on each side
// (every point further out holds 0.0 in all three products, so its terms add
// zeros), walks the filter curve alongside the spectrum instead of searching
// it from the start, and for the trapezoid rule forms the three sums in one
// pass with the same float operations in the same order.
//
// A photon-counting band is integrated a third way (EvalPhotonFluxes): on the
// union of the spectrum's and the filter's points, with the weight λT, so
// that its magnitudes are those synphot gives an observation.
#include "photometry/filter_flux.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "reports/interpolation.h"
#include "common/missing.h"
#include "photometry/integration.h"

namespace qv {
namespace {

// Work arrays reused from call to call, one set per thread: they only spare
// allocations and change no result.
struct Scratch {
  std::vector<float> Ts, TK, TF, lT;
  std::vector<float> grid;  // a photon-counting band's union of points
};
Scratch& Work() {
  thread_local Scratch s;
  return s;
}

void Reserve(std::vector<float>& v, std::int32_t n) {
  if (static_cast<std::int32_t>(v.size()) < n) v.resize(static_cast<std::size_t>(n));
}

// The transmission at x, as the interpolation routine finds it when its search
// starts at the first interval: a hit on the filter's second point uses the
// interval that point starts (the first one for a two-point filter), a hit on
// a later point the interval it ends. `j` walks up the filter as x grows.
// Requires X strictly increasing, n >= 2 and X(1) <= x <= X(n).
struct FilterWalk {
  const float* X;
  const float* Y;
  std::int32_t n;
  std::int32_t j = 2;

  float At(float x) {
    std::int32_t i;
    if (x == X[1]) {
      i = n == 2 ? 0 : 1;
    } else if (X[1] > x) {
      i = 0;
    } else {
      while (X[j] < x) ++j;
      i = j - 1;
    }
    const float t = (x - X[i]) / (X[i + 1] - X[i]);
    return t * Y[i + 1] + (1.0f - t) * Y[i];
  }
};

// Flux and transmission at one point inside the filter: K is 1 where both are
// positive, Fp the flux there; a negative transmission then counts as 0.
// Written without branches, so that a loop of it can work on several points
// at once.
inline void Products(float flux, float ts, float& Ts, float& TK, float& TF) {
  const bool both = flux > 0.0f && ts > 0.0f;
  const float K = both ? 1.0f : 0.0f;
  const float Fp = both ? flux : 0.0f;
  Ts = ts < 0.0f ? 0.0f : ts;
  TK = Ts * K;
  TF = Ts * Fp;
}

// The trapezoid rule of IntegralALL on strictly increasing points
// x(0..M-1) over [li, lf], where the caller has already established that the
// window meets the points (no failure is possible). a is the first point at
// or above li, b the last at or below lf. The rule is split in two: the
// weight of each interval, which depends on the points only, and the sum of
// one value array with those weights, so that spectra on the same points
// share the weights. Each sum takes the same float operations in the same
// order as the rule does.
struct Trapezoid {
  const float* x;
  std::int32_t M, a, b;
  float li, lf;
};

// The weight of the interval each point starts (0.0 where the rule adds a
// zero-width term).
void TrapezoidWeights(const Trapezoid& t, float* w) {
  // Last point in the window that starts an interval; 0 when none.
  std::int32_t jlast = std::min(t.b, t.M - 2);
  if (jlast < t.a) jlast = 0;
  const bool cut_last = t.x[t.M - 1] > t.lf;
  for (std::int32_t k = 0; k < t.M; ++k) {
    float wk = 0.0f;
    if (k <= t.M - 2 && t.a <= k && k <= t.b) wk = t.x[k + 1] - t.x[k];
    if (cut_last && k == jlast) wk = 0.0f;
    w[k] = wk;
  }
}

// The rule's sums of two value arrays f and g with the weights w. The two
// sums are independent, so each gets the bits it gets alone, and the
// processor overlaps their additions.
void TrapezoidSums(const Trapezoid& t, const float* w, const float* f, const float* g,
                   float& sf, float& sg) {
  const float* x = t.x;
  const std::int32_t M = t.M;
  const std::int32_t a = t.a;
  const std::int32_t b = t.b;
  float s1 = 0.0f;
  float s2 = 0.0f;
  for (std::int32_t k = 0; k + 1 < M; ++k) {
    s1 = s1 + (0.5f * (f[k + 1] + f[k])) * w[k];
    s2 = s2 + (0.5f * (g[k + 1] + g[k])) * w[k];
  }
  s1 = s1 + (0.5f * (0.0f + f[M - 1])) * w[M - 1];
  s2 = s2 + (0.5f * (0.0f + g[M - 1])) * w[M - 1];
  if (a > 0 && x[a] != t.li) {
    const float u = (t.li - x[a - 1]) / (x[a] - x[a - 1]);
    const float h = x[a] - t.li;
    s1 = s1 + h * (0.5f * ((u * f[a] + (1.0f - u) * f[a - 1]) + f[a]));
    s2 = s2 + h * (0.5f * ((u * g[a] + (1.0f - u) * g[a - 1]) + g[a]));
  }
  if (b < M - 1 && x[b] != t.lf) {
    const float u = (t.lf - x[b]) / (x[b + 1] - x[b]);
    const float h = t.lf - x[b];
    s1 = s1 + h * (0.5f * ((u * f[b + 1] + (1.0f - u) * f[b]) + f[b]));
    s2 = s2 + h * (0.5f * ((u * g[b + 1] + (1.0f - u) * g[b]) + g[b]));
  }
  sf = s1;
  sg = s2;
}

// The rule's sum of one value array g with the weights w: the second sum of
// TrapezoidSums alone, the same float operations in the same order.
void TrapezoidSum(const Trapezoid& t, const float* w, const float* g, float& sg) {
  const float* x = t.x;
  const std::int32_t M = t.M;
  const std::int32_t a = t.a;
  const std::int32_t b = t.b;
  float s2 = 0.0f;
  for (std::int32_t k = 0; k + 1 < M; ++k) {
    s2 = s2 + (0.5f * (g[k + 1] + g[k])) * w[k];
  }
  s2 = s2 + (0.5f * (0.0f + g[M - 1])) * w[M - 1];
  if (a > 0 && x[a] != t.li) {
    const float u = (t.li - x[a - 1]) / (x[a] - x[a - 1]);
    const float h = x[a] - t.li;
    s2 = s2 + h * (0.5f * ((u * g[a] + (1.0f - u) * g[a - 1]) + g[a]));
  }
  if (b < M - 1 && x[b] != t.lf) {
    const float u = (t.lf - x[b]) / (x[b + 1] - x[b]);
    const float h = t.lf - x[b];
    s2 = s2 + h * (0.5f * ((u * g[b + 1] + (1.0f - u) * g[b]) + g[b]));
  }
  sg = s2;
}

// The TK and TF products of Products for M points (TF alone without
// `kWithTK`), written on the bits of the floats so that the compiler turns
// the loop into vector operations (float comparisons in a loop stop it): a
// float is positive when its bits less one fall below those of +infinity,
// and negative, not -0.0 and not a NaN, when its bits less those of the
// smallest negative float do. Each product is the same float multiplication
// as in Products, by 1.0, 0.0 or the flux chosen the same way.
template <bool kWithTK>
void FluxProducts(const float* __restrict flux, const float* __restrict ts, std::int32_t M,
                  float* __restrict TK, float* __restrict TF) {
  constexpr std::uint32_t kInfinity = 0x7F800000u;
  constexpr std::uint32_t kSmallestNegative = 0x80000001u;
  constexpr std::uint32_t kOne = 0x3F800000u;
  for (std::int32_t k = 0; k < M; ++k) {
    const std::uint32_t f = std::bit_cast<std::uint32_t>(flux[k]);
    const std::uint32_t t = std::bit_cast<std::uint32_t>(ts[k]);
    const std::uint32_t both =
        0u - static_cast<std::uint32_t>((f - 1u < kInfinity) & (t - 1u < kInfinity));
    const std::uint32_t negative = 0u - static_cast<std::uint32_t>(t - kSmallestNegative < kInfinity);
    const float Ts = std::bit_cast<float>(t & ~negative);
    if constexpr (kWithTK) TK[k] = Ts * std::bit_cast<float>(both & kOne);
    TF[k] = Ts * std::bit_cast<float>(both & f);
  }
}

// At most this many stretches are kept; when full, all go.
constexpr std::size_t kMaxStretches = 128;

bool SameFloats(const std::vector<float>& kept, const float* v, std::int32_t n) {
  return kept.size() == static_cast<std::size_t>(n) &&
         (n == 0 || std::memcmp(kept.data(), v, kept.size() * sizeof(float)) == 0);
}

// Fills the transmissions, weights and transmission integral of `s` for this
// filter and these points; the filter and points it is matched on are left
// to the caller.
void FillStretch(FilterStretch& s, const float* x, std::int32_t M, std::int32_t a, std::int32_t b,
                 const float* lf, const float* T, std::int32_t Nf) {
  s.a = a;
  s.b = b;
  s.ts.resize(static_cast<std::size_t>(M));
  s.w.resize(static_cast<std::size_t>(M));
  const float f_first = lf[0];
  const float f_last = lf[Nf - 1];
  FilterWalk walk{lf, T, Nf};
  std::vector<float>& Ts = Work().Ts;
  Reserve(Ts, M);
  for (std::int32_t k = 0; k < M; ++k) {
    const bool inside = f_first <= x[k] && x[k] <= f_last;
    // A point outside the filter gives 0.0 in every product, as a
    // transmission of 0.0 does.
    s.ts[k] = inside ? walk.At(x[k]) : 0.0f;
    float TK, TF;
    Products(0.0f, s.ts[k], Ts[k], TK, TF);
  }
  const Trapezoid t{x, M, a, b, f_first, f_last};
  TrapezoidWeights(t, s.w.data());
  float unused;
  TrapezoidSums(t, s.w.data(), Ts.data(), Ts.data(), s.I1, unused);
}

// The stretch `stretches` keeps for this filter and these points, made and
// kept when missing.
const FilterStretch& StretchOf(const float* x, std::int32_t M, std::int32_t a, std::int32_t b,
                               const float* lf, const float* T, std::int32_t Nf,
                               KeptStretches& stretches) {
  std::vector<std::unique_ptr<FilterStretch>>& kept = stretches.kept;
  // At most one kept stretch matches, so the search may start anywhere: it
  // starts after the one taken last, since spectra go through the filters in
  // the same order fit after fit.
  std::size_t& after_last = stretches.after_last;
  const std::size_t count = kept.size();
  std::size_t i = after_last < count ? after_last : 0;
  for (std::size_t tried = 0; tried < count; ++tried, i = i + 1 < count ? i + 1 : 0) {
    const FilterStretch& s = *kept[i];
    if (s.a == a && s.b == b && s.x.size() == static_cast<std::size_t>(M) && s.x[0] == x[0] &&
        SameFloats(s.lf, lf, Nf) && SameFloats(s.T, T, Nf) && SameFloats(s.x, x, M)) {
      after_last = i + 1;
      return s;
    }
  }
  if (kept.size() >= kMaxStretches) kept.clear();
  after_last = kept.size() + 1;
  auto s = std::make_unique<FilterStretch>();
  s->lf.assign(lf, lf + Nf);
  s->T.assign(T, T + Nf);
  s->x.assign(x, x + M);
  FillStretch(*s, s->x.data(), M, a, b, lf, T, Nf);
  kept.push_back(std::move(s));
  return *kept.back();
}

// A stretch for one use only (a spectrum met once, as the calibration
// spectra are, or a caller that keeps nothing), made in this thread's one
// scratch stretch and not kept.
const FilterStretch& StretchOnce(const float* x, std::int32_t M, std::int32_t a, std::int32_t b,
                                 const float* lf, const float* T, std::int32_t Nf) {
  // Refilled whole on every use: it only spares allocations and changes no
  // result.
  thread_local FilterStretch once;
  FillStretch(once, x, M, a, b, lf, T, Nf);
  return once;
}

// The filter's mean wavelength on its own points, ∫λT dλ / ∫T dλ: the
// area first, then the weighted area, so that a failing integral reports in
// that order.
float MeanWavelength(const float* lf, const float* T, std::int32_t Nf, std::int32_t& IsKeepOn,
                     std::int32_t Int_Rule, Output* out) {
  const float f_first = Nf >= 1 ? lf[0] : 0.0f;
  const float f_last = Nf >= 1 ? lf[Nf - 1] : 0.0f;
  const float Tarea = IntegralALL(lf, T, f_first, f_last, Nf, IsKeepOn, Int_Rule, out);
  std::vector<float>& lT = Work().lT;
  Reserve(lT, Nf);
  for (std::int32_t i = 0; i < Nf; ++i) lT[i] = lf[i] * T[i];
  const float lT_area = IntegralALL(lf, lT.data(), f_first, f_last, Nf, IsKeepOn, Int_Rule, out);
  return lT_area / Tarea;
}

}  // namespace

bool StrictlyIncreasing(const float* x, std::int32_t n) {
  // x[k - 1] < x[k] exactly when x[k] - x[k - 1] is positive: the difference
  // of two different floats is never zero, and a NaN or equal infinities give
  // a NaN. The test is made on the difference's bits (positive: its bits less
  // one fall below those of +infinity), without an early exit inside a block,
  // so that the compiler turns each block into vector operations.
  constexpr std::int32_t kBlock = 256;
  constexpr std::uint32_t kInfinity = 0x7F800000u;
  for (std::int32_t i = 1; i < n; i += kBlock) {
    const std::int32_t end = std::min(n, i + kBlock);
    std::uint32_t unordered = 0;
    for (std::int32_t k = i; k < end; ++k) {
      const std::uint32_t d = std::bit_cast<std::uint32_t>(x[k] - x[k - 1]);
      unordered |= static_cast<std::uint32_t>(d - 1u >= kInfinity);
    }
    if (unordered != 0) return false;
  }
  return true;
}

TFluxResult EvalTFluxesChecked(const float* ls, const float* Fs, std::int32_t Ns,
                               bool spectrum_increasing, const float* lf, const float* T,
                               std::int32_t Nf, bool filter_increasing, float A,
                               std::int32_t Int_Rule, std::int32_t& IsKeepOn,
                               bool want_lamb_eff, Output* out, bool want_cov_flux,
                               KeptStretches* kept) {
  Scratch& work = Work();
  TFluxResult r;
  const bool filter_ok = filter_increasing && Nf >= 2;
  const float f_first = Nf >= 1 ? lf[0] : 0.0f;
  const float f_last = Nf >= 1 ? lf[Nf - 1] : 0.0f;

  // The filter's area and mean wavelength on its own points. Skipped only
  // when asked and they can neither fail nor print.
  if (want_lamb_eff || !filter_ok) r.lamb_eff = MeanWavelength(lf, T, Nf, IsKeepOn, Int_Rule, out);

  if (Ns < 1 || Nf < 1 || f_first >= ls[Ns - 1] || ls[0] >= f_last) {
    r.T_F_Spec = kUndefined;
    r.Cov_Filt = 0.0f;
    r.Cov_Flux = 0.0f;
    return r;
  }

  float I1, I2, I3;
  bool cov_flux_left_out = false;
  if (spectrum_increasing && filter_ok) {
    // Points [start, end]: those inside the filter and one neighbour each side.
    const std::int32_t a = static_cast<std::int32_t>(std::lower_bound(ls, ls + Ns, f_first) - ls);
    const std::int32_t b =
        static_cast<std::int32_t>(std::upper_bound(ls, ls + Ns, f_last) - ls) - 1;
    const std::int32_t start = std::max(a - 1, 0);
    const std::int32_t end = std::min(b + 1, Ns - 1);
    const std::int32_t M = end - start + 1;
    Reserve(work.TK, M);
    Reserve(work.TF, M);
    float* TK = work.TK.data();
    float* TF = work.TF.data();
    const float* xs = ls + start;
    if (Int_Rule == kIntRuleTrapezoid) {
      const FilterStretch& st = kept != nullptr
                                    ? StretchOf(xs, M, a - start, b - start, lf, T, Nf, *kept)
                                    : StretchOnce(xs, M, a - start, b - start, lf, T, Nf);
      const Trapezoid t{xs, M, a - start, b - start, f_first, f_last};
      I1 = st.I1;
      if (want_cov_flux) {
        FluxProducts<true>(Fs + start, st.ts.data(), M, TK, TF);
        TrapezoidSums(t, st.w.data(), TK, TF, I2, I3);
      } else {
        // Neither can fail or print: the sampled share with positive flux
        // is left out.
        FluxProducts<false>(Fs + start, st.ts.data(), M, nullptr, TF);
        TrapezoidSum(t, st.w.data(), TF, I3);
        I2 = 0.0f;
        cov_flux_left_out = true;
      }
    } else {
      Reserve(work.Ts, M);
      float* Ts = work.Ts.data();
      FilterWalk walk{lf, T, Nf};
      for (std::int32_t k = 0; k < M; ++k) {
        const std::int32_t i = start + k;
        const float x = ls[i];
        if (f_first <= x && x <= f_last) {
          Products(Fs[i], walk.At(x), Ts[k], TK[k], TF[k]);
        } else {
          Ts[k] = 0.0f;
          TK[k] = 0.0f;
          TF[k] = 0.0f;
        }
      }
      I1 = IntegralALL(xs, Ts, f_first, f_last, M, IsKeepOn, Int_Rule, out);
      I2 = IntegralALL(xs, TK, f_first, f_last, M, IsKeepOn, Int_Rule, out);
      I3 = IntegralALL(xs, TF, f_first, f_last, M, IsKeepOn, Int_Rule, out);
    }
  } else {
    Reserve(work.Ts, Ns);
    Reserve(work.TK, Ns);
    Reserve(work.TF, Ns);
    float* Ts = work.Ts.data();
    float* TK = work.TK.data();
    float* TF = work.TF.data();
    for (std::int32_t i = 0; i < Ns; ++i) {
      const float x = ls[i];
      if (f_first <= x && x <= f_last) {
        std::int32_t ilastval = -999;
        Products(Fs[i], LINEAR1_Deg(x, lf, T, Nf, ilastval, 0), Ts[i], TK[i], TF[i]);
      } else {
        Ts[i] = 0.0f;
        TK[i] = 0.0f;
        TF[i] = 0.0f;
      }
    }
    I1 = IntegralALL(ls, Ts, f_first, f_last, Ns, IsKeepOn, Int_Rule, out);
    I2 = IntegralALL(ls, TK, f_first, f_last, Ns, IsKeepOn, Int_Rule, out);
    I3 = IntegralALL(ls, TF, f_first, f_last, Ns, IsKeepOn, Int_Rule, out);
  }
  r.Cov_Filt = I1 / A;
  r.Cov_Flux = cov_flux_left_out ? kUndefined : I2 / A;
  r.T_F_Spec = I3 / A;
  return r;
}

TFluxResult EvalPhotonFluxes(const float* ls, const float* Fs, std::int32_t Ns,
                             bool spectrum_increasing, const float* lf, const float* T,
                             std::int32_t Nf, bool filter_increasing, float A_photon,
                             std::int32_t Int_Rule, std::int32_t& IsKeepOn, bool want_lamb_eff,
                             Output* out) {
  const bool filter_ok = filter_increasing && Nf >= 2;
  if (!(spectrum_increasing && filter_ok)) {
    // Some integral fails here whatever the weight: the energy-counting
    // evaluation makes the same failures with the same lines.
    return EvalTFluxesChecked(ls, Fs, Ns, spectrum_increasing, lf, T, Nf, filter_increasing,
                              A_photon, Int_Rule, IsKeepOn, want_lamb_eff, out);
  }
  Scratch& work = Work();
  TFluxResult r;
  const float f_first = lf[0];
  const float f_last = lf[Nf - 1];
  // The same two integrals, in the same order, as for an energy band.
  if (want_lamb_eff) r.lamb_eff = MeanWavelength(lf, T, Nf, IsKeepOn, Int_Rule, out);
  if (Ns < 1 || f_first >= ls[Ns - 1] || ls[0] >= f_last) {
    r.T_F_Spec = kUndefined;
    r.Cov_Filt = 0.0f;
    r.Cov_Flux = 0.0f;
    return r;
  }

  // The spectrum's points inside the filter, [a, b], and the filter's points
  // inside the spectrum, [p, q], merged in increasing order; a wavelength
  // both hold is taken once. Both ranges are not empty, since the two
  // overlap over more than a point, and every point of either lies inside
  // the other curve, so each value is interpolated, never extrapolated.
  const std::int32_t a = static_cast<std::int32_t>(std::lower_bound(ls, ls + Ns, f_first) - ls);
  const std::int32_t b =
      static_cast<std::int32_t>(std::upper_bound(ls, ls + Ns, f_last) - ls) - 1;
  const std::int32_t p = static_cast<std::int32_t>(std::lower_bound(lf, lf + Nf, ls[0]) - lf);
  const std::int32_t q =
      static_cast<std::int32_t>(std::upper_bound(lf, lf + Nf, ls[Ns - 1]) - lf) - 1;
  const std::int32_t most = (b - a + 1) + (q - p + 1);
  Reserve(work.grid, most);
  Reserve(work.Ts, most);
  Reserve(work.TK, most);
  Reserve(work.TF, most);
  float* x = work.grid.data();
  float* W = work.Ts.data();
  float* WK = work.TK.data();
  float* WF = work.TF.data();
  FilterWalk walk{lf, T, Nf};
  std::int32_t i = a;
  std::int32_t j = p;
  std::int32_t n = 0;
  while (i <= b || j <= q) {
    // The wavelength, the transmission there and the photon flux density
    // F·λ there (which, as synphot does, is what is interpolated linearly
    // between the spectrum's points).
    float at, photons, ts;
    if (j > q || (i <= b && ls[i] < lf[j])) {
      at = ls[i];
      photons = Fs[i] * at;
      ts = walk.At(at);
      ++i;
    } else if (i > b || lf[j] < ls[i]) {
      // A filter point strictly between spectrum points i - 1 and i (i may
      // be b + 1 here: the first point past the filter).
      at = lf[j];
      ts = T[j];
      const float u = (at - ls[i - 1]) / (ls[i] - ls[i - 1]);
      photons = u * (Fs[i] * ls[i]) + (1.0f - u) * (Fs[i - 1] * ls[i - 1]);
      ++j;
    } else {
      at = ls[i];
      photons = Fs[i] * at;
      ts = T[j];
      ++i;
      ++j;
    }
    // λT, and the products of Products with that weight.
    const float Ts = ts < 0.0f ? 0.0f : ts;
    const bool both = photons > 0.0f && ts > 0.0f;
    const float w = at * Ts;
    x[n] = at;
    W[n] = w;
    WK[n] = both ? w : 0.0f;
    WF[n] = both ? Ts * photons : 0.0f;
    ++n;
  }
  const float I1 = IntegralALL(x, W, f_first, f_last, n, IsKeepOn, Int_Rule, out);
  const float I2 = IntegralALL(x, WK, f_first, f_last, n, IsKeepOn, Int_Rule, out);
  const float I3 = IntegralALL(x, WF, f_first, f_last, n, IsKeepOn, Int_Rule, out);
  r.Cov_Filt = I1 / A_photon;
  r.Cov_Flux = I2 / A_photon;
  r.T_F_Spec = I3 / A_photon;
  return r;
}

TFluxResult EvalTFluxes(const float* ls, const float* Fs, std::int32_t Ns, const float* lf,
                        const float* T, std::int32_t Nf, float A, std::int32_t Int_Rule,
                        std::int32_t& IsKeepOn, Output* out) {
  return EvalTFluxesChecked(ls, Fs, Ns, StrictlyIncreasing(ls, Ns), lf, T, Nf,
                            StrictlyIncreasing(lf, Nf), A, Int_Rule, IsKeepOn, true, out);
}

}  // namespace qv
