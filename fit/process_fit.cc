#include "fit/process_fit.h"

#include <string>
#include <string_view>

#include "common/records/format.h"
#include "common/records/reader.h"
#include "common/reports/console.h"
#include "common/text.h"
#include "fit/combined.h"
#include "fit/fit_output.h"
#include "fit/law_coverage.h"
#include "fit/model.h"
#include "fit/tables.h"

namespace qv {

namespace {

// A name held in a 600-character buffer: longer texts are cut.
std::string CutToTextLen(std::string text) {
  if (text.size() > static_cast<std::size_t>(kTextLen)) text.resize(kTextLen);
  return text;
}

// The steps of one fit, from its name to the tidy-up of its log.
void RunFitSteps(const RunSettings& run, FitState& fit, RunCaches* caches,
                 FitOutcome& outcome);

}  // namespace

std::string FitStem(const RunSettings& run, std::string_view fit_name) {
  return CutToTextLen(run.path_DIR + UpToFirstBlank(fit_name));
}

FitOutcome ProcessFit(const RunSettings& run, FitState& fit, RunCaches* caches) {
  FitOutcome outcome;
  fit.IsKeepOn = 1;
  fit.measured = false;
  fit.fit_name = UpToFirstBlank(fit.fit_name);
  fit.arq_synt = FitStem(run, fit.fit_name);
  fit.out_stem = fit.arq_synt;
  // The log name is never cut: a cut name could be the fit file itself, which
  // the tidy-up at the end of the fit would then delete.
  fit.log.path = fit.arq_synt + ".LOG";
  fit.log.written = false;
  // Reports wait in memory for the fit's end, which writes them only when
  // the fit met a problem. A run stop in the fit writes them before the run
  // ends, so its log holds what it would have held.
  fit.log.hold = true;
  const bool stop_throws = RunStopThrows();
  ThrowOnRunStop(true);
  try {
    RunFitSteps(run, fit, caches, outcome);
  } catch (const RunStop& stop) {
    ThrowOnRunStop(stop_throws);
    ReleaseHeldReports(fit.log);
    if (stop_throws) throw;
    EndRun(stop.status);
  }
  ThrowOnRunStop(stop_throws);
  outcome.problem = fit.IsKeepOn != 1;
  return outcome;
}

namespace {

void RunFitSteps(const RunSettings& run, FitState& fit, RunCaches* caches,
                 FitOutcome& outcome) {
  static const Format kEcho = CompileFormat("(4x,a,a)");
  static const Format kF15_8 = CompileFormat("(f15.8)");

  ConsoleLine(kEcho, {"... arq_synt: ", Trimmed(fit.arq_synt)});
  if (run.Fverbose == 0) {
    ConsoleLine(kEcho, {"... distance: ", ValueText(kF15_8, Item(fit.distance))});
  }

  Read_Out_PX(fit.arq_synt, run.Phyunits, fit.log, fit.fit, fit.IsKeepOn);
  if (fit.IsKeepOn != 0) {
    BuildModels(run, fit, caches);
    // A combined grid that does not strictly increase ends the fit without
    // tables; its problem report stays in the log.
    fit.measured = CombineAndMeasure(fit);
    if (fit.measured) {
      outcome.measured = true;
      fit.law_coverage = LawCoverage(fit);
      for (const float share : fit.law_coverage) {
        if (share != -999.0f && share < 1.0f) outcome.band_past_law = true;
      }
      if (run.PrintFil >= 1) {
        WriteMagnitudeTable(run, fit);
        ++outcome.tables;
      }
      if (run.PrintFil >= 2) {
        WriteSpectrumTable(fit);
        ++outcome.tables;
      }
    }
  }
  TidyLog(fit);
}

}  // namespace

}  // namespace qv
