/*
 * Turns the run's settings, from a settings source or from command-line arguments, into a
 * RunSettings, and reads the fit lines that follow them. ReadSettings takes one setting after
 * another in a fixed order, while SettingsFromArguments finds each by its position. Input that
 * cannot be read ends in FailInput, which throws an Error naming the source and what was expected.
 * A value that can be read, but not as it was written, draws a warning and is also added to the
 * caller's misreads list when one is given. EchoSettings and FixPhyunits work on the filled
 * settings afterwards.
 */
#include "run/config.h"

#include <algorithm>

#include "records/format.h"
#include "records/reader.h"
#include "run/console.h"
#include "common/text.h"
#include "run/slips.h"

namespace qv {

namespace {


std::int32_t MustReadI15(RecordSource& src, std::string_view expected) {
  std::int32_t value = 0;
  if (ReadI(src, 15, value) != IoStatus::kOk) FailInput(src, expected);
  return value;
}

// Keeps the description of a setting read other than as written, when there
// is one and the caller asked for them.
void Note(std::vector<std::string>* misreads, std::string misread) {
  // The warning functions run while the argument of Note is built, so they are called even when
  // misreads is null; only the collecting is optional. An empty text means there was nothing to
  // report.
  if (misreads != nullptr && !misread.empty()) misreads->push_back(std::move(misread));
}

// The warning is given the whole line, the caller only the part up to the first blank:
// "examples/fits/ (the fits)" becomes "examples/fits/". The record number is taken after the read,
// so it is that of the line just read.
std::string MustReadDirectory(RecordSource& src, std::string_view setting,
                              std::string_view expected, std::vector<std::string>* misreads) {
  std::string line;
  if (ReadA(src, line) != IoStatus::kOk) FailInput(src, expected);
  Note(misreads,
       WarnBlankInDirectory(setting, line, src.name + ", line " + std::to_string(src.record)));
  return UpToFirstBlank(line);
}

// A directory setting given as argument `index` (0-based), up to its first
// blank; empty when not given.
std::string ArgumentDirectory(const std::vector<std::string>& args, std::size_t index,
                              std::string_view setting, std::vector<std::string>* misreads) {
  // A missing argument gives an empty directory without any warning, and the test also guards the
  // subscript below.
  if (index >= args.size()) return std::string();
  Note(misreads,
       WarnBlankInDirectory(setting, args[index], "argument " + std::to_string(index + 1)));
  return UpToFirstBlank(args[index]);
}

// The argument `index` (0-based) or an empty text when it was not given, as a
// one-record source named after its position on the command line.
RecordSource ArgumentSource(const std::vector<std::string>& args, std::size_t index) {
  std::string_view text = index < args.size() ? std::string_view(args[index]) : std::string_view();
  return TextSource(text, "argument " + std::to_string(index + 1));
}

// Takes the source by value, so a temporary from ArgumentSource can be passed directly and reading
// advances this copy alone.
float MustListReal(RecordSource src, std::string_view expected) {
  float value = 0.0f;
  MustListRead(src, {ListItem::Real(&value)}, expected);
  return value;
}

// An integer under I15 taken from the argument text: its first 15 columns,
// blanks ignored, an all-blank (or missing) argument reading as 0.
std::int32_t ArgumentI15(const std::vector<std::string>& args, std::size_t index,
                         std::string_view expected) {
  std::string_view text = index < args.size() ? std::string_view(args[index]) : std::string_view();
  std::int32_t value = 0;
  // Characters from the sixteenth on are ignored, as they would be in a 15-column field of a
  // settings file.
  if (ParseIField(text.substr(0, std::min<std::size_t>(text.size(), 15)), value) != IoStatus::kOk) {
    RecordSource src = ArgumentSource(args, index);
    // The argument was parsed straight from its text and this source never read, so the record is
    // set by hand for the error to point to the argument's one record.
    src.record = 1;
    FailInput(src, expected);
  }
  return value;
}

}  // namespace

// Stops at the first empty or all-blank argument and gives its position in blank_at, which stays 0
// when there is none. For "a", " ", "b" the result holds just "a" and blank_at is 2. Arguments
// after the blank one, or beyond kMaxArguments, are not looked at.
std::vector<std::string> CollectArguments(int argc, char** argv, int& blank_at) {
  std::vector<std::string> args;
  blank_at = 0;
  for (int i = 1; i < argc && i <= kMaxArguments; ++i) {
    std::string arg = HeldInText(argv[i] != nullptr ? std::string(argv[i]) : std::string());
    if (arg.find_first_not_of(' ') == std::string::npos) {
      blank_at = i;
      break;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// The order of the reads is the order of the lines in the input, so a setting cannot be moved here
// without changing the file format.
bool ReadSettings(RecordSource& src, PhyunitsRead phyunits, bool end_is_missing, RunSettings& run,
                  std::vector<std::string>* misreads) {
  std::int32_t n_models = 0;
  const IoStatus first = ReadI(src, 15, n_models);
  // Only an end of input at the very first setting can count as "no settings given", and then run
  // is left untouched. An end at any later setting is an error whatever end_is_missing says.
  if (first == IoStatus::kEnd && end_is_missing) return false;
  if (first != IoStatus::kOk) FailInput(src, "N_models, an integer in columns 1-15");
  run.N_models = n_models;
  run.path_DIR = MustReadDirectory(src, "path_DIR", "path_DIR, a directory line", misreads);
  run.base_SSP = MustReadDirectory(src, "base_SSP", "base_SSP, a directory line", misreads);
  run.Fil__Dir = MustReadDirectory(src, "Fil__Dir", "Fil__Dir, a directory line", misreads);
  MustListRead(src, {ListItem::Real(&run.t_cutGyr)}, "t_cutGyr, a real");
  // The two forms differ for a number without a decimal point. The fixed field implies five
  // decimals, so "1e-17" is read as 1.0E-22 and "1" as 1.0E-05, which is why only this branch
  // notes a misread. Free form reads both as written.
  if (phyunits == PhyunitsRead::kE15_5) {
    if (ReadE(src, 15, 5, run.Phyunits) != IoStatus::kOk) {
      FailInput(src, "Phyunits, a real in columns 1-15");
    }
    Note(misreads, WarnPhyunitsWithoutPoint(src, run.Phyunits));
  } else {
    MustListRead(src, {ListItem::Real(&run.Phyunits)}, "Phyunits, a real");
  }
  run.Ext_Corr = MustReadI15(src, "Ext_Corr, an integer in columns 1-15");
  run.PrintFil = MustReadI15(src, "PrintFil, an integer in columns 1-15");
  run.Fverbose = MustReadI15(src, "Fverbose, an integer in columns 1-15");
  return true;
}

// Indices are 0-based: 0 is the fit name, 1 the distance, 2 to 4 the directories, 5 and 6 the
// reals, 7 to 9 the integers. The fit name is taken whole, blanks included. Phyunits is read in
// free form here, so it has no implied decimals to warn about.
void SettingsFromArguments(const std::vector<std::string>& args, RunSettings& run,
                           std::string& fit_name, float& distance,
                           std::vector<std::string>* misreads) {
  run.N_models = 1;
  fit_name = args.empty() ? std::string() : args[0];
  distance = MustListReal(ArgumentSource(args, 1), "distance, a real");
  run.path_DIR = ArgumentDirectory(args, 2, "path_DIR", misreads);
  run.base_SSP = ArgumentDirectory(args, 3, "base_SSP", misreads);
  run.Fil__Dir = ArgumentDirectory(args, 4, "Fil__Dir", misreads);
  run.t_cutGyr = MustListReal(ArgumentSource(args, 5), "t_cutGyr, a real");
  run.Phyunits = MustListReal(ArgumentSource(args, 6), "Phyunits, a real");
  run.Ext_Corr = ArgumentI15(args, 7, "Ext_Corr, an integer in columns 1-15");
  run.PrintFil = ArgumentI15(args, 8, "PrintFil, an integer in columns 1-15");
  run.Fverbose = ArgumentI15(args, 9, "Fverbose, an integer in columns 1-15");
}

// On failure it throws and leaves fit_name and distance as they were; on success both are set
// together at the end.
void ReadFitLine(RecordSource& src, std::string& fit_name, float& distance) {
  // Read into copies, so that a failed line shows whether its name was read.
  const std::size_t pos = src.pos;
  const std::int32_t record = src.record;
  std::string name = fit_name;
  float value = distance;
  if (ListRead(src, {ListItem::Text(&name), ListItem::Real(&value)}) != IoStatus::kOk) {
    const std::int32_t start = FitLineStart(src, pos, record);
    // The copy started out as the caller's fit_name, so a changed text shows that a name was read.
    // An unchanged one is passed on as empty, so that an earlier fit's name is not quoted for this
    // line.
    const std::string problem =
        FitLineProblem(src, start, name != fit_name ? name : std::string());
    // The input error names the line at fault, not the one list input had
    // gone on to when it looked for the distance.
    RecordSource at_fault;
    at_fault.name = src.name;
    // At the end of input there is no line to blame, so the source's own record stands; otherwise
    // it is the line where this fit began.
    at_fault.record = src.at_end ? src.record : start;
    at_fault.at_end = src.at_end;
    // FailInput is called for its message and error kind. The error is caught at once and thrown
    // again with the same kind and the fuller description placed in front.
    try {
      FailInput(at_fault, "a fit line: the fit name and the distance");
    } catch (const Error& error) {
      throw Error(error.kind(), problem + "\n" + error.what());
    }
  }
  fit_name = name;
  distance = value;
}

void EchoSettings(const RunSettings& run) {
  // The formats are static, so they are compiled on the first call and reused. Each echo line is
  // four blanks, a label and the value as text.
  static const Format kEcho = CompileFormat("(4x,a,a)");
  static const Format kI15 = CompileFormat("(i15)");
  static const Format kE15_5 = CompileFormat("(e15.5)");
  std::string cut;
  // t_cutGyr is written in list form rather than under a fixed format, and trimmed below so that
  // the blanks around it do not reach the line.
  AppendListReal(cut, run.t_cutGyr);
  ConsoleLine(kEcho, {"... N_models: ", ValueText(kI15, Item(run.N_models))});
  ConsoleLine(kEcho, {"... path_DIR: ", run.path_DIR});
  ConsoleLine(kEcho, {"... base_SSP: ", run.base_SSP});
  ConsoleLine(kEcho, {"... Fil__Dir: ", run.Fil__Dir});
  ConsoleLine(kEcho, {"... t_cutGyr: ", Trimmed(cut)});
  ConsoleLine(kEcho, {"... Phyunits: ", ValueText(kE15_5, Item(run.Phyunits))});
  ConsoleLine(kEcho, {"... Ext_Corr: ", ValueText(kI15, Item(run.Ext_Corr))});
  ConsoleLine(kEcho, {"... PrintFil: ", ValueText(kI15, Item(run.PrintFil))});
  ConsoleLine(kEcho, {"... Fverbose: ", ValueText(kI15, Item(run.Fverbose))});
}

// Replaces zero or a negative value by 1 with a console warning: both 0 and -2.5 become 1.0. It
// changes run itself, so an EchoSettings call shows the value read or the replacement depending on
// which of the two comes first.
void FixPhyunits(RunSettings& run) {
  // A NaN fails the comparison and is kept.
  if (run.Phyunits <= 0.0f) {
    ConsoleText("... QV__WARN: No reliable physical units");
    run.Phyunits = 1.0f;
  }
}

}  // namespace qv
