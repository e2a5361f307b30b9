// Parses and memos kept across calls of a library user that runs many fits
// (the Python package's process_fit and process_grid): the run-wide stores
// of parsed base and filter files, and one set of per-thread caches for each
// thread that has used them, handed to one user at a time.
#ifndef QV_BATCH_FIT_CONTEXT_H_
#define QV_BATCH_FIT_CONTEXT_H_

#include <memory>
#include <mutex>
#include <vector>

#include "fit/fit_caches.h"

namespace qv {

// Kept parses are used again only while their file's stamp is unchanged, and
// memos only for inputs equal bit for bit (fit/fit_caches.h), so a fit gives
// the same result with a fresh context, an old one, or none. Safe to use
// from several threads at once: each caller takes caches of its own.
class FitContext {
 public:
  FitContext() = default;
  FitContext(const FitContext&) = delete;
  FitContext& operator=(const FitContext&) = delete;

  // Caches for one thread: an idle set given back earlier, or a new one that
  // shares this context's stores. Give them back with Give.
  std::unique_ptr<RunCaches> Take();
  void Give(std::unique_ptr<RunCaches> caches);

  // Drops the idle caches and every stored parse (caches in use keep the
  // parses they hold until they are given back).
  void Clear();

  // The number of idle cache sets (for tests).
  std::size_t IdleCaches();

 private:
  std::mutex mu_;
  RunStores stores_;
  std::vector<std::unique_ptr<RunCaches>> idle_;
};

// Caches taken from a context for one scope and given back when it ends.
class BorrowedCaches {
 public:
  explicit BorrowedCaches(FitContext& context) : context_(context), caches_(context.Take()) {}
  ~BorrowedCaches() { context_.Give(std::move(caches_)); }
  BorrowedCaches(const BorrowedCaches&) = delete;
  BorrowedCaches& operator=(const BorrowedCaches&) = delete;
  RunCaches* get() { return caches_.get(); }

 private:
  FitContext& context_;
  std::unique_ptr<RunCaches> caches_;
};

}  // namespace qv

#endif  // QV_BATCH_FIT_CONTEXT_H_
