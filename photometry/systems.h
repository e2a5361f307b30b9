// The seven photometric systems of the magnitudes, and one spectrum's
// magnitudes through a filter set.
#ifndef QV_PHOTOMETRY_SYSTEMS_H_
#define QV_PHOTOMETRY_SYSTEMS_H_

#include <array>
#include <vector>

namespace qv {

inline constexpr int kNumSystems = 7;  // VEGA_std ... NO_calib

// Names of the seven systems, in slot order.
inline constexpr const char* kSystemNames[kNumSystems] = {
    "VEGA_std", "VEGABG04", "ABsystem", "TGsystem", "WFPC2sys", "FOCA_sys", "NO_calib"};

// One spectrum slot of the magnitude array: mag[m][j], m filter (0-based),
// j system (0-based). Holds Nfilters rows once written.
struct MagSlot {
  std::vector<std::array<float, kNumSystems>> mag;
};

}  // namespace qv

#endif  // QV_PHOTOMETRY_SYSTEMS_H_
