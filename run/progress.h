// What a run tells on standard error while it works and when it ends: a
// progress line, redrawn in place while standard error is a terminal, and one
// summary line. Standard output is never touched.
#ifndef QV_RUN_PROGRESS_H_
#define QV_RUN_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace qv {

// The run's counts, over every worker.
struct RunTally {
  std::int64_t fits = 0;      // fits processed to their end
  std::int64_t problems = 0;  // of which ended with a problem (log kept)
  std::int64_t tables = 0;    // .MAG.out and .SPC.out files written
  std::int64_t past_law = 0;  // fits with a band reaching past their law's range
};

struct Progress {
  bool enabled = false;  // redraw the progress line
  bool shown = false;    // a progress line stands on the terminal now
  std::int64_t total = 0;
  std::chrono::steady_clock::time_point start{};
  std::chrono::steady_clock::time_point last_draw{};
};

// Starts the clock for `total` fits. The line is drawn only when `allowed`,
// standard error is a terminal and standard output is not the terminal (its
// lines would run through the progress line).
void StartProgress(Progress& progress, std::int64_t total, bool allowed);

// Redraws the line after a fit, at most a few times a second (always for the
// last fit): fits done of the total, fits per second, time left.
void UpdateProgress(Progress& progress, const RunTally& tally);

// Clears a drawn line, before other standard-error text or at the end.
void ClearProgress(Progress& progress);

// The one-line summary: "quorvendale: N fits processed, P with problems (logs
// kept), T tables written in S s". A run that was stopped says so first; one
// interrupted by the signal named `signal_name` says that instead. When some
// fits had a band reaching past their extinction law's range, the line ends
// with how many.
std::string SummaryLine(const RunTally& tally, double seconds, int stop_status,
                        const std::string& signal_name = std::string());

// The seconds since StartProgress.
double ElapsedSeconds(const Progress& progress);

}  // namespace qv

#endif  // QV_RUN_PROGRESS_H_
