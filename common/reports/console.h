// The console (standard output): every line the tool prints goes through here,
// buffered, and is flushed before the program ends or writes to standard error.
#ifndef QV_COMMON_REPORTS_CONSOLE_H_
#define QV_COMMON_REPORTS_CONSOLE_H_

#include <initializer_list>
#include <string>
#include <string_view>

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

// While `sink` is not null, this thread's console output is appended to it
// instead of standard output: a worker collects one fit's lines this way, and
// tests read what was printed.
void CaptureConsole(std::string* sink);

// While `sink` is not null, this thread's ErrorWrite text is appended to it
// instead of standard error.
void CaptureErrors(std::string* sink);

}  // namespace qv

#endif  // QV_COMMON_REPORTS_CONSOLE_H_
