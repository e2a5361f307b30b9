#include "run/fit_loop.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "common/text.h"
#include "run/console.h"
#include "fit/fit_caches.h"
#include "fit/process_fit.h"
#include "run/config.h"
#include "run/fit_files.h"
#include "run/heap_layout.h"
#include "run/interrupt.h"
#include "run/progress.h"

namespace qv {
namespace {

// The fit line at the next position of the feed. A line that cannot be read
// stops the run (Error).
void NextFit(FitFeed& feed, std::string& name, float& distance) {
  if (feed.lines != nullptr) {
    ReadFitLine(*feed.lines, name, distance);
  } else {
    name = feed.name;
    distance = feed.distance;
  }
}

void Count(RunTally& tally, const FitOutcome& outcome) {
  ++tally.fits;
  if (outcome.problem) ++tally.problems;
  if (outcome.band_past_law) ++tally.past_law;
  tally.tables += outcome.tables;
}

// What a fit's work lacked when it could not be done: memory (the
// allocator threw std::bad_alloc, most often under an address-space limit
// such as `ulimit -v`), or a system resource (std::system_error, such as a
// thread that could not be started). The run stops at that fit.
struct Shortage {
  bool memory = false;
  bool system = false;
  char what[160] = {};  // the system's reason, kept here: no allocation

