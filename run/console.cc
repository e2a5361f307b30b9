/*
 * Holds the one StandardStreams object behind the console helpers, and turns an Error into
 * prefixed lines on standard error plus an exit status.
 */
#include "run/console.h"

namespace qv {

StandardStreams& ProgramOutput() {
  static StandardStreams streams("quorvendale: ");
  return streams;
}

int ExitStatusOf(const Error& error) { return error.kind() == ErrorKind::kRunInput ? 1 : 2; }

int StopStatus(const Error& error) {
  const std::string_view message = error.what();
  if (!message.empty()) {
    const std::string_view program =
        error.kind() == ErrorKind::kMergeShares ? "quorvendale merge: " : "quorvendale: ";
    std::string text;
    std::size_t start = 0;
    // The <= gives a message ending in '\n' one last line with only the prefix; start then passes
    // size() and the loop ends.
    while (start <= message.size()) {
      std::size_t end = message.find('\n', start);
      if (end == std::string_view::npos) end = message.size();
      text.append(program);
      text.append(message.substr(start, end - start));
      text.push_back('\n');
      start = end + 1;
    }
    ErrorWrite(text);
  }
  return ExitStatusOf(error);
}

}  // namespace qv
