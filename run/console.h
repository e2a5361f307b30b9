// The program's own console: standard output and standard error of the
// process. Only the program writes here; library code writes to the Output
// its caller hands in, and the program replays it here.
#ifndef QV_RUN_CONSOLE_H_
#define QV_RUN_CONSOLE_H_

#include <initializer_list>
#include <string_view>

#include "common/error.h"
#include "records/format.h"
#include "reports/console.h"

namespace qv {

// The process's standard streams.
StandardStreams& ProgramOutput();

// Writes finished records (each ended by '\n') to standard output.
inline void ConsoleWrite(std::string_view records) { ProgramOutput().Write(records); }

// Formats one output statement and writes its record(s) to standard output.
inline void ConsoleLine(const Format& format, std::initializer_list<Item> items) {
  ProgramOutput().Line(format, items);
}

// Writes "(4x,a)" with `text` to standard output.
inline void ConsoleText(std::string_view text) { ProgramOutput().Text(text); }

// Pushes buffered console output to standard output.
inline void FlushConsole() { ProgramOutput().Flush(); }

// Writes `text` to standard error as it is, after the console lines written
// before it.
inline void ErrorWrite(std::string_view text) { ProgramOutput().ErrorText(text); }

// The exit status of a run that met `error`: 1 when a file every fit needs
// is missing or unusable, 2 for a statement that cannot be read, a file that
// cannot be written, or shares that are not one run's.
int ExitStatusOf(const Error& error);

// Writes the error's message (if any) to standard error, each line after the
// program's name ("quorvendale merge: " for shares of a merge), and returns
// the run's exit status.
int StopStatus(const Error& error);

}  // namespace qv

#endif  // QV_RUN_CONSOLE_H_
