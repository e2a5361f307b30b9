// Joining the catalogues that the shares of one run wrote (a run spread over
// tasks with --shard) into the catalogue a whole run writes.
#ifndef QV_CATALOG_MERGE_H_
#define QV_CATALOG_MERGE_H_

#include <string>
#include <vector>

namespace qv {

class Output;

// Writes `out` from the catalogues `inputs`, rows in the order of the run's
// fits, byte for byte the catalogue one whole run would have written in the
// same format. The inputs must all be in the format `out` names. A FITS or
// ECSV catalogue records its run's settings and share: the merge refuses
// catalogues of different runs, a share given twice or missing, and a share
// without all of its fits. A CSV catalogue records no settings: the merge
// checks its column line and that the fit numbers make up 1..n with none
// twice. Every input is checked as it is read: the header values read as text
// and range-checked, the number of rows and the FITS checksums its header
// records (a catalogue of an earlier version records neither and is taken
// without; one that records the number without the checksums is refused),
// every text row exactly as the writer forms it, and the rows in the
// writer's order: fit numbers increasing, each fit's rows together with the
// same values of the fit, one per filter in the same order for every fit
// with filters. `out` may not be one of the inputs (the same file under any
// name). Any number of inputs may be given; past what the process may hold
// open, shares are closed and opened again. Returns 0; a merge that cannot be
// done throws Error (kMergeShares for shares that are not one run's,
// kInputOutput for a file that cannot be read or written; nothing is then
// written under `out`). Other messages go to `console`.
int MergeCatalogs(const std::string& out, const std::vector<std::string>& inputs,
                  Output& console);

}  // namespace qv

#endif  // QV_CATALOG_MERGE_H_
