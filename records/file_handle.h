// An open file descriptor owned by one holder: it is closed when the holder
// goes away, can be handed over by moving, and is never copied, so no
// descriptor is leaked or closed twice.
#ifndef QV_RECORDS_FILE_HANDLE_H_
#define QV_RECORDS_FILE_HANDLE_H_

namespace qv {

struct FileHandle {
  FileHandle() = default;
  explicit FileHandle(int descriptor) : fd(descriptor < 0 ? -1 : descriptor) {}
  FileHandle(FileHandle&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }

  bool is_open() const { return fd >= 0; }
  int get() const { return fd; }

  // Closes the descriptor, if one is held, and forgets it. Returns 0, or the
  // errno of a failed close (the descriptor is released all the same).
  int Close();

 private:
  int fd = -1;
};

}  // namespace qv

#endif  // QV_RECORDS_FILE_HANDLE_H_
