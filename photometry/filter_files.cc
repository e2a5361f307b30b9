/*
 * Turns the three kinds of filter-set file into plain structs whose status fields carry every
 * failure back to the caller. Each parser opens its path into a RecordSource, runs list-input
 * statements on it in file order and notes after them where the source stood. The text helpers at
 * the top find weighting words in the raw record text, located through `src.pos`, so they depend
 * on being called at the right moment around a read. The IsComplete overloads judge a result from
 * its status fields alone.
 */
#include "photometry/filter_files.h"

#include <algorithm>
#include <cstddef>

#include "records/plain_reals.h"
#include "common/text.h"
#include "photometry/filter_flux.h"

namespace qv {
namespace {

ParseStop StopOf(const RecordSource& src) { return {src.record, src.at_end}; }

// Blanks as list input sees them: a carriage return counts as one.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only the letters A to Z, by adding 32 ('P' is 80, 'p' is 112); other bytes must match
// exactly, whatever the locale.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An empty word matches neither name and so gives kUnknown, not kNone.
DeclaredWeighting WeightingWord(std::string_view word) {
  if (SameLetters(word, "photon")) return DeclaredWeighting::kPhoton;
  if (SameLetters(word, "energy")) return DeclaredWeighting::kEnergy;
  return DeclaredWeighting::kUnknown;
}

// The record the last list-input statement on `src` (a file held whole)
// ended in: the text before `src.pos`, back to the line feed before it.
std::string_view LastRecord(const RecordSource& src) {
  // With data "2\nbox.dat photon\n" and pos 17, end drops to 16, the line feed before it is at 1,
  // and the view is "box.dat photon".
  std::size_t end = std::min(src.pos, src.data.size());
  if (end > 0 && src.data[end - 1] == '\n') --end;
  // At end 0, `end - 1` would wrap to the largest size and make rfind search the whole text.
  const std::size_t feed = end == 0 ? std::string::npos : src.data.rfind('\n', end - 1);
  const std::size_t begin = feed == std::string::npos ? 0 : feed + 1;
  return std::string_view(src.data).substr(begin, end - begin);
}

// Takes one list item off the front of `s` (after blanks and at most one
// comma): a quoted text without its quotes, or the text up to a blank, a
// comma or a slash. False when the items have ended (the record's end or a
// slash).
bool NextListItem(std::string_view& s, std::string_view& item) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  if (!s.empty() && s.front() == ',') {
    s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  }
  // An item can be empty and still count: in "box.dat,,photon" the second call drops one comma,
  // stops at the next and returns true with empty text.
  if (s.empty() || s.front() == '/') return false;
  if (s.front() == '\'' || s.front() == '"') {
    const char quote = s.front();
    const std::size_t close = s.find(quote, 1);
    // A quote that is never closed runs to the end of the record.
    const std::size_t stop = close == std::string_view::npos ? s.size() : close;
    item = s.substr(1, stop - 1);
    s.remove_prefix(close == std::string_view::npos ? s.size() : close + 1);
    return true;
  }
  std::size_t n = 0;
  while (n < s.size() && !IsBlank(s[n]) && s[n] != ',' && s[n] != '/') ++n;
  item = s.substr(0, n);
  s.remove_prefix(n);
  return true;
}

}  // namespace

DeclaredWeighting WeightingOfHeaderRecord(std::string_view record, std::string_view* word) {
  std::string_view s = record;
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  constexpr std::string_view kKeyword = "weighting";
  if (s.size() < kKeyword.size() || !SameLetters(s.substr(0, kKeyword.size()), kKeyword)) {
    return DeclaredWeighting::kNone;
  }
  s.remove_prefix(kKeyword.size());
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  // Requiring the colon here rejects longer words: "Weightings: photon" leaves "s: photon" and
  // declares nothing.
  if (s.empty() || s.front() != ':') return DeclaredWeighting::kNone;
  s = TrimBlanks(s.substr(1));
  // The word is a view into the caller's record, so it lasts only as long as that text; the kNone
  // returns leave it untouched.
  if (word != nullptr) *word = s;
  return WeightingWord(s);
}

DeclaredWeighting WeightingOfListRecord(std::string_view record) {
  std::string_view item;
  // The first call steps over the file name and the second leaves the next item in `item`;
  // `record` is a copy of the view, so the caller's is not moved.
  if (!NextListItem(record, item) || !NextListItem(record, item)) {
    return DeclaredWeighting::kNone;
  }
  const DeclaredWeighting w = WeightingWord(item);
  return w == DeclaredWeighting::kUnknown ? DeclaredWeighting::kNone : w;
}

std::string FilterDirPrefix(std::string_view filter_dir) {
  const std::string_view buffer = filter_dir.substr(0, static_cast<std::size_t>(kTextLen));
  const std::size_t blank = buffer.find(' ');
  // "/data/my filters/" gives "/data/my", and a leading blank gives an empty prefix.
  if (blank != std::string_view::npos) return std::string(buffer.substr(0, blank));
  if (buffer.size() < static_cast<std::size_t>(kTextLen)) return std::string(buffer);
  return std::string();
}

std::string FilterFilePath(const std::string& prefix, std::string_view name) {
  // No separator is added, so the prefix must bring its own slash: "/d" and "box.dat" make
  // "/dbox.dat".
  std::string full = prefix;
  full += name;
  return std::string(WithoutTrailingBlanks(HeldInText(std::move(full))));
}

