/*
 * Lends out cache sets from an idle list guarded by a mutex, reusing the one given back last and
 * building a new one on the shared stores when none is idle.
 */
#include "batch/fit_context.h"

#include <utility>

namespace qv {
namespace {

template <class T>
void ClearStore(ParseStore<T>& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  store.entries.clear();
}

}  // namespace

std::unique_ptr<RunCaches> FitContext::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!idle_.empty()) {
    std::unique_ptr<RunCaches> caches = std::move(idle_.back());
    idle_.pop_back();
    return caches;
  }
  return std::make_unique<RunCaches>(CachesSharing(stores_));
}

void FitContext::Give(std::unique_ptr<RunCaches> caches) {
  // A null set kept here would later be handed out by Take.
  if (caches == nullptr) return;
  std::lock_guard<std::mutex> lock(mu_);
  idle_.push_back(std::move(caches));
}

void FitContext::Clear() {
  // Declared outside the locked block so that the dropped sets are destroyed after mu_ is
  // released.
  std::vector<std::unique_ptr<RunCaches>> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped.swap(idle_);
  }
  ClearStore(stores_.base.spectra);
  ClearStore(stores_.base.lists);
  ClearStore(stores_.filters.spectra);
  ClearStore(stores_.filters.lists);
  ClearStore(stores_.filters.curves);
}

std::size_t FitContext::IdleCaches() {
  std::lock_guard<std::mutex> lock(mu_);
  return idle_.size();
}

}  // namespace qv
