// Parsed input files shared by all the threads of one run. Each worker keeps
// its own map of the parses it uses; when it needs a file it has not got (or
// whose file changed), it asks the run's store first, so that a file is read
// once per run however many workers use it, and all of them hold one copy.
// A parse is kept with the stamp of the file it came from and handed out as
// a shared pointer to a constant object: a worker's reference stays valid
// while that worker holds it, even after another worker has replaced the
// store's entry because the file changed.
#ifndef QV_CACHE_PARSE_STORE_H_
#define QV_CACHE_PARSE_STORE_H_

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "cache/file_stamp.h"

namespace qv {

// One kind of parse (base lists, spectrum files, filter curves, ...), by full
// file name.
template <class T>
struct ParseStore {
  struct Entry {
    FileStamp stamp;
    std::shared_ptr<const T> value;
  };
  std::mutex mu;
  std::unordered_map<std::string, Entry> entries;
};

// The store's parse of `path` when it was made from the file with `stamp`,
// else null.
template <class T>
std::shared_ptr<const T> FindParse(ParseStore<T>& store, const std::string& path,
                                   const FileStamp& stamp) {
  std::lock_guard<std::mutex> lock(store.mu);
  const auto it = store.entries.find(path);
  if (it == store.entries.end() || !(it->second.stamp == stamp)) return nullptr;
  return it->second.value;
}

// Offers `parse`, made from `path` when it had `stamp`, and returns the
// store's parse for that stamp: the one already there when another thread
// offered one first (so every thread converges on one copy), else `parse`,
// which then replaces any entry of an earlier stamp.
template <class T>
std::shared_ptr<const T> OfferParse(ParseStore<T>& store, const std::string& path,
                                    const FileStamp& stamp, std::shared_ptr<const T> parse) {
  std::lock_guard<std::mutex> lock(store.mu);
  typename ParseStore<T>::Entry& entry = store.entries[path];
  if (entry.value == nullptr || !(entry.stamp == stamp)) {
    entry.stamp = stamp;
    entry.value = std::move(parse);
  }
  return entry.value;
}

// The parse of `path` for `stamp`: from `store` when it holds one, else made
// by `parse()` (a T) and kept in the store when `keep(result)` is true. The
// store stays locked while `parse` runs, so that threads wanting the same
// file at once read it once; `parse` must not use this store. A parse that
// throws (a reading that ends the run) leaves the store as it was. Without a
// store (null) the file is simply parsed.
template <class T, class Parse, class Keep>
std::shared_ptr<const T> ParseOnce(ParseStore<T>* store, const std::string& path,
                                   const FileStamp& stamp, Parse&& parse, Keep&& keep) {
  if (store == nullptr) return std::make_shared<const T>(parse());
  std::lock_guard<std::mutex> lock(store->mu);
  const auto it = store->entries.find(path);
  if (it != store->entries.end() && it->second.stamp == stamp) return it->second.value;
  // A throw from here on changes nothing in the store.
  std::shared_ptr<const T> value = std::make_shared<const T>(parse());
  if (keep(*value)) store->entries[path] = {stamp, value};
  return value;
}

}  // namespace qv

#endif  // QV_CACHE_PARSE_STORE_H_
