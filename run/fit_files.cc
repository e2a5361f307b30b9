#include "run/fit_files.h"

#include "reports/file_checks.h"
#include "records/writer.h"
#include "run/console.h"

namespace qv {
namespace {

// Writes the fit's reports to its log file, replacing an older file, whole
// (through a temporary file of this process, as tables are). Nothing happens
// when it made none.
void WriteReports(const FitResult& result) {
  if (result.reports.empty()) return;
  WriteFileOrDie(result.log_path, result.reports);
}

// Writes what the fit printed, its diagnostics where they fell among its
// console lines.
void ReplayFitOutput(const FitResult& result) {
  const std::string_view console = result.console;
  std::size_t written = 0;
  for (const auto& [at, text] : result.diagnostics) {
    if (at > written) ConsoleWrite(console.substr(written, at - written));
    written = at;
    ProgramOutput().Error(text);
  }
  if (written < console.size()) ConsoleWrite(console.substr(written));
}

}  // namespace

FitOutcome WriteFitFiles(const FitResult& result) {
  ReplayFitOutput(result);
  if (result.stop) {
    WriteReports(result);
    throw *result.stop;
  }
  FitOutcome outcome;
  outcome.problem = result.problem;
  outcome.measured = result.measured;
  outcome.band_past_law = result.band_past_law;
  try {
    if (result.has_magnitude_table) {
      WriteFileOrDie(result.stem + ".MAG.out", result.magnitude_table);
      ++outcome.tables;
    }
    if (result.has_spectrum_table) {
      WriteFileOrDie(result.stem + ".SPC.out", result.spectrum_table);
      ++outcome.tables;
    }
  } catch (const Error&) {
    WriteReports(result);
    throw;
  }
  if (result.problem) {
    WriteReports(result);
  } else {
    bool exists = false;
    Ver_Dir_Arc(result.log_path, exists, 0);
    if (exists) DeleteFile(result.log_path);
  }
  RemoveLeftoverTemporary(result.log_path);
  return outcome;
}

}  // namespace qv
