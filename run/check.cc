#include "run/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string_view>

#include "base/base.h"
#include "base/base_list.h"
#include "base/spectrum_file.h"
#include "run/console.h"
#include "common/text.h"
#include "run/config.h"
#include "fit/fit_output.h"
#include "run/options.h"
#include "run/slips.h"
#include "photometry/filters.h"

namespace qv {
namespace {

constexpr std::string_view kPrefix = "quorvendale --check: ";

// Records at the head of every filter file before its points.
constexpr int kFilterHeaderRecords = 15;

std::string Quoted(std::string_view text) {
  // Built by appending: the chained operator+ form trips a false -Wrestrict in g++ 12.
  std::string quoted = "\"";
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// `text` cut to the 600 characters of a name buffer.
std::string CutToTextLen(std::string text) {
  if (text.size() > static_cast<std::size_t>(kTextLen)) text.resize(kTextLen);
  return text;
}

// The problems found so far, and the files already checked: a file that
// several fits name is checked, and its problem listed, once.
struct Checker {
  int problems = 0;
  std::set<std::string> checked;

  void Problem(const std::string& text) {
    ErrorWrite(std::string(kPrefix) + text + "\n");
    ++problems;
  }
  bool FirstTime(const std::string& path) { return checked.insert(path).second; }
};

// A directory prefix: its directory part (up to its last '/', or the
// working directory) must exist; path_DIR's must take new files.
void CheckDirectory(Checker& c, std::string_view setting, const std::string& prefix,
                    bool written) {
  const std::size_t slash = prefix.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    c.Problem(std::string(setting) + " " + Quoted(prefix) + ": the directory " + Quoted(dir) +
              " does not exist");
    return;
  }
  if (written && access(dir.c_str(), W_OK | X_OK) != 0) {
    c.Problem(std::string(setting) + " " + Quoted(prefix) + ": the directory " + Quoted(dir) +
              " does not take new files (tables and logs are written there)");
  }
}

// The base list `arq_base` named by a fit (`fit` names it, `named_by` says
// where the name was found), and every
// spectrum it lists, parsed as the base loader parses them.
void CheckBase(Checker& c, const std::string& arq_base, const std::string& base_SSP,
               const std::string& fit, const std::string& named_by) {
  const std::string list_name(WithoutTrailingBlanks(arq_base));
  if (!c.FirstTime(list_name)) return;
  if (!FileExists(list_name)) {
    c.Problem(fit + "the base list " + Quoted(list_name) + " " + named_by + " does not exist");
    return;
  }
  const BaseList list = ParseBaseList(list_name, kNbasemax);
  if (!list.opened) {
    c.Problem(fit + "the base list " + Quoted(list_name) + " cannot be opened");
    return;
  }
  if (list.count_status != IoStatus::kOk) {
    c.Problem(fit + "the base list " + Quoted(list_name) +
              " does not start with its number of SSPs on line 1");
    return;
  }
  if (list.Num_base > kNbasemax) {
    c.Problem(fit + "the base list " + Quoted(list_name) + " lists " +
              std::to_string(list.Num_base) + " SSPs, more than 300");
    return;
  }
  const std::string_view dir = FirstWord(base_SSP);
  for (std::int32_t k = 0; k < list.Num_base; ++k) {
    const std::string ssp = "SSP " + std::to_string(k + 1);
    if (static_cast<std::size_t>(k) >= list.entries.size() ||
        list.entries[k].status != IoStatus::kOk) {
      const std::int32_t line = static_cast<std::size_t>(k) < list.entries.size()
                                    ? list.entries[k].line
                                    : 0;
      c.Problem(fit + "the base list " + Quoted(list_name) + " cannot be read at its " + ssp +
                (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) +
                ": file name, age, metallicity, code, mass fraction and two further values "
                "were expected");
      return;
    }
    const BaseListEntry& e = list.entries[k];
    // Joined as the base loader joins them: base_SSP up to its first blank.
    const std::string path(
        WithoutTrailingBlanks(CutToTextLen(std::string(dir) + e.filebase)));
    if (!c.FirstTime(path)) continue;
    const std::string where = " (line " + std::to_string(e.line) + " of the base list " +
                              Quoted(list_name) + ")";
    const SpectrumFile file = ParseSpectrumFile(path);
    switch (file.end) {
      case SpectrumEnd::kNotOpened:
        c.Problem(fit + "the base spectrum " + Quoted(path) + where + " cannot be opened");
        break;
      case SpectrumEnd::kCommentsUnended:
        c.Problem(fit + "the base spectrum " + Quoted(path) + where +
                  " holds no line after its # lines");
        break;
      case SpectrumEnd::kBadPoint:
        c.Problem(fit + "the base spectrum " + Quoted(path) + where + " cannot be read at line " +
                  std::to_string(file.comment_lines + file.points + 1));
        break;
      default:
        if (file.points < 2) {
          c.Problem(fit + "the base spectrum " + Quoted(path) + where + " holds fewer than two points");
        }
        break;
    }
  }
}

// One fit: its output file and the base it names.
void CheckFit(Checker& c, const RunSettings& run, const std::string& fit_name,
              const std::string& where) {
  const std::string arq_synt = CutToTextLen(run.path_DIR + UpToFirstBlank(fit_name));
  const std::string name(WithoutTrailingBlanks(arq_synt));
  if (!FileExists(name)) {
    c.Problem(where + ": the fit-output file " + Quoted(name) +
              " (path_DIR + fit name) does not exist");
    return;
  }
  FitOutput out;
  std::int32_t stop_line = 0;
  if (!ParseFitOutput(name, out, stop_line)) {
    c.Problem(where + ": the fit-output file " + Quoted(name) +
              (stop_line == 0 ? " cannot be opened"
                              : " cannot be read at line " + std::to_string(stop_line)));
    return;
  }
  CheckBase(c, BaseListName(run.base_SSP, out), run.base_SSP, where + ": ",
            "(base_SSP + the name on line 7 of " + Quoted(name) + ")");
}

// A file name under the filter directory, joined as the filter reader joins it.
std::string FilterPath(const std::string& prefix, std::string_view name) {
  return std::string(WithoutTrailingBlanks(CutToTextLen(prefix + std::string(name))));
}

// A calibration spectrum: a label and the point count n, then n records that
// begin with a wavelength and a flux.
void CheckCalibration(Checker& c, const std::string& path) {
  RecordSource src;
  if (!OpenOld(path, src)) {
    c.Problem("the calibration spectrum " + Quoted(path) + " cannot be opened");
    return;
  }
  std::string label;
  std::int32_t n = 0;
  if (ListRead(src, {ListItem::Text(&label), ListItem::Int(&n)}) != IoStatus::kOk || n < 1 ||
      n > kMaxCalibrationPoints) {
    c.Problem("the calibration spectrum " + Quoted(path) +
              " does not start with a label and its number of points (1 to 10000)");
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    float lambda = 0.0f;
    float flux = 0.0f;
    if (ListRead(src, {ListItem::Real(&lambda), ListItem::Real(&flux)}) != IoStatus::kOk) {
      c.Problem("the calibration spectrum " + Quoted(path) + " cannot be read at line " +
                std::to_string(src.at_end ? src.record + 1 : src.record) + " (point " +
                std::to_string(i + 1) + " of " + std::to_string(n) + ")");
      return;
    }
  }
}

// A filter file named on line `line` of the filter list: 15 header records,
// then at least two "wavelength transmission" points.
void CheckFilterFile(Checker& c, const std::string& path, const std::string& named_by) {
  if (!c.FirstTime(path)) return;
  RecordSource src;
  if (!OpenOld(path, src)) {
    c.Problem("the filter file " + Quoted(path) + " " + named_by + " cannot be opened");
    return;
  }
  std::int32_t points = 0;
  IoStatus st = IoStatus::kOk;
  for (int h = 0; h < kFilterHeaderRecords && st == IoStatus::kOk; ++h) st = ListRead(src, {});
  while (st == IoStatus::kOk && points < kMaxFilterPoints) {
    float lambda = 0.0f;
    float trans = 0.0f;
    st = ListRead(src, {ListItem::Real(&lambda), ListItem::Real(&trans)});
    if (st == IoStatus::kOk) ++points;
  }
  if (st == IoStatus::kError) {
    c.Problem("the filter file " + Quoted(path) + " " + named_by + " cannot be read at line " +
              std::to_string(src.record));
  } else if (points < 2) {
    c.Problem("the filter file " + Quoted(path) + " " + named_by +
              " holds fewer than two points after its 15 header lines");
  }
}

void CheckFilters(Checker& c, const std::string& Fil__Dir) {
  // The filter directory as the filter reader uses it: a 600-character
  // buffer up to its first blank.
  const std::string prefix = Fil__Dir.size() < static_cast<std::size_t>(kTextLen)
                                 ? std::string(FirstWord(Fil__Dir))
                                 : std::string();
  for (std::string_view name : {"VegaLR.dat", "Sun_LR.dat", "BD+17d4708.dat"}) {
    CheckCalibration(c, FilterPath(prefix, name));
  }
  const std::string list_name = FilterPath(prefix, "ListFilters.txt");
  RecordSource list;
  if (!OpenOld(list_name, list)) {
    c.Problem("the filter list " + Quoted(list_name) + " (Fil__Dir + ListFilters.txt) cannot be opened");
    return;
  }
  std::int32_t n = 0;
  if (ListRead(list, {ListItem::Int(&n)}) != IoStatus::kOk || n > kMaxFilters) {
    c.Problem("the filter list " + Quoted(list_name) +
              " does not start with its number of filters (at most 300)");
    return;
  }
  for (std::int32_t m = 0; m < n; ++m) {
    std::string name;
    if (ListRead(list, {ListItem::Text(&name)}) != IoStatus::kOk) {
      c.Problem("the filter list " + Quoted(list_name) + " ends before its filter " +
                std::to_string(m + 1) + " of " + std::to_string(n));
      return;
    }
    CheckFilterFile(c, FilterPath(prefix, name),
                    "(line " + std::to_string(list.record) + " of " + Quoted(list_name) + ")");
  }
}

}  // namespace

int CheckRun(const RunSettings& run, RecordSource* fit_lines, const std::string& single_name) {
  Checker c;
  CheckDirectory(c, "path_DIR", run.path_DIR, true);
  CheckDirectory(c, "base_SSP", run.base_SSP, false);
  CheckDirectory(c, "Fil__Dir", run.Fil__Dir, false);

  std::int32_t fits = 0;
  if (fit_lines == nullptr) {
    CheckFit(c, run, single_name, "the fit " + Quoted(single_name));
    fits = 1;
  } else {
    for (std::int32_t i = 1; i <= run.N_models; ++i) {
      const std::size_t pos = fit_lines->pos;
      const std::int32_t record = fit_lines->record;
      std::string name;
      float distance = 0.0f;
      if (ListRead(*fit_lines, {ListItem::Text(&name), ListItem::Real(&distance)}) !=
          IoStatus::kOk) {
        // The line cannot be read: the run would stop here (exit status 2).
        std::string line = FitLineProblem(*fit_lines, FitLineStart(*fit_lines, pos, record), name);
        line.pop_back();
        c.Problem(line.substr(line.find(": ") + 2));
        break;
      }
      ++fits;
      CheckFit(c, run, name,
               "fit " + std::to_string(i) + " (line " +
                   std::to_string(FitLineStart(*fit_lines, pos, record)) + " of " +
                   fit_lines->name + ")");
    }
  }
  CheckFilters(c, run.Fil__Dir);

  ErrorWrite(std::string(kPrefix) + std::to_string(fits) + (fits == 1 ? " fit" : " fits") +
             " checked, " +
             (c.problems == 0 ? std::string("no problem found")
                              : std::to_string(c.problems) +
                                    (c.problems == 1 ? " problem found" : " problems found")) +
             "\n");
  return c.problems == 0 ? 0 : kCheckProblemStatus;
}

}  // namespace qv
