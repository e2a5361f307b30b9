#include "base/base_cache.h"

namespace qv {

const SpectrumFile& CachedSpectrumFile(BaseCache& cache, const std::string& path,
                                       SpectrumFile& scratch) {
  FileStamp stamp;
  if (!StampOf(path, stamp)) {
    scratch = ParseSpectrumFile(path);
    return scratch;
  }
  BaseCache::SpectrumEntry& entry = cache.spectra[path];
  if (entry.file == nullptr || !(entry.stamp == stamp) ||
      entry.file->end == SpectrumEnd::kNotOpened) {
    entry.stamp = stamp;
    entry.file = ParseOnce(
        cache.shared != nullptr ? &cache.shared->spectra : nullptr, path, stamp,
        [&] { return ParseSpectrumFile(path); },
        [](const SpectrumFile& file) { return file.end != SpectrumEnd::kNotOpened; });
  }
  return *entry.file;
}

const BaseList& CachedBaseList(BaseCache& cache, const std::string& path,
                               std::int32_t Nbasemax, BaseList& scratch) {
  FileStamp stamp;
  if (!StampOf(path, stamp)) {
    scratch = ParseBaseList(path, Nbasemax);
    return scratch;
  }
  BaseCache::ListEntry& entry = cache.lists[path];
  if (entry.list == nullptr || !(entry.stamp == stamp) || !entry.list->opened) {
    entry.stamp = stamp;
    entry.list = ParseOnce(
        cache.shared != nullptr ? &cache.shared->lists : nullptr, path, stamp,
        [&] { return ParseBaseList(path, Nbasemax); },
        [](const BaseList& list) { return list.opened; });
  }
  return *entry.list;
}

}  // namespace qv
