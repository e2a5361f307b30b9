// A dry run (--check): every file a run would need, checked without
// computing or writing anything.
#ifndef QV_RUN_CHECK_H_
#define QV_RUN_CHECK_H_

#include <string>
#include <vector>

#include "records/reader.h"
#include "fit/fit_state.h"

namespace qv {

// Checks the directories of `run`, then reads the N_models fit lines from
// `fit_lines` (or takes the one fit `single_name` when `fit_lines` is null)
// and checks each fit's output file, the base list it names and that list's
// spectra, then the filter list, every filter file and the calibration
// spectra. A file named by several fits is checked once. Writes one line per
// problem and a summary line to standard error, and nothing else: no table,
// no log, no console line; no file is removed. Each of `misreads` (settings
// read other than as written, as ReadSettings describes them) is a problem,
// listed first. Returns 0 when no problem was found, kCheckProblemStatus
// otherwise.
int CheckRun(const RunSettings& run, RecordSource* fit_lines, const std::string& single_name,
             const std::vector<std::string>& misreads = {});

}  // namespace qv

#endif  // QV_RUN_CHECK_H_
