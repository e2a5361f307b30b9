// Reading the fit-output file: a header of fixed line positions, one row per
// population component and the observed spectrum, all by list input.
#include "fit/fit_output.h"

#include <string_view>

#include "reports/file_checks.h"
#include "records/format.h"
#include "records/plain_reals.h"
#include "records/reader.h"
#include "reports/console.h"
#include "common/text.h"

namespace qv {
namespace {

constexpr std::string_view kTag = "[Read_Out_PX] ";


// One output statement as a report line: its record without the line feed.
std::string Record(const Format& format, std::initializer_list<Item> items) {
  std::string record = FormatRecords(format, items);
  if (!record.empty() && record.back() == '\n') record.pop_back();
  return record;
}

// The reads of the file in line order. Returns false at the first statement
// whose outcome is not a success (an error or the end of the file) and at a
// count beyond its capacity; the values read until then stay in `out`.
bool ReadLayout(RecordSource& src, FitOutput& out, FitOutputExtras& extras, bool keep_extras,
                std::string& over) {
  std::int32_t i_unused = 0;
  float r_unused = 0.0f;
  std::string t_unused;
  auto read = [&src](std::initializer_list<ListItem> items) {
    return ListRead(src, items) == IoStatus::kOk;
  };
  auto skip = [&read](int lines) {
    for (int k = 0; k < lines; ++k) {
      if (!read({})) return false;
    }
    return true;
  };
  auto read_int = [&read](std::int32_t& v) { return read({ListItem::Int(&v)}); };
  auto read_real = [&src](float& v) { return ListReadReals(src, {&v}) == IoStatus::kOk; };

  if (!skip(5)) return false;                                              // 1-5
  for (std::string& info : out.arq_info) {                                 // 6-9
    if (!read({ListItem::Text(&info)})) return false;
  }
  // The count is stored only when it fits the capacity, so that the vectors
  // always hold Num_base entries.
  std::int32_t num_base = 0;
  if (!read_int(num_base)) return false;                                   // 10
  if (num_base < 0 || num_base > kMaxComponents) {
    if (num_base > kMaxComponents) {
      over = "it gives " + std::to_string(num_base) + " population components, more than the " +
             std::to_string(kMaxComponents) + " a fit may have";
    }
    return false;
  }
  out.Num_base = num_base;
  const std::size_t rows = static_cast<std::size_t>(num_base);
  out.pop_light.assign(rows, 0.0f);
  out.pop_mass1.assign(rows, 0.0f);
  out.pop_mass2.assign(rows, 0.0f);
  out.pop_age.assign(rows, 0.0f);
  out.basename.assign(rows, std::string());
  extras.pop_Z.assign(rows, 0.0f);
  extras.pop_LM.assign(rows, 0.0f);
  extras.pop_Mstars.assign(rows, 0.0f);
  if (!read_int(i_unused) || !read_int(i_unused)) return false;            // 11-12
  if (!read_real(r_unused)) return false;                                  // 13
  if (!read({ListItem::Text(&out.R_LawOPT)})) return false;                // 14
  if (!read_real(out.qlbdnorm)) return false;                              // 15
  if (!skip(2)) return false;                                              // 16-17
  if (!read_real(out.Olsynini) || !read_real(out.Olsynfin)) return false;  // 18-19
  if (!read_real(r_unused)) return false;                                  // 20
  if (!skip(2)) return false;                                              // 21-22
  if (!read_real(out.lbd_norm)) return false;                              // 23
  if (!read_real(extras.llow_norm) || !read_real(extras.lupp_norm)) return false;  // 24-25
  if (!read_real(out.o_fnorm)) return false;                               // 26
  if (!skip(2)) return false;                                              // 27-28
  for (int line = 29; line <= 35; ++line) {                                // 29-35
    if (!read_real(r_unused)) return false;
  }
  if (!skip(3)) return false;                                              // 36-38
  if (!read_int(i_unused) || !read_int(i_unused)) return false;            // 39-40
  if (!read({ListItem::Int(&i_unused), ListItem::Text(&t_unused)})) return false;  // 41
  for (int line = 42; line <= 44; ++line) {                                // 42-44
    if (!read_int(i_unused)) return false;
  }
  if (!read({ListItem::Int(&i_unused), ListItem::Int(&i_unused),           // 45
             ListItem::Int(&i_unused)})) {
    return false;
  }
  if (ListReadReals(src, {&r_unused, &r_unused, &r_unused, &r_unused}) !=  // 46
      IoStatus::kOk) {
    return false;
  }
  if (!skip(3)) return false;                                              // 47-49
  if (!read_real(r_unused) || !read_real(r_unused)) return false;          // 50-51
  if (!skip(1)) return false;                                              // 52
  if (!read_real(r_unused) || !read_real(r_unused)) return false;          // 53-54
  if (!read_real(out.mass_tot1) || !read_real(out.mass_tot2)) return false;  // 55-56
  if (!skip(1)) return false;                                              // 57
  if (!read_real(r_unused) || !read_real(r_unused)) return false;          // 58-59
  if (!read_real(out.AV_fit)) return false;                                // 60
  if (!read_real(r_unused)) return false;                                  // 61
  if (!skip(2)) return false;                                              // 62-63

  // Component rows from line 64: a label, the light share, the two mass
  // shares, the age, four further reals, the component's name and a real.
  out.sum_mass2 = 0.0f;
  for (std::size_t j = 0; j < rows; ++j) {
    if (!read({ListItem::Text(&t_unused), ListItem::Real(&out.pop_light[j]),
               ListItem::Real(&out.pop_mass1[j]), ListItem::Real(&out.pop_mass2[j]),
               ListItem::Real(&out.pop_age[j]), ListItem::Real(&extras.pop_Z[j]),
               ListItem::Real(&extras.pop_LM[j]), ListItem::Real(&r_unused),
               ListItem::Real(&extras.pop_Mstars[j]), ListItem::Text(&out.basename[j]),
               ListItem::Real(&r_unused)})) {
      return false;
    }
    // Summed in single precision in row order.
    out.sum_mass2 = out.sum_mass2 + out.pop_mass2[j];
  }
  if (!skip(2 * num_base + 17)) return false;

  // The observed spectrum: its point count, then per line the wavelength,
  // the flux and two further reals.
  std::int32_t nol_obs = 0;
  if (!read_int(nol_obs)) return false;
  if (nol_obs < 0 || nol_obs > kMaxPoints) {
    if (nol_obs > kMaxPoints) {
      over = "it gives " + std::to_string(nol_obs) + " observed points, more than the " +
             std::to_string(kMaxPoints) + " an observed spectrum may have";
    }
    return false;
  }
  out.NOl_obs = nol_obs;
  const std::size_t points = static_cast<std::size_t>(nol_obs);
  out.o_lambda.assign(points, 0.0f);
  out.o_fluxes.assign(points, 0.0f);
  // The model and weight columns are read and checked all the same when
  // the caller does not keep them.
  if (keep_extras) {
    extras.o_model.assign(points, 0.0f);
    extras.o_weight.assign(points, 0.0f);
  }
  float* const columns[] = {out.o_lambda.data(), out.o_fluxes.data(),
                            keep_extras ? extras.o_model.data() : nullptr,
                            keep_extras ? extras.o_weight.data() : nullptr};
  std::size_t rows_read = 0;
  return ListReadRealRows(src, columns, points, rows_read) == IoStatus::kOk;
}

}  // namespace

bool ParseFitOutput(const std::string& path, FitOutput& out, std::int32_t& stop_line,
                    FitOutputExtras* extras, std::string* over_capacity) {
  RecordSource src;
  stop_line = 0;
  if (!OpenOld(path, src)) return false;
  // The pipeline's reads keep the extra values in a scratch copy, all
  // but the model and weight columns of the observed spectrum, which are
  // read and checked without being kept.
  FitOutputExtras scratch;
  std::string over;
  const bool read =
      ReadLayout(src, out, extras != nullptr ? *extras : scratch, extras != nullptr, over);
  if (!read && over_capacity != nullptr) *over_capacity = over;
  // The record the failed statement was reading (the one after the last
  // record when the file ended).
  if (!read) stop_line = src.at_end ? src.record + 1 : src.record;
  RecycleSource(src);
  return read;
}

std::string BaseListName(const std::string& base_SSP, const FitOutput& out) {
  return HeldInText(base_SSP + out.arq_info[1]);
}

void Read_Out_PX(const std::string& arq_synt, float Phyunits, FitLog& log,
                 FitOutput& out, std::int32_t& IsKeepOn) {
  static const Format kTwoTexts = CompileFormat("(4x,2(a))");

  bool exists = false;
  Ver_Dir_Arc(arq_synt, exists, 0);
  if (!exists) {
    ProblemReport(log, true, DateForm::kPlain,
                  {{Indented("[Read_Out_PX] arq_synt> does not exist")},
                   {Record(kTwoTexts, {"[Read_Out_PX] arq_synt> ", Trimmed(arq_synt)})}});
    log.out->Error("the fit-output file \"" + std::string(Trimmed(arq_synt)) +
               "\" (path_DIR + fit name) does not exist\n");
    IsKeepOn = 0;
    return;
  }

  // Trailing blanks are not part of a file name.
  const std::string name(WithoutTrailingBlanks(arq_synt));
  std::int32_t stop_line = 0;
  std::string over;
  if (!ParseFitOutput(name, out, stop_line, nullptr, &over)) {
    ProblemReport(log, true, DateForm::kPlain,
                  {{Indented(std::string(kTag) + "arqPXsynt contains ERROR")}});
    log.out->Error("the fit-output file \"" + name + "\" " +
               (stop_line == 0 ? std::string("cannot be opened")
                               : "cannot be read at line " + std::to_string(stop_line)) +
               (over.empty() ? std::string() : ": " + over) + "\n");
    IsKeepOn = 0;
    return;
  }

  // To physical units: by the flux scale, then by the run's unit factor,
  // in float and in this order.
  for (float& flux : out.o_fluxes) flux = (flux * out.o_fnorm) * Phyunits;
}

}  // namespace qv
