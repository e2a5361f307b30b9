// The run settings: collected from the command line, read from a grid file or
// from standard input, echoed on the console and checked once at start-up.
#ifndef QV_RUN_CONFIG_H_
#define QV_RUN_CONFIG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/reader.h"
#include "fit/fit_state.h"

namespace qv {

// At most this many command-line arguments are examined.
inline constexpr int kMaxArguments = 300;

// The arguments that count: the leading non-blank ones, at most 300, each cut
// to 600 characters. Counting stops at the first empty or all-blank argument,
// whose 1-based position is then set in `blank_at` (0 when there is none):
// the caller refuses the call rather than drop the arguments after it.
std::vector<std::string> CollectArguments(int argc, char** argv, int& blank_at);

// How line 6 (Phyunits) is read: under E15.5 in a grid file, where a value
// without a decimal point has five implied decimals, or by list input on
// standard input.
enum class PhyunitsRead { kE15_5, kList };

// Reads the nine setting lines from `src` into `run` (directory values up to
// their first blank; the age cut in years derived). A statement that fails
// ends the run through FailInput. When `end_is_missing`, a source that ends
// before the first setting is not an input error: the call returns false
// having read nothing, and the caller reports a missing configuration. Each
// setting read other than as written is warned about (run/slips.h) and, when
// `misreads` is given, described there for --check and --strict.
bool ReadSettings(RecordSource& src, PhyunitsRead phyunits, bool end_is_missing, RunSettings& run,
                  std::vector<std::string>* misreads = nullptr);

// Takes the settings of a single fit from the arguments (six or more):
// fit name, distance, path_DIR, base_SSP, Fil__Dir, t_cutGyr, Phyunits, then
// Ext_Corr, PrintFil and Fverbose (blank or omitted ones read as 0). N_models
// is 1. A value that cannot be read ends the run through FailInput. Settings
// read other than as written are described in `misreads` when it is given.
void SettingsFromArguments(const std::vector<std::string>& args, RunSettings& run,
                           std::string& fit_name, float& distance,
                           std::vector<std::string>* misreads = nullptr);

// Reads the next fit line (fit name and distance, list input) from `src`; a
// line that cannot be read, or a source that has ended, ends the run through
// FailInput.
void ReadFitLine(RecordSource& src, std::string& fit_name, float& distance);

// Writes the nine settings echo lines.
void EchoSettings(const RunSettings& run);

// A Phyunits of 0 or less (a NaN passes) becomes 1.0 after a warning line.
void FixPhyunits(RunSettings& run);

}  // namespace qv

#endif  // QV_RUN_CONFIG_H_
