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
  ErrorWrite(std::string("quorvendale: cannot ") + what + " \"" + path + "\": " +
             std::strerror(err) + "\n");
  EndRun(2);
}

// The deferred effects of the fit running on this thread, if any.
thread_local FileEffects* deferred = nullptr;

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
  if (deferred != nullptr) deferred->opened.push_back(temporary);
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
  if (deferred != nullptr) {
    deferred->steps.push_back({temporary, target});
    return;
  }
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
  // A deferred file is written under its temporary name until its turn.
  std::string opened = path;
  if (deferred != nullptr) {
    opened = TemporaryName(path);
    if (replace && std::find(deferred->opened.begin(), deferred->opened.end(), opened) ==
                       deferred->opened.end()) {
      deferred->opened.push_back(opened);
      deferred->steps.push_back({opened, path});
    }
  }
  int fd = -1;
  do {
    fd = ::open(opened.c_str(), flags, 0666);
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

void DeleteFile(const std::string& path) {
  if (deferred == nullptr) {
    std::remove(path.c_str());
    return;
  }
  // A file this fit wrote under its temporary name goes at once; the file of
  // an earlier run goes in the fit's turn.
  std::vector<FileEffects::Step>& steps = deferred->steps;
  for (auto it = steps.begin(); it != steps.end();) {
    if (!it->temporary.empty() && it->path == path) {
      ::unlink(it->temporary.c_str());
      it = steps.erase(it);
    } else {
      ++it;
    }
  }
  steps.push_back({std::string(), path});
}

void RemoveLeftoverTemporary(const std::string& path) {
  if (deferred == nullptr) ::unlink(TemporaryName(path).c_str());
}

void DeferFileEffects(FileEffects* effects) { deferred = effects; }

void ApplyFileEffects(const FileEffects& effects) {
  for (std::size_t i = 0; i < effects.steps.size(); ++i) {
    const FileEffects::Step& step = effects.steps[i];
    if (step.temporary.empty()) {
      std::remove(step.path.c_str());
    } else if (::rename(step.temporary.c_str(), step.path.c_str()) != 0) {
      const int err = errno;
      for (std::size_t j = i; j < effects.steps.size(); ++j) {
        if (!effects.steps[j].temporary.empty()) ::unlink(effects.steps[j].temporary.c_str());
      }
      FailFile(step.path, "create", err);
    }
  }
}

void DiscardFileEffects(const FileEffects& effects) {
  for (const std::string& temporary : effects.opened) ::unlink(temporary.c_str());
}

}  // namespace qv
