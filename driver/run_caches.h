// Parsed input files kept for a whole run: the SSP base and the filter set
// are usually shared by every fit of a run, and reading them again for each
// fit would cost far more than the fit itself. A kept parse is used only
// while its file is unchanged; every check, report and console line is made
// again for every fit, so a fit's outputs are the same with or without it.
#ifndef QV_DRIVER_RUN_CACHES_H_
#define QV_DRIVER_RUN_CACHES_H_

#include "base/base_cache.h"
#include "photometry/filter_cache.h"

namespace qv {

struct RunCaches {
  BaseCache base;
  FilterCache filters;
};

}  // namespace qv

#endif  // QV_DRIVER_RUN_CACHES_H_
