// What identifies one version of a file on disk, so that parsed inputs kept
// for a run are used only while their file is unchanged.
#ifndef QV_CACHE_FILE_STAMP_H_
#define QV_CACHE_FILE_STAMP_H_

#include <cstdint>
#include <string>

namespace qv {

// Device, inode, size, modification time and change time of a regular file,
// the times to the nanosecond. The change time is what makes the stamp
// sound: the kernel sets it to the current time at every write (through
// write calls or a shared memory mapping), truncation, change of mode or
// owner, rename and change of the other times, and no call can set it back.
// So a file edited in place at the same size, with its modification time
// put back afterwards, still gets another stamp; a file renamed over the
// name has another inode; a file system mounted over a folder on the path
// shows another device.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::int64_t ctime_sec = 0;
  std::int64_t ctime_nsec = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path`; false when it cannot be had (no such file,
// or not a regular file).
bool StampOf(const std::string& path, FileStamp& stamp);

}  // namespace qv

#endif  // QV_CACHE_FILE_STAMP_H_