CalibrationSpectrum ParseCalibration(const std::string& path) {
  CalibrationSpectrum s;
  RecordSource src;
  // Declared after `src`, so it is destroyed first, while the source it refers to still exists.
  const RecycledSource recycled(src);
  if (!OpenOld(path, src)) return s;
  s.status = ListRead(src, {ListItem::Text(&s.label), ListItem::Int(&s.count)});
  s.where = StopOf(src);
  // The range check must precede the allocation below, where a negative count cast to size_t would
  // become enormous.
  if (s.status != IoStatus::kOk || s.count < 1 || s.count > kMaxCalibrationPoints) {
    s.stop = CalibrationSpectrum::Stop::kHeader;
    return s;
  }
  // The points, one statement per record, read as one block of rows; the
  // points before a statement that fails are kept.
  s.lambda.assign(static_cast<std::size_t>(s.count), 0.0f);
  s.flux.assign(static_cast<std::size_t>(s.count), 0.0f);
  // These pointers go straight into the vectors' storage, so neither vector may be resized until
  // the read has returned.
  float* const columns[] = {s.lambda.data(), s.flux.data()};
  std::size_t done = 0;
  s.status = ListReadRealRows(src, columns, static_cast<std::size_t>(s.count), done);
  if (s.status != IoStatus::kOk) {
    // Cuts off the zeros never overwritten: if 3 of 20 points were read, the size becomes 3 and
    // point 4 is the one that failed.
    s.lambda.resize(done);
    s.flux.resize(done);
    s.where = StopOf(src);
    s.stop = CalibrationSpectrum::Stop::kPoint;
    return s;
  }
  s.where = StopOf(src);
  s.stop = CalibrationSpectrum::Stop::kComplete;
  s.increasing = StrictlyIncreasing(s.lambda.data(), s.count);
  return s;
}

FilterCurve ParseFilterFile(const std::string& path) {
  FilterCurve c;
  RecordSource src;
  const RecycledSource recycled(src);
  if (!OpenOld(path, src)) return c;
  c.opened = true;
  for (int h = 0; h < kFilterHeaderRecords; ++h) {
    // The header record is looked at before list input skips it.
    if (src.pos < src.data.size()) {
      const std::size_t feed = src.data.find('\n', src.pos);
      const std::string_view record = std::string_view(src.data).substr(
          src.pos, feed == std::string::npos ? std::string::npos : feed - src.pos);
      std::string_view word;
      const DeclaredWeighting w = WeightingOfHeaderRecord(record, &word);
      if (w != DeclaredWeighting::kNone) {
        c.weighting = w;
        c.weighting_record = h + 1;
        // Keeps at most 40 bytes of the word, copied because `word` points into the source's
        // buffer.
        c.weighting_word = std::string(word.substr(0, 40));
      }
    }
    const IoStatus st = ListRead(src, {});
    c.where = StopOf(src);
    // A file that ends within its header is not marked unreadable; it comes back opened, without
    // points, and counts as complete.
    if (st == IoStatus::kEnd) return c;
    if (st != IoStatus::kOk) {
      c.unreadable = true;
      return c;
    }
  }
  // The points, one statement per record up to the capacity, read in blocks
  // of rows; a statement that does not succeed is not kept.
  constexpr std::size_t kBlock = 512;
  while (static_cast<int>(c.lambda.size()) < kMaxFilterPoints) {
    // The last block is shortened to stay within the capacity: 19 blocks of 512 make 9728 points,
    // leaving 272 of 10000.
    const std::size_t rows =
        std::min(kBlock, static_cast<std::size_t>(kMaxFilterPoints) - c.lambda.size());
    float lambda[kBlock];
    float trans[kBlock];
    float* const columns[] = {lambda, trans};
    std::size_t done = 0;
    const IoStatus st = ListReadRealRows(src, columns, rows, done);
    c.where = StopOf(src);
    // Rows are added before the status is judged, so the good points ahead of a failure or the
    // file's end are kept.
    c.lambda.insert(c.lambda.end(), lambda, lambda + done);
    c.trans.insert(c.trans.end(), trans, trans + done);
    if (st == IoStatus::kEnd) break;
    if (st != IoStatus::kOk) {
      c.unreadable = true;
      break;
    }
  }
  return c;
}

FilterList ParseFilterList(const std::string& path) {
  FilterList list;
  RecordSource src;
  const RecycledSource recycled(src);
  if (!OpenOld(path, src)) return list;
  list.opened = true;
  list.count_status = ListRead(src, {ListItem::Int(&list.Nfilters)});
  list.count_where = StopOf(src);
  if (list.count_status != IoStatus::kOk || list.Nfilters < 0 || list.Nfilters > kMaxFilters) {
    return list;
  }
  list.entries.reserve(static_cast<std::size_t>(list.Nfilters));
  for (std::int32_t m = 0; m < list.Nfilters; ++m) {
    // The reference stays valid through the iteration, as nothing else is added to `entries`
    // before the next one.
    FilterListEntry& e = list.entries.emplace_back();
    e.status = ListRead(src, {ListItem::Text(&e.name)});
    e.where = StopOf(src);
    if (e.status != IoStatus::kOk) break;
    // Must follow this name's read directly, because LastRecord works back from where that
    // statement left `src.pos`.
    e.weighting = WeightingOfListRecord(LastRecord(src));
  }
  return list;
}

bool IsComplete(const CalibrationSpectrum& s) {
  return s.stop == CalibrationSpectrum::Stop::kComplete;
}

bool IsComplete(const FilterCurve& c) { return c.opened && !c.unreadable; }

bool IsComplete(const FilterList& l) {
  // Checking the last entry is enough, since reading breaks off at the first name that fails; a
  // count of 0 has no entries and passes.
  return l.opened && l.count_status == IoStatus::kOk && l.Nfilters <= kMaxFilters &&
         (l.entries.empty() || l.entries.back().status == IoStatus::kOk);
}

}  // namespace qv