  bool any() const { return memory || system; }
  void Memory() { memory = true; }
  void System(const std::system_error& e) {
    system = true;
    std::snprintf(what, sizeof what, "%s", e.what());
  }
};

// Writes the message of a run stopped by `shortage` in fit `position`
// (named `name`, when known) and returns exit status 2. Nothing of that fit
// is written; the fits before it were committed whole. The text is put
// together in a buffer on the stack, since memory may still be short.
int ShortageStop(const Shortage& shortage, std::int64_t position, std::string_view name) {
  char named[kTextLen + 8] = {};
  if (!name.empty()) {
    std::snprintf(named, sizeof named, " (%.*s)", static_cast<int>(name.size()), name.data());
  }
  char text[sizeof named + 320];
  if (shortage.memory) {
    std::snprintf(text, sizeof text,
                  "quorvendale: memory ran out in fit %lld%s: the run stops before it (the "
                  "process's memory limit, such as ulimit -v, is too low for this run)\n",
                  static_cast<long long>(position), named);
  } else {
    std::snprintf(text, sizeof text, "quorvendale: fit %lld%s could not go on: %s; the run stops "
                  "before it\n", static_cast<long long>(position), named, shortage.what);
  }
  ErrorWrite(text);
  return 2;
}

// Whether the process's address space is limited (`ulimit -v`; some batch
// systems set such a limit for their jobs).
bool AddressSpaceLimited() {
  struct rlimit limit;
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// The progress line in force, cleared before any other standard-error text.
Progress* shown_progress = nullptr;
void ClearShownProgress() {
  if (shown_progress != nullptr) ClearProgress(*shown_progress);
}

// Ends the loop's report: the progress line goes, the summary line comes.
int Finish(const RunSettings& run, const RunOptions& options, CatalogWriter& catalog,
           Progress& progress, const RunTally& tally, std::int32_t misread_settings,
           int status) {
  const double seconds = ElapsedSeconds(progress);
  ClearProgress(progress);
  shown_progress = nullptr;
  ProgramOutput().SetErrorPrelude(nullptr);
  // A signal that came after the last fit still interrupts the run: the
  // catalogue is not completed. A run stop keeps its own status.
  const int signal_number = InterruptSignal();
  if (signal_number != 0 && status == 0) status = InterruptStatus(signal_number);
  const bool interrupted = signal_number != 0 && status == InterruptStatus(signal_number);
  // The catalogue appears under its name only when the run ended normally.
  if (catalog.open) {
    if (status != 0) {
      AbandonCatalog(catalog);
    } else {
      try {
        if (!FinishCatalog(catalog, ProgramOutput())) status = 2;
      } catch (const Error& error) {
        status = StopStatus(error);
      } catch (const std::bad_alloc&) {
        // Only the catalogue's last block and its closing were left to do.
        AbandonCatalog(catalog);
        char text[kTextLen + 80];
        std::snprintf(text, sizeof text,
                      "quorvendale: cannot write the catalogue \"%s\": memory ran out\n",
                      catalog.path.c_str());
        ErrorWrite(text);
        status = 2;
      }
    }
  }
  if (status == 0 && run.Fverbose == 1) ConsoleText("[Quorvendale]");
  FlushConsole();
  // The summary says "run stopped" only for a run that stopped, not for the
  // status --strict gives a run that ended normally.
  const int stop_status = status;
  if (status == 0 && options.strict && tally.problems > 0) {
    ErrorWrite("quorvendale: " + std::to_string(tally.problems) + " of " +
               std::to_string(tally.fits) +
               " fits met a problem (see their .LOG files); exit status " +
               std::to_string(kStrictProblemStatus) + " (--strict)\n");
    status = kStrictProblemStatus;
  }
  if (stop_status == 0 && options.strict && misread_settings > 0) {
    ErrorWrite("quorvendale: " + std::to_string(misread_settings) +
               (misread_settings == 1 ? " setting was" : " settings were") +
               " read other than as written (see the warnings above); exit status " +
               std::to_string(kStrictProblemStatus) + " (--strict)\n");
    status = kStrictProblemStatus;
  }
  if (!options.quiet) {
    ErrorWrite(SummaryLine(tally, seconds, stop_status,
                           interrupted ? SignalName(signal_number) : std::string()));
  }
  FlushConsole();
  return status;
}

// Writes what a fit made (console, tables, log) and adds its rows to the
// catalogue. A run stop it met, or a failed write, throws Error.
void CommitFit(const RunSettings& run, const FitResult& result, std::int64_t position,
               CatalogWriter& catalog, Progress& progress, RunTally& tally) {
  const FitOutcome outcome = WriteFitFiles(result);
  if (catalog.open) {
    AppendCatalogFit(catalog, MakeCatalogFit(run, result, static_cast<std::int32_t>(position)));
    if (catalog.fit_table) {
      AppendFitTable(catalog, MakeFitTableRow(result, static_cast<std::int32_t>(position),
                                              catalog.fit_filters, run.properties));
    }
  }
  Count(tally, outcome);
  UpdateProgress(progress, tally);
}

int RunOneAtATime(const RunSettings& run, FitFeed& feed, CatalogWriter& catalog,
                  Progress& progress, RunTally& tally) {
  RunCaches caches;
  std::int64_t p = 0;
  std::string name;
  Shortage shortage;
  try {
    for (p = 1; p <= run.N_models; ++p) {
      // An interrupting signal stops the run here, between two fits.
      if (const int s = InterruptSignal(); s != 0) return InterruptStatus(s);
      name.clear();
      float distance = 0.0f;
      NextFit(feed, name, distance);
      if (!InShare(run, p)) continue;
      // A new state for every fit: nothing of an earlier fit reaches this one.
      const FitResult result = ProcessFit(run, name, distance, &caches);
      CommitFit(run, result, p, catalog, progress, tally);
    }
  } catch (const Error& error) {
    return StopStatus(error);
  } catch (const std::bad_alloc&) {
    shortage.Memory();
  } catch (const std::system_error& e) {
    shortage.System(e);
  }
  return shortage.any() ? ShortageStop(shortage, p, name) : 0;
}

// One fit in flight: its line, and its result once done.
struct Slot {
  std::int64_t position = 0;
  std::string name;
  float distance = 0.0f;
  bool line_stop = false;  // reading its line stopped the run
  std::optional<Error> stop;  // that stop
  Shortage shortage;       // what its work lacked, if it could not be done
  FitResult result;
  bool done = false;
};

// Work handed from the reading thread to the workers.
struct WorkQueue {
  std::mutex mu;
  std::condition_variable work, done;
  std::deque<Slot*> todo;
  bool closing = false;
  // Workers numbered from `kept` on end (when fewer are kept for want of
  // room, see RunSideBySide).
  std::size_t kept = SIZE_MAX;
};

// Runs the fit of `slot`. Fits write nothing while they run: their results
// wait in the slot for their turn. Memory or a thread that could not be had
// ends only this fit's work, on whichever thread runs it: the run stops at
// this fit when its turn comes, as at any other run stop.
void RunSlot(const RunSettings& run, RunCaches& caches, Slot* slot) {
  try {
    slot->result = ProcessFit(run, slot->name, slot->distance, &caches);
  } catch (const std::bad_alloc&) {
    slot->shortage.Memory();
  } catch (const std::system_error& e) {
    slot->shortage.System(e);
  }
}

void MarkDone(WorkQueue& q, Slot* slot) {
  {
    std::lock_guard<std::mutex> lock(q.mu);
    slot->done = true;
  }
  q.done.notify_all();
}

void Worker(const RunSettings& run, WorkQueue& q, RunStores& stores, std::size_t number) {
  // This worker's parsed base and filter files, one parse of each shared
  // with the other workers.
  RunCaches caches = CachesSharing(stores);
  while (true) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(q.mu);
      q.work.wait(lock, [&] { return q.closing || number >= q.kept || !q.todo.empty(); });
      if (q.closing || number >= q.kept) return;
      slot = q.todo.front();
      q.todo.pop_front();
    }
    RunSlot(run, caches, slot);
    MarkDone(q, slot);
  }
}

int RunSideBySide(const RunSettings& run, const RunOptions& options, FitFeed& feed,
                  CatalogWriter& catalog, Progress& progress, RunTally& tally) {
  WorkQueue q;
  RunStores stores;  // outlives the workers, which are joined below
  // The reading thread is one of the N: it runs fits itself between commits
  // (below), so N - 1 workers are started. Handing every fit to another
  // thread and sleeping until it is done costs a wake-up of a sleeping
  // thread on the other processor per fit, which on a virtual machine took
  // a tenth of the second processor's gain.
  RunCaches caches = CachesSharing(stores);
  std::vector<std::thread> workers;
  // A thread that cannot be started (a limit on memory, against which every
  // thread's stack counts, or on processes) leaves the run to fewer threads:
  // every output is the same for any number of them. The threads started
  // have then taken all the room there was, so half of them end again,
  // giving their stacks back for the fits' memory.
  Shortage unstarted;
  try {
    workers.reserve(static_cast<std::size_t>(options.jobs) - 1);
    for (std::int32_t k = 1; k < options.jobs; ++k) {
      workers.emplace_back(Worker, std::cref(run), std::ref(q), std::ref(stores),
                           workers.size());
    }
  } catch (const std::system_error& e) {
    unstarted.System(e);
  } catch (const std::bad_alloc&) {
    unstarted.Memory();
  }
  if (unstarted.any()) {
    const std::size_t started = workers.size() + 1;
    {
      std::lock_guard<std::mutex> lock(q.mu);
      q.kept = workers.size() / 2;
    }
    q.work.notify_all();
    while (workers.size() > q.kept) {
      workers.back().join();
      workers.pop_back();
    }
    char text[400];
    std::snprintf(text, sizeof text,
                  "quorvendale: warning: thread %zu of the %d asked for (--jobs) could not be "
                  "started (%s); the run goes on with %zu, leaving room for the fits\n",
                  started + 1, options.jobs,
                  unstarted.memory ? "memory ran out" : unstarted.what, workers.size() + 1);
    ErrorWrite(text);
  }
  const std::size_t threads = workers.size() + 1;
  // Fits read but not yet committed, in fit order; at most `window` of them,
  // so memory does not grow with the run.
  const std::size_t window = threads * 4;
  std::deque<std::unique_ptr<Slot>> order;
  std::int64_t position = 0;
  bool reading_done = false;
  int status = 0;

  // Memory that runs out on this thread outside a fit's work (reading a fit
  // line, committing a fit) stops the run at the first fit not committed.
  Shortage shortage;
  try {
    while (true) {
      // An interrupting signal stops the run before the next commit: the fits
      // in flight are abandoned below (they wrote nothing).
      if (const int s = InterruptSignal(); s != 0) {
        status = InterruptStatus(s);
        break;
      }
      while (!reading_done && order.size() < window) {
        if (position >= run.N_models) {
          reading_done = true;
          break;
        }
        ++position;
        auto slot = std::make_unique<Slot>();
        slot->position = position;
        try {
          NextFit(feed, slot->name, slot->distance);
        } catch (const Error& error) {
          slot->line_stop = true;
          slot->stop = error;
          reading_done = true;
        }
        if (!slot->line_stop && !InShare(run, position)) continue;
        Slot* started = slot.get();
        order.push_back(std::move(slot));
        if (!started->line_stop) {
          {
            std::lock_guard<std::mutex> lock(q.mu);
            q.todo.push_back(started);
          }
          q.work.notify_one();
        }
      }
      if (order.empty()) break;

      Slot& front = *order.front();
      // While the first fit in line is under way on a worker, this thread runs
      // fits that no worker has started, and waits only when there is none.
      while (!front.line_stop && InterruptSignal() == 0) {
        Slot* mine = nullptr;
        {
          std::unique_lock<std::mutex> lock(q.mu);
          q.done.wait(lock, [&] { return front.done || !q.todo.empty(); });
          if (front.done) break;
          mine = q.todo.front();
          q.todo.pop_front();
        }
        RunSlot(run, caches, mine);
        MarkDone(q, mine);
      }
      if (InterruptSignal() != 0) continue;  // stops at the top of the loop
      if (front.line_stop) {
        status = StopStatus(*front.stop);
        break;
      }
      if (front.shortage.any()) {
        status = ShortageStop(front.shortage, front.position, front.name);
        break;
      }
      try {
        CommitFit(run, front.result, front.position, catalog, progress, tally);
      } catch (const Error& error) {
        status = StopStatus(error);
        break;
      }
      order.pop_front();
    }
  } catch (const std::bad_alloc&) {
    shortage.Memory();
  } catch (const std::system_error& e) {
    shortage.System(e);
  }
  if (shortage.any()) {
    status = order.empty() ? ShortageStop(shortage, position, {})
                           : ShortageStop(shortage, order.front()->position, order.front()->name);
  }

  // Fits not started are dropped; fits under way end first. Nothing of the
  // fits after a run stop was written: their turn never came.
  {
    std::lock_guard<std::mutex> lock(q.mu);
    q.closing = true;
    q.todo.clear();
  }
  q.work.notify_all();
  for (std::thread& t : workers) t.join();
  return status;
}

}  // namespace

