#include "base/spectrum_file.h"

#include <bit>
#include <cstdint>

#include "base/point_record.h"
#include "common/records/reader.h"

namespace qv {
namespace {

// Sets `plain` for a file whose reading ended normally (see SpectrumFile).
void MarkPlain(SpectrumFile& file) {
  const std::size_t n = static_cast<std::size_t>(file.points);
  for (std::size_t k = 0; k < n; ++k) {
    if (IsUnset(file.lambda[k]) || IsUnset(file.flux[k])) return;
    if (k > 0 && !(file.lambda[k - 1] < file.lambda[k])) return;
  }
  for (std::size_t k = n; k < file.lambda.size(); ++k) {
    if (!IsUnset(file.lambda[k]) || !IsUnset(file.flux[k])) return;
  }
  file.plain = true;
}

}  // namespace

SpectrumFile ParseSpectrumFile(const std::string& path) {
  SpectrumFile file;
  RecordSource src;
  if (!OpenOld(path, src)) return file;

  // The comment lines: the first character of each line from the top, while
  // it is '#'. The file must hold a line after them.
  for (;;) {
    char first = ' ';
    if (ReadA1(src, first) != IoStatus::kOk) {
      file.end = SpectrumEnd::kCommentsUnended;
      file.stop_record = src.record;
      file.stop_at_end = src.at_end;
      file.expected = "a record after the leading # lines (A1)";
      return file;
    }
    if (first != '#') break;
    ++file.comment_lines;
  }

  // Back to the top, past the comment lines. The whole file is in memory,
  // so going back to its first record stands for closing and opening again.
  RecordSource& points = src;
  points.pos = 0;
  points.record = 0;
  points.at_end = false;
  for (std::int32_t k = 0; k < file.comment_lines; ++k) ListRead(points, {});

  file.lambda.reserve(kSpectrumCapacity + 1);
  file.flux.reserve(kSpectrumCapacity + 1);

  for (;;) {
    float lambda = UnsetValue();
    float flux = UnsetValue();
    const IoStatus status = ReadPointRecord(points, lambda, flux);
    file.lambda.push_back(lambda);
    file.flux.push_back(flux);
    if (status == IoStatus::kEnd) {
      file.end = SpectrumEnd::kEndOfFile;
      MarkPlain(file);
      return file;
    }
    if (status == IoStatus::kError) {
      file.end = SpectrumEnd::kBadPoint;
      return file;
    }
    ++file.points;
    if (file.points == kSpectrumCapacity) {
      file.end = SpectrumEnd::kCapacity;
      MarkPlain(file);
      return file;
    }
  }
}

}  // namespace qv
