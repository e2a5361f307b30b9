// Parsed base files kept for a whole run, so that fits sharing a base do not
// read and convert the same files again. An entry is used only while the
// file on disk is unchanged (same device, inode, size and modification
// time); a changed or replaced file is read again. Printed and written lines
// are the same with or without the cache: only parsing is kept, every check
// and report is made again for every fit.
#ifndef QV_BASE_BASE_CACHE_H_
#define QV_BASE_BASE_CACHE_H_

#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/base_list.h"
#include "base/spectrum_file.h"
#include "common/file_stamp.h"

namespace qv {

// The run's parsed base lists and spectrum files, by file name.
struct BaseCache {
  struct SpectrumEntry {
    FileStamp stamp;
    SpectrumFile file;
  };
  struct ListEntry {
    FileStamp stamp;
    BaseList list;
  };
  std::unordered_map<std::string, SpectrumEntry> spectra;
  std::unordered_map<std::string, ListEntry> lists;
};

// ParseSpectrumFile(path), from the cache while the file is unchanged. A
// file without a stamp is parsed into `scratch`, which is returned, and is
// not kept.
const SpectrumFile& CachedSpectrumFile(BaseCache& cache, const std::string& path,
                                       SpectrumFile& scratch);

// ParseBaseList(path, Nbasemax), from the cache in the same way.
const BaseList& CachedBaseList(BaseCache& cache, const std::string& path,
                               std::int32_t Nbasemax, BaseList& scratch);

}  // namespace qv

#endif  // QV_BASE_BASE_CACHE_H_
