// The run driver: configuration from a grid file, the arguments or standard
// input, the settings echo, and the loop over the fits.
#ifndef QV_RUN_RUN_H_
#define QV_RUN_RUN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "fit/fit_state.h"
#include "fit/fit_caches.h"

namespace qv {

// The whole program; returns the exit status.
int RunMain(int argc, char** argv);

}  // namespace qv

#endif  // QV_RUN_RUN_H_
