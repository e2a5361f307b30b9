// Placeholder until the reader lands.
#include "common/records/reader.h"
#include <cstdlib>
namespace qv {
bool OpenOld(const std::string&, RecordSource&) { return false; }
// The stream is borrowed, not opened here. Being set, it also keeps ListReadReals off its direct
// path, which works on the text in data.
RecordSource StdinSource() { RecordSource s; s.name = "standard input"; s.stream = stdin; return s; }
// Copies the text, so the source does not depend on the view.
RecordSource TextSource(std::string_view text, std::string name) { RecordSource s; s.data = std::string(text); s.name = std::move(name); return s; }
bool NextRecord(RecordSource&, std::string_view&) { return false; }
IoStatus ListRead(RecordSource&, std::initializer_list<ListItem>) { return IoStatus::kEnd; }
IoStatus ReadA(RecordSource&, std::string&, int) { return IoStatus::kEnd; }
IoStatus ReadA1(RecordSource&, char&) { return IoStatus::kEnd; }
IoStatus ReadI(RecordSource&, int, std::int32_t&) { return IoStatus::kEnd; }
IoStatus ReadE(RecordSource&, int, int, float&) { return IoStatus::kEnd; }
IoStatus ParseIField(std::string_view, std::int32_t&) { return IoStatus::kError; }
IoStatus ParseEField(std::string_view, int, float&) { return IoStatus::kError; }
void FailInput(const RecordSource&, std::string_view) { std::exit(2); }
// The end of the source counts as a failure like an error does: anything but kOk goes to
// FailInput, which exits with status 2.
void MustListRead(RecordSource& src, std::initializer_list<ListItem> items, std::string_view e) { if (ListRead(src, items) != IoStatus::kOk) FailInput(src, e); }
bool FileExists(std::string_view) { return false; }
}  // namespace qv
