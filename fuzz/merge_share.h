// The merge's reading of one share catalogue, shared by the merge targets of
// the three formats: the input is merged as the only share of a run, and
// what the merge writes must merge again, as a whole run's catalogue.
#ifndef QV_FUZZ_MERGE_SHARE_H_
#define QV_FUZZ_MERGE_SHARE_H_

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalog/merge.h"
#include "reports/console.h"
#include "fuzz/fuzz_support.h"

namespace qv::fuzz {

inline int MergeShare(const std::uint8_t* data, std::size_t size, const std::string& ext) {
  const std::string share = WorkDir() + "share" + ext;
  const std::string merged = WorkDir() + "merged" + ext;
  const std::string again = WorkDir() + "again" + ext;
  WriteFile(share, AsText(data, size));
  CollectedOutput console;
  // A merge that cannot be done stops with status 2; it never returns another.
  int status = Guarded([&] {
    if (MergeCatalogs(merged, {share}, console) != 0) std::abort();
  });
  if (status == 0) {
    // The merge never writes a catalogue it would not read back.
    if (Guarded([&] { MergeCatalogs(again, {merged}, console); }) != 0) std::abort();
  } else if (status != 2) {
    std::abort();
  }
  ::unlink(merged.c_str());
  ::unlink(again.c_str());
  return 0;
}

}  // namespace qv::fuzz

#endif  // QV_FUZZ_MERGE_SHARE_H_
