// The run's catalogue held in memory, column by column, with the values a
// catalogue file holds: for callers that want the table itself rather than
// a file (the Python package's process_grid).
#ifndef QV_CATALOG_CATALOG_ROWS_H_
#define QV_CATALOG_CATALOG_ROWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog.h"

namespace qv {

// One column's values, in the member of its type (CatalogColumns() gives the
// type), and a flag per row for a missing value: where the catalogue files
// hold one (NaN in FITS, "" in ECSV, nothing in CSV). A missing real is NaN,
// a missing text empty, a missing integer 0.
struct CatalogColumnValues {
  std::vector<float> reals;
  std::vector<std::int32_t> ints;
  std::vector<std::uint8_t> flags;
  std::vector<std::string> texts;
  std::vector<std::uint8_t> missing;
};

// The rows, in CatalogColumns(run) order (the age bins' columns last). Texts are whole (a FITS catalogue
// cuts them to their column's width).
struct CatalogRows {
  std::vector<CatalogColumnValues> columns;
  std::int64_t rows = 0;
};

// Adds the rows of one fit, as a catalogue writer adds them: one per filter
// of a measured fit, else a single row with the filter's values missing.
// A real that was not formed (-999.0) or is not a finite number is missing,
// and so is an empty text.
void AppendCatalogRows(CatalogRows& table, const CatalogFit& fit);

}  // namespace qv

#endif  // QV_CATALOG_CATALOG_ROWS_H_
