// The filter set: filter list, filter curves, calibration spectra and the
// per-filter calibration.
#include "photometry/filters.h"

#include <cmath>
#include <string_view>

#include "common/records/format.h"
#include "common/records/reader.h"
#include "common/reports/console.h"
#include "photometry/filter_flux.h"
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
// Records at the head of every filter file before its points.
constexpr int kFilterHeaderRecords = 15;

constexpr std::string_view kCalibrationWarning = "[ReadFilters] WARNING! NO SPECTRUM READ @@@@@@@";
constexpr std::string_view kListWarning = "[ReadFilters] WARNING! PROBLEM - Filters List @";

const Format& QuestionLine() {
  static const Format kQuestions = CompileFormat("(4x,65('?'))");
  return kQuestions;
}

[[noreturn]] void ListFailure(std::int32_t& IsKeepOn) {
  ConsoleLine(QuestionLine(), {});
  ConsoleText(kListWarning);
  ConsoleLine(QuestionLine(), {});
  IsKeepOn = 0;
  EndRun(1);
}

[[noreturn]] void CalibrationFailure(std::int32_t& IsKeepOn) {
  ConsoleLine(QuestionLine(), {});
  ConsoleText(kCalibrationWarning);
  ConsoleLine(QuestionLine(), {});
  ListFailure(IsKeepOn);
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

// A calibration spectrum held during the call.
struct Spectrum {
  std::vector<float> lambda, flux;
  bool increasing = false;
};

// Reads a calibration spectrum: a label and the point count n, then n records
// beginning with the wavelength and the flux.
Spectrum ReadCalibration(const std::string& path, std::int32_t& IsKeepOn) {
  Spectrum s;
  RecordSource src;
  if (!OpenOld(path, src)) CalibrationFailure(IsKeepOn);
  std::string label;
  std::int32_t n = 0;
  IoStatus st = ListRead(src, {ListItem::Text(&label), ListItem::Int(&n)});
  if (st == IoStatus::kEnd) FailInput(src, "a spectrum label and its number of points");
  if (st != IoStatus::kOk || n < 1 || n > kMaxCalibrationPoints) CalibrationFailure(IsKeepOn);
  s.lambda.resize(static_cast<std::size_t>(n));
  s.flux.resize(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    st = ListRead(src, {ListItem::Real(&s.lambda[i]), ListItem::Real(&s.flux[i])});
    if (st == IoStatus::kEnd) FailInput(src, "a wavelength and a flux");
    if (st != IoStatus::kOk) CalibrationFailure(IsKeepOn);
  }
  s.increasing = StrictlyIncreasing(s.lambda.data(), n);
  return s;
}

// Reads one filter file: 15 header records, then up to 10000 points.
void ReadFilterFile(const std::string& path, std::vector<float>& lambda,
                    std::vector<float>& trans, std::int32_t& IsKeepOn) {
  RecordSource src;
  if (!OpenOld(path, src)) ListFailure(IsKeepOn);
  for (int h = 0; h < kFilterHeaderRecords; ++h) {
    const IoStatus st = ListRead(src, {});
    if (st == IoStatus::kEnd) return;
    if (st != IoStatus::kOk) ListFailure(IsKeepOn);
  }
  while (static_cast<int>(lambda.size()) < kMaxFilterPoints) {
    float l = 0.0f;
    float t = 0.0f;
    const IoStatus st = ListRead(src, {ListItem::Real(&l), ListItem::Real(&t)});
    if (st == IoStatus::kEnd) break;
    if (st != IoStatus::kOk) ListFailure(IsKeepOn);
    lambda.push_back(l);
    trans.push_back(t);
  }
}

std::string_view Trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

}  // namespace

