// Parsed filter-set files kept for a whole run, so that fits sharing a filter
// directory do not read and convert the same files again. An entry is used
// only while its file on disk is unchanged (same device, inode, size and
// modification time); a changed or replaced file is read again. Only what a
// file holds is kept: every check, calibration and console line of the
// filter reader is made again for every fit. A file that could not be read
// whole (whose reading ends the run) is never kept. Caches of one run's threads may share a FilterStores,
// so that each file is parsed once for all of them.
#ifndef QV_PHOTOMETRY_FILTER_CACHE_H_
#define QV_PHOTOMETRY_FILTER_CACHE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/file_stamp.h"
#include "common/parse_store.h"
#include "photometry/filter_files.h"

namespace qv {

// One kept parse, constant and possibly shared with other threads' caches,
// and the stamp of the file it came from.
template <class T>
struct StampedParse {
  FileStamp stamp;
  std::shared_ptr<const T> value;
};

// The calibration of a whole filter set (per filter: the areas, Vega's AB and
// Thuan-Gunn magnitudes, Vega's filter flux and the mean wavelength), made
// from kept parses only and without any failure, so without any console line.
struct FilterCalibration {
  bool valid = false;
  std::string prefix;          // the filter directory it was made for
  std::int32_t Int_Rule = 0;
  std::vector<float> T_l_Area, T_n_Area, M_ABVega, T_G_Vega, T_F_Vega, lamb_eff;
};

// The parsed calibration spectra, filter lists and filter files of a whole
// run, shared by the caches of all its threads.
struct FilterStores {
  ParseStore<CalibrationSpectrum> spectra;
  ParseStore<FilterList> lists;
  ParseStore<FilterCurve> curves;
};

// One thread's parsed calibration spectra, filter lists and filter files, by
// full file name, and the calibration last made from them. A fit that had to
// take any file of its filter set from outside this cache (the shared store
// or the file) makes the calibration again and replaces (or, when it failed,
// drops) the kept one, so a kept calibration always comes from the parses
// the cache holds.
struct FilterCache {
  std::unordered_map<std::string, StampedParse<CalibrationSpectrum>> spectra;
  std::unordered_map<std::string, StampedParse<FilterList>> lists;
  std::unordered_map<std::string, StampedParse<FilterCurve>> curves;
  FilterCalibration calibration;
  FilterStores* shared = nullptr;  // the run's store, when threads share one
};

// The kept parse of `path` in `kept` while the file is unchanged, else null.
// `stamp` receives the file's present stamp and `stamped` whether it could be
// had: a file without a stamp is never kept.
template <class T>
const T* KeptParse(const std::unordered_map<std::string, StampedParse<T>>& kept,
                   const std::string& path, FileStamp& stamp, bool& stamped) {
  stamped = StampOf(path, stamp);
  if (!stamped) return nullptr;
  const auto it = kept.find(path);
  if (it == kept.end() || !(it->second.stamp == stamp)) return nullptr;
  return it->second.value.get();
}

// Keeps `value`, parsed from `path` when it had `stamp`, and returns it
// (valid until the cache keeps another parse of `path`).
template <class T>
const T& KeepParse(std::unordered_map<std::string, StampedParse<T>>& kept,
                   const std::string& path, const FileStamp& stamp,
                   std::shared_ptr<const T> value) {
  StampedParse<T>& entry = kept[path];
  entry.stamp = stamp;
  entry.value = std::move(value);
  return *entry.value;
}

}  // namespace qv

#endif  // QV_PHOTOMETRY_FILTER_CACHE_H_
