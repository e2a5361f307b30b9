// Loading the SSP base of a fit: the list file, every spectrum onto the common
// grid, the window and order checks, and their problem reports. Parsing lives
// in base_list.cc and spectrum_file.cc; this file applies and reports.
#include "base/base.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/base_cache.h"
#include "base/base_list.h"
#include "common/error.h"
#include "reports/file_checks.h"
#include "records/format.h"
#include "records/reader.h"
#include "reports/console.h"
#include "common/text.h"

namespace qv {
namespace {

constexpr std::string_view kNone = "NONE";


// `text` up to, not including, its first blank.

// One output statement as a report line: its record without the line feed.
std::string Record(const Format& format, std::initializer_list<Item> items) {
  std::string record = FormatRecords(format, items);
  if (!record.empty() && record.back() == '\n') record.pop_back();
  return record;
}

// A base problem report: console copy first, the prefixed date line last.
void BaseReport(FitLog& log, std::initializer_list<ReportLine> lines) {
  ProblemReport(log, true, DateForm::kPrefixed, lines);
}

// Ends a load that cannot go on: no base for the rest of the fit.
void GiveUp(std::string& arq_base, std::int32_t& IsKeepOn) {
  arq_base = kNone;
  IsKeepOn = 0;
}

// Writes the values of `values` into the same slots of `column`, which grows
// with the marker -999.0 as needed; an unset value leaves its slot as it is.
void StoreAll(std::vector<float>& column, const std::vector<float>& values) {
  std::size_t used = values.size();
  while (used > 0 && IsUnset(values[used - 1])) --used;
  if (column.size() < used) column.resize(used, kUndefined);
  float* out = column.data();
  const float* in = values.data();
  for (std::size_t k = 0; k < used; ++k) {
    if (!IsUnset(in[k])) out[k] = in[k];
  }
}

// The first `points` values of `values`, all set, into the same slots of
// `column`, which grows with the marker -999.0 as needed: StoreAll for a
// plain file, whose entries after them are unset.
void StorePoints(std::vector<float>& column, const std::vector<float>& values,
                 std::int32_t points) {
  const std::size_t used = static_cast<std::size_t>(points);
  if (column.size() < used) column.resize(used, kUndefined);
  if (used > 0) std::memcpy(column.data(), values.data(), used * sizeof(float));
}

// Echo line "(4x,a,a)": a label and a value text.
void Echo(Output& out, std::string_view label, std::string_view value) {
  static const Format kEcho = CompileFormat("(4x,a,a)");
  out.Line(kEcho, {label, value});
}

// The four console lines of a window end that the grid does not reach.
void WindowWarning(Output& out, std::string_view message, float window_end, float grid_end) {
  static const Format kFrame = CompileFormat("(4x,65('?'))");
  static const Format kValues = CompileFormat("(4x,2(a,f8.3))");
  out.Line(kFrame, {});
  out.Text(message);
  out.Line(kValues, {"[Read_BASpec] ", window_end, "---", grid_end});
  out.Line(kFrame, {});
}

// Whether SSP i's spectrum lies on SSP 1's grid: the same number of points
// and the same wavelengths, bit for bit.
bool SameGrid(const BaseSet& base, const std::vector<float>& first_grid) {
  if (static_cast<std::size_t>(base.NOl_base) != first_grid.size()) return false;
  // Slots beyond the filled grid read as -999.0.
  const std::size_t filled = std::min(first_grid.size(), base.b_lambda.size());
  if (filled > 0 &&
      std::memcmp(base.b_lambda.data(), first_grid.data(), filled * sizeof(float)) != 0) {
    return false;
  }
  for (std::size_t k = filled; k < first_grid.size(); ++k) {
    if (std::bit_cast<std::uint32_t>(kUndefined) != std::bit_cast<std::uint32_t>(first_grid[k])) {
      return false;
    }
  }
  return true;
}

// Resets the per-SSP arrays for `n` SSPs: ages and QHc to -999.0, the other
// reals to 0.0, names and codes to NONE.
void ResetArrays(BaseSet& base, std::int32_t n) {
  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  base.filebase.assign(size, std::string(kNone));
  base.cod_base.assign(size, std::string(kNone));
  base.age_base.assign(size, kUndefined);
  base.met_base.assign(size, 0.0f);
  base.Mst_base.assign(size, 0.0f);
  base.ind_exAV.assign(size, 0.0f);
  base.alphbase.assign(size, 0.0f);
  base.QHc_base.assign(size, kUndefined);
  base.b_lambda.clear();
  base.b_fluxes.clear();
}

// Number of distinct values kept in a work list: those 0.0 or more.
std::int32_t CountKept(const std::vector<float>& aux) {
  return static_cast<std::int32_t>(
      std::count_if(aux.begin(), aux.end(), [](float v) { return v >= 0.0f; }));
}

// Sets aux[i] to `value` unless some element of `aux` equals it exactly.
void KeepIfNew(std::vector<float>& aux, std::size_t i, float value) {
  if (std::find(aux.begin(), aux.end(), value) == aux.end()) aux[i] = value;
}

}  // namespace

bool ApplySpectrumFile(const SpectrumFile& file, const std::string& arq_file, float Olsynini,
                       float Olsynfin, FitLog& log, BaseSet& base, int i,
                       std::int32_t& IsKeepOn) {
  switch (file.end) {
    case SpectrumEnd::kNotOpened:
      BaseReport(log, {{Indented("[ReadTextBAS] arq_file> does not exist")},
                       {Indented("[ReadTextBAS] arq_file> " + std::string(Trimmed(arq_file)))}});
      IsKeepOn = 0;
      throw Error(ErrorKind::kRunInput, "");
    case SpectrumEnd::kCommentsUnended: {
      RecordSource where;
      where.name = std::string(Trimmed(arq_file));
      where.record = file.stop_record;
      where.at_end = file.stop_at_end;
      FailInput(where, file.expected);
    }
    default:
      break;
  }

  // The values of every statement, in place: the grid is shared by all SSPs,
  // the fluxes go to the SSP's own column.
  if (base.b_fluxes.size() < static_cast<std::size_t>(i)) {
    base.b_fluxes.resize(static_cast<std::size_t>(i));
  }
  std::vector<float>& column = base.b_fluxes[static_cast<std::size_t>(i) - 1];
  if (file.plain) {
    StorePoints(base.b_lambda, file.lambda, file.points);
    StorePoints(column, file.flux, file.points);
  } else {
    StoreAll(base.b_lambda, file.lambda);
    StoreAll(column, file.flux);
  }

  // The window indices over the points read: the last point not above
  // Olsynini, and the last point above Olsynfin whose predecessor is not.
  base.Ilowbase = 0;
  base.Iuppbase = 0;
  if (file.plain) {
    // The grid now starts with the file's strictly increasing wavelengths:
    // the last point not above Olsynini closes the run of such points, and
    // the first point above Olsynfin is the only one above it whose
    // predecessor is not (none when it is the first point). A NaN bound has
    // every point "not above" it and none above it, as in the loop below.
    const float* grid = base.b_lambda.data();
    const float* grid_end = grid + file.points;
    base.Ilowbase = static_cast<std::int32_t>(std::upper_bound(grid, grid_end, Olsynini) - grid);
    const std::int32_t first_above =
        static_cast<std::int32_t>(std::upper_bound(grid, grid_end, Olsynfin) - grid) + 1;
    if (first_above >= 2 && first_above <= file.points) base.Iuppbase = first_above;
  } else {
    const float* grid = base.b_lambda.data();
    const int filled = static_cast<int>(base.b_lambda.size());
    float before = 0.0f;
    for (int j = 1; j <= file.points; ++j) {
      const float lambda = j <= filled ? grid[j - 1] : kUndefined;
      if (!(lambda > Olsynini)) base.Ilowbase = j;
      if (j >= 2 && !(before > Olsynfin) && lambda > Olsynfin) base.Iuppbase = j;
      before = lambda;
    }
  }

  if (file.end == SpectrumEnd::kBadPoint) {
    BaseReport(log, {{Indented("[ReadTextBAS] arq_file> read problem @")}});
    IsKeepOn = 0;
    return false;
  }
  base.NOl_base = file.points;
  if (file.end == SpectrumEnd::kCapacity) {
    BaseReport(log, {{Indented("[ReadTextBAS] NOl_base > N_lambda @@@@")}});
  }
  if (base.Ilowbase == 0 || base.Iuppbase == 0) {
    BaseReport(log, {{Indented("[ReadTextBAS] Ilowbase--Iuppbase === 0")}});
    IsKeepOn = 0;
    return false;
  }
  return true;
}

bool ReadTextBAS(const std::string& arq_file, float Olsynini, float Olsynfin, FitLog& log,
                 BaseSet& base, int i, std::int32_t& IsKeepOn) {
  const SpectrumFile file = ParseSpectrumFile(arq_file);
  return ApplySpectrumFile(file, arq_file, Olsynini, Olsynfin, log, base, i, IsKeepOn);
}

void Read_BASpec(std::string& arq_base, const std::string& base_dir, float Olsynini,
                 float Olsynfin, FitLog& log, BaseSet& base, std::int32_t& IsKeepOn,
                 std::int32_t show) {
  Read_BASpec(arq_base, base_dir, Olsynini, Olsynfin, log, base, IsKeepOn, show, nullptr);
}

void Read_BASpec(std::string& arq_base, const std::string& base_dir, float Olsynini,
                 float Olsynfin, FitLog& log, BaseSet& base, std::int32_t& IsKeepOn,
                 std::int32_t show, BaseCache* cache) {
  static const Format kF155 = CompileFormat("(f15.5)");
  static const Format kI10 = CompileFormat("(i10)");
  static const Format kI15 = CompileFormat("(i15)");
  static const Format kHeader = CompileFormat("(4x,a,7(a15))");
  static const Format kDataLine = CompileFormat("(4x,a,2(e15.5),5x,a,4(e15.5))");
  static const Format kRangeLine = CompileFormat("(2(a,e15.3))");
  static const Format kTwoTexts = CompileFormat("(4x,2(a))");

  Output& out = *log.out;
  // No earlier base survives this call, whatever happens below.
  base.b_lambda.clear();
  base.b_fluxes.clear();

  if (IsKeepOn == 0) {
    arq_base = kNone;
    return;
  }

  if (show == 1) {
    out.Text("[Read_BASpec]");
    Echo(out, "... arq_base: ", Trimmed(arq_base));
    Echo(out, "... base_dir: ", Trimmed(base_dir));
    Echo(out, "... Olsynini: ", ValueText(kF155, Olsynini));
    Echo(out, "... Olsynfin: ", ValueText(kF155, Olsynfin));
  }

  bool exists = false;
  Ver_Dir_Arc(arq_base, exists, show, &out);
  if (!exists) {
    BaseReport(log, {{Indented("[Read_BASpec] arq_base> does not exist")},
                     {Record(kTwoTexts, {"[Read_BASpec] arq_base> ", Trimmed(arq_base)}),
                      false, true}});
    std::string message = "the base list \"" + std::string(Trimmed(arq_base)) +
                          "\" (base_SSP + the list named on line 7 of the fit-output file) "
                          "does not exist";
    GiveUp(arq_base, IsKeepOn);
    throw Error(ErrorKind::kRunInput, message);
  }

  // Trailing blanks are not part of a file name.
  const std::string list_name(WithoutTrailingBlanks(arq_base));
  BaseList parsed_list;
  const BaseList& list = cache != nullptr
                             ? CachedBaseList(*cache, list_name, kNbasemax, parsed_list)
                             : (parsed_list = ParseBaseList(list_name, kNbasemax));
  if (!list.opened) {
    RecordSource where;
    where.name = std::string(Trimmed(arq_base));
    FailInput(where, "a base list file that can be opened");
  }
  if (list.count_status != IoStatus::kOk) {
    BaseReport(log, {{Indented("[Read_BASpec] Base File contains ERROR")}});
    out.Error("the base list \"" + list_name +
               "\" does not start with its number of SSPs\n");
    GiveUp(arq_base, IsKeepOn);
    return;
  }
  if (list.Num_base > kNbasemax) {
    // Nothing of such a list is loaded: the base count stays 0.
    base.Num_base = 0;
    BaseReport(log, {{Indented("[Read_BASpec] Whoops-a-daisy--Num_base")},
                     {Indented("[Read_BASpec] Num_base: " + ValueText(kI15, list.Num_base))},
                     {Indented("[Read_BASpec] Nbasemax: " + ValueText(kI15, kNbasemax))}});
    GiveUp(arq_base, IsKeepOn);
    return;
  }
  base.Num_base = list.Num_base;

  if (show == 1) out.Text("... Set_base: Reset arrays");
  ResetArrays(base, base.Num_base);
  const std::size_t n = base.filebase.size();
  std::vector<float> aux_ages(n, kUndefined);
  std::vector<float> aux_mets(n, kUndefined);
  if (show == 1) out.Text("... QV__WARN: Wavelengths must have the same range for all SSPs");

  std::vector<float> first_grid;
  // A list that ends before an SSP's line is unreadable like a bad line.
  const BaseListEntry missing{IoStatus::kEnd};
  for (std::size_t k = 0; k < n; ++k) {
    const int i = static_cast<int>(k) + 1;
    const BaseListEntry& e = k < list.entries.size() ? list.entries[k] : missing;
    base.filebase[k] = e.filebase;
    base.age_base[k] = e.age_base;
    base.met_base[k] = e.met_base;
    base.cod_base[k] = e.cod_base;
    base.Mst_base[k] = e.Mst_base;
    base.ind_exAV[k] = e.ind_exAV;
    base.alphbase[k] = e.alphbase;
    if (e.status != IoStatus::kOk) {
      BaseReport(log, {{Indented("[Read_BASpec] Base File contains ERROR")}});
      out.Error("the base list \"" + list_name + "\" cannot be read at SSP " +
                 std::to_string(i) + " (line " + std::to_string(e.line) + ")\n");
      GiveUp(arq_base, IsKeepOn);
      return;
    }
    if (k == 0 && show == 1) {
      // "filebase" cut or padded to the first file name's length.
      const std::size_t width = FirstWord(base.filebase[0]).size();
      std::string label = std::string("filebase").substr(0, width);
      label.resize(width, ' ');
      out.Line(kHeader, {label, "age_base", "met_base", "cod_base", "Mst_base", "ind_exAV",
                            "alphbase", "QHc_base"});
    }
    KeepIfNew(aux_ages, k, base.age_base[k]);
    KeepIfNew(aux_mets, k, base.met_base[k]);

    const std::string arq_file = BaseSpectrumPath(base_dir, base.filebase[k]);
    SpectrumFile parsed_file;
    const SpectrumFile& file = cache != nullptr
                                   ? CachedSpectrumFile(*cache, arq_file, parsed_file)
                                   : (parsed_file = ParseSpectrumFile(arq_file));
    if (file.end == SpectrumEnd::kNotOpened || file.end == SpectrumEnd::kBadPoint) {
      const std::string named = " (base_SSP + the name on line " + std::to_string(e.line) +
                                " of the base list \"" + list_name + "\")";
      out.Error(file.end == SpectrumEnd::kNotOpened
                     ? "cannot open the base spectrum \"" +
                           std::string(Trimmed(arq_file)) + "\"" + named + "\n"
                     : "the base spectrum \"" + std::string(Trimmed(arq_file)) +
                           "\"" + named + " cannot be read at line " +
                           std::to_string(file.comment_lines + file.points + 1) + "\n");
    }
    if (!ApplySpectrumFile(file, arq_file, Olsynini, Olsynfin, log, base, i, IsKeepOn)) {
      GiveUp(arq_base, IsKeepOn);
      return;
    }

    // Every SSP must lie on the first SSP's grid.
    if (k == 0) {
      first_grid.resize(static_cast<std::size_t>(base.NOl_base));
      for (int j = 1; j <= base.NOl_base; ++j) first_grid[j - 1] = base.Lambda(j);
    } else if (!SameGrid(base, first_grid)) {
      BaseReport(log, {{Indented("[Read_BASpec] SSP λ grid differs from SSP 1")}});
      GiveUp(arq_base, IsKeepOn);
      return;
    }

    const int nol = base.NOl_base;
    if (show == 5) {
      for (int j = 1; j <= nol; ++j) {
        out.Text(ValueText(kF155, base.Lambda(j)));
        out.Text(ValueText(kF155, base.Flux(j, i)));
      }
    }

    const float first = base.Lambda(1);
    const float last = base.Lambda(nol);
    if (first >= Olsynfin || last <= Olsynini) {
      BaseReport(log, {{Indented("[Read_BASpec] Fit out of range allowed")},
                       {Record(kRangeLine, {"[Read_BASpec] ", Olsynini, "---", Olsynfin})},
                       {Record(kRangeLine, {"[Read_BASpec] ", first, "---", last})}});
      GiveUp(arq_base, IsKeepOn);
      return;
    }

    if (show == 1) {
      if (first > Olsynini) {
        WindowWarning(out, "[Read_BASpec] WARNING! Olsynini is out of range", Olsynini, first);
      }
      if (Olsynfin > last) {
        WindowWarning(out, "[Read_BASpec] WARNING! Olsynfin is out of range", Olsynfin, last);
      }
    }

    // A plain file's grid strictly increases.
    const float* grid = base.b_lambda.data();
    const int filled = static_cast<int>(base.b_lambda.size());
    for (int j = 1; j < nol && !file.plain; ++j) {
      if ((j <= filled ? grid[j - 1] : kUndefined) > (j + 1 <= filled ? grid[j] : kUndefined)) {
        BaseReport(log, {{Indented("[Read_BASpec] λ is not incresing order")}});
        GiveUp(arq_base, IsKeepOn);
        return;
      }
    }

    if (show == 1) {
      out.Line(kDataLine, {Trimmed(base.filebase[k]), base.age_base[k], base.met_base[k],
                              Trimmed(base.cod_base[k]), base.Mst_base[k], base.ind_exAV[k],
                              base.alphbase[k], base.QHc_base[k]});
    }
  }

  base.Num_ages = CountKept(aux_ages);
  base.Num_mets = CountKept(aux_mets);

  // Stellar-mass fractions must all lie in (0, 1]; otherwise none is trusted.
  const bool masses_ok = std::all_of(base.Mst_base.begin(), base.Mst_base.end(),
                                     [](float m) { return m > 0.0f && !(m > 1.0f); });
  if (!masses_ok) {
    std::fill(base.Mst_base.begin(), base.Mst_base.end(), 0.0f);
    BaseReport(log, {{Indented("[Read_BASpec] Stellar Mass % set === 0")},
                     {Indented("[Read_BASpec] M* are not reliable @@@@")}});
  }

  if (show == 1) {
    Echo(out, "... Num base: ", ValueText(kI10, base.Num_base));
    Echo(out, "... Num_ages: ", ValueText(kI10, base.Num_ages));
    Echo(out, "... Num_mets: ", ValueText(kI10, base.Num_mets));
    Echo(out, "... NOl_base: ", ValueText(kI10, base.NOl_base));
    Echo(out, "... Ilowbase: ", ValueText(kI10, base.Ilowbase));
    Echo(out, "... Iuppbase: ", ValueText(kI10, base.Iuppbase));
    out.Text("[Read_BASpec]");
  }
}

}  // namespace qv
