// Where console lines (standard output) and standard-error lines go. Library
// code writes to an Output its caller hands in; only the program decides that
// an Output is the process's standard streams.
#ifndef QV_REPORTS_CONSOLE_H_
#define QV_REPORTS_CONSOLE_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/format.h"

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

  // Writes one diagnostic line, `text` (without the program's name, ended
  // by a line feed), to standard error after the console records written
  // before it, so that the two streams keep their order. The program's sink
  // puts its name before the line.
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

// Writes `console` and the error texts `errors` (each with the size of the
// console when it was written) to `to`, in the order they were written.
void ReplayOutput(std::string_view console,
                  const std::vector<std::pair<std::size_t, std::string>>& errors, Output& to);

// Writes what `collected` holds to `to`, in the order it was written.
inline void ReplayOutput(const CollectedOutput& collected, Output& to) {
  ReplayOutput(collected.console(), collected.errors(), to);
}

// The process's standard output, buffered in memory and written in large
// blocks (when the buffer grows large, before text goes to standard error,
// on Flush and when it goes away), and its standard error. Only the program
// makes one, naming itself: `program` ("name: ") goes before every
// diagnostic line handed to Error.
class StandardStreams final : public Output {
 public:
  explicit StandardStreams(std::string program = {}) : program_(std::move(program)) {}
  ~StandardStreams() override { Flush(); }
  void Error(std::string_view text) override;
  // Writes `text` to standard error as it is, after the console records
  // written before it.
  void ErrorText(std::string_view text);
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
  std::string program_;
  void (*prelude_)() = nullptr;
};

}  // namespace qv

#endif  // QV_REPORTS_CONSOLE_H_
