// The run's filter table: one row per filter of the run's filter list with
// the band's weighting and properties (mean and pivot wavelengths, effective
// width, AB and Vega zero points), beside the per-filter catalogue: a further
// extension (QV_FILTERS) of a FITS catalogue, after the per-fit table when
// there is one, and a companion file "<stem>.filters.ecsv" /
// "<stem>.filters.csv" of a text one. A catalogue carries it when asked
// (--filter-table) and whenever a band of the run counts photons, so that a
// catalogue made with a photon-counting band always says so.
#ifndef QV_CATALOG_FILTER_TABLE_H_
#define QV_CATALOG_FILTER_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "fit/settings.h"
#include "photometry/filters.h"

namespace qv {

// The name of the FITS extension that holds the filter table.
inline constexpr const char* kFilterTableExtension = "QV_FILTERS";

// The companion file of the text catalogue `catalog_path`: its name with
// ".filters" put before the extension ("run.ecsv" -> "run.filters.ecsv").
std::string FilterTablePathOf(const std::string& catalog_path);

// One filter: its name as the catalogue's `filter` column holds it and its
// band's weighting and properties.
struct FilterTableRow {
  std::string filter;
  BandProperties band;
};

// The rows of the filter set the run's fits read (Fil__Dir, its calibration
// spectra and the filter library), read quietly before the first fit. False,
// with no rows, when the set cannot be read whole: the run then stops at its
// first fit with that fit's own messages.
bool RunFilterRows(const RunSettings& run, std::vector<FilterTableRow>& rows);

// The rows of a calibrated set, in list order.
std::vector<FilterTableRow> FilterRowsOf(const FilterSet& set);

// Whether any row's band counts photons.
bool AnyPhotonBand(const std::vector<FilterTableRow>& rows);

// The table's columns: filter, weighting, lambda_mean, lambda_pivot, width
// (ångström), zp_AB, zp_Vega (erg s^-1 cm^-2 Å^-1).
const std::vector<CatalogColumn>& FilterTableColumns();

// Appends a row: packed big-endian bytes for FITS (`fits` true; the name cut
// to the column's width, returns 1 when it was cut), else a text line. A
// value that was not formed is missing, as in the catalogue.
int AppendFilterTableRow(const FilterTableRow& row, bool fits, bool ecsv, std::string& out);

}  // namespace qv

#endif  // QV_CATALOG_FILTER_TABLE_H_
