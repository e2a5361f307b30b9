// Parsed filter-set files kept for a whole run, so that fits sharing a filter
// directory do not read and convert the same files again. An entry is used
// only while its file on disk is unchanged (same device, inode, size,
// modification and change times, looked up at every use); a changed or
// replaced file is read again. Only what a file holds is kept: every check,
// calibration and console line of the filter reader is made again for every
// fit. A file that could not be read whole (whose reading ends the run) is
// never kept. Caches of one run's threads may share a FilterStores, so that
// each file is parsed once for all of them.
#ifndef QV_PHOTOMETRY_FILTER_CACHE_H_
#define QV_PHOTOMETRY_FILTER_CACHE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cache/parse_cache.h"
#include "cache/parse_store.h"
#include "photometry/filter_files.h"

namespace qv {

// The calibration of a whole filter set (per filter: the areas, Vega's AB and
// Thuan-Gunn magnitudes, Vega's filter flux and the mean wavelength), made
// from kept parses only and without any failure, so without any console line.
struct FilterCalibration {
  bool valid = false;
  std::string prefix;          // the filter directory it was made for
  std::int32_t Int_Rule = 0;
  std::vector<float> T_l_Area, T_n_Area, M_ABVega, T_G_Vega, T_F_Vega, lamb_eff;
  std::vector<float> T_w_Area;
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
  ParseMap<CalibrationSpectrum> spectra;
  ParseMap<FilterList> lists;
  ParseMap<FilterCurve> curves;
  FilterCalibration calibration;
  FilterStores* shared = nullptr;  // the run's store, when threads share one
};

}  // namespace qv

#endif  // QV_PHOTOMETRY_FILTER_CACHE_H_
