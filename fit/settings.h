// The run's settings: read once, read-only afterwards, shared by every fit of
// the run, and the share of a grid's fits one process takes.
#ifndef QV_FIT_SETTINGS_H_
#define QV_FIT_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// The nine run settings. Directory values are held up to their first blank.
struct RunSettings {
  std::int32_t N_models = 0;
  std::string path_DIR;   // prefix of fit-output and output files
  std::string base_SSP;   // prefix of base lists and spectra
  std::string Fil__Dir;   // prefix of filter files
  float t_cutGyr = 0.0f;  // age cut, gigayears
  float Phyunits = 1.0f;  // flux factor to physical units (fixed to 1.0 when <= 0)
  std::int32_t Ext_Corr = 0;
  std::int32_t PrintFil = 0;
  std::int32_t Fverbose = 0;
  // The filter library folder, where a filter list's entries 'lib:F/I.B'
  // are found (photometry/filter_library.h); the program takes it from the
  // environment variable QV_FILTER_LIBRARY. Empty: no library.
  std::string filter_library;
  // The share of the grid's fits this run processes (--shard): the fits whose
  // 1-based position p satisfies (p - 1) mod shard_count == shard_index.
  // shard_count 1 is the whole run.
  std::int32_t shard_index = 0;
  std::int32_t shard_count = 1;
  // --law-beyond hold: a model point past the end of the fit's extinction
  // law takes the law's value at that end instead of being left unreddened.
  bool law_beyond_hold = false;
  // Form each fit's stellar-population properties (FitResult::properties;
  // --properties): weighted ages and metallicities, formation ages,
  // absolute magnitudes and mass-to-light ratios.
  bool properties = false;
  // Age-bin edges in gigayears (--age-bins), strictly increasing and above 0
  // (fit/age_bins.h); empty: no age bins, and nothing of them is formed.
  std::vector<float> age_bins_gyr;
};

// The largest number of shares a run may be split into (--shard I/N).
inline constexpr std::int32_t kMaxShares = 1000000;

// The age cut in years, t_cutGyr * 1.0E9 in float: a component of this age
// or older is old.
inline float AgeCutYears(const RunSettings& run) { return run.t_cutGyr * 1.0E9f; }

// Whether the fit at 1-based grid position `position` is in the run's share
// (shard_index, shard_count of the settings).
bool InShare(const RunSettings& run, std::int64_t position);

// The number of the run's N_models fits that its share processes.
std::int32_t FitsInShare(const RunSettings& run);

}  // namespace qv

#endif  // QV_FIT_SETTINGS_H_
