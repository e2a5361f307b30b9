// Whole-file output through stdio (one open, one write, one close), and
// blocks added through a kept descriptor, one write call each.
#include "common/records/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/reports/console.h"

namespace qv {
namespace {

[[noreturn]] void FailFile(const std::string& path, const char* what, int err) {
  EndRun(2, std::string("quorvendale: cannot ") + what + " \"" + path + "\": " +
                std::strerror(err) + "\n");
}

// The name a file's new content is written under until it is complete.
std::string TemporaryName(const std::string& path) { return path + ".part"; }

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
  // Where the content goes: a link is followed to the file it names.
  std::string target = path;
  struct stat st;
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      // A link to nothing yet: writing through it creates its file.
      PutFile(path, content, "wb", "create");
      return;
    }
    target = resolved;
    std::free(resolved);
    exists = ::stat(target.c_str(), &st) == 0;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    PutFile(path, content, "wb", "create");
    return;
  }

  const std::string temporary = TemporaryName(target);
  int fd = -1;
  do {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A name with no room for the suffix is written in place.
    if (errno == ENAMETOOLONG) {
      PutFile(path, content, "wb", "create");
      return;
    }
    FailFile(path, "create", errno);
  }
  FileHandle file(fd);
  auto fail = [&](int err) {
    file.Close();
    ::unlink(temporary.c_str());
    FailFile(path, "write", err);
  };
  // A replaced file keeps its permissions.
  if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) fail(errno);
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) fail(EIO);
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  const int close_err = file.Close();
  if (close_err != 0) fail(close_err);
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    FailFile(path, "create", err);
  }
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

void RemoveLeftoverTemporary(const std::string& path) { ::unlink(TemporaryName(path).c_str()); }

}  // namespace qv
