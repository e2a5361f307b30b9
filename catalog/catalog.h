// The run's catalogue: one table for all fits of a run, one row per fit and
// filter, with the magnitudes of the four spectra in all seven systems. This
// file holds what a fit contributes to it and the table's columns; writing
// and merging are in catalog_writer.h and merge.h.
#ifndef QV_CATALOG_CATALOG_H_
#define QV_CATALOG_CATALOG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/missing.h"
#include "fit/fit_result.h"
#include "fit/settings.h"
#include "photometry/magnitudes.h"

namespace qv {

// The four spectra whose magnitudes the catalogue holds, in SpectrumSlot order.
inline constexpr int kCatalogSpectra = kNumSpectra;
inline constexpr const char* kSpectrumNames[kCatalogSpectra] = {"comb", "model", "young",
                                                                "old"};

// One filter of a fit: its name, mean wavelength (ångström), coverage and the
// magnitudes mag[spectrum][system]. -999.0 marks a value that was not formed.
struct CatalogFilter {
  std::string name;
  float lambda_mean = kUndefined;
  float Cov_Filt = kUndefined;
  float Cov_Flux = kUndefined;
  float law_coverage = kUndefined;  // share of the band inside the law's range
  float mag[kCatalogSpectra][kNumSystems];
  // With age bins: the bins' magnitudes, bin by bin, seven systems each.
  std::vector<float> bin_mag;
};

// Everything the catalogue's rows of one fit need, copied out of the fit's
// state so that it can be written later, by another thread, after the state
// is gone. A fit that was not measured has only its name, number and problem
// flag; its single row has every other value missing. A measured fit has one
// row per filter (one row with the filter's values missing when its filter
// list names none), so that every fit of the run appears in the catalogue.
struct CatalogFit {
  std::string name;
  std::int32_t number = 0;  // 1-based position of the fit in the whole run
  bool problem = false;     // the fit's log was kept
  bool measured = false;
  float distance = kUndefined;  // megaparsecs
  float A_V = kUndefined;       // magnitudes
  std::string law;
  std::int32_t Ext_Corr = 0;
  // lgM2_all, lgM1_all, lgM2_you, lgM1_you, lgM2_old, lgM1_old.
  float mass_logs[6] = {kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined};
  std::vector<CatalogFilter> filters;
  // The number of age-bin magnitude columns of the run (bins x seven
  // systems; 0 without age bins), written after the other columns.
  std::int32_t bin_columns = 0;
};

// Copies what the catalogue needs from a fit's result, `fit_number` its
// 1-based position in the run. A fit that was not measured (its file could
// not be read or its combined grid was broken) has one row of missing values.
CatalogFit MakeCatalogFit(const RunSettings& run, const FitResult& result,
                          std::int32_t fit_number);

// The value types of the catalogue's columns.
enum class ColumnType { kString, kInt32, kFloat32, kBool };

// One column: name, type, width in characters of a text column in the FITS
// table (longer texts are cut there), unit (empty: none) and a short
// description.
struct CatalogColumn {
  std::string name;
  ColumnType type;
  int width;
  std::string unit;
  std::string description;
};

// The catalogue's columns, in order.
const std::vector<CatalogColumn>& CatalogColumns();

// The columns of the run's catalogue: those above, then with age bins
// (run.age_bins_gyr) the bins' magnitudes bin<i>_<system> for bins 1 to
// edges + 1, bin by bin.
std::vector<CatalogColumn> CatalogColumns(const RunSettings& run);

// The number of age-bin magnitude columns of the run's catalogue.
std::int32_t CatalogBinColumns(const RunSettings& run);

}  // namespace qv

#endif  // QV_CATALOG_CATALOG_H_
