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

}  // namespace

FitOutcome WriteFitFiles(const FitResult& result) {
  // What the fit printed, its diagnostics where they fell among its console
  // lines.
  ReplayOutput(result.console, result.diagnostics, ProgramOutput());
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
