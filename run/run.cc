#include "run/run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalog/catalog_writer.h"
#include "catalog/merge.h"
#include "reports/file_checks.h"
#include "records/format.h"
#include "records/reader.h"
#include "run/console.h"
#include "run/check.h"
#include "fit/combined.h"
#include "run/config.h"
#include "run/fit_loop.h"
#include "run/interrupt.h"
#include "fit/fit_output.h"
#include "fit/model.h"
#include "run/options.h"
#include "run/slips.h"
#include "photometry/filter_library.h"
#include "fit/tables.h"
#include "common/text.h"
#include "common/version.h"

namespace qv {

namespace {

constexpr std::string_view kUsage =
    "usage: quorvendale [OPTIONS] GRID_FILE\n"
    "       quorvendale [OPTIONS] FIT_NAME DISTANCE PATH_DIR BASE_SSP FIL__DIR\n"
    "                   T_CUTGYR PHYUNITS [EXT_CORR [PRINTFIL [FVERBOSE]]]\n"
    "       quorvendale [OPTIONS] < SETTINGS\n"
    "       quorvendale merge OUT.fits|.ecsv|.csv SHARE_CATALOGUES...\n"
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
    "Options, before the other arguments:\n"
    "  --jobs N, -j N   process N fits of a grid file side by side (0: one per core;\n"
    "                   default 1). Every output is the same for any N. Standard\n"
    "                   input and single-fit runs process one fit at a time.\n"
    "  --shard I/N      process only the fits at grid positions p with\n"
    "                   (p - 1) mod N = I (0 <= I < N), for runs split over jobs;\n"
    "  --shard slurm    I and N from a Slurm job array's variables.\n"
    "  --quiet          no progress line and no summary line on standard error.\n"
    "  --catalog FILE   one table of the whole run, one row per fit and filter, in\n"
    "                   fit order; FILE ends in .fits, .ecsv or .csv. The merge\n"
    "                   form joins the catalogues of a run's shares into one.\n"
    "  --properties     with --catalog: a per-fit table of stellar-population\n"
    "                   properties (mean ages and metallicities, formation ages,\n"
    "                   absolute magnitudes, M/L), the FITS catalogue's second\n"
    "                   extension or FILE's companion NAME.properties.ecsv/.csv.\n"
    "  --age-bins E1,E2,...  split each fit's model at these ages (Gyr, increasing):\n"
    "                   light and mass shares, model spectrum and magnitudes of each\n"
    "                   bin, in the catalogue (an age at an edge is in the older bin).\n"
    "  --check          read the settings and every fit line and check every file\n"
    "                   the run needs (fit files, base lists and spectra, filter\n"
    "                   list, filter files, calibration spectra) without computing\n"
    "                   or writing anything; one line per problem and a summary on\n"
    "                   standard error; exit status 0 when no problem was found, 1\n"
    "                   otherwise. A setting read other than as written (PHYUNITS\n"
    "                   without a decimal point in a grid file, a directory with a\n"
    "                   blank) is a problem.\n"
    "  --strict         run as usual, but exit with status 3 when a fit met a problem\n"
    "                   or a setting was read other than as written.\n"
    "  --law-beyond hold  model points past either end of the fit's extinction law\n"
    "                   take the law's value at that end (default: unreddened, its\n"
    "                   reddening term 0); such points are still reported.\n"
    "\n"    "Exit status: 0 normal end (problems of single fits are in their .LOG files),\n"
    "1 run stopped (no configuration, missing grid, base or filter files),\n"
    "2 wrong call or unreadable input,\n"
    "3 with --strict: the run ended normally but at least one fit kept its .LOG or\n"
    "a setting was read other than as written,\n"
    "128 + N interrupted by signal N (129 SIGHUP, 130 SIGINT, 141 SIGPIPE, 143 SIGTERM):\n"
    "the run stopped between two fits, every table whole, the catalogue not written;\n"
    "a second signal ends it at once.\n";

constexpr std::string_view kMergeUsage =
    "usage: quorvendale merge OUT.fits|.ecsv|.csv SHARE_CATALOGUES...\n"
    "\n"
    "Joins the catalogues written by the shares of one run (--shard, each with\n"
    "--catalog) into OUT, in the run's fit order: byte for byte the catalogue one\n"
    "whole run writes in that format. The shares may be given in any order; all\n"
    "must be of one run and one format, every share present once and whole.\n"
    "Exit status: 0 merged, 2 refused (a message says why; nothing is written\n"
    "under OUT).\n";

constexpr std::string_view kStdinHint =
    "quorvendale: reading the run settings from standard input "
    "(see quorvendale --help)\n";


void WriteToStderr(std::string_view text) { ErrorWrite(text); }

// The options taken before the other arguments, as typed (a value follows
// --jobs, -j, --shard, --catalog and --law-beyond, or is joined to them with
// "=").
bool IsRunOption(std::string_view arg) {
  for (std::string_view name : {"--quiet", "--check", "--strict", "--properties"}) {
    if (arg == name) return true;
  }
  for (std::string_view name : {"--jobs", "--shard", "--catalog", "--age-bins", "--law-beyond"}) {
    if (arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                        arg[name.size()] == '=')) {
      return true;
    }
  }
  return arg.size() >= 2 && arg.substr(0, 2) == "-j";
}

// The "merge" form without the arguments it needs, or asking for help:
// returns the exit status after its usage or a message, or -1 when `args`
// is not such a call (a grid file named "merge" that exists is run as one).
int MergeCallWithoutCatalogues(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "merge") return -1;
  if (args.size() == 2 && args[1] == "--help") {
    ConsoleWrite(kMergeUsage);
    FlushConsole();
    return 0;
  }
  if (args.size() == 1) {
    if (FileExists(args[0])) return -1;
    WriteToStderr("quorvendale merge: name the merged catalogue and the share catalogues\n");
    WriteToStderr(kMergeUsage);
    return 2;
  }
  // Six or more arguments are the single-fit form with a fit named "merge".
  if (args.size() < 6) {
    WriteToStderr("quorvendale merge: the merged catalogue \"" + args[1] +
                  "\" must end in .fits, .ecsv or .csv (in any case)\n");
    WriteToStderr(kMergeUsage);
    return 2;
  }
  return -1;
}

