// Reading ahead for the first fit of a run on one thread. The first fit of a
// run, and so a call of the program for one fit, is mostly the reading of
// the run's inputs: the fit's file, some fifty base spectra, the filter
// curves and three calibration spectra. While the run's thread reads the
// fit's file and the base spectra from the first on, a second thread reads
// the filter set (which the run's thread needs last) and then the base
// spectra from the last on, into the run's shared parse store, where the
// run's thread finds them; the two meet in the middle of the base.
//
// The second thread only parses. Every check, report, console line and
// result still comes from the run's thread, exactly as without it: a parse
// is the same whichever thread makes it, and one found in the store is used
// only while its file is unchanged.
#ifndef QV_PREFETCH_READ_AHEAD_H_
#define QV_PREFETCH_READ_AHEAD_H_

#include <atomic>
#include <string>
#include <thread>

#include "fit/fit_caches.h"
#include "fit/settings.h"

namespace qv {

// What the second thread does, on the calling thread: parses the filter set
// of `run`, then the base the file of the fit `fit_name` names, from its last
// spectrum back until one is in `stores` already, into `stores`. Returns
// early once `stop` is set. Throws nothing.
void ReadInputsAhead(const RunSettings& run, const std::string& fit_name, RunStores& stores,
                     const std::atomic<bool>& stop);

// ReadInputsAhead on a second thread, for as long as this object lives.
class ReadAhead {
 public:
  // Starts reading ahead for the fit `fit_name` of `run` into `stores`,
  // which must outlive this object; does nothing where the process may use
  // only one processor.
  ReadAhead(const RunSettings& run, const std::string& fit_name, RunStores& stores);
  // Stops the reading ahead at the next file and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace qv

#endif  // QV_PREFETCH_READ_AHEAD_H_