int RunFits(const RunSettings& run, const RunOptions& options, FitFeed& feed,
            CatalogWriter& catalog, std::int32_t misread_settings) {
  Progress progress;
  RunTally tally;
  StartProgress(progress, FitsInShare(run), !options.quiet);
  shown_progress = &progress;
  ProgramOutput().SetErrorPrelude(ClearShownProgress);
  // The progress line is no longer drawn once the loop is left, also by an
  // exception (memory that ran out when the summary was put together).
  struct ProgressGone {
    ~ProgressGone() {
      shown_progress = nullptr;
      ProgramOutput().SetErrorPrelude(nullptr);
    }
  } progress_gone;
  const bool side_by_side = options.jobs > 1 && feed.may_read_ahead && run.N_models > 1;
  // A run under a limit on its address space allocates from one heap: each
  // further heap of the allocator (one per thread that finds the others
  // busy) reserves 64 MB of address space at once, so that sixteen threads
  // under a 400 MB limit ran out of memory with most of it unused.
  if (AddressSpaceLimited()) mallopt(M_ARENA_MAX, 1);
  // A run on one thread has its heap's next megabytes in huge pages: fewer
  // page faults for a one-fit call, fewer TLB misses for every fit after.
  if (!side_by_side) PrepareHeap(HeapPlan{});
  const int status = side_by_side
                         ? RunSideBySide(run, options, feed, catalog, progress, tally)
                         : RunOneAtATime(run, feed, catalog, progress, tally);
  return Finish(run, options, catalog, progress, tally, misread_settings, status);
}

}  // namespace qv
