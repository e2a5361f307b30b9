#include "base/base_cache.h"

#include <sys/stat.h>

namespace qv {

bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return true;
}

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
