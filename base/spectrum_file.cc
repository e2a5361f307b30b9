#include "base/spectrum_file.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/records/plain_reals.h"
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
  const RecycledSource recycled(src);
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

  // One point statement per record, read in blocks of rows: the points read
  // are kept, and so are the values a statement that ends the reading leaves
  // (the unset marker where it gave none).
  constexpr std::size_t kBlock = 512;
  for (;;) {
    const std::size_t rows =
        std::min(kBlock, static_cast<std::size_t>(kSpectrumCapacity - file.points));
    float lambda[kBlock];
    float flux[kBlock];
    std::fill_n(lambda, rows, UnsetValue());
    std::fill_n(flux, rows, UnsetValue());
    float* const columns[] = {lambda, flux};
    std::size_t done = 0;
    const IoStatus status = ListReadRealRows(points, columns, rows, done);
    const std::size_t kept = status == IoStatus::kOk ? done : done + 1;
    file.lambda.insert(file.lambda.end(), lambda, lambda + kept);
    file.flux.insert(file.flux.end(), flux, flux + kept);
    file.points += static_cast<std::int32_t>(done);
    if (status == IoStatus::kEnd) {
      file.end = SpectrumEnd::kEndOfFile;
      MarkPlain(file);
      return file;
    }
    if (status == IoStatus::kError) {
      file.end = SpectrumEnd::kBadPoint;
      return file;
    }
    if (file.points == kSpectrumCapacity) {
      file.end = SpectrumEnd::kCapacity;
      MarkPlain(file);
      return file;
    }
  }
}

}  // namespace qv
