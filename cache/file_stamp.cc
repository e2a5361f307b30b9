/*
 * Fills a stamp from a single stat call, which follows symbolic links, so a link is stamped as its
 * target file.
 */
#include "cache/file_stamp.h"

#include <sys/stat.h>

namespace qv {

bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat st;
  // On failure the caller's stamp is left untouched; a directory fails here too.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp.ctime_sec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  stamp.ctime_nsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return true;
}

}  // namespace qv
