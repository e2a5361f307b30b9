// Parsed input files kept for a whole run: the SSP base and the filter set
// are usually shared by every fit of a run, and reading them again for each
// fit would cost far more than the fit itself. A kept parse is used only
// while its file is unchanged; every check, report and console line is made
// again for every fit, so a fit's outputs are the same with or without it.
// Threads of one run each have their own caches, which share one parse of
// each file through the run's stores.
#ifndef QV_FIT_FIT_CACHES_H_
#define QV_FIT_FIT_CACHES_H_

#include "base/base_cache.h"
#include "photometry/filter_cache.h"

namespace qv {

// One thread's caches.
struct RunCaches {
  BaseCache base;
  FilterCache filters;
};

// The parses shared by every thread of a run, so that each file is read once
// per run however many threads use it.
struct RunStores {
  BaseStores base;
  FilterStores filters;
};

// Caches for one thread that take their parses from, and give them to,
// `stores`, which must outlive them.
inline RunCaches CachesSharing(RunStores& stores) {
  RunCaches caches;
  caches.base.shared = &stores.base;
  caches.filters.shared = &stores.filters;
  return caches;
}

}  // namespace qv

#endif  // QV_FIT_FIT_CACHES_H_
