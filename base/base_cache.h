// Parsed base files kept for a whole run, so that fits sharing a base do not
// read and convert the same files again. An entry is used only while the
// file on disk is unchanged (same device, inode, size, modification and
// change times, looked up at every use); a changed or replaced file is read
// again. Printed and written lines are the same with or without the cache:
// only parsing is kept, every check and report is made again for every fit.
// Caches of one run's threads may share a BaseStores, so that each file is
// parsed once for all of them.
#ifndef QV_BASE_BASE_CACHE_H_
#define QV_BASE_BASE_CACHE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/base_list.h"
#include "base/spectrum_file.h"
#include "cache/parse_cache.h"
#include "cache/file_stamp.h"
#include "cache/parse_store.h"

namespace qv {

// The parsed base lists and spectrum files of a whole run, shared by the
// caches of all its threads.
struct BaseStores {
  ParseStore<SpectrumFile> spectra;
  ParseStore<BaseList> lists;
};

// One thread's parsed base lists and spectrum files, by file name. The
// parses are constant and may be shared with the other caches of `shared`.
struct BaseCache {
  ParseMap<SpectrumFile> spectra;
  ParseMap<BaseList> lists;
  BaseStores* shared = nullptr;  // the run's store, when threads share one
};

// ParseSpectrumFile(path), from the cache while the file is unchanged, else
// from the shared store or parsed (and then kept in both). The result stays
// valid until the next call for the same path. A file without a stamp, or
// one that could not be opened, is not kept: it is parsed into `scratch`,
// which is returned.
const SpectrumFile& CachedSpectrumFile(BaseCache& cache, const std::string& path,
                                       SpectrumFile& scratch);

// ParseBaseList(path, Nbasemax), from the cache in the same way.
const BaseList& CachedBaseList(BaseCache& cache, const std::string& path,
                               std::int32_t Nbasemax, BaseList& scratch);

// The file name of the base spectrum `filebase` of a list read with the base
// directory `base_dir` (its first word), as Read_BASpec opens it.
std::string BaseSpectrumPath(const std::string& base_dir, const std::string& filebase);

// Parses ahead, into the store `stores`, the spectra of the base list
// `list_name` that Read_BASpec reads with `base_dir`, from the last to the
// first, while another thread reads them from the first on: it stops at
// the first spectrum the store already holds for the file as it is, or once
// `stop` returns true. Each spectrum is parsed without the store locked and
// then offered to it, so that the other thread is never kept waiting for a
// parse. Nothing is reported; a list that cannot be read is left alone. Only
// regular files are read: a pipe read here would be empty for the other
// thread.
template <class Stop>
void ParseBaseAhead(BaseStores& stores, const std::string& list_name, const std::string& base_dir,
                    std::int32_t Nbasemax, Stop&& stop);

template <class Stop>
void ParseBaseAhead(BaseStores& stores, const std::string& list_name, const std::string& base_dir,
                    std::int32_t Nbasemax, Stop&& stop) {
  FileStamp list_stamp;
  if (!StampOf(list_name, list_stamp)) return;
  BaseCache cache;
  cache.shared = &stores;
  BaseList scratch;
  const BaseList& list = CachedBaseList(cache, list_name, Nbasemax, scratch);
  if (!list.opened || list.count_status != IoStatus::kOk || list.Num_base > Nbasemax) return;
  // The entries Read_BASpec reaches: those before the first it cannot read.
  std::size_t n = 0;
  while (n < list.entries.size() && static_cast<std::int32_t>(n) < list.Num_base &&
         list.entries[n].status == IoStatus::kOk) {
    ++n;
  }
  while (n > 0 && !stop()) {
    const std::string path = BaseSpectrumPath(base_dir, list.entries[--n].filebase);
    FileStamp stamp;
    if (!StampOf(path, stamp) || FindParse(stores.spectra, path, stamp) != nullptr) return;
    auto parse = std::make_shared<const SpectrumFile>(ParseSpectrumFile(path));
    if (parse->end == SpectrumEnd::kNotOpened) return;
    OfferParse(stores.spectra, path, stamp, std::move(parse));
  }
}

}  // namespace qv

#endif  // QV_BASE_BASE_CACHE_H_
