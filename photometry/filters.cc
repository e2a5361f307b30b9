// The filter set: filter list, filter curves, calibration spectra and the
// per-filter calibration.
#include "photometry/filters.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "common/missing.h"
#include "cache/parse_cache.h"
#include "records/format.h"
#include "records/reader.h"
#include "reports/console.h"
#include "common/text.h"
#include "photometry/filter_cache.h"
#include "photometry/filter_flux.h"
#include "photometry/filter_files.h"
#include "photometry/filter_library.h"
#include "photometry/integration.h"

namespace qv {
namespace {

// Speed of light in km/s and the factor that turns it into Å/s, applied one
// after the other in float so that the frequency areas match bit for bit.
constexpr float kLightSpeedKmPerS = 299792.458f;
constexpr float kKmToAngstrom = 1.0E+13f;
// The AB magnitude of a flux density of 1 erg s^-1 cm^-2 Hz^-1 is -48.6.
constexpr float kABOffset = 48.6f;
// The Thuan-Gunn system puts BD+17d4708 at this magnitude in every filter.
constexpr float kTGStandardMag = 9.5f;

constexpr std::string_view kCalibrationWarning = "[ReadFilters] WARNING! NO SPECTRUM READ @@@@@@@";
constexpr std::string_view kListWarning = "[ReadFilters] WARNING! PROBLEM - Filters List @";

const Format& QuestionLine() {
  static const Format kQuestions = CompileFormat("(4x,65('?'))");
  return kQuestions;
}

// The failures end the run after their console lines and one line on
// standard error, `what`, that names the file and what was wrong with it.
[[noreturn]] void ListFailure(Output& out, std::int32_t& IsKeepOn, const std::string& what) {
  out.Line(QuestionLine(), {});
  out.Text(kListWarning);
  out.Line(QuestionLine(), {});
  IsKeepOn = 0;
  throw Error(ErrorKind::kRunInput, what);
}

[[noreturn]] void CalibrationFailure(Output& out, std::int32_t& IsKeepOn,
                                     const std::string& what) {
  out.Line(QuestionLine(), {});
  out.Text(kCalibrationWarning);
  out.Line(QuestionLine(), {});
  ListFailure(out, IsKeepOn, what);
}

// Ends the run as an input statement of `path` that stopped at `where`
// would (exit status 2, see FailInput).
[[noreturn]] void FailParse(const std::string& path, const ParseStop& where,
                            std::string_view expected) {
  RecordSource at;
  at.name = path;
  at.record = where.record;
  at.at_end = where.at_end;
  FailInput(at, expected);
}

// Where a filter file was named: entry `entry` (0-based, read successfully)
// of the filter list `list_name`, as the text of a failure line.
std::string NamedIn(const std::string& list_name, const FilterList& list, std::size_t entry) {
  return "named on line " + std::to_string(list.entries[entry].where.record) + " of " +
         Quoted(list_name);
}

// Acts on a calibration spectrum as parsed: a spectrum that could not be read
// whole ends the run with its console lines.
void CheckCalibration(const std::string& path, const CalibrationSpectrum& s,
                      std::int32_t& IsKeepOn, Output& out) {
  using Stop = CalibrationSpectrum::Stop;
  switch (s.stop) {
    case Stop::kComplete:
      return;
    case Stop::kNotOpened:
      CalibrationFailure(out, IsKeepOn, "cannot open the calibration spectrum " + Quoted(path));
    case Stop::kHeader:
      if (s.status == IoStatus::kEnd) {
        FailParse(path, s.where, "a spectrum label and its number of points");
      }
      CalibrationFailure(out, IsKeepOn, "the calibration spectrum " + Quoted(path) +
                                            " does not start with a label and its number of "
                                            "points (1 to 10000) on line " +
                                            std::to_string(s.where.record));
    case Stop::kPoint:
      if (s.status == IoStatus::kEnd) FailParse(path, s.where, "a wavelength and a flux");
      CalibrationFailure(out, IsKeepOn, "cannot read a wavelength and a flux on line " +
                                            std::to_string(s.where.record) +
                                            " of the calibration spectrum " + Quoted(path));
  }
}

// Acts on filter file `entry` of the filter list as parsed: a file that
// cannot be opened or read, or holds fewer than the two points the integrals
// of a filter need, ends the run with its console lines.
void CheckFilterCurve(const std::string& path, const FilterCurve& c, std::int32_t& IsKeepOn,
                      const std::string& list_name, const FilterList& list, std::size_t entry,
                      Output& out) {
  if (!c.opened) {
    ListFailure(out, IsKeepOn,
                "cannot open the filter file " + Quoted(path) + " " +
                    NamedIn(list_name, list, entry));
  }
  if (c.unreadable) {
    ListFailure(out, IsKeepOn,
                "cannot read line " + std::to_string(c.where.record) + " of the filter file " +
                    Quoted(path) + " " + NamedIn(list_name, list, entry));
  }
  if (c.lambda.size() < 2) {
    ListFailure(out, IsKeepOn, "the filter file " + Quoted(path) + " " +
                                   NamedIn(list_name, list, entry) +
                                   " holds fewer than two points after its 15 header lines");
  }
}

// The weighting of filter file `entry` of the filter list: the list's word
// after the file name, else the file header's, else energy counting. A
// header that declares another word ends the run with its console lines.
Weighting WeightingFor(const FilterListEntry& named, const FilterCurve& c,
                       const std::string& path, const std::string& list_name,
                       const FilterList& list, std::size_t entry, std::int32_t& IsKeepOn,
                       Output& out) {
  DeclaredWeighting w = named.weighting;
  if (w == DeclaredWeighting::kNone) {
    w = c.weighting;
    if (w == DeclaredWeighting::kUnknown) {
      ListFailure(out, IsKeepOn,
                  "the filter file " + Quoted(path) + " " + NamedIn(list_name, list, entry) +
                      " declares the weighting " + Quoted(c.weighting_word) + " on line " +
                      std::to_string(c.weighting_record) + ": it is photon or energy");
    }
  }
  return w == DeclaredWeighting::kPhoton ? Weighting::kPhoton : Weighting::kEnergy;
}

// The parse of `path` by `parse(path)`: from the cache's map `kept` while the
// file is unchanged, else from the run's shared store or the file (see
// CachedParse); a parse that read its file whole is kept. Without a cache the
// file is parsed into `scratch`. `all_kept` is cleared unless the parse came
// from `kept`.
template <class T, class Parse>
const T& ParseOf(const std::string& path, FilterCache* cache, ParseMap<T>* kept,
                 ParseStore<T>* store, T& scratch, bool& all_kept, Parse&& parse) {
  if (cache == nullptr) {
    scratch = parse(path);
    return scratch;
  }
  bool from_kept = false;
  const T& value = CachedParse(
      *kept, store, path, scratch, [&] { return parse(path); },
      [](const T& v) { return IsComplete(v); }, &from_kept);
  if (!from_kept) all_kept = false;
  return value;
}

const CalibrationSpectrum& CalibrationOf(const std::string& path, FilterCache* cache,
                                         CalibrationSpectrum& scratch, std::int32_t& IsKeepOn,
                                         bool& all_kept, Output& out) {
  const CalibrationSpectrum& s =
      ParseOf(path, cache, cache != nullptr ? &cache->spectra : nullptr,
              cache != nullptr && cache->shared != nullptr ? &cache->shared->spectra : nullptr,
              scratch, all_kept, ParseCalibration);
  CheckCalibration(path, s, IsKeepOn, out);
  return s;
}

// The areas of filter m of `set` on its own points: in wavelength (Å), of
// its weight (∫λT dλ for a photon-counting band, in Å², else ∫T dλ) and in
// frequency (∫T c/λ² dλ in Hz, or ∫T c/λ dλ for a photon-counting band).
void FilterAreas(FilterSet& set, std::size_t m, std::int32_t Int_Rule, std::int32_t& IsKeepOn,
                 std::vector<float>& X, Output& out) {
  const std::vector<float>& lambda = set.t_lambda[m];
  const std::vector<float>& T = set.t_fluxes[m];
  const std::int32_t Nf = set.npt_fil[m];
  const float first = lambda.front();
  const float last = lambda.back();
  const bool photon = WeightingOf(set, m) == Weighting::kPhoton;

  set.T_l_Area[m] = IntegralALL(lambda.data(), T.data(), first, last, Nf, IsKeepOn, Int_Rule, &out);

  X.resize(static_cast<std::size_t>(Nf));
  if (photon) {
    // λT on the filter's points, then T·c/λ, c in Å/s.
    for (std::int32_t i = 0; i < Nf; ++i) X[i] = lambda[i] * T[i];
    set.T_w_Area[m] =
        IntegralALL(lambda.data(), X.data(), first, last, Nf, IsKeepOn, Int_Rule, &out);
    for (std::int32_t i = 0; i < Nf; ++i) {
      X[i] = (T[i] / lambda[i]) * kLightSpeedKmPerS;
      X[i] = kKmToAngstrom * X[i];
    }
  } else {
    set.T_w_Area[m] = set.T_l_Area[m];
    // T·c/λ² on the filter's points, c in Å/s.
    for (std::int32_t i = 0; i < Nf; ++i) {
      X[i] = (T[i] / (lambda[i] * lambda[i])) * kLightSpeedKmPerS;
      X[i] = kKmToAngstrom * X[i];
    }
  }
  set.T_n_Area[m] = IntegralALL(lambda.data(), X.data(), first, last, Nf, IsKeepOn, Int_Rule, &out);
}

// Calibrates filter m of `set` (whose calibration arrays hold n values) on
// the calibration spectra: its areas in wavelength and frequency, Vega's
// filter flux and mean wavelength, Vega's AB and Thuan-Gunn magnitudes. A
// failing integral prints its lines, leaves -999.0 in the value concerned
// and clears IsKeepOn. A photon-counting band takes the same steps with its
// weight λT: its weight's area ∫λT dλ, its frequency area ∫T c/λ dλ and
// photon-weighted filter fluxes of the three spectra.
void CalibrateFilter(FilterSet& set, std::size_t m, const CalibrationSpectrum& vega,
                     const CalibrationSpectrum& sun, const CalibrationSpectrum& fbd,
                     std::int32_t Int_Rule, std::int32_t& IsKeepOn, std::vector<float>& X,
                     Output& out) {
  const std::vector<float>& lambda = set.t_lambda[m];
  const std::vector<float>& T = set.t_fluxes[m];
  const std::int32_t Nf = set.npt_fil[m];
  const bool photon = WeightingOf(set, m) == Weighting::kPhoton;
  FilterAreas(set, m, Int_Rule, IsKeepOn, X, out);

  const bool filter_increasing = StrictlyIncreasing(lambda.data(), Nf);
  const float A = set.T_w_Area[m];
  // The filter flux of one calibration spectrum with the band's weighting.
  auto flux_of = [&](const CalibrationSpectrum& s, bool want_lamb_eff) {
    const std::int32_t Ns = static_cast<std::int32_t>(s.lambda.size());
    return photon ? EvalPhotonFluxes(s.lambda.data(), s.flux.data(), Ns, s.increasing,
                                     lambda.data(), T.data(), Nf, filter_increasing, A, Int_Rule,
                                     IsKeepOn, want_lamb_eff, &out)
                  : EvalTFluxesChecked(s.lambda.data(), s.flux.data(), Ns, s.increasing,
                                       lambda.data(), T.data(), Nf, filter_increasing, A,
                                       Int_Rule, IsKeepOn, want_lamb_eff, &out);
  };
  const TFluxResult on_vega = flux_of(vega, true);
  set.T_F_Vega[m] = on_vega.T_F_Spec;
  set.lamb_eff[m] = on_vega.lamb_eff;
  // The Sun's filter flux is not used; it is evaluated all the same, so that
  // a broken solar spectrum is reported as any other.
  flux_of(sun, false);
  const float FBD = flux_of(fbd, false).T_F_Spec;

  set.M_ABVega[m] =
      -(2.5f * std::log10((A * set.T_F_Vega[m]) / set.T_n_Area[m])) - kABOffset;
  set.T_G_Vega[m] = FBD > 0.0f ? kTGStandardMag - 2.5f * std::log10(set.T_F_Vega[m] / FBD)
                               : kUndefined;
}

}  // namespace

BandProperties BandPropertiesOf(const FilterSet& set, std::size_t m) {
  BandProperties p;
  p.weighting = WeightingOf(set, m);
  auto at = [m](const std::vector<float>& v) { return m < v.size() ? v[m] : kUndefined; };
  auto formed = [](float v) { return v != kUndefined && std::isfinite(v); };
  p.lambda_mean = at(set.lamb_eff);
  // The frequency area holds c as the calibration applied it, in float.
  const double c = static_cast<double>(kLightSpeedKmPerS) * static_cast<double>(kKmToAngstrom);
  const float T_l = at(set.T_l_Area);
  const float T_n = at(set.T_n_Area);
  const float T_w = p.weighting == Weighting::kPhoton ? at(set.T_w_Area) : T_l;
  if (formed(T_w) && formed(T_n) && T_w > 0.0f && T_n > 0.0f) {
    p.lambda_pivot = static_cast<float>(std::sqrt(c * T_w / T_n));
    p.zp_ab = static_cast<float>(std::pow(10.0, -0.4 * static_cast<double>(kABOffset)) *
                                 static_cast<double>(T_n) / static_cast<double>(T_w));
  }
  if (m < set.t_fluxes.size() && formed(T_l)) {
    float peak = 0.0f;
    for (const float t : set.t_fluxes[m]) peak = std::max(peak, t);
    if (peak > 0.0f) p.width = T_l / peak;
  }
  const float vega = at(set.T_F_Vega);
  if (formed(vega)) p.zp_vega = vega;
  return p;
}

void ReadFilters(const std::string& filter_dir, std::int32_t Int_Rule, FilterSet& set,
                 std::int32_t& IsKeepOn, Output& out, std::int32_t show, FilterCache* cache,
                 std::string_view filter_library) {
  static const Format kEcho = CompileFormat("(4x,a,a)");
  static const Format kI15 = CompileFormat("(i15)");
  static const Format kF155 = CompileFormat("(f15.5)");
  static const Format kE155 = CompileFormat("(e15.5)");

  if (IsKeepOn == 0) return;
  set = FilterSet{};

  const std::string prefix = FilterDirPrefix(filter_dir);
  // Whether every file of the set came from the cache unchanged.
  bool all_kept = cache != nullptr;
  CalibrationSpectrum vega_read, sun_read, fbd_read;
  const CalibrationSpectrum& vega = CalibrationOf(FilterFilePath(prefix, "VegaLR.dat"), cache,
                                                  vega_read, IsKeepOn, all_kept, out);
  const CalibrationSpectrum& sun = CalibrationOf(FilterFilePath(prefix, "Sun_LR.dat"), cache,
                                                 sun_read, IsKeepOn, all_kept, out);
  const CalibrationSpectrum& fbd = CalibrationOf(FilterFilePath(prefix, "BD+17d4708.dat"), cache,
                                                 fbd_read, IsKeepOn, all_kept, out);

  // The list is parsed whole, but its outcomes are acted on in the order of
  // reading it beside its filter files: its count now, name m when filter m
  // is reached, so that the failure reported is the first one met.
  const std::string list_name = FilterFilePath(prefix, "ListFilters.txt");
  FilterList list_read;
  const FilterList& list =
      ParseOf(list_name, cache, cache != nullptr ? &cache->lists : nullptr,
              cache != nullptr && cache->shared != nullptr ? &cache->shared->lists : nullptr,
              list_read, all_kept, ParseFilterList);
  if (!list.opened) {
    ListFailure(out, IsKeepOn, "cannot open the filter list " + Quoted(list_name));
  }
  if (list.count_status == IoStatus::kEnd) {
    FailParse(list_name, list.count_where, "the number of filters");
  }
  if (list.count_status != IoStatus::kOk || list.Nfilters > kMaxFilters) {
    ListFailure(out, IsKeepOn, "the filter list " + Quoted(list_name) +
                                   " does not start with its number of filters (at most 300)");
  }
  const std::int32_t Nfilters = list.Nfilters;

  if (show == 1) {
    out.Text("[ReadFilters]");
    out.Line(kEcho, {"... Nfilters: ", ValueText(kI15, Item(Nfilters))});
  }

  // A negative count lists no filter, like 0 (the echo above shows it as read).
  const std::size_t n = Nfilters > 0 ? static_cast<std::size_t>(Nfilters) : 0;
  set.name_fil.resize(n);
  set.t_lambda.resize(n);
  set.t_fluxes.resize(n);
  set.npt_fil.assign(n, 0);
  set.weighting.assign(n, Weighting::kEnergy);
  FilterCurve curve_read;
  for (std::size_t m = 0; m < n; ++m) {
    // The parse stops after its first failed name, so entry m is there.
    const FilterListEntry& entry = list.entries[m];
    if (entry.status != IoStatus::kOk) FailParse(list_name, entry.where, "a filter file name");
    // A library entry's name in the set is its identifier.
    ResolvedFilter resolved = ResolveFilterEntry(prefix, filter_library, entry.name);
    if (!resolved.problem.empty()) {
      ListFailure(out, IsKeepOn,
                  "the filter list entry " + Quoted(Trimmed(entry.name)) + " on line " +
                      std::to_string(entry.where.record) + " of " + Quoted(list_name) + " " +
                      resolved.problem);
    }
    set.name_fil[m] = std::move(resolved.name);
    const std::string& filter_name = resolved.path;
    const FilterCurve& curve =
        ParseOf(filter_name, cache, cache != nullptr ? &cache->curves : nullptr,
                cache != nullptr && cache->shared != nullptr ? &cache->shared->curves : nullptr,
                curve_read, all_kept, ParseFilterFile);
    CheckFilterCurve(filter_name, curve, IsKeepOn, list_name, list, m, out);
    set.weighting[m] = WeightingFor(entry, curve, filter_name, list_name, list, m, IsKeepOn, out);
    set.t_lambda[m] = curve.lambda;
    set.t_fluxes[m] = curve.trans;
    set.npt_fil[m] = static_cast<std::int32_t>(curve.lambda.size());
  }
  set.Nfilters = static_cast<std::int32_t>(n);

  // The calibration depends only on the files' contents, the directory and
  // the rule: made from kept parses without a failure (so without a console
  // line) it is the same for every fit and is taken as kept.
  FilterCalibration* kept_calibration = nullptr;
  if (cache != nullptr) {
    FilterCalibration& c = cache->calibration;
    if (!all_kept) c.valid = false;
    if (c.valid && c.prefix == prefix && c.Int_Rule == Int_Rule && c.T_l_Area.size() == n) {
      kept_calibration = &c;
    }
  }
  if (kept_calibration != nullptr) {
    set.T_l_Area = kept_calibration->T_l_Area;
    set.T_n_Area = kept_calibration->T_n_Area;
    set.M_ABVega = kept_calibration->M_ABVega;
    set.T_G_Vega = kept_calibration->T_G_Vega;
    set.T_F_Vega = kept_calibration->T_F_Vega;
    set.lamb_eff = kept_calibration->lamb_eff;
    set.T_w_Area = kept_calibration->T_w_Area;
  } else {
    set.T_l_Area.assign(n, kUndefined);
    set.T_n_Area.assign(n, kUndefined);
    set.M_ABVega.assign(n, kUndefined);
    set.T_G_Vega.assign(n, kUndefined);
    set.T_F_Vega.assign(n, kUndefined);
    set.lamb_eff.assign(n, kUndefined);
    set.T_w_Area.assign(n, kUndefined);
  }
  std::vector<float> X;
  for (std::size_t m = 0; m < n; ++m) {
    // A failing filter's lines come before its echo lines.
    if (kept_calibration == nullptr) {
      CalibrateFilter(set, m, vega, sun, fbd, Int_Rule, IsKeepOn, X, out);
    }
    if (show == 1) {
      out.Line(kEcho, {"... axfilter: ", Trimmed(set.name_fil[m])});
      out.Line(kEcho, {"... T_l_Area: ", ValueText(kF155, Item(set.T_l_Area[m]))});
      out.Line(kEcho, {"... T_n_Area: ", ValueText(kE155, Item(set.T_n_Area[m]))});
      out.Line(kEcho, {"... M_ABVega: ", ValueText(kF155, Item(set.M_ABVega[m]))});
      out.Line(kEcho, {"... T_G_Vega: ", ValueText(kF155, Item(set.T_G_Vega[m]))});
      out.Line(kEcho, {"... lamb_eff: ", ValueText(kF155, Item(set.lamb_eff[m]))});
    }
  }
  if (cache != nullptr && kept_calibration == nullptr && all_kept && IsKeepOn != 0) {
    cache->calibration = FilterCalibration{true,         prefix,       Int_Rule,
                                           set.T_l_Area, set.T_n_Area, set.M_ABVega,
                                           set.T_G_Vega, set.T_F_Vega, set.lamb_eff,
                                           set.T_w_Area};
  }
  if (show == 1) out.Text("[ReadFilters]");
}

void CalibrateCurves(const std::string& calibration_dir, std::int32_t Int_Rule, FilterSet& set,
                     std::int32_t& IsKeepOn, Output& out) {
  if (IsKeepOn == 0) return;
  const std::size_t n = set.Nfilters > 0 ? static_cast<std::size_t>(set.Nfilters) : 0;
  if (set.weighting.size() != n) set.weighting.resize(n, Weighting::kEnergy);
  for (std::vector<float>* v : {&set.T_l_Area, &set.T_n_Area, &set.M_ABVega, &set.T_G_Vega,
                                &set.T_F_Vega, &set.lamb_eff, &set.T_w_Area}) {
    v->assign(n, kUndefined);
  }
  std::vector<float> X;
  if (calibration_dir.empty()) {
    for (std::size_t m = 0; m < n; ++m) {
      FilterAreas(set, m, Int_Rule, IsKeepOn, X, out);
      // The mean wavelength depends on the filter alone, whatever its
      // weighting (the same two integrals): no spectrum is passed.
      const std::vector<float>& lambda = set.t_lambda[m];
      set.lamb_eff[m] =
          EvalTFluxesChecked(nullptr, nullptr, 0, true, lambda.data(), set.t_fluxes[m].data(),
                             set.npt_fil[m], StrictlyIncreasing(lambda.data(), set.npt_fil[m]),
                             set.T_l_Area[m], Int_Rule, IsKeepOn, true, &out)
              .lamb_eff;
    }
    return;
  }
  const std::string prefix = FilterDirPrefix(calibration_dir);
  bool all_kept = false;
  CalibrationSpectrum vega_read, sun_read, fbd_read;
  const CalibrationSpectrum& vega = CalibrationOf(FilterFilePath(prefix, "VegaLR.dat"), nullptr,
                                                  vega_read, IsKeepOn, all_kept, out);
  const CalibrationSpectrum& sun = CalibrationOf(FilterFilePath(prefix, "Sun_LR.dat"), nullptr,
                                                 sun_read, IsKeepOn, all_kept, out);
  const CalibrationSpectrum& fbd = CalibrationOf(FilterFilePath(prefix, "BD+17d4708.dat"),
                                                 nullptr, fbd_read, IsKeepOn, all_kept, out);
  for (std::size_t m = 0; m < n; ++m) {
    CalibrateFilter(set, m, vega, sun, fbd, Int_Rule, IsKeepOn, X, out);
  }
}

}  // namespace qv
