// Reading text records: a source of records (a whole file held in memory,
// standard input read one record at a time, or a text such as a command-line
// argument), list (free-form) input, formatted input under A, A1, Iw and Ew.d,
// and the three outcomes of an input statement.
#ifndef QV_RECORDS_READER_H_
#define QV_RECORDS_READER_H_

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "records/format.h"
#include "common/text.h"

namespace qv {


// Outcome of an input statement: success, error (a value that cannot be
// converted, a file that cannot be opened) or end of file (the source ended
// while a record or a value was still needed; items not yet filled keep
// their values).
enum class IoStatus : std::int8_t { kOk = 0, kError = 1, kEnd = -1 };

// A source of records. Files are read whole into `data` when opened; standard
// input is read one record at a time, only when a statement needs it, so that
// a fit named on standard input is processed before the next line is read.
struct RecordSource {
  std::string name;         // file name, "standard input" or "argument N"
  std::string data;         // whole content (files and texts)
  std::size_t pos = 0;      // start of the next record in `data`
  std::FILE* stream = nullptr;  // standard input, read lazily
  std::string line;         // current record read from `stream`
  int record = 0;           // number of records started so far (1-based count)
  bool at_end = false;      // the source has no more records
};

// Opens a file with status "old": reads it whole. Returns false (and leaves
// `src` empty) when the file cannot be opened.
bool OpenOld(const std::string& path, RecordSource& src);

// Ends the use of `src` (it is left empty) and keeps its text's memory for
// the next OpenOld on this thread, which then reads the next file into it
// instead of into newly allocated and cleared memory. For files read one
// after another in a loop, such as one fit-output file per fit.
void RecycleSource(RecordSource& src);

// Recycles a source when it goes out of scope, whichever way its reader
// returns.
class RecycledSource {
 public:
  explicit RecycledSource(RecordSource& src) : src_(src) {}
  RecycledSource(const RecycledSource&) = delete;
  RecycledSource& operator=(const RecycledSource&) = delete;
  ~RecycledSource() { RecycleSource(src_); }

 private:
  RecordSource& src_;
};

// A source over standard input.
RecordSource StdinSource();

// A source over one text (a command-line argument): a single record.
RecordSource TextSource(std::string_view text, std::string name);

// Takes the next record (without its line feed; a carriage return before the
// line feed is kept and counts as a blank for list input). Returns false at
// the end of the source.
bool NextRecord(RecordSource& src, std::string_view& record);

// One item of a list-input statement. Texts are stored without trailing
// blanks and cut to `len` characters.
struct ListItem {
  enum class Kind : std::uint8_t { kText, kInt, kReal };
  Kind kind;
  void* target;
  int len = kTextLen;

  static ListItem Text(std::string* s, int len = kTextLen) { return {Kind::kText, s, len}; }
  static ListItem Int(std::int32_t* v) { return {Kind::kInt, v, 0}; }
  static ListItem Real(float* v) { return {Kind::kReal, v, 0}; }
};

// List input: starts at the next record, fills the items in order (going on
// to further records as needed), then skips the rest of the current record.
// A statement without items skips one record.
IoStatus ListRead(RecordSource& src, std::initializer_list<ListItem> items);
IoStatus ListRead(RecordSource& src, std::span<const ListItem> items);

// Formatted input of one item from the next record under "(a)", "(a1)",
// "(iw)" or "(ew.d)". A texts are stored without trailing blanks; a carriage
// return before the line feed counts as a blank here too.
IoStatus ReadA(RecordSource& src, std::string& value, int len = kTextLen);
IoStatus ReadA1(RecordSource& src, char& value);
IoStatus ReadI(RecordSource& src, int width, std::int32_t& value);
IoStatus ReadE(RecordSource& src, int width, int digits, float& value);

// Conversions of one field's text, for callers that already hold the record.
IoStatus ParseIField(std::string_view field, std::int32_t& value);
IoStatus ParseEField(std::string_view field, int digits, float& value);

// Ends the run after an input statement that looks at no outcome has failed:
// one line on standard error naming the source, the record number and what
// was expected, then exit status 2. Console output written so far is flushed.
[[noreturn]] void FailInput(const RecordSource& src, std::string_view expected);

// Helpers for statements without an outcome test: the statement is made and,
// unless it succeeds, the run ends through FailInput.
void MustListRead(RecordSource& src, std::initializer_list<ListItem> items,
                  std::string_view expected);

// A file that exists (a directory counts), the name used without trailing blanks.
bool FileExists(std::string_view name);

}  // namespace qv

#endif  // QV_RECORDS_READER_H_
