// The console (standard output): every line the tool prints goes through here,
// buffered, and is flushed before the program ends or writes to standard error.
#ifndef QV_COMMON_REPORTS_CONSOLE_H_
#define QV_COMMON_REPORTS_CONSOLE_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/records/format.h"

namespace qv {

// Writes finished records (each ended by '\n') to the console.
void ConsoleWrite(std::string_view records);

// Formats one output statement and writes its record(s) to the console.
void ConsoleLine(const Format& format, std::initializer_list<Item> items);

// Writes "(4x,a)" with `text`: the most common console line.
void ConsoleText(std::string_view text);

// Pushes buffered console output to standard output.
void FlushConsole();

// Writes `text` to standard error, after the console lines written before it
// so that the two streams keep their order.
void ErrorWrite(std::string_view text);

// Sets a function called before text goes to the real standard error (the
// progress line clears itself this way); null for none.
void SetErrorPrelude(void (*prelude)());

// A run stop carried to a caller that asked for it (see ThrowOnRunStop).
struct RunStop {
  int status;
};

// Ends the run with `status`: flushes the console and exits. On a thread
// that called ThrowOnRunStop(true) it throws RunStop{status} instead, so a
// worker running one fit (or a fuzzing harness) can hand the stop to the
// code that owns the run.
[[noreturn]] void EndRun(int status);

// Makes EndRun on the calling thread throw instead of exiting (or exit again).
void ThrowOnRunStop(bool on);

// Whether EndRun on the calling thread throws.
bool RunStopThrows();

// While `sink` is not null, this thread's console output is appended to it
// instead of standard output: a worker collects one fit's lines this way, and
// tests read what was printed.
void CaptureConsole(std::string* sink);

// While `sink` is not null, this thread's ErrorWrite text is appended to it
// instead of standard error.
void CaptureErrors(std::string* sink);

// The console and standard-error text of one fit run on a worker thread, kept
// with where each error line fell among the console lines.
struct CollectedOutput {
  std::string console;
  std::vector<std::pair<std::size_t, std::string>> errors;  // (console size then, text)
};

// While `sink` is not null, this thread's console and ErrorWrite text go to
// it. Never touches standard output, so worker threads may call it.
void CollectOutput(CollectedOutput* sink);

// Writes collected text to the console and standard error (on the thread
// that owns them) in the order it was written.
void ReplayOutput(const CollectedOutput& collected);

}  // namespace qv

#endif  // QV_COMMON_REPORTS_CONSOLE_H_
