// Where console lines (standard output) and standard-error lines go. Library
// code writes to an Output its caller hands in; only the program decides that
// an Output is the process's standard streams.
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

// A sink for console records and standard-error text. Console records are
// appended to a buffer; what happens to the buffer, and to error text, is the
// kind of Output's business.
class Output {
 public:
  virtual ~Output() = default;

  // Writes finished records (each ended by '\n').
  void Write(std::string_view records) {
    buffer_.append(records);
    Wrote();
  }

  // Formats one output statement and writes its record(s).
  void Line(const Format& format, std::initializer_list<Item> items) {
    AppendRecords(buffer_, format, items);
    Wrote();
  }

  // Writes "(4x,a)" with `text`: the most common console line.
  void Text(std::string_view text) {
    buffer_.append("    ");
    buffer_.append(text);
    buffer_.push_back('\n');
    Wrote();
  }

  // Writes `text` to standard error, after the console records written
  // before it, so that the two streams keep their order.
  virtual void Error(std::string_view text) = 0;

 protected:
  // Called after console text was added to buffer_.
  virtual void Wrote() {}
  std::string buffer_;
};

// Output kept in memory, with where each error text fell among the console
// records: what one fit printed, for the program to replay in fit order.
class CollectedOutput final : public Output {
 public:
  void Error(std::string_view text) override {
    errors_.emplace_back(buffer_.size(), std::string(text));
  }
  const std::string& console() const { return buffer_; }
  // (console size when it was written, text)
  const std::vector<std::pair<std::size_t, std::string>>& errors() const { return errors_; }
  // All error texts, in order, as one string.
  std::string ErrorText() const;
  void Clear() {
    buffer_.clear();
    errors_.clear();
  }

 private:
  std::vector<std::pair<std::size_t, std::string>> errors_;
};

// Writes what `collected` holds to `to`, in the order it was written.
void ReplayOutput(const CollectedOutput& collected, Output& to);

// The process's standard output, buffered in memory and written in large
// blocks (when the buffer grows large, before text goes to standard error,
// on Flush and when it goes away), and its standard error. Only the program
// makes one.
class StandardStreams final : public Output {
 public:
  ~StandardStreams() override { Flush(); }
  void Error(std::string_view text) override;
  // Pushes buffered console records to standard output.
  void Flush();
  // Sets a function called before text goes to standard error (the progress
  // line clears itself this way); null for none.
  void SetErrorPrelude(void (*prelude)()) { prelude_ = prelude; }

 protected:
  void Wrote() override {
    if (buffer_.size() >= kFlushAt) Flush();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  void (*prelude_)() = nullptr;
};

// A stop of the whole run: an input or output failure after which no fit can
// go on (a missing base list or filter file, a statement that cannot be read,
// a file that cannot be written). Library code throws it; the program catches
// it in one place, writes `message` (when not empty) to standard error and
// ends with `status`.
struct RunStop {
  int status;
  std::string message{};
};

// Throws RunStop{status, message}.
[[noreturn]] void EndRun(int status, std::string message = {});

}  // namespace qv

#endif  // QV_COMMON_REPORTS_CONSOLE_H_
