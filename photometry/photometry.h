// Synthetic photometry: band integration, the filter flux of a spectrum, the
// filter set with its calibration, and magnitudes in seven systems.
#ifndef QV_PHOTOMETRY_PHOTOMETRY_H_
#define QV_PHOTOMETRY_PHOTOMETRY_H_

#include "photometry/filter_flux.h"
#include "photometry/filters.h"
#include "photometry/integration.h"
#include "photometry/magnitudes.h"

#endif  // QV_PHOTOMETRY_PHOTOMETRY_H_
