// The record source of the record-reader targets: the input held in memory,
// as a file is, or read one record at a time from a stream, as standard
// input is.
#ifndef QV_FUZZ_RECORD_SOURCE_H_
#define QV_FUZZ_RECORD_SOURCE_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "records/reader.h"

namespace qv::fuzz {

struct FuzzSource {
  std::vector<char> bytes;      // the buffer a stream reads from
  std::FILE* stream = nullptr;  // open in stream mode
  RecordSource src;

  FuzzSource(std::string_view text, bool as_stream) : bytes(text.begin(), text.end()) {
    if (as_stream) {
      // fmemopen refuses an empty buffer: an empty stream is a stream at its end.
      stream = bytes.empty() ? std::tmpfile() : fmemopen(bytes.data(), bytes.size(), "r");
      src = StdinSource();
      src.stream = stream;
    } else {
      src.name = "records";
      src.data = std::string(text);
    }
  }
  ~FuzzSource() {
    if (stream != nullptr) std::fclose(stream);
  }
  FuzzSource(const FuzzSource&) = delete;
  FuzzSource& operator=(const FuzzSource&) = delete;

  // False when the stream could not be made.
  bool ok() const { return src.stream != nullptr || src.data.data() != nullptr; }
};

// A text item must come back cut to its length and without trailing blanks.
inline bool TextWellFormed(const std::string& text, int len) {
  return text.size() <= static_cast<std::size_t>(len) && (text.empty() || text.back() != ' ');
}

}  // namespace qv::fuzz

#endif  // QV_FUZZ_RECORD_SOURCE_H_
