// Parsed input files kept for a whole run: the SSP base and the filter set
// are usually shared by every fit of a run, and reading them again for each
// fit would cost far more than the fit itself. A kept parse is used only
// while its file is unchanged; every check, report and console line is made
// again for every fit, so a fit's outputs are the same with or without it.
// Threads of one run each have their own caches, which share one parse of
// each file through the run's stores, and their own memos.
#ifndef QV_FIT_FIT_CACHES_H_
#define QV_FIT_FIT_CACHES_H_

#include "base/base_cache.h"
#include "fit/law_coverage.h"
#include "photometry/filter_cache.h"
#include "photometry/filter_flux.h"
#include "properties/luminosity.h"
#include "reddening/red_term.h"

namespace qv {

// What fits keep of their own work for the fits that follow on the same
// thread: values that depend only on inputs most fits of a run share (the
// base's grid, the filter set, the law, the solar spectrum). Each is taken again only for inputs
// equal bit for bit to those it was made from, so no result of a fit
// depends on the fits before it.
struct FitMemos {
  KeptLawValues law_values;    // a law's values on a grid
  KeptBandShares band_shares;  // each filter's share inside a law's range
  KeptStretches stretches;     // filters on the stretches of spectra
  KeptSunMagnitudes sun;       // the Sun's absolute magnitudes through the filter set
};

// One thread's caches and memos.
struct RunCaches {
  BaseCache base;
  FilterCache filters;
  FitMemos memos;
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
