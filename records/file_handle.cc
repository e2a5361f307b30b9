// Descriptor ownership: one close per open, whatever path the holder takes.
#include "records/file_handle.h"

#include <unistd.h>

#include <cerrno>

namespace qv {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

int FileHandle::Close() {
  if (fd < 0) return 0;
  // On Linux the descriptor is released even when close reports EINTR, so it
  // is never retried: a retry could close a descriptor opened meanwhile.
  const int result = ::close(fd);
  fd = -1;
  if (result == 0 || errno == EINTR) return 0;
  return errno;
}

}  // namespace qv
