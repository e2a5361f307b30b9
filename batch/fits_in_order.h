// A list of fits run on N threads, each fit's result handed to the caller in
// fit order on the calling thread: the library form of the program's loop
// for callers that keep what fits made in memory.
#ifndef QV_BATCH_FITS_IN_ORDER_H_
#define QV_BATCH_FITS_IN_ORDER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch/fit_context.h"
#include "fit/fit_result.h"
#include "fit/settings.h"

namespace qv {

// One fit of the list: its name (a file in the run's path_DIR, used up to
// its first blank) and distance in megaparsecs (0 or less: none given).
struct ListedFit {
  std::string name;
  float distance = 0.0f;
};

// Called on the calling thread for each fit in turn, with its 0-based
// position in the list and its result (which the callee may move from).
// Returning false ends the run: no later fit is handed over.
using FitCommit = std::function<bool(std::size_t position, FitResult& result)>;

// Runs `fits` with `run`'s settings on `jobs` threads (the calling thread is
// one of them and runs fits while the next result in line is not ready),
// with caches taken from `context`, and hands each result to `commit`
// strictly in list order. At most 4 · jobs fits are in flight, so memory does
// not grow with the list. Results do not depend on `jobs`. A thread that
// cannot be started leaves the work to the others. Memory or a system
// resource that ran out in a fit's work is thrown (std::bad_alloc,
// std::system_error) when that fit's turn comes; whatever `commit` throws
// ends the run with it. Every thread has ended when this returns or throws.
// Returns the number of fits handed to `commit`.
std::size_t RunFitsInOrder(const RunSettings& run, const std::vector<ListedFit>& fits, int jobs,
                           FitContext& context, const FitCommit& commit);

}  // namespace qv

#endif  // QV_BATCH_FITS_IN_ORDER_H_
