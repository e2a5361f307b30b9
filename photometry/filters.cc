// The filter set: filter list, filter curves, calibration spectra and the
// per-filter calibration.
#include "photometry/filters.h"

#include <cmath>
#include <memory>
#include <string_view>

#include "common/records/format.h"
#include "common/records/plain_reals.h"
#include "common/records/reader.h"
#include "common/reports/console.h"
#include "photometry/filter_cache.h"
#include "photometry/filter_flux.h"
#include "photometry/integration.h"
#include "common/text.h"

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
// Records at the head of every filter file before its points.
constexpr int kFilterHeaderRecords = 15;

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
  EndRun(1, "quorvendale: " + what + "\n");
}

[[noreturn]] void CalibrationFailure(Output& out, std::int32_t& IsKeepOn,
                                     const std::string& what) {
  out.Line(QuestionLine(), {});
  out.Text(kCalibrationWarning);
  out.Line(QuestionLine(), {});
  ListFailure(out, IsKeepOn, what);
}

std::string Quoted(std::string_view text) {
  // Built by appending: the chained operator+ form trips a false -Wrestrict in g++ 12.
  std::string quoted = "\"";
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// Where a filter file was named: entry `entry` (0-based) of the filter list
// `list_name`, as the text of a failure line. The list is read again to find
// the entry's line, which only a failure needs.
std::string NamedIn(const std::string& list_name, std::size_t entry) {
  RecordSource src;
  std::int32_t count = 0;
  std::string name;
  bool found = OpenOld(list_name, src) && ListRead(src, {ListItem::Int(&count)}) == IoStatus::kOk;
  for (std::size_t k = 0; found && k <= entry; ++k) {
    found = ListRead(src, {ListItem::Text(&name)}) == IoStatus::kOk;
  }
  return found ? "named on line " + std::to_string(src.record) + " of " + Quoted(list_name)
               : "named in " + Quoted(list_name);
}

// The directory text as a 600-character buffer, used up to its first blank.
// A shorter text is padded with blanks, so it is used whole; a full buffer
// without any blank gives an empty prefix.
std::string Prefix(const std::string& filter_dir) {
  const std::string_view buffer =
      std::string_view(filter_dir).substr(0, static_cast<std::size_t>(kTextLen));
  const std::size_t blank = buffer.find(' ');
  if (blank != std::string_view::npos) return std::string(buffer.substr(0, blank));
  if (buffer.size() < static_cast<std::size_t>(kTextLen)) return std::string(buffer);
  return std::string();
}

std::string FullName(const std::string& prefix, std::string_view name) {
  std::string full = prefix;
  full += name;
  if (full.size() > static_cast<std::size_t>(kTextLen)) full.resize(kTextLen);
  while (!full.empty() && full.back() == ' ') full.pop_back();
  return full;
}

// Reads a calibration spectrum: a label and the point count n, then n records
// beginning with the wavelength and the flux.
CalibrationSpectrum ReadCalibration(const std::string& path, std::int32_t& IsKeepOn,
                                    Output& out) {
  CalibrationSpectrum s;
  RecordSource src;
  if (!OpenOld(path, src)) {
    CalibrationFailure(out, IsKeepOn, "cannot open the calibration spectrum " + Quoted(path));
  }
  std::string label;
  std::int32_t n = 0;
  IoStatus st = ListRead(src, {ListItem::Text(&label), ListItem::Int(&n)});
  if (st == IoStatus::kEnd) FailInput(src, "a spectrum label and its number of points");
  if (st != IoStatus::kOk || n < 1 || n > kMaxCalibrationPoints) {
    CalibrationFailure(out, IsKeepOn, "the calibration spectrum " + Quoted(path) +
                                     " does not start with a label and its number of points "
                                     "(1 to 10000) on line " + std::to_string(src.record));
  }
  s.lambda.resize(static_cast<std::size_t>(n));
  s.flux.resize(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    st = ListReadReals(src, {&s.lambda[i], &s.flux[i]});
    if (st == IoStatus::kEnd) FailInput(src, "a wavelength and a flux");
    if (st != IoStatus::kOk) {
      CalibrationFailure(out, IsKeepOn, "cannot read a wavelength and a flux on line " +
                                       std::to_string(src.record) +
                                       " of the calibration spectrum " + Quoted(path));
    }
  }
  s.increasing = StrictlyIncreasing(s.lambda.data(), n);
  return s;
}

// Reads one filter file: 15 header records, then up to 10000 points. The
// file is entry `entry` of the filter list `list_name`.
void ReadFilterFile(const std::string& path, std::vector<float>& lambda,
                    std::vector<float>& trans, std::int32_t& IsKeepOn,
                    const std::string& list_name, std::size_t entry, Output& out) {
  RecordSource src;
  auto unreadable = [&]() {
    return "cannot read line " + std::to_string(src.record) + " of the filter file " +
           Quoted(path) + " " + NamedIn(list_name, entry);
  };
  if (!OpenOld(path, src)) {
    ListFailure(out, IsKeepOn,
                "cannot open the filter file " + Quoted(path) + " " + NamedIn(list_name, entry));
  }
  for (int h = 0; h < kFilterHeaderRecords; ++h) {
    const IoStatus st = ListRead(src, {});
    if (st == IoStatus::kEnd) return;
    if (st != IoStatus::kOk) ListFailure(out, IsKeepOn, unreadable());
  }
  while (static_cast<int>(lambda.size()) < kMaxFilterPoints) {
    float l = 0.0f;
    float t = 0.0f;
    const IoStatus st = ListReadReals(src, {&l, &t});
    if (st == IoStatus::kEnd) break;
    if (st != IoStatus::kOk) ListFailure(out, IsKeepOn, unreadable());
    lambda.push_back(l);
    trans.push_back(t);
  }
}

// Always true: a parse that returns may be kept (one that fails ends the run).
bool Keepable(const auto&) { return true; }

// A calibration spectrum, from the cache while its file is unchanged, else
// from the run's shared store or the file. The result lives in the cache or,
// without one or a stamp, in `scratch`.
const CalibrationSpectrum& CalibrationOf(const std::string& path, FilterCache* cache,
                                         CalibrationSpectrum& scratch, std::int32_t& IsKeepOn,
                                         bool& all_kept, Output& out) {
  if (cache == nullptr) {
    scratch = ReadCalibration(path, IsKeepOn, out);
    return scratch;
  }
  FileStamp stamp;
  bool stamped = false;
  if (const CalibrationSpectrum* kept = KeptParse(cache->spectra, path, stamp, stamped)) {
    return *kept;
  }
  all_kept = false;
  if (!stamped) {
    scratch = ReadCalibration(path, IsKeepOn, out);
    return scratch;
  }
  return KeepParse(cache->spectra, path, stamp,
                   ParseOnce(cache->shared != nullptr ? &cache->shared->spectra : nullptr, path,
                             stamp, [&] { return ReadCalibration(path, IsKeepOn, out); },
                             Keepable<CalibrationSpectrum>));
}

// The points of a filter file into `lambda` and `trans` (empty on entry),
// from the cache while the file is unchanged, else from the run's shared
// store or the file.
void FilterPointsOf(const std::string& path, FilterCache* cache, std::vector<float>& lambda,
                    std::vector<float>& trans, std::int32_t& IsKeepOn,
                    const std::string& list_name, std::size_t entry, bool& all_kept,
                    Output& out) {
  if (cache == nullptr) {
    ReadFilterFile(path, lambda, trans, IsKeepOn, list_name, entry, out);
    return;
  }
  FileStamp stamp;
  bool stamped = false;
  const FilterCurve* kept = KeptParse(cache->curves, path, stamp, stamped);
  if (kept == nullptr) {
    all_kept = false;
    if (!stamped) {
      ReadFilterFile(path, lambda, trans, IsKeepOn, list_name, entry, out);
      return;
    }
    kept = &KeepParse(cache->curves, path, stamp,
                      ParseOnce(cache->shared != nullptr ? &cache->shared->curves : nullptr,
                                path, stamp,
                                [&] {
                                  FilterCurve curve;
                                  ReadFilterFile(path, curve.lambda, curve.trans, IsKeepOn,
                                                 list_name, entry, out);
                                  return curve;
                                },
                                Keepable<FilterCurve>));
  }
  lambda = kept->lambda;
  trans = kept->trans;
}


// Calibrates filter m of `set` (whose calibration arrays hold n values) on
// the calibration spectra: its areas in wavelength and frequency, Vega's
// filter flux and mean wavelength, Vega's AB and Thuan-Gunn magnitudes. A
// failing integral prints its lines, leaves -999.0 in the value concerned
// and clears IsKeepOn.
void CalibrateFilter(FilterSet& set, std::size_t m, const CalibrationSpectrum& vega,
                     const CalibrationSpectrum& sun, const CalibrationSpectrum& fbd,
                     std::int32_t Int_Rule, std::int32_t& IsKeepOn, std::vector<float>& X,
                     Output& out) {
  {
    const std::vector<float>& lambda = set.t_lambda[m];
    const std::vector<float>& T = set.t_fluxes[m];
    const std::int32_t Nf = set.npt_fil[m];
    const float first = lambda.front();
    const float last = lambda.back();

    set.T_l_Area[m] = IntegralALL(lambda.data(), T.data(), first, last, Nf, IsKeepOn, Int_Rule, &out);

    // T·c/λ² on the filter's points, c in Å/s.
    X.resize(static_cast<std::size_t>(Nf));
    for (std::int32_t i = 0; i < Nf; ++i) {
      X[i] = (T[i] / (lambda[i] * lambda[i])) * kLightSpeedKmPerS;
      X[i] = kKmToAngstrom * X[i];
    }
    set.T_n_Area[m] = IntegralALL(lambda.data(), X.data(), first, last, Nf, IsKeepOn, Int_Rule, &out);

    const bool filter_increasing = StrictlyIncreasing(lambda.data(), Nf);
    const float A = set.T_l_Area[m];
    const TFluxResult on_vega = EvalTFluxesChecked(
        vega.lambda.data(), vega.flux.data(), static_cast<std::int32_t>(vega.lambda.size()),
        vega.increasing, lambda.data(), T.data(), Nf, filter_increasing, A, Int_Rule, IsKeepOn,
        true, &out);
    set.T_F_Vega[m] = on_vega.T_F_Spec;
    set.lamb_eff[m] = on_vega.lamb_eff;
    // The Sun's filter flux is not used; it is evaluated all the same, so that
    // a broken solar spectrum is reported as any other.
    EvalTFluxesChecked(sun.lambda.data(), sun.flux.data(),
                       static_cast<std::int32_t>(sun.lambda.size()), sun.increasing,
                       lambda.data(), T.data(), Nf, filter_increasing, A, Int_Rule, IsKeepOn,
                       false, &out);
    const float FBD =
        EvalTFluxesChecked(fbd.lambda.data(), fbd.flux.data(),
                           static_cast<std::int32_t>(fbd.lambda.size()), fbd.increasing,
                           lambda.data(), T.data(), Nf, filter_increasing, A, Int_Rule,
                           IsKeepOn, false, &out)
            .T_F_Spec;

    set.M_ABVega[m] =
        -(2.5f * std::log10((set.T_l_Area[m] * set.T_F_Vega[m]) / set.T_n_Area[m])) - kABOffset;
    set.T_G_Vega[m] = FBD > 0.0f ? kTGStandardMag - 2.5f * std::log10(set.T_F_Vega[m] / FBD)
                                 : -999.0f;
  }
}

}  // namespace