void ReadFilters(const std::string& filter_dir, std::int32_t Int_Rule, FilterSet& set,
                 std::int32_t& IsKeepOn, std::int32_t show) {
  static const Format kEcho = CompileFormat("(4x,a,a)");
  static const Format kI15 = CompileFormat("(i15)");
  static const Format kF155 = CompileFormat("(f15.5)");
  static const Format kE155 = CompileFormat("(e15.5)");

  if (IsKeepOn == 0) return;
  set = FilterSet{};

  const std::string prefix = Prefix(filter_dir);
  const Spectrum vega = ReadCalibration(FullName(prefix, "VegaLR.dat"), IsKeepOn);
  const Spectrum sun = ReadCalibration(FullName(prefix, "Sun_LR.dat"), IsKeepOn);
  const Spectrum fbd = ReadCalibration(FullName(prefix, "BD+17d4708.dat"), IsKeepOn);

  RecordSource list;
  if (!OpenOld(FullName(prefix, "ListFilters.txt"), list)) ListFailure(IsKeepOn);
  std::int32_t Nfilters = 0;
  const IoStatus st = ListRead(list, {ListItem::Int(&Nfilters)});
  if (st == IoStatus::kEnd) FailInput(list, "the number of filters");
  if (st != IoStatus::kOk || Nfilters < 0 || Nfilters > kMaxFilters) ListFailure(IsKeepOn);

  if (show == 1) {
    ConsoleText("[ReadFilters]");
    ConsoleLine(kEcho, {"... Nfilters: ", ValueText(kI15, Item(Nfilters))});
  }

  const std::size_t n = static_cast<std::size_t>(Nfilters);
  set.name_fil.resize(n);
  set.t_lambda.resize(n);
  set.t_fluxes.resize(n);
  set.npt_fil.assign(n, 0);
  for (std::size_t m = 0; m < n; ++m) {
    MustListRead(list, {ListItem::Text(&set.name_fil[m])}, "a filter file name");
    ReadFilterFile(FullName(prefix, set.name_fil[m]), set.t_lambda[m], set.t_fluxes[m],
                   IsKeepOn);
    // The integrals of a filter need two points.
    if (set.t_lambda[m].size() < 2) ListFailure(IsKeepOn);
    set.npt_fil[m] = static_cast<std::int32_t>(set.t_lambda[m].size());
  }
  set.Nfilters = Nfilters;

  set.T_l_Area.assign(n, -999.0f);
  set.T_n_Area.assign(n, -999.0f);
  set.M_ABVega.assign(n, -999.0f);
  set.T_G_Vega.assign(n, -999.0f);
  set.T_F_Vega.assign(n, -999.0f);
  set.lamb_eff.assign(n, -999.0f);
  std::vector<float> X;
  for (std::size_t m = 0; m < n; ++m) {
    const std::vector<float>& lambda = set.t_lambda[m];
    const std::vector<float>& T = set.t_fluxes[m];
    const std::int32_t Nf = set.npt_fil[m];
    const float first = lambda.front();
    const float last = lambda.back();

    set.T_l_Area[m] = IntegralALL(lambda.data(), T.data(), first, last, Nf, IsKeepOn, Int_Rule, 0);

    // T·c/λ² on the filter's points, c in Å/s.
    X.resize(static_cast<std::size_t>(Nf));
    for (std::int32_t i = 0; i < Nf; ++i) {
      X[i] = (T[i] / (lambda[i] * lambda[i])) * kLightSpeedKmPerS;
      X[i] = kKmToAngstrom * X[i];
    }
    set.T_n_Area[m] = IntegralALL(lambda.data(), X.data(), first, last, Nf, IsKeepOn, Int_Rule, 0);

    const bool filter_increasing = StrictlyIncreasing(lambda.data(), Nf);
    const float A = set.T_l_Area[m];
    const TFluxResult on_vega = EvalTFluxesChecked(
        vega.lambda.data(), vega.flux.data(), static_cast<std::int32_t>(vega.lambda.size()),
        vega.increasing, lambda.data(), T.data(), Nf, filter_increasing, A, Int_Rule, IsKeepOn,
        true);
    set.T_F_Vega[m] = on_vega.T_F_Spec;
    set.lamb_eff[m] = on_vega.lamb_eff;
    // The Sun's filter flux is not used; it is evaluated all the same, so that
    // a broken solar spectrum is reported as any other.
    EvalTFluxesChecked(sun.lambda.data(), sun.flux.data(),
                       static_cast<std::int32_t>(sun.lambda.size()), sun.increasing,
                       lambda.data(), T.data(), Nf, filter_increasing, A, Int_Rule, IsKeepOn,
                       false);
    const float FBD =
        EvalTFluxesChecked(fbd.lambda.data(), fbd.flux.data(),
                           static_cast<std::int32_t>(fbd.lambda.size()), fbd.increasing,
                           lambda.data(), T.data(), Nf, filter_increasing, A, Int_Rule,
                           IsKeepOn, false)
            .T_F_Spec;

    set.M_ABVega[m] =
        -(2.5f * std::log10((set.T_l_Area[m] * set.T_F_Vega[m]) / set.T_n_Area[m])) - kABOffset;
    set.T_G_Vega[m] = FBD > 0.0f ? kTGStandardMag - 2.5f * std::log10(set.T_F_Vega[m] / FBD)
                                 : -999.0f;

    if (show == 1) {
      ConsoleLine(kEcho, {"... axfilter: ", Trimmed(set.name_fil[m])});
      ConsoleLine(kEcho, {"... T_l_Area: ", ValueText(kF155, Item(set.T_l_Area[m]))});
      ConsoleLine(kEcho, {"... T_n_Area: ", ValueText(kE155, Item(set.T_n_Area[m]))});
      ConsoleLine(kEcho, {"... M_ABVega: ", ValueText(kF155, Item(set.M_ABVega[m]))});
      ConsoleLine(kEcho, {"... T_G_Vega: ", ValueText(kF155, Item(set.T_G_Vega[m]))});
      ConsoleLine(kEcho, {"... lamb_eff: ", ValueText(kF155, Item(set.lamb_eff[m]))});
    }
  }
  if (show == 1) ConsoleText("[ReadFilters]");
}

}  // namespace qv
