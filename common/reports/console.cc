// Placeholder until the console lands.
#include "common/reports/console.h"
#include <cstdlib>
namespace qv {
void ConsoleWrite(std::string_view) {}
void ConsoleLine(const Format&, std::initializer_list<Item>) {}
void ConsoleText(std::string_view) {}
void FlushConsole() {}
void EndRun(int status) { std::exit(status); }
void CaptureConsole(std::string*) {}
}  // namespace qv
