// Parsing one SSP spectrum file into a plain record: its comment lines, the
// values its point statements gave and how reading ended. Nothing is printed
// or reported here, so a parsed file can be kept and applied again.
#ifndef QV_BASE_SPECTRUM_FILE_H_
#define QV_BASE_SPECTRUM_FILE_H_

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// How reading a spectrum file ended.
enum class SpectrumEnd : std::uint8_t {
  kNotOpened,       // the file could not be opened
  kCommentsUnended, // empty, or ended inside its leading # lines
  kEndOfFile,       // the points ran to the end of the file
  kBadPoint,        // a point statement met a value it could not convert
  kCapacity,        // the 10000th point was read; the rest was not looked at
};

// A spectrum file as read. `lambda` and `flux` hold, per point statement,
// the value given to that item, or the "unset" marker when the statement left
// the item unchanged (a null value, or a statement that failed before
// reaching it); they therefore have one entry more than `points` when the
// last statement failed.
struct SpectrumFile {
  SpectrumEnd end = SpectrumEnd::kNotOpened;
  std::int32_t comment_lines = 0;
  std::int32_t points = 0;          // successful point statements
  // Where the comment count failed: the records taken so far, whether the
  // file had ended, and what the failed statement expected.
  std::int32_t stop_record = 0;
  bool stop_at_end = false;
  std::string_view expected;
  std::vector<float> lambda;        // ångström
  std::vector<float> flux;
  // Set by ParseSpectrumFile when reading ended at the end of the file or at
  // capacity, every point statement gave both values and the wavelengths
  // strictly increase: then the first `points` entries are all set and any
  // entry after them is unset, which lets the file be applied by plain copies.
  bool plain = false;
};

// Largest number of points read from one spectrum file.
inline constexpr std::int32_t kSpectrumCapacity = 10000;

// The marker of an item that a statement left unchanged: a NaN with a
// payload that no text conversion produces. Test with IsUnset, never with ==.
inline constexpr std::uint32_t kUnsetBits = 0x7FC0BA5Eu;
inline float UnsetValue() { return std::bit_cast<float>(kUnsetBits); }
inline bool IsUnset(float value) { return std::bit_cast<std::uint32_t>(value) == kUnsetBits; }

// Reads the file `path`: counts its leading lines whose first character is
// '#', then reads "wavelength flux" points by list input until the end of the
// file, an unreadable point or the 10000th point.
SpectrumFile ParseSpectrumFile(const std::string& path);

}  // namespace qv

#endif  // QV_BASE_SPECTRUM_FILE_H_
