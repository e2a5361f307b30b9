// Interruption of a run by a signal: SIGINT (Ctrl-C), SIGTERM (a cluster's
// time limit, kill), SIGHUP (the terminal closed, an ssh session dropped)
// and SIGPIPE (standard output closed by its reader). The
// first such signal is noted and the run stops at the next fit boundary, as
// a run stop does: every table whole, the fits in flight abandoned and their
// temporary files removed, the catalogue's temporary file removed, a summary
// line that says so, and exit status 128 + the signal's number. A second
// signal ends the process at once, by the signal's own default action.
#ifndef QV_RUN_INTERRUPT_H_
#define QV_RUN_INTERRUPT_H_

#include <string>

namespace qv {

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE for the rest of the process.
// A SIGHUP that the process was started ignoring (nohup) stays ignored, so
// that such a run outlives its terminal as it was asked to. Reads and writes
// interrupted by the first signal are restarted, so that no input is taken
// for ended.
void CatchInterrupts();

// The number of the first interrupting signal received, 0 while none was.
int InterruptSignal();

// The exit status of a run interrupted by `signal_number`: 128 + its number.
int InterruptStatus(int signal_number);

// The signal's name ("SIGTERM"), or "signal N" for one without a name here.
std::string SignalName(int signal_number);

}  // namespace qv

#endif  // QV_RUN_INTERRUPT_H_