// The whole program, up to a run stop.
int RunProgram(int argc, char** argv) {
  // "merge OUT CATALOGUES...": joins the catalogues of the shares of a run.
  // Its arguments are its own: every one is taken, whole, however many.
  CatalogFormat catalog_format;
  if (argc >= 3 && argv[1] != nullptr && argv[2] != nullptr &&
      std::string_view(argv[1]) == "merge" && CatalogFormatOf(argv[2], catalog_format)) {
    std::vector<std::string> inputs;
    for (int i = 3; i < argc; ++i) inputs.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return MergeCatalogs(argv[2], inputs, ProgramOutput());
  }

  int blank_at = 0;
  std::vector<std::string> args = CollectArguments(argc, argv, blank_at);
  if (blank_at != 0) {
    // An empty argument is most often a variable that was not set; counting
    // the arguments before it would quietly run something else.
    WriteToStderr("quorvendale: argument " + std::to_string(blank_at) +
                  " is empty or blank; every argument needs a value\n");
    WriteToStderr(kUsage);
    return 2;
  }
  // An argument whose first word does not fit the 600 characters of a text
  // would be used cut (a catalogue, a fit or a folder of another name):
  // refused, as a fit name past that length is.
  for (int i = 1; i < argc && i <= kMaxArguments; ++i) {
    const std::string_view arg(argv[i]);
    const std::size_t limit = static_cast<std::size_t>(kTextLen);
    if (arg.size() > limit && arg.substr(0, limit).find(' ') == std::string_view::npos) {
      WriteToStderr("quorvendale: argument " + std::to_string(i) + " has " +
                    std::to_string(arg.size()) + " characters, more than the " +
                    std::to_string(kTextLen) + " an argument may have\n");
      return 2;
    }
  }
  if (const int status = MergeCallWithoutCatalogues(args); status >= 0) return status;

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

  RunOptions options;
  std::string option_error;
  if (!ParseOptions(args, options, option_error)) {
    WriteToStderr("quorvendale: " + option_error + "\n");
    WriteToStderr(kUsage);
    return 2;
  }

  RunSettings run;
  RecordSource fit_lines;  // grid file or standard input, one line per fit
  FitFeed feed;
  std::string grid_name;
  // Settings read other than as written: problems for --check, a status of
  // their own for --strict.
  std::vector<std::string> misreads;

  if (args.empty()) {
    if (isatty(STDIN_FILENO) != 0) WriteToStderr(kStdinHint);
    fit_lines = StdinSource();
    if (!ReadSettings(fit_lines, PhyunitsRead::kList, /*end_is_missing=*/true, run, &misreads) ||
        run.N_models == 0) {
      ConsoleText("... ERROR -> No grid file or arguments");
      FlushConsole();
      return 1;
    }
    // Each fit is processed before the next line is read.
    feed.lines = &fit_lines;
  } else if (args.size() == 1) {
    bool exists = false;
    Ver_Dir_Arc(args[0], exists, 1, &ProgramOutput());
    if (!exists) {
      ConsoleText("... ERROR -> WRONG grid file");
      FlushConsole();
      WriteToStderr("quorvendale: the grid file \"" + std::string(WithoutTrailingBlanks(args[0])) +
                    "\" does not exist (names are taken from the working directory)\n");
      return 1;
    }
    // The name is used without its trailing blanks, as the check above uses it.
    grid_name = WithoutTrailingBlanks(args[0]);
    if (!OpenOld(grid_name, fit_lines)) {
      WriteToStderr("quorvendale: cannot read the grid file \"" + grid_name + "\"\n");
      return 2;
    }
    ReadSettings(fit_lines, PhyunitsRead::kE15_5, /*end_is_missing=*/false, run, &misreads);
    feed.lines = &fit_lines;
    feed.may_read_ahead = true;
  } else if (args.size() < 6) {
    // An option after the grid file is the likeliest cause: say so.
    for (std::size_t k = 1; k < args.size(); ++k) {
      if (IsRunOption(args[k])) {
        WriteToStderr("quorvendale: options come before the grid file: \"" + args[k] +
                      "\" follows \"" + args[0] + "\"\n");
        WriteToStderr(kUsage);
        return 2;
      }
    }
    WriteToStderr("quorvendale: " + std::to_string(args.size()) +
                  " arguments given; expected one (a grid file), seven to ten (one fit) "
                  "or none (standard input)\n");
    WriteToStderr(kUsage);
    return 2;
  } else {
    SettingsFromArguments(args, run, feed.name, feed.distance, &misreads);
  }

  // The folder of the filters a filter list names by their identifiers.
  if (const char* library = std::getenv(kFilterLibraryVariable)) run.filter_library = library;

  // A catalogue that could not be written is refused now, not after the
  // last fit; --check refuses it too.
  if (!options.catalog.empty()) {
    std::string why;
    if (!CheckCatalogTarget(options.catalog, grid_name, why)) {
      WriteToStderr("quorvendale: cannot write the catalogue \"" + options.catalog + "\": " +
                    why + "\n");
      return 2;
    }
  }

  // Settings that read without error but are likely slips: warnings only.
  WarnSettingSlips(run, args.size() == 1 ? &fit_lines : nullptr);
  if (options.check) return CheckRun(run, feed.lines, feed.name, misreads);

  if (run.Fverbose == 0) EchoSettings(run);
  FixPhyunits(run);
  if (run.Fverbose == 1) ConsoleText("[Quorvendale]");

  run.shard_index = options.shard_index;
  run.shard_count = options.shard_count;
  run.age_bins_gyr = options.age_bins_gyr;
  run.law_beyond_hold = options.law_beyond_hold;
  // From here a signal stops the run between two fits; caught before the
  // catalogue's temporary file exists, so that no signal leaves it behind.
  CatchInterrupts();
  CatalogWriter catalog;
  if (!options.catalog.empty()) OpenCatalog(options.catalog, run, catalog, &ProgramOutput());
  run.properties = options.properties;
  // The per-fit table holds the properties (--properties) and the age bins'
  // shares (--age-bins).
  if ((options.properties || !run.age_bins_gyr.empty()) && catalog.open) {
    const std::vector<std::string> filters =
        options.properties ? RunFilterNames(run) : std::vector<std::string>();
    OpenFitTable(catalog, FitTableColumns(filters, options.properties, run.age_bins_gyr),
                 filters.size());
  }
  return RunFits(run, options, feed, catalog, static_cast<std::int32_t>(misreads.size()));
}
}  // namespace

int RunMain(int argc, char** argv) {
  // The one place where a stop of the run becomes a message and an exit
  // status.
  int status = 0;
  try {
    status = RunProgram(argc, argv);
  } catch (const Error& error) {
    status = StopStatus(error);
  } catch (const std::bad_alloc&) {
    // Memory that ran out outside a fit's work and commit (a fit that runs
    // out stops the run in the fit loop). The catalogue's temporary file
    // went with its writer as the stack unwound.
    ErrorWrite("quorvendale: memory ran out: the run stops (the process's memory limit, such as "
               "ulimit -v, is too low for this run)\n");
    status = 2;
  } catch (const std::system_error& e) {
    char text[240];
    std::snprintf(text, sizeof text, "quorvendale: %s: the run stops\n", e.what());
    ErrorWrite(text);
    status = 2;
  }
  FlushConsole();
  return status;
}

}  // namespace qv
