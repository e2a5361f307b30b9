#include "batch/fits_in_order.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "fit/process_fit.h"

namespace qv {
namespace {

// One fit in flight: its result once done, or what stopped its work.
struct Slot {
  FitResult result;
  std::exception_ptr failure;
  bool done = false;
};

class OrderedRun {
 public:
  OrderedRun(const RunSettings& run, const std::vector<ListedFit>& fits, std::size_t window)
      : run_(run), fits_(fits), ring_(window) {}

  // A worker: runs the next fit not started while it lies within the window
  // of fits not yet committed.
  void Work(FitContext& context) {
    BorrowedCaches caches(context);
    while (true) {
      std::size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return stopping_ || next_ >= fits_.size() || Startable(); });
        if (stopping_ || next_ >= fits_.size()) return;
        i = next_++;
      }
      Run(i, caches.get());
    }
  }

  // The calling thread: commits results in order, running fits itself while
  // the next in line is not done.
  std::size_t Commit(FitContext& context, const FitCommit& commit) {
    BorrowedCaches caches(context);
    std::size_t committed = 0;
    while (committed < fits_.size()) {
      std::unique_lock<std::mutex> lock(mu_);
      Slot& slot = ring_[committed_ % ring_.size()];
      if (slot.done) {
        FitResult result = std::move(slot.result);
        const std::exception_ptr failure = slot.failure;
        slot = Slot{};
        ++committed_;
        lock.unlock();
        cv_.notify_all();
        if (failure) std::rethrow_exception(failure);
        ++committed;
        if (!commit(committed - 1, result)) break;
        continue;
      }
      if (next_ < fits_.size() && Startable()) {
        const std::size_t i = next_++;
        lock.unlock();
        Run(i, caches.get());
        continue;
      }
      cv_.wait(lock);
    }
    return committed;
  }

  // Ends the workers' loops: fits under way end first.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
  }

 private:
  bool Startable() const { return next_ < committed_ + ring_.size(); }

  // Runs fit `i` into its slot, which no one else touches until it is done.
  void Run(std::size_t i, RunCaches* caches) {
    Slot& slot = ring_[i % ring_.size()];
    try {
      slot.result = ProcessFit(run_, fits_[i].name, fits_[i].distance, caches);
    } catch (...) {
      // Memory or a system resource that ran out: the run stops at this
      // fit when its turn comes.
      slot.failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      slot.done = true;
    }
    cv_.notify_all();
  }

  const RunSettings& run_;
  const std::vector<ListedFit>& fits_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Slot> ring_;
  std::size_t next_ = 0;       // the next fit to start
  std::size_t committed_ = 0;  // fits handed to the caller
  bool stopping_ = false;
};

}  // namespace

std::size_t RunFitsInOrder(const RunSettings& run, const std::vector<ListedFit>& fits, int jobs,
                           FitContext& context, const FitCommit& commit) {
  const std::size_t threads = static_cast<std::size_t>(std::max(1, jobs));
  OrderedRun ordered(run, fits, 4 * threads);
  std::vector<std::thread> workers;
  // The workers end, and are joined, however this call is left.
  struct Joined {
    OrderedRun& ordered;
    std::vector<std::thread>& workers;
    ~Joined() {
      ordered.Stop();
      for (std::thread& t : workers) t.join();
    }
  } joined{ordered, workers};
  const std::size_t wanted = std::min(threads, std::max<std::size_t>(1, fits.size())) - 1;
  try {
    workers.reserve(wanted);
    for (std::size_t k = 0; k < wanted; ++k) {
      workers.emplace_back([&ordered, &context] {
        // A worker that cannot take its caches ends: the others go on.
        try {
          ordered.Work(context);
        } catch (...) {
        }
      });
    }
  } catch (const std::system_error&) {
    // Fewer threads give the same results.
  } catch (const std::bad_alloc&) {
  }
  return ordered.Commit(context, commit);
}

}  // namespace qv
