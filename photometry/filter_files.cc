#include "photometry/filter_files.h"

#include <algorithm>
#include <cstddef>

#include "records/plain_reals.h"
#include "common/text.h"
#include "photometry/filter_flux.h"

namespace qv {
namespace {

ParseStop StopOf(const RecordSource& src) { return {src.record, src.at_end}; }

}  // namespace

std::string FilterDirPrefix(std::string_view filter_dir) {
  const std::string_view buffer = filter_dir.substr(0, static_cast<std::size_t>(kTextLen));
  const std::size_t blank = buffer.find(' ');
  if (blank != std::string_view::npos) return std::string(buffer.substr(0, blank));
  if (buffer.size() < static_cast<std::size_t>(kTextLen)) return std::string(buffer);
  return std::string();
}

std::string FilterFilePath(const std::string& prefix, std::string_view name) {
  std::string full = prefix;
  full += name;
  return std::string(WithoutTrailingBlanks(HeldInText(std::move(full))));
}

CalibrationSpectrum ParseCalibration(const std::string& path) {
  CalibrationSpectrum s;
  RecordSource src;
  const RecycledSource recycled(src);
  if (!OpenOld(path, src)) return s;
  s.status = ListRead(src, {ListItem::Text(&s.label), ListItem::Int(&s.count)});
  s.where = StopOf(src);
  if (s.status != IoStatus::kOk || s.count < 1 || s.count > kMaxCalibrationPoints) {
    s.stop = CalibrationSpectrum::Stop::kHeader;
    return s;
  }
  // The points, one statement per record, read as one block of rows; the
  // points before a statement that fails are kept.
  s.lambda.assign(static_cast<std::size_t>(s.count), 0.0f);
  s.flux.assign(static_cast<std::size_t>(s.count), 0.0f);
  float* const columns[] = {s.lambda.data(), s.flux.data()};
  std::size_t done = 0;
  s.status = ListReadRealRows(src, columns, static_cast<std::size_t>(s.count), done);
  if (s.status != IoStatus::kOk) {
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
    const IoStatus st = ListRead(src, {});
    c.where = StopOf(src);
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
    const std::size_t rows =
        std::min(kBlock, static_cast<std::size_t>(kMaxFilterPoints) - c.lambda.size());
    float lambda[kBlock];
    float trans[kBlock];
    float* const columns[] = {lambda, trans};
    std::size_t done = 0;
    const IoStatus st = ListReadRealRows(src, columns, rows, done);
    c.where = StopOf(src);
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
    FilterListEntry& e = list.entries.emplace_back();
    e.status = ListRead(src, {ListItem::Text(&e.name)});
    e.where = StopOf(src);
    if (e.status != IoStatus::kOk) break;
  }
  return list;
}

bool IsComplete(const CalibrationSpectrum& s) {
  return s.stop == CalibrationSpectrum::Stop::kComplete;
}

bool IsComplete(const FilterCurve& c) { return c.opened && !c.unreadable; }

bool IsComplete(const FilterList& l) {
  return l.opened && l.count_status == IoStatus::kOk && l.Nfilters <= kMaxFilters &&
         (l.entries.empty() || l.entries.back().status == IoStatus::kOk);
}

}  // namespace qv
