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

// Ends the run: flushes the console and exits with `status`.
[[noreturn]] void EndRun(int status);

// Test hook: while `sink` is not null, console output is appended to it
// instead of standard output.
void CaptureConsole(std::string* sink);

}  // namespace qv

#endif  // QV_COMMON_REPORTS_CONSOLE_H_
