// The loop over the fits of a run: one at a time, or on worker threads whose
// results are committed in fit order, so that everything the run writes is the
// same whatever the number of workers.
#ifndef QV_RUN_FIT_LOOP_H_
#define QV_RUN_FIT_LOOP_H_

#include <cstdint>
#include <string>

#include "catalog/catalog_writer.h"
#include "records/reader.h"
#include "fit/fit_state.h"
#include "run/options.h"

namespace qv {

// Where the fit lines of a run come from: a grid file or standard input, or
// one fit given by the arguments.
struct FitFeed {
  RecordSource* lines = nullptr;  // read one fit line per fit when set
  std::string name;               // otherwise the one fit's name
  float distance = 0.0f;          // and distance (megaparsecs)
  bool may_read_ahead = false;    // fit lines may be read before earlier fits end
};

// Processes the run's fits (those of its share), adds each fit's rows to
// `catalog` when it is open (finishing it at a normal end), writes the
// closing tag line of a verbose run that ended normally and the summary line,
// and returns the exit status. A run stop met by a fit (or by a fit line that
// cannot be read) ends the loop after that fit's output, as it would one fit
// at a time. `misread_settings`, the number of settings read other than as
// written, gives a --strict run that ended normally its own status, as a
// fit that met a problem does.
int RunFits(const RunSettings& run, const RunOptions& options, FitFeed& feed,
            CatalogWriter& catalog, std::int32_t misread_settings = 0);

}  // namespace qv

#endif  // QV_RUN_FIT_LOOP_H_
