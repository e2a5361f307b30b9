/*
 * Goes through the inputs a run would need and writes one line to standard error for each problem,
 * without stopping the program at the first. CheckRun drives it: directories first, then each fit,
 * then the filters, with one Checker passed by reference through all steps to carry the problem
 * count and the set of paths already seen. A fit leads on to its output file, from there to the
 * base list named in it, and from there to the spectra of that list. Each step returns early when
 * what follows depends on what just failed, so one broken file does not set off a chain of
 * follow-on messages.
 */
#include "run/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string_view>

#include "base/base.h"
#include "base/base_list.h"
#include "base/spectrum_file.h"
#include "fit/process_fit.h"
#include "run/console.h"
#include "common/text.h"
#include "run/config.h"
#include "fit/fit_output.h"
#include "run/options.h"
#include "run/slips.h"
#include "photometry/filter_files.h"
#include "photometry/filter_library.h"

namespace qv {
namespace {

constexpr std::string_view kPrefix = "quorvendale --check: ";

// The problems found so far, and the files already checked: a file that
// several fits name is checked, and its problem listed, once.
struct Checker {
  // Decides both the wording of the summary and the exit status, so a problem must go through
  // Problem() to count.
  int problems = 0;
  // One set serves base lists, base spectra and filter files. The key is the path text, so two
  // spellings of the same file count as two files.
  std::set<std::string> checked;

