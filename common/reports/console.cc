// The console: standard output, buffered in memory and written in large
// blocks. The buffer is flushed when it grows large, before the program
// writes to standard error, and when the run ends.
#include "common/reports/console.h"

#include <cstdio>
#include <cstdlib>

namespace qv {
namespace {

constexpr std::size_t kFlushAt = 1 << 16;

// The standard-output buffer is the program's; a capture sink and the way a
// run stop ends are each thread's own.
struct ConsoleState {
  std::string buffer;
  bool exit_hook = false;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

thread_local std::string* console_sink = nullptr;
thread_local CollectedOutput* collected_sink = nullptr;
thread_local std::string* error_sink = nullptr;
thread_local bool stop_throws = false;
void (*error_prelude)() = nullptr;

void FlushAtExit() { FlushConsole(); }

// Where the next console text goes; arranges for a flush at exit.
std::string& Target() {
  if (console_sink != nullptr) return *console_sink;
  ConsoleState& s = State();
  if (!s.exit_hook) {
    s.exit_hook = true;
    std::atexit(FlushAtExit);
  }
  return s.buffer;
}

void MaybeFlush() {
  if (console_sink == nullptr && State().buffer.size() >= kFlushAt) FlushConsole();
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
  if (console_sink != nullptr) return;
  ConsoleState& s = State();
  if (!s.buffer.empty()) {
    std::fwrite(s.buffer.data(), 1, s.buffer.size(), stdout);
    s.buffer.clear();
  }
  std::fflush(stdout);
}

void ErrorWrite(std::string_view text) {
  if (collected_sink != nullptr) {
    collected_sink->errors.emplace_back(collected_sink->console.size(), std::string(text));
    return;
  }
  if (error_sink != nullptr) {
    error_sink->append(text);
    return;
  }
  if (error_prelude != nullptr) error_prelude();
  FlushConsole();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void EndRun(int status) {
  if (stop_throws) throw RunStop{status};
  FlushConsole();
  std::exit(status);
}

void SetErrorPrelude(void (*prelude)()) { error_prelude = prelude; }

void ThrowOnRunStop(bool on) { stop_throws = on; }

bool RunStopThrows() { return stop_throws; }

void CaptureConsole(std::string* sink) {
  FlushConsole();
  console_sink = sink;
}

void CaptureErrors(std::string* sink) { error_sink = sink; }

void CollectOutput(CollectedOutput* sink) {
  collected_sink = sink;
  console_sink = sink != nullptr ? &sink->console : nullptr;
}

void ReplayOutput(const CollectedOutput& collected) {
  std::size_t written = 0;
  for (const auto& [at, text] : collected.errors) {
    ConsoleWrite(std::string_view(collected.console).substr(written, at - written));
    written = at;
    ErrorWrite(text);
  }
  ConsoleWrite(std::string_view(collected.console).substr(written));
}

}  // namespace qv
