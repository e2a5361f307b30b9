// The filter flux of a spectrum: its transmission-weighted mean flux density
// through one filter, the filter's mean wavelength and how much of the filter
// the spectrum samples.
#ifndef QV_PHOTOMETRY_FILTER_FLUX_H_
#define QV_PHOTOMETRY_FILTER_FLUX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/missing.h"

namespace qv {

class Output;

// The filter flux of one spectrum through one filter.
struct TFluxResult {
  float T_F_Spec = kUndefined;  // transmission-weighted mean flux density
  float lamb_eff = kUndefined;  // filter mean wavelength, ångström
  float Cov_Filt = 0.0f;     // share of the filter area sampled
  float Cov_Flux = 0.0f;     // share sampled with positive flux
};

// Passes the spectrum (ls, Fs)(1..Ns) through the filter (lf, T)(1..Nf), both
// in ångström, with A the filter's area. The transmission is interpolated
// onto the spectrum's points inside the filter (negative values count as 0),
// and three integrals over [lf(1), lf(Nf)] on those points give the shares of
// the area sampled (Cov_Filt) and sampled with positive flux (Cov_Flux), and
// the mean flux density of the points where flux and transmission are both
// positive (T_F_Spec). A spectrum that does not overlap the filter, or has no
// point, gives T_F_Spec -999.0 and shares 0.0. lamb_eff is always computed.
// A failing integral prints its lines on `out` (when given) and clears
// IsKeepOn; its -999.0 is carried into the ratios as it stands.
TFluxResult EvalTFluxes(const float* ls, const float* Fs, std::int32_t Ns, const float* lf,
                        const float* T, std::int32_t Nf, float A, std::int32_t Int_Rule,
                        std::int32_t& IsKeepOn, Output* out);

// What passing spectra through one filter on one stretch of wavelengths has
// in common whatever the fluxes: the transmission at each point (0.0 outside
// the filter), the trapezoid weights and the integral of the transmission,
// with the filter and the points they were made for.
struct FilterStretch {
  std::vector<float> lf, T;  // the filter's points
  std::vector<float> x;      // the spectrum's points in the stretch
  std::int32_t a = 0, b = 0;
  std::vector<float> ts, w;
  float I1 = 0.0f;
};

// The stretches that spectra have been passed through, kept for the spectra
// that follow: the observed, combined and model spectra of a fit go through
// every filter, the three model spectra on the same grid and, in a batch,
// most fits on the same wavelengths. A stretch is taken again only for the
// same filter and the same points, bit for bit. `after_last` is the position
// after the stretch taken last, where the next search starts.
struct KeptStretches {
  std::vector<std::unique_ptr<FilterStretch>> kept;
  std::size_t after_last = 0;
};

// True when x(1..n) strictly increases (a value that is not a number fails).
bool StrictlyIncreasing(const float* x, std::int32_t n);

// EvalTFluxes for callers that pass one spectrum through many filters, or many
// spectra through one filter, and have checked the wavelengths once with
// StrictlyIncreasing. The results are those of EvalTFluxes, bit for bit. With
// `want_lamb_eff` false and a strictly increasing filter of two points or
// more, the filter's own two integrals (which then cannot fail) are skipped
// and lamb_eff is left at -999.0. With `want_cov_flux` false, Cov_Flux may
// be left out where its integral cannot fail or print (the trapezoid rule on
// strictly increasing spectrum and filter): it is then -999.0, and the other
// results are unchanged. With `kept`, what the trapezoid rule needs of filter
// and points alone is taken from, or added to, the stretches kept there for
// spectra on the same points; without it (a spectrum met once) nothing is
// kept.
TFluxResult EvalTFluxesChecked(const float* ls, const float* Fs, std::int32_t Ns,
                               bool spectrum_increasing, const float* lf, const float* T,
                               std::int32_t Nf, bool filter_increasing, float A,
                               std::int32_t Int_Rule, std::int32_t& IsKeepOn,
                               bool want_lamb_eff, Output* out, bool want_cov_flux = true,
                               KeptStretches* kept = nullptr);

// The filter flux of a photon-counting band: EvalTFluxesChecked's results
// with the flux weighted by λT instead of T, A_photon the band's area
// ∫λT dλ on its own points (Å²). When the spectrum and the filter both
// strictly increase (the filter with two points or more), the three
// integrals ∫λT, ∫λT where the flux is positive, and ∫F λT are taken with
// rule `Int_Rule` on the union of the spectrum's points inside the filter
// and the filter's points inside the spectrum, the transmission and the
// photon flux density F·λ each interpolated linearly onto the other's
// points (a negative transmission counts as 0), as synphot samples an
// observation; Cov_Filt
// and Cov_Flux are then shares of ∫λT. Otherwise the band cannot be
// integrated and fails exactly as an energy-counting band does (the same
// lines, IsKeepOn cleared). lamb_eff is the filter's mean wavelength
// ∫λT dλ / ∫T dλ, as for any band.
TFluxResult EvalPhotonFluxes(const float* ls, const float* Fs, std::int32_t Ns,
                             bool spectrum_increasing, const float* lf, const float* T,
                             std::int32_t Nf, bool filter_increasing, float A_photon,
                             std::int32_t Int_Rule, std::int32_t& IsKeepOn, bool want_lamb_eff,
                             Output* out);

}  // namespace qv

#endif  // QV_PHOTOMETRY_FILTER_FLUX_H_
