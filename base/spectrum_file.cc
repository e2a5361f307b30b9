#include "base/spectrum_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "base/point_record.h"
#include "common/records/reader.h"

namespace qv {
namespace {

constexpr std::uint32_t kUnsetBits = 0x7FC0BA5Eu;

}  // namespace

float UnsetValue() { return std::bit_cast<float>(kUnsetBits); }

bool IsUnset(float value) { return std::bit_cast<std::uint32_t>(value) == kUnsetBits; }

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

  // Back to the top, past the comment lines.
  RecordSource points;
  if (!OpenOld(path, points)) {
    file.end = SpectrumEnd::kCommentsUnended;
    file.expected = "the file to open again after its comment lines";
    return file;
  }
  for (std::int32_t k = 0; k < file.comment_lines; ++k) ListRead(points, {});

  // About one point per line: reserve for the lines left, up to the capacity.
  const std::size_t lines = static_cast<std::size_t>(
      std::count(points.data.begin() + static_cast<std::ptrdiff_t>(points.pos), points.data.end(), '\n'));
  const std::size_t expect = lines + 1 < kSpectrumCapacity ? lines + 1 : kSpectrumCapacity;
  file.lambda.reserve(expect);
  file.flux.reserve(expect);

  for (;;) {
    float lambda = UnsetValue();
    float flux = UnsetValue();
    const IoStatus status = ReadPointRecord(points, lambda, flux);
    file.lambda.push_back(lambda);
    file.flux.push_back(flux);
    if (status == IoStatus::kEnd) {
      file.end = SpectrumEnd::kEndOfFile;
      return file;
    }
    if (status == IoStatus::kError) {
      file.end = SpectrumEnd::kBadPoint;
      return file;
    }
    ++file.points;
    if (file.points == kSpectrumCapacity) {
      file.end = SpectrumEnd::kCapacity;
      return file;
    }
  }
}

}  // namespace qv
