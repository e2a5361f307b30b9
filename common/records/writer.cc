// Whole-file output through stdio (one open, one write, one close), and
// blocks added through a kept descriptor, one write call each.
#include "common/records/writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/reports/console.h"

namespace qv {
namespace {

[[noreturn]] void FailFile(const std::string& path, const char* what, int err) {
  ErrorWrite(std::string("quorvendale: cannot ") + what + " \"" + path + "\": " +
             std::strerror(err) + "\n");
  EndRun(2);
}

void PutFile(const std::string& path, std::string_view content, const char* mode,
             const char* what) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) FailFile(path, what, errno);
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size()) {
    int err = errno;
    std::fclose(f);
    FailFile(path, "write", err);
  }
  if (std::fclose(f) != 0) FailFile(path, "write", errno);
}

}  // namespace

void WriteFileOrDie(const std::string& path, std::string_view content) {
  PutFile(path, content, "wb", "create");
}

void AppendFileOrDie(const std::string& path, std::string_view content) {
  PutFile(path, content, "ab", "append to");
}

void OpenAppendingOrDie(const std::string& path, bool replace, FileHandle& file) {
  file.Close();
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  if (replace) flags |= O_TRUNC;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailFile(path, replace ? "create" : "append to", errno);
  file = FileHandle(fd);
}

void WriteAllOrDie(const FileHandle& file, const std::string& path, std::string_view content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(file.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailFile(path, "write", errno);
    }
    if (n == 0) FailFile(path, "write", EIO);
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void CloseOrDie(FileHandle& file, const std::string& path) {
  const int err = file.Close();
  if (err != 0) FailFile(path, "write", err);
}

void DeleteFile(const std::string& path) { std::remove(path.c_str()); }

}  // namespace qv