  void Problem(const std::string& text) {
    ErrorWrite(std::string(kPrefix) + text + "\n");
    ++problems;
  }
  // The question also records the path: insert() gives true in second just once per path. Ask it
  // once for a file and keep the answer, since a second call returns false.
  bool FirstTime(const std::string& path) { return checked.insert(path).second; }
};

// A directory prefix: its directory part (up to its last '/', or the
// working directory) must exist; path_DIR's must take new files.
void CheckDirectory(Checker& c, std::string_view setting, const std::string& prefix,
                    bool written) {
  // "examples/fits/" gives itself, "out/run_" gives "out/", and "run_" without a slash gives ".".
  // The slash is kept, so "/x" gives "/" and not an empty name.
  const std::size_t slash = prefix.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
  struct stat st;
  // stat() follows symbolic links, so a link to a directory passes. A plain file of that name
  // fails the S_ISDIR test and gets the same message as a missing directory.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    c.Problem(std::string(setting) + " " + Quoted(prefix) + ": the directory " + Quoted(dir) +
              " does not exist");
    // Without this return a missing path_DIR would be listed twice, since access() fails on it
    // too.
    return;
  }
  // Creating a file needs both write and search permission on the directory, hence the two flags
  // together.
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
  // Marked as seen before any test, so a list shared by several fits is reported under the first
  // fit that names it and skipped for the later ones, whether it was good or bad.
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
  // The count is looked at only once its own status is known to be good. The tests go from opened,
  // to count readable, to count in range, and each returns, so a list gets at most one of these
  // messages.
  if (list.count_status != IoStatus::kOk) {
    c.Problem(fit + "the base list " + Quoted(list_name) +
              " does not start with its number of SSPs on line 1");
    return;
  }
  if (list.Num_base > kNbasemax) {
    // The limit is spelled out in the text apart from kNbasemax, so a change of the constant needs
    // this message changed as well.
    c.Problem(fit + "the base list " + Quoted(list_name) + " lists " +
              std::to_string(list.Num_base) + " SSPs, more than 300");
    return;
  }
  const std::string_view dir = FirstWord(base_SSP);
  for (std::int32_t k = 0; k < list.Num_base; ++k) {
    const std::string ssp = "SSP " + std::to_string(k + 1);
    if (static_cast<std::size_t>(k) >= list.entries.size() ||
        list.entries[k].status != IoStatus::kOk) {
      // 0 stands for an entry that was never stored and so has no line; the message then leaves
      // out its line number.
      const std::int32_t line = static_cast<std::size_t>(k) < list.entries.size()
                                    ? list.entries[k].line
                                    : 0;
      c.Problem(fit + "the base list " + Quoted(list_name) + " cannot be read at its " + ssp +
                (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) +
                ": file name, age, metallicity, code, mass fraction and two further values "
                "were expected");
      // The first unreadable entry ends the whole list, so spectra listed after it are not
      // checked. Spectra before it have been checked already.
      return;
    }
    const BaseListEntry& e = list.entries[k];
    // Joined as the base loader joins them: base_SSP up to its first blank.
    const std::string path(
        WithoutTrailingBlanks(HeldInText(std::string(dir) + e.filebase)));
    // Skips a spectrum that an earlier list, or an earlier line of this one, has already named.
    // The message therefore points to the first line that named it.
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
        // Reached when none of the ends above applies: the file was read without a bad point, but
        // may still hold too few points.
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
  // Measured on the joined text before HeldInText takes it. A length of exactly kTextLen passes;
  // one character more is reported, and the fit is left there.
  if (run.path_DIR.size() + UpToFirstBlank(fit_name).size() > static_cast<std::size_t>(kTextLen)) {
    c.Problem(where + ": " + LongNameProblem(run.path_DIR + UpToFirstBlank(fit_name)));
    return;
  }
  const std::string arq_synt = HeldInText(run.path_DIR + UpToFirstBlank(fit_name));
  const std::string name(WithoutTrailingBlanks(arq_synt));
  if (!FileExists(name)) {
    c.Problem(where + ": the fit-output file " + Quoted(name) +
              " (path_DIR + fit name) does not exist");
    return;
  }
  FitOutput out;
  // Must start at 0: if the parse fails and this is still 0, the message says the file cannot be
  // opened; any other value is given as the line where reading stopped.
  std::int32_t stop_line = 0;
  std::string over;
  if (!ParseFitOutput(name, out, stop_line, nullptr, &over)) {
    c.Problem(where + ": the fit-output file " + Quoted(name) +
              (stop_line == 0 ? " cannot be opened"
                              : " cannot be read at line " + std::to_string(stop_line)) +
              (over.empty() ? std::string() : ": " + over));
    return;
  }
  // The name of the base list comes from the parsed fit output, so this step has to follow a
  // successful ParseFitOutput.
  CheckBase(c, BaseListName(run.base_SSP, out), run.base_SSP, where + ": ",
            "(base_SSP + the name on line 7 of " + Quoted(name) + ")");
}

// A calibration spectrum, parsed as the filter reader parses it.
void CheckCalibration(Checker& c, const std::string& path) {
  using Stop = CalibrationSpectrum::Stop;
  const CalibrationSpectrum s = ParseCalibration(path);
  switch (s.stop) {
    case Stop::kComplete:
      break;
    case Stop::kNotOpened:
      c.Problem("the calibration spectrum " + Quoted(path) + " cannot be opened");
      break;
    case Stop::kHeader:
      c.Problem("the calibration spectrum " + Quoted(path) +
                " does not start with a label and its number of points (1 to 10000)");
      break;
    case Stop::kPoint:
      c.Problem("the calibration spectrum " + Quoted(path) + " cannot be read at line " +
                std::to_string(s.where.at_end ? s.where.record + 1 : s.where.record) +
                " (point " + std::to_string(s.lambda.size() + 1) + " of " +
                std::to_string(s.count) + ")");
      break;
  }
}

// A filter file named by the filter list (`named_by` says where): it must
// hold at least two points after its header records, and a weighting its
// header declares must be one of the two words unless the list names one
// (`list_names_weighting`).
void CheckFilterFile(Checker& c, const std::string& path, const std::string& named_by,
                     bool list_names_weighting) {
  if (!c.FirstTime(path)) return;
  const FilterCurve curve = ParseFilterFile(path);
  // The branches exclude each other and run from the grossest failure to the finest, so a filter
  // file gets at most one message.
  if (!curve.opened) {
    c.Problem("the filter file " + Quoted(path) + " " + named_by + " cannot be opened");
  } else if (curve.unreadable) {
    c.Problem("the filter file " + Quoted(path) + " " + named_by + " cannot be read at line " +
              std::to_string(curve.where.record));
  } else if (curve.lambda.size() < 2) {
    c.Problem("the filter file " + Quoted(path) + " " + named_by +
              " holds fewer than two points after its 15 header lines");
  } else if (curve.weighting == DeclaredWeighting::kUnknown && !list_names_weighting) {
    // A weighting named in the list makes up for an unknown word in the header. A header saying
    // "photons" is a problem on its own, but passes once the list line ends in "photon".
    c.Problem("the filter file " + Quoted(path) + " " + named_by + " declares the weighting " +
              Quoted(curve.weighting_word) + " on line " +
              std::to_string(curve.weighting_record) + ": it is photon or energy");
  }
}

void CheckFilters(Checker& c, const std::string& Fil__Dir, const std::string& library) {
  const std::string prefix = FilterDirPrefix(Fil__Dir);
  // Checked ahead of the list, so that a filter list which cannot be used does not hide a problem
  // in these spectra.
  for (std::string_view name : {"VegaLR.dat", "Sun_LR.dat", "BD+17d4708.dat"}) {
    CheckCalibration(c, FilterFilePath(prefix, name));
  }
  const std::string list_name = FilterFilePath(prefix, "ListFilters.txt");
  const FilterList list = ParseFilterList(list_name);
  if (!list.opened) {
    c.Problem("the filter list " + Quoted(list_name) + " (Fil__Dir + ListFilters.txt) cannot be opened");
    return;
  }
  if (list.count_status != IoStatus::kOk || list.Nfilters > kMaxFilters) {
    c.Problem("the filter list " + Quoted(list_name) +
              " does not start with its number of filters (at most 300)");
    return;
  }
  for (std::size_t m = 0; m < list.entries.size(); ++m) {
    const FilterListEntry& e = list.entries[m];
    // A bad entry ends the check of the list. With a count of 3 and one name given, entry index 1
    // fails and the message reads "filter 2 of 3".
    if (e.status != IoStatus::kOk) {
      c.Problem("the filter list " + Quoted(list_name) + " ends before its filter " +
                std::to_string(m + 1) + " of " + std::to_string(list.Nfilters));
      return;
    }
    const ResolvedFilter resolved = ResolveFilterEntry(prefix, library, e.name);
    const std::string named_by =
        "(line " + std::to_string(e.where.record) + " of " + Quoted(list_name) + ")";
    if (!resolved.problem.empty()) {
      c.Problem("the filter list entry " + Quoted(Trimmed(e.name)) + " " + named_by + " " +
                resolved.problem);
      // Unlike an entry that cannot be read, a name that cannot be resolved concerns this entry
      // alone, so the loop goes on to the next.
      continue;
    }
    CheckFilterFile(c, resolved.path, named_by, e.weighting != DeclaredWeighting::kNone);
  }
}

}  // namespace

