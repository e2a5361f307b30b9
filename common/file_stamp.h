// What identifies one version of a file on disk, so that parsed inputs kept
// for a run are used only while their file is unchanged.
#ifndef QV_COMMON_FILE_STAMP_H_
#define QV_COMMON_FILE_STAMP_H_

#include <cstdint>
#include <string>

namespace qv {

// Device, inode, size and modification time of a regular file.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path`; false when it cannot be had (no such file,
// or not a regular file).
bool StampOf(const std::string& path, FileStamp& stamp);

}  // namespace qv

#endif  // QV_COMMON_FILE_STAMP_H_
