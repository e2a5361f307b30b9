// A small filter directory for the filter-set targets: three calibration
// spectra, a list naming two filter files and the two files, all small so
// that one reading takes little time. A target writes its input over one of
// these files and reads the whole set.
#ifndef QV_FUZZ_FILTER_DIR_H_
#define QV_FUZZ_FILTER_DIR_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "fit/fit_state.h"
#include "reports/console.h"
#include "fuzz/fuzz_support.h"
#include "photometry/filters.h"

namespace qv::fuzz {

// A calibration spectrum of 60 points from 2000 to 13800 Å.
inline std::string SmallCalibration(std::string_view label, float scale) {
  std::string text = std::string(label) + " 60\n";
  for (int k = 0; k < 60; ++k) {
    text += std::to_string(2000 + 200 * k) + " " +
            std::to_string(scale * (1.0f + 0.02f * static_cast<float>(k))) + "e-9\n";
  }
  return text;
}

// A filter file: 15 header records, then a triangle of 11 points.
inline std::string SmallFilter(int start) {
  std::string text;
  for (int h = 0; h < 15; ++h) text += "# header\n";
  for (int k = 0; k <= 10; ++k) {
    const int t = k <= 5 ? k : 10 - k;
    text += std::to_string(start + 100 * k) + " " + std::to_string(0.2f * t) + "\n";
  }
  return text;
}

// The directory, written on first use. Each target writes its input over
// one file only, so the others stay as written here.
inline const std::string& FilterDir() {
  static const std::string dir = [] {
    const std::string d = WorkDir();
    WriteFile(d + "VegaLR.dat", SmallCalibration("Vega", 1.0f));
    WriteFile(d + "Sun_LR.dat", SmallCalibration("Sun", 3.0f));
    WriteFile(d + "BD+17d4708.dat", SmallCalibration("BD+17", 0.5f));
    WriteFile(d + "ListFilters.txt", "2\nF1.dat\nF2.dat\n");
    WriteFile(d + "F1.dat", SmallFilter(4000));
    WriteFile(d + "F2.dat", SmallFilter(6000));
    return d;
  }();
  return dir;
}

// Reads the filter set of `dir` with the echo lines on.
inline void ReadFilterSet(const std::string& dir) {
  Guarded([&] {
    FilterSet set;
    std::int32_t keep_on = 1;
    CollectedOutput out;
    ReadFilters(dir, Int_Rule, set, keep_on, out, 1);
  });
}

}  // namespace qv::fuzz

#endif  // QV_FUZZ_FILTER_DIR_H_
