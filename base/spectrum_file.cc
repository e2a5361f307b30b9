#include "base/spectrum_file.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/plain_reals.h"
#include "records/reader.h"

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

  // One point statement per record, read in blocks of rows: the points read
  // are kept, and so are the values a statement that ends the reading leaves
  // (the unset marker where it gave none). They are gathered in this
  // thread's scratch columns, which keep their room from file to file, and
  // copied once into columns of the file's own size. Cleared before every
  // file, they only spare allocations and change no result.
  thread_local std::vector<float> all_lambda;
  thread_local std::vector<float> all_flux;
  all_lambda.clear();
  all_flux.clear();
  constexpr std::size_t kBlock = 512;
  bool mark_plain = false;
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
    all_lambda.insert(all_lambda.end(), lambda, lambda + kept);
    all_flux.insert(all_flux.end(), flux, flux + kept);
    file.points += static_cast<std::int32_t>(done);
    if (status == IoStatus::kEnd) {
      file.end = SpectrumEnd::kEndOfFile;
      mark_plain = true;
      break;
    }
    if (status == IoStatus::kError) {
      file.end = SpectrumEnd::kBadPoint;
      break;
    }
    if (file.points == kSpectrumCapacity) {
      file.end = SpectrumEnd::kCapacity;
      mark_plain = true;
      break;
    }
  }
  file.lambda.assign(all_lambda.begin(), all_lambda.end());
  file.flux.assign(all_flux.begin(), all_flux.end());
  if (mark_plain) MarkPlain(file);
  return file;
}

}  // namespace qv
