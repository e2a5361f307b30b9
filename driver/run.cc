#include "driver/run.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_writer.h"
#include "catalog/merge.h"
#include "common/file_checks.h"
#include "common/records/format.h"
#include "common/records/reader.h"
#include "common/reports/console.h"
#include "driver/combined.h"
#include "driver/config.h"
#include "driver/fit_output.h"
#include "driver/model.h"
#include "driver/tables.h"
#include "common/text.h"

namespace qv {

namespace {

constexpr std::string_view kVersion = "0.1.0";

constexpr std::string_view kUsage =
    "usage: quorvendale GRID_FILE\n"
    "       quorvendale FIT_NAME DISTANCE PATH_DIR BASE_SSP FIL__DIR T_CUTGYR PHYUNITS\n"
    "                   [EXT_CORR [PRINTFIL [FVERBOSE]]]\n"
    "       quorvendale < SETTINGS\n"
    "       quorvendale --help | --version\n";

constexpr std::string_view kHelp =
    "\n"
    "Rebuilds the model spectra of spectral population fits, splits them into young\n"
    "and old light, applies or removes the fitted extinction and computes synthetic\n"
    "magnitudes. For every fit it writes <fit>.MAG.out (PRINTFIL 1 or more) and\n"
    "<fit>.SPC.out (PRINTFIL 2 or more) in PATH_DIR; <fit>.LOG is kept only for fits\n"
    "that met a problem.\n"
    "\n"
    "GRID_FILE lines 1-9: N_models (columns 1-15), PATH_DIR, BASE_SSP, FIL__DIR (whole\n"
    "lines, used up to their first blank), T_CUTGYR (free form), PHYUNITS (columns\n"
    "1-15; without a decimal point five decimals are implied), EXT_CORR, PRINTFIL,\n"
    "FVERBOSE (columns 1-15); then one line per fit: fit name and distance in Mpc.\n"
    "Standard input takes the same lines, with PHYUNITS in free form.\n"
    "\n"
    "Exit status: 0 normal end (problems of single fits are in their .LOG files),\n"
    "1 run stopped (no configuration, missing grid, base or filter files),\n"
    "2 wrong call or unreadable input.\n";

constexpr std::string_view kStdinHint =
    "quorvendale: reading the run settings from standard input "
    "(see quorvendale --help)\n";


// A name held in a 600-character buffer: longer texts are cut.
std::string CutToTextLen(std::string text) {
  if (text.size() > static_cast<std::size_t>(kTextLen)) text.resize(kTextLen);
  return text;
}

void WriteToStderr(std::string_view text) {
  FlushConsole();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void ProcessFit(const RunSettings& run, FitState& fit, RunCaches* caches) {
  static const Format kEcho = CompileFormat("(4x,a,a)");
  static const Format kF15_8 = CompileFormat("(f15.8)");

  fit.IsKeepOn = 1;
  fit.measured = false;
  fit.fit_name = UpToFirstBlank(fit.fit_name);
  fit.arq_synt = CutToTextLen(run.path_DIR + fit.fit_name);
  fit.out_stem = fit.arq_synt;
  // The log name is never cut: a cut name could be the fit file itself, which
  // the tidy-up at the end of the fit would then delete.
  fit.log.path = fit.arq_synt + ".LOG";
  fit.log.written = false;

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
      if (run.PrintFil >= 1) WriteMagnitudeTable(run, fit);
      if (run.PrintFil >= 2) WriteSpectrumTable(fit);
    }
  }
  TidyLog(fit);
}

int RunMain(int argc, char** argv) {
  std::vector<std::string> args = CollectArguments(argc, argv);

  // "merge OUT CATALOGUES...": joins the catalogues of the shares of a run.
  CatalogFormat catalog_format;
  if (args.size() >= 2 && args[0] == "merge" && CatalogFormatOf(args[1], catalog_format)) {
    return MergeCatalogs(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }

  // "--catalog FILE" before the other arguments: the run's catalogue.
  std::string catalog_path;
  if (!args.empty() && args[0] == "--catalog") {
    if (args.size() < 2 || !CatalogFormatOf(args[1], catalog_format)) {
      WriteToStderr("quorvendale: --catalog needs a file name ending in .fits, .ecsv or .csv\n");
      WriteToStderr(kUsage);
      return 2;
    }
    catalog_path = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }

  if (args.size() == 1 && args[0] == "--help") {
    ConsoleWrite(kUsage);
    ConsoleWrite(kHelp);
    FlushConsole();
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    ConsoleWrite("quorvendale " + std::string(kVersion) + "\n");
    FlushConsole();
    return 0;
  }

  RunSettings run;
  RecordSource fit_lines;  // grid file or standard input, one line per fit
  bool single_fit = false;
  std::string single_name;
  float single_distance = 0.0f;

  if (args.empty()) {
    if (isatty(STDIN_FILENO) != 0) WriteToStderr(kStdinHint);
    fit_lines = StdinSource();
    if (!ReadSettings(fit_lines, PhyunitsRead::kList, /*end_is_missing=*/true, run) ||
        run.N_models == 0) {
      ConsoleText("... ERROR -> No grid file or arguments");
      FlushConsole();
      return 1;
    }
  } else if (args.size() == 1) {
    bool exists = false;
    Ver_Dir_Arc(args[0], exists, 1);
    if (!exists) {
      ConsoleText("... ERROR -> WRONG grid file");
      FlushConsole();
      return 1;
    }
    // The name is used without its trailing blanks, as the check above uses it.
    const std::string grid_name(WithoutTrailingBlanks(args[0]));
    if (!OpenOld(grid_name, fit_lines)) {
      WriteToStderr("quorvendale: cannot read the grid file \"" + grid_name + "\"\n");
      return 2;
    }
    ReadSettings(fit_lines, PhyunitsRead::kE15_5, /*end_is_missing=*/false, run);
  } else if (args.size() < 6) {
    WriteToStderr("quorvendale: " + std::to_string(args.size()) +
                  " arguments given; expected one (a grid file), seven to ten (one fit) "
                  "or none (standard input)\n");
    WriteToStderr(kUsage);
    return 2;
  } else {
    SettingsFromArguments(args, run, single_name, single_distance);
    single_fit = true;
  }

  if (run.Fverbose == 0) EchoSettings(run);
  FixPhyunits(run);
  if (run.Fverbose == 1) ConsoleText("[Quorvendale]");

  CatalogWriter catalog;
  if (!catalog_path.empty()) OpenCatalog(catalog_path, run, catalog);

  // Parsed base and filter files, shared by the fits of the run.
  RunCaches caches;
  for (std::int32_t i = 1; i <= run.N_models; ++i) {
    // A new state for every fit: nothing of an earlier fit reaches this one.
    FitState fit;
    if (single_fit) {
      fit.fit_name = single_name;
      fit.distance = single_distance;
    } else {
      ReadFitLine(fit_lines, fit.fit_name, fit.distance);
    }
    ProcessFit(run, fit, &caches);
    if (catalog.open) {
      const bool problem = fit.IsKeepOn != 1 && fit.log.written;
      AppendCatalogFit(catalog, MakeCatalogFit(run, fit, i, problem, fit.measured));
    }
  }
  if (catalog.open && !FinishCatalog(catalog)) return 2;

  if (run.Fverbose == 1) ConsoleText("[Quorvendale]");
  FlushConsole();
  return 0;
}

}  // namespace qv
