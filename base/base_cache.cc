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
  if (!(entry.stamp == stamp) || entry.file.end == SpectrumEnd::kNotOpened) {
    entry.stamp = stamp;
    entry.file = ParseSpectrumFile(path);
  }
  return entry.file;
}

const BaseList& CachedBaseList(BaseCache& cache, const std::string& path,
                               std::int32_t Nbasemax, BaseList& scratch) {
  FileStamp stamp;
  if (!StampOf(path, stamp)) {
    scratch = ParseBaseList(path, Nbasemax);
    return scratch;
  }
  BaseCache::ListEntry& entry = cache.lists[path];
  if (!(entry.stamp == stamp) || !entry.list.opened) {
    entry.stamp = stamp;
    entry.list = ParseBaseList(path, Nbasemax);
  }
  return entry.list;
}

}  // namespace qv
