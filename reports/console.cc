/*
 * Keeps console records and error text in their written order, by recorded offsets on replay and
 * by flushing standard output before each error.
 */
#include "reports/console.h"

#include <cstdio>

namespace qv {

std::string CollectedOutput::ErrorText() const {
  std::string text;
  for (const auto& e : errors_) text += e.second;
  return text;
}

void ReplayOutput(std::string_view console,
                  const std::vector<std::pair<std::size_t, std::string>>& errors, Output& to) {
  std::size_t written = 0;
  // Offsets must not decrease: errors at 5, 5 and 9 of 12 bytes give bytes 0-4, two errors, bytes
  // 5-8, the third error, then 9-11.
  for (const auto& [at, text] : errors) {
    if (at > written) to.Write(console.substr(written, at - written));
    written = at;
    to.Error(text);
  }
  if (written < console.size()) to.Write(console.substr(written));
}

void StandardStreams::Flush() {
  if (!buffer_.empty()) {
    std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    buffer_.clear();
  }
  // Needed even when buffer_ is empty, as stdio may hold bytes of its own.
  std::fflush(stdout);
}

void StandardStreams::Error(std::string_view text) {
  if (program_.empty()) {
    ErrorText(text);
    return;
  }
  std::string line = program_;
  line.append(text);
  ErrorText(line);
}

void StandardStreams::ErrorText(std::string_view text) {
  if (prelude_ != nullptr) prelude_();
  Flush();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qv