void ReadFilters(const std::string& filter_dir, std::int32_t Int_Rule, FilterSet& set,
                 std::int32_t& IsKeepOn, Output& out, std::int32_t show, FilterCache* cache) {
  static const Format kEcho = CompileFormat("(4x,a,a)");
  static const Format kI15 = CompileFormat("(i15)");
  static const Format kF155 = CompileFormat("(f15.5)");
  static const Format kE155 = CompileFormat("(e15.5)");

  if (IsKeepOn == 0) return;
  set = FilterSet{};

  const std::string prefix = Prefix(filter_dir);
  // Whether every file of the set came from the cache unchanged.
  bool all_kept = cache != nullptr;
  CalibrationSpectrum vega_read, sun_read, fbd_read;
  const CalibrationSpectrum& vega =
      CalibrationOf(FullName(prefix, "VegaLR.dat"), cache, vega_read, IsKeepOn, all_kept, out);
  const CalibrationSpectrum& sun =
      CalibrationOf(FullName(prefix, "Sun_LR.dat"), cache, sun_read, IsKeepOn, all_kept, out);
  const CalibrationSpectrum& fbd =
      CalibrationOf(FullName(prefix, "BD+17d4708.dat"), cache, fbd_read, IsKeepOn, all_kept, out);

  // The list is read while its filter files are, in the same order, so that
  // a failure in either shows where it would without the cache. Once it has
  // been read whole, its count and names are kept.
  const std::string list_name = FullName(prefix, "ListFilters.txt");
  FileStamp list_stamp;
  bool list_stamped = false;
  const FilterList* kept_list =
      cache != nullptr ? KeptParse(cache->lists, list_name, list_stamp, list_stamped) : nullptr;
  // A list another thread has read whole is taken from the run's store, but
  // the set is then not all from this cache: its calibration is made again.
  if (cache != nullptr && cache->shared != nullptr && kept_list == nullptr && list_stamped) {
    if (auto stored = FindParse(cache->shared->lists, list_name, list_stamp)) {
      kept_list = &KeepParse(cache->lists, list_name, list_stamp, std::move(stored));
      all_kept = false;
    }
  }
  RecordSource list;
  std::int32_t Nfilters = 0;
  if (kept_list != nullptr) {
    Nfilters = kept_list->Nfilters;
  } else {
    all_kept = false;
    if (!OpenOld(list_name, list)) {
      ListFailure(out, IsKeepOn, "cannot open the filter list " + Quoted(list_name));
    }
    const IoStatus st = ListRead(list, {ListItem::Int(&Nfilters)});
    if (st == IoStatus::kEnd) FailInput(list, "the number of filters");
    if (st != IoStatus::kOk || Nfilters > kMaxFilters) {
      ListFailure(out, IsKeepOn, "the filter list " + Quoted(list_name) +
                                " does not start with its number of filters (at most 300)");
    }
  }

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
  for (std::size_t m = 0; m < n; ++m) {
    if (kept_list != nullptr) {
      set.name_fil[m] = kept_list->names[m];
    } else {
      MustListRead(list, {ListItem::Text(&set.name_fil[m])}, "a filter file name");
    }
    const std::string filter_name = FullName(prefix, set.name_fil[m]);
    FilterPointsOf(filter_name, cache, set.t_lambda[m], set.t_fluxes[m], IsKeepOn, list_name, m,
                   all_kept, out);
    // The integrals of a filter need two points.
    if (set.t_lambda[m].size() < 2) {
      ListFailure(out, IsKeepOn, "the filter file " + Quoted(filter_name) + " " +
                                NamedIn(list_name, m) +
                                " holds fewer than two points after its 15 header lines");
    }
    set.npt_fil[m] = static_cast<std::int32_t>(set.t_lambda[m].size());
  }
  set.Nfilters = static_cast<std::int32_t>(n);
  if (cache != nullptr && kept_list == nullptr && list_stamped) {
    auto read = std::make_shared<const FilterList>(FilterList{Nfilters, set.name_fil});
    if (cache->shared != nullptr) {
      read = OfferParse(cache->shared->lists, list_name, list_stamp, std::move(read));
    }
    KeepParse(cache->lists, list_name, list_stamp, std::move(read));
  }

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
  } else {
    set.T_l_Area.assign(n, -999.0f);
    set.T_n_Area.assign(n, -999.0f);
    set.M_ABVega.assign(n, -999.0f);
    set.T_G_Vega.assign(n, -999.0f);
    set.T_F_Vega.assign(n, -999.0f);
    set.lamb_eff.assign(n, -999.0f);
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
                                           set.T_G_Vega, set.T_F_Vega, set.lamb_eff};
  }
  if (show == 1) out.Text("[ReadFilters]");
}

}  // namespace qv
