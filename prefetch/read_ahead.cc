#include "prefetch/read_ahead.h"

#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "base/base.h"
#include "base/base_cache.h"
#include "base/base_list.h"
#include "cache/file_stamp.h"
#include "reports/console.h"
#include "common/text.h"
#include "fit/fit_output.h"
#include "fit/fit_state.h"
#include "fit/process_fit.h"
#include "photometry/filter_cache.h"
#include "photometry/filters.h"

namespace qv {
namespace {

// Whether the process may run on more than one processor (its affinity, which
// a batch system's allocation sets, not the machine's count).
bool MoreThanOneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

void ReadAheadFor(const RunSettings& run, const std::string& fit_name, RunStores& stores,
                  const std::atomic<bool>& stop) {
  // The filter set, read as the run's thread will read it, into a cache of
  // this thread's own that shares the run's store; what it prints is dropped.
  {
    FilterCache filters;
    filters.shared = &stores.filters;
    filters.regular_files_only = true;
    FilterSet set;
    std::int32_t keep_on = 1;
    CollectedOutput dropped;
    // A file of the set that ends the run ends only this part.
    try {
      ReadFilters(run.Fil__Dir, Int_Rule, set, keep_on, dropped, 0, &filters);
    } catch (const Error&) {
    }
  }
  if (stop.load()) return;
  // The base the fit's file names, from its last spectrum back. A name the
  // run's thread refuses as too long is not looked up.
  if (run.path_DIR.size() + UpToFirstBlank(fit_name).size() > static_cast<std::size_t>(kTextLen)) {
    return;
  }
  // Only regular files are read here (a pipe read here would be empty for
  // the run's thread).
  FitOutput fit;
  std::int32_t stop_line = 0;
  FileStamp stamp;
  const std::string fit_file(WithoutTrailingBlanks(FitStem(run, fit_name)));
  if (!StampOf(fit_file, stamp) || !ParseFitOutput(fit_file, fit, stop_line, nullptr, nullptr)) {
    return;
  }
  const std::string list_name(WithoutTrailingBlanks(BaseListName(run.base_SSP, fit)));
  ParseBaseAhead(stores.base, list_name, run.base_SSP, kNbasemax, [&] { return stop.load(); });
}

}  // namespace

void ReadInputsAhead(const RunSettings& run, const std::string& fit_name, RunStores& stores,
                     const std::atomic<bool>& stop) {
  // A file that ends the run, or anything else going wrong here, is left
  // to the run's thread to meet and report.
  try {
    ReadAheadFor(run, fit_name, stores, stop);
  } catch (...) {
  }
}

ReadAhead::ReadAhead(const RunSettings& run, const std::string& fit_name, RunStores& stores) {
  if (!MoreThanOneProcessor()) return;
  // A thread that cannot be had leaves the run's thread to read alone.
  try {
    thread_ = std::thread(
        [this, &run, fit_name, &stores] { ReadInputsAhead(run, fit_name, stores, stop_); });
  } catch (const std::system_error&) {
  }
}

ReadAhead::~ReadAhead() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace qv
