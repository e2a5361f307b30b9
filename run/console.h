// The program's own console: standard output and standard error of the
// process. Only the program writes here; library code writes to the Output
// its caller hands in, and the program replays it here.
#ifndef QV_RUN_CONSOLE_H_
#define QV_RUN_CONSOLE_H_

#include <initializer_list>
#include <string_view>

#include "common/records/format.h"
#include "common/reports/console.h"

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

// Writes `text` to standard error, after the console lines written before it.
inline void ErrorWrite(std::string_view text) { ProgramOutput().Error(text); }

// Writes a run stop's message (if any) to standard error and returns its
// exit status.
int StopStatus(const RunStop& stop);

}  // namespace qv

#endif  // QV_RUN_CONSOLE_H_
