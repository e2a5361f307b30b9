// One thread's parsed input files, by full file name, each kept with the
// stamp of the file it came from (device, inode, size, modification and
// change times; file_stamp.h) and used again only while the file on disk has
// that stamp, which is taken again at every use; a changed or replaced file
// is parsed again. A parse is kept only when it may be (the caller says
// which: a file that could not be opened, or could not be read whole, is
// not), and a file without a stamp is never kept. Caches of one run's
// threads may share a ParseStore (parse_store.h), so that each file is
// parsed once for all of them.
#ifndef QV_CACHE_PARSE_CACHE_H_
#define QV_CACHE_PARSE_CACHE_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "cache/file_stamp.h"
#include "cache/parse_store.h"

namespace qv {

// One kept parse, constant and possibly shared with other threads' caches,
// and the stamp of the file it came from.
template <class T>
struct StampedParse {
  FileStamp stamp;
  std::shared_ptr<const T> value;
};

// One kind of kept parse, by full file name.
template <class T>
using ParseMap = std::unordered_map<std::string, StampedParse<T>>;

// The parse of `path`: from `kept` while the file is unchanged, else from
// `store` (when not null) or made by `parse()` (a T), and then kept in both
// when `keep(result)` is true. A file without a stamp, and a parse that may
// not be kept, is returned in `scratch` (and the kept parse of an earlier
// version of the file is dropped). The result stays valid until the next
// call for the same path. `from_kept`, when given, is set to whether the
// parse came from `kept`.
template <class T, class Parse, class Keep>
const T& CachedParse(ParseMap<T>& kept, ParseStore<T>* store, const std::string& path,
                     T& scratch, Parse&& parse, Keep&& keep, bool* from_kept = nullptr) {
  if (from_kept != nullptr) *from_kept = false;
  const auto it = kept.find(path);
  // The stamp is taken before the file is parsed: a change made while it is
  // read gives the file another stamp, so the next use parses it again.
  FileStamp stamp;
  if (!StampOf(path, stamp)) {
    scratch = parse();
    return scratch;
  }
  if (it != kept.end() && it->second.stamp == stamp) {
    if (from_kept != nullptr) *from_kept = true;
    return *it->second.value;
  }
  std::shared_ptr<const T> value = ParseOnce(store, path, stamp, parse, keep);
  if (!keep(*value)) {
    if (it != kept.end()) kept.erase(it);
    scratch = *value;
    return scratch;
  }
  StampedParse<T>& entry = it != kept.end() ? it->second : kept[path];
  entry.stamp = stamp;
  entry.value = std::move(value);
  return *entry.value;
}

}  // namespace qv

#endif  // QV_CACHE_PARSE_CACHE_H_
