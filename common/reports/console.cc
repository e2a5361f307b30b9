// The console: standard output, buffered in memory and written in large
// blocks. The buffer is flushed when it grows large, before the program
// writes to standard error, and when the run ends.
#include "common/reports/console.h"

#include <cstdio>
#include <cstdlib>

namespace qv {
namespace {

constexpr std::size_t kFlushAt = 1 << 16;

struct ConsoleState {
  std::string buffer;
  std::string* sink = nullptr;
  bool exit_hook = false;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

void FlushAtExit() { FlushConsole(); }

// Where the next console text goes; arranges for a flush at exit.
std::string& Target() {
  ConsoleState& s = State();
  if (s.sink != nullptr) return *s.sink;
  if (!s.exit_hook) {
    s.exit_hook = true;
    std::atexit(FlushAtExit);
  }
  return s.buffer;
}

void MaybeFlush() {
  ConsoleState& s = State();
  if (s.sink == nullptr && s.buffer.size() >= kFlushAt) FlushConsole();
}

}  // namespace

void ConsoleWrite(std::string_view records) {
  Target().append(records);
  MaybeFlush();
}

void ConsoleLine(const Format& format, std::initializer_list<Item> items) {
  AppendRecords(Target(), format, items);
  MaybeFlush();
}

void ConsoleText(std::string_view text) {
  std::string& out = Target();
  out.append("    ");
  out.append(text);
  out.push_back('\n');
  MaybeFlush();
}

void FlushConsole() {
  ConsoleState& s = State();
  if (!s.buffer.empty()) {
    std::fwrite(s.buffer.data(), 1, s.buffer.size(), stdout);
    s.buffer.clear();
  }
  std::fflush(stdout);
}

void EndRun(int status) {
  FlushConsole();
  std::exit(status);
}

void CaptureConsole(std::string* sink) {
  FlushConsole();
  State().sink = sink;
}

}  // namespace qv
