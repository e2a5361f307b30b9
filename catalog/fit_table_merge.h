// Joining the per-fit tables of a run's shares (--properties with --shard)
// into the per-fit table of the merged catalogue, and taking their filter
// tables over.
#ifndef QV_CATALOG_FIT_TABLE_MERGE_H_
#define QV_CATALOG_FIT_TABLE_MERGE_H_

#include <string>
#include <vector>

#include "catalog/catalog_writer.h"

namespace qv {

// Adds to the open merged catalogue `w` the per-fit table joined from the
// shares `inputs` (catalogues in w's format): FITS catalogues' second
// extension, text catalogues' companion files. Nothing when no share has
// one. Refused (Error kMergeShares) when only some shares have one, their
// columns (or text headers) differ, a share's rows are not in increasing fit
// order, a fit appears twice, or the fits do not make up 1..n; a FITS
// extension must pass its checksums and hold the rows its NROWS records.
// The shares' tables are read whole, one at a time.
void MergeFitTables(const std::vector<std::string>& inputs, CatalogWriter& w);

// Adds to the open merged catalogue `w` the filter table of the shares
// `inputs`: every share of a run has the same, so it is taken over as it is.
// Nothing when no share has one. Refused (Error kMergeShares), naming the
// file, when only some shares have one or one differs from the first's in
// any byte; a FITS extension must pass its checksums.
void MergeFilterTables(const std::vector<std::string>& inputs, CatalogWriter& w);

}  // namespace qv

#endif  // QV_CATALOG_FIT_TABLE_MERGE_H_
