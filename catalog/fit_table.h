// The run's per-fit table: one row per fit with its stellar-population
// properties (--properties), beside the per-filter catalogue: a second
// extension (QV_FIT_PROPERTIES) of a FITS catalogue, a companion file
// "<stem>.properties.ecsv" / "<stem>.properties.csv" of a text one. Its
// columns are `fit` and `fit_number`, then single-precision values: the
// fit's own, then a group per filter of the run's filter list.
#ifndef QV_CATALOG_FIT_TABLE_H_
#define QV_CATALOG_FIT_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "fit/fit_result.h"
#include "fit/settings.h"

namespace qv {

// The name of the FITS extension that holds the per-fit table.
inline constexpr const char* kFitTableExtension = "QV_FIT_PROPERTIES";

// The companion file of the text catalogue `catalog_path`: its name with
// ".properties" put before the extension ("run.ecsv" -> "run.properties.ecsv").
std::string FitTablePathOf(const std::string& catalog_path);

// The names of the filters the run's filter list names (Fil__Dir +
// ListFilters.txt), read quietly; none when it cannot be read whole (the
// run then stops at its first fit).
std::vector<std::string> RunFilterNames(const RunSettings& run);

// A filter file name as a part of a column name: without a trailing ".dat",
// each character other than a letter, digit or '_' replaced by '_'.
std::string FilterColumnStem(const std::string& filter);

// The columns of the per-fit table for the filters `filters` (the run's
// filter list, in order). Filters whose stems coincide get their 1-based
// position appended to keep names distinct. With `properties` false the
// stellar-population columns are left out; with age-bin edges (gigayears)
// the bins' shares follow: bin<i>_light, bin<i>_mass1, bin<i>_mass2 for bins
// 1 to edges + 1, in bin order.
std::vector<CatalogColumn> FitTableColumns(const std::vector<std::string>& filters,
                                           bool properties = true,
                                           const std::vector<float>& age_bins_gyr = {});

// One row: the fit's name and number and the values of the float columns,
// in column order (missing: kUndefined or not a number).
struct FitTableRow {
  std::string name;
  std::int32_t number = 0;
  std::vector<float> values;
};

// The row of a fit's result, `number` its 1-based position in the run and
// `nfilters` the filters of the table's columns (a fit's filter m fills
// group m; groups it lacks are missing). `properties` and the result's age
// bins give the columns as FitTableColumns does.
FitTableRow MakeFitTableRow(const FitResult& r, std::int32_t number, std::size_t nfilters,
                            bool properties = true);

// The name of age bin `bin` (0-based) of `edges_gyr` with its range, such as
// "ages 0.1 to 1 Gyr" or "ages from 5 Gyr".
std::string AgeBinRange(const std::vector<float>& edges_gyr, std::size_t bin);

// The header of the text table (ECSV: the YAML block with names, units,
// types and descriptions; both: the line of column names).
std::string FitTableTextHeader(const std::vector<CatalogColumn>& cols, bool ecsv);

// Appends a row: packed big-endian bytes for FITS (`fits` true; the name cut
// to the column's width, returns 1 when it was cut), else a text line.
int AppendFitTableRow(const std::vector<CatalogColumn>& cols, const FitTableRow& row,
                      bool fits, bool ecsv, std::string& out);

// The bytes of one packed FITS row of the table.
std::int64_t FitTableRowBytes(const std::vector<CatalogColumn>& cols);

}  // namespace qv

#endif  // QV_CATALOG_FIT_TABLE_H_
