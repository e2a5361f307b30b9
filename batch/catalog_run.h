// A run's fits on N threads made into its catalogue in memory: the rows a
// `--catalog` file of the same run holds, with each problem fit's reports.
#ifndef QV_BATCH_CATALOG_RUN_H_
#define QV_BATCH_CATALOG_RUN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "batch/fit_context.h"
#include "batch/fits_in_order.h"
#include "catalog/catalog_rows.h"
#include "catalog/fit_table.h"
#include "fit/settings.h"

namespace qv {

// What a problem fit said: its 1-based position in the run, and its problem
// reports as its log file holds them, or, for a fit that made none (a name
// too long to be looked up), its diagnostic lines.
struct FitProblem {
  std::int32_t fit_number = 0;
  std::string text;
};

struct CatalogRun {
  CatalogRows rows;
  std::vector<FitProblem> problems;
  std::int64_t fits = 0;  // fits committed
  // With run.properties: the per-fit table's columns (for the run's filter
  // list and age bins) and one row per fit committed, in fit order; else
  // empty.
  std::vector<CatalogColumn> fit_table_columns;
  std::vector<FitTableRow> fit_table;
};

// Called on the calling thread after each fit is committed, with the number
// committed so far; returning false ends the run there.
using RunProgress = std::function<bool(std::int64_t committed)>;

// Runs `fits` (run.N_models is not used) as RunFitsInOrder does and adds
// each fit's catalogue rows, in fit order, to the result: the values, bit
// for bit, that `--catalog` writes for the same settings. A fit that meets a
// problem is data: its rows say so (the `problem` column) and its reports
// are kept. A fit that stops the run (a base or filter file that cannot be
// read) throws its Error once the threads have ended, as the program stops
// there. With run.properties each fit also forms its stellar-population
// properties and adds its row of the per-fit table, the values `--catalog
// FILE --properties` writes beside the catalogue. `progress` may be empty.
CatalogRun RunCatalog(const RunSettings& run, const std::vector<ListedFit>& fits, int jobs,
                      FitContext& context, const RunProgress& progress);

}  // namespace qv

#endif  // QV_BATCH_CATALOG_RUN_H_