int CheckRun(const RunSettings& run, RecordSource* fit_lines, const std::string& single_name,
             const std::vector<std::string>& misreads) {
  Checker c;
  // A setting the run would take other than as it was written: the run would
  // go on with another value than the one meant.
  for (const std::string& misread : misreads) c.Problem(misread);
  CheckDirectory(c, "path_DIR", run.path_DIR, true);
  CheckDirectory(c, "base_SSP", run.base_SSP, false);
  CheckDirectory(c, "Fil__Dir", run.Fil__Dir, false);

  // Counts the fits whose line was read, not N_models. With 6 announced and the sixth line
  // unreadable, the summary says 5.
  std::int32_t fits = 0;
  if (fit_lines == nullptr) {
    CheckFit(c, run, single_name, "the fit " + Quoted(single_name));
    fits = 1;
  } else {
    for (std::int32_t i = 1; i <= run.N_models; ++i) {
      // ListRead moves the source on, possibly past several lines, so the position is kept from
      // before the read. FitLineStart needs it to find the line where this fit began.
      const std::size_t pos = fit_lines->pos;
      const std::int32_t record = fit_lines->record;
      // Declared inside the loop so that it starts empty for each line. After a failed read
      // FitLineProblem is then never handed the name of the fit before.
      std::string name;
      float distance = 0.0f;
      if (ListRead(*fit_lines, {ListItem::Text(&name), ListItem::Real(&distance)}) !=
          IoStatus::kOk) {
        // The line cannot be read: the run would stop here (exit status 2).
        c.Problem(FitLineProblem(*fit_lines, FitLineStart(*fit_lines, pos, record), name));
        // Leaves only the loop: the remaining fit lines are not read, but the filters below are
        // still checked.
        break;
      }
      ++fits;
      CheckFit(c, run, name,
               "fit " + std::to_string(i) + " (line " +
                   std::to_string(FitLineStart(*fit_lines, pos, record)) + " of " +
                   fit_lines->name + ")");
    }
  }
  CheckFilters(c, run.Fil__Dir, run.filter_library);

  // Written with ErrorWrite directly, because Problem() would count the summary itself as a
  // problem.
  ErrorWrite(std::string(kPrefix) + std::to_string(fits) + (fits == 1 ? " fit" : " fits") +
             " checked, " +
             (c.problems == 0 ? std::string("no problem found")
                              : std::to_string(c.problems) +
                                    (c.problems == 1 ? " problem found" : " problems found")) +
             "\n");
  return c.problems == 0 ? 0 : kCheckProblemStatus;
}

}  // namespace qv
