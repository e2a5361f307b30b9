/*
 * Connects the two kinds of base file to CachedParse, giving it the thread's own map, the run's
 * store or null, a parse step and a test that stops files that failed to open from being kept.
 */
#include "base/base_cache.h"

#include <string_view>
#include <utility>

#include "common/text.h"

namespace qv {

const SpectrumFile& CachedSpectrumFile(BaseCache& cache, const std::string& path,
                                       SpectrumFile& scratch) {
  return CachedParse(
      cache.spectra, cache.shared != nullptr ? &cache.shared->spectra : nullptr, path, scratch,
      [&] { return ParseSpectrumFile(path); },
      [](const SpectrumFile& file) { return file.end != SpectrumEnd::kNotOpened; });
}

// Nbasemax reaches only the parse step, not the lookup, so one cache needs the same limit
// throughout.
const BaseList& CachedBaseList(BaseCache& cache, const std::string& path,
                               std::int32_t Nbasemax, BaseList& scratch) {
  return CachedParse(
      cache.lists, cache.shared != nullptr ? &cache.shared->lists : nullptr, path, scratch,
      [&] { return ParseBaseList(path, Nbasemax); },
      [](const BaseList& list) { return list.opened; });
}

std::string BaseSpectrumPath(const std::string& base_dir, const std::string& filebase) {
  const std::string_view dir = FirstWord(base_dir);
  std::string path;
  path.reserve(dir.size() + filebase.size());
  // No separator is added: "ssp/" and "a.dat" give "ssp/a.dat".
  path.append(dir).append(filebase);
  return HeldInText(std::move(path));
}

}  // namespace qv
