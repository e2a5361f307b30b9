// Options given before the run's usual arguments: how many fits run side by
// side, which share of a grid this process takes, what it says on standard
// error, and the dry run and strict exit status. They are taken off the
// argument list first, so the configuration forms (grid file, one fit on the
// command line, standard input) are chosen from what remains, as without them.
#ifndef QV_RUN_OPTIONS_H_
#define QV_RUN_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Exit status of a --strict run in which at least one fit met a problem and
// kept its log, the run having otherwise ended normally.
inline constexpr int kStrictProblemStatus = 3;

// Exit status of --check when it found at least one problem.
inline constexpr int kCheckProblemStatus = 1;

struct RunOptions {
  // --check: read the settings and every fit line and check every file the
  // run would need, computing and writing nothing.
  bool check = false;
  // --strict: exit with kStrictProblemStatus when a fit kept its log.
  bool strict = false;
  // Fits processed side by side in a grid-file run (0: one per available
  // core). Standard-input and argument runs are always one at a time.
  std::int32_t jobs = 1;
  // No progress line and no summary line on standard error.
  bool quiet = false;
  // This process takes the fits whose 1-based grid position p satisfies
  // (p - 1) mod shard_count == shard_index.
  std::int32_t shard_index = 0;
  std::int32_t shard_count = 1;
  // The run's catalogue (--catalog FILE, FILE ending in .fits, .ecsv or .csv).
  std::string catalog;
  // --law-beyond hold: carry an extinction law's value at its end beyond it
  // (--law-beyond unreddened, the default, leaves those model points
  // unreddened).
  bool law_beyond_hold = false;
  // --properties: each fit's stellar-population properties in a per-fit
  // table beside the catalogue (needs --catalog).
  bool properties = false;
  // Age-bin edges in gigayears (--age-bins E1,E2,...): strictly increasing
  // and above 0; empty: no age bins.
  std::vector<float> age_bins_gyr;
};

// Takes the options from the front of `args` (up to the first argument that
// is not one, or "--"), removing them. On a malformed option returns false
// with `error` set to a one-line explanation.
bool ParseOptions(std::vector<std::string>& args, RunOptions& options, std::string& error);

// Reads age-bin edges "E1,E2,..." (gigayears, fit/age_bins.h) into the
// options; false with `error` set when malformed.
bool ParseAgeBins(const std::string& text, RunOptions& options, std::string& error);

// Reads a shard "I/N" (0 <= I < N) into the options; false when malformed.
bool ParseShard(const std::string& text, RunOptions& options);

// Takes the shard from Slurm's job-array variables: the task's index within
// its array (SLURM_ARRAY_TASK_ID minus SLURM_ARRAY_TASK_MIN) and the number of
// tasks (SLURM_ARRAY_TASK_COUNT). False, with `error` set, when they are
// missing or do not agree.
bool ShardFromSlurm(RunOptions& options, std::string& error);

// The number of processors this process may run on.
std::int32_t AvailableCores();

}  // namespace qv

#endif  // QV_RUN_OPTIONS_H_
