// Whole-file output through stdio (one open, one write, one close), and
// blocks added through a kept descriptor, one write call each.
#include "records/writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "common/error.h"

namespace qv {
namespace {

// The error number comes in as an argument because clean-up calls such as fclose or unlink may
// change errno before the message is built.
[[noreturn]] void FailFile(const std::string& path, const char* what, int err) {
  throw Error(ErrorKind::kInputOutput, std::string("cannot ") + what + " \"" + path + "\": " +
                                          std::strerror(err));
}

// The name a file's new content is written under until it is complete.
std::string TemporaryName(const std::string& path) { return TemporaryNameOf(path, ::getpid()); }

// This machine's name, as temporary names carry it.
const std::string& HostName() {
  // Worked out once per process, so the names this process writes and the mark FindStale looks for
  // agree.
  static const std::string host = [] {
    // The zeroed buffer, with its last byte kept back from gethostname, ends in a null even when a
    // long name is cut.
    char buf[256] = {0};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::string("host");
    std::string h(buf);
    // A slash in the name would make the temporary name point into another folder.
    std::replace(h.begin(), h.end(), '/', '_');
    return h;
  }();
  return host;
}

// Temporary files of processes of this machine that no longer exist, found
// by one look at each folder a process writes into: for every folder, the
// final names (within the folder) and their temporary files.
std::mutex stale_mutex;
// Guarded by stale_mutex, made on first use and not deleted, so no destructor takes it away at
// exit.
std::map<std::string, std::map<std::string, std::vector<std::string>>>* stale_by_folder = nullptr;

// Takes names apart from the right. On a host called alpha, "out.txt.alpha.123.part" gives the
// digits "123", then the mark ".alpha.", and leaves "out.txt" as the key. `folder` is empty or
// ends in a slash, since it is put straight before the names found. A folder that cannot be opened
// gives an empty map.
std::map<std::string, std::vector<std::string>> FindStale(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> found;
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (d == nullptr) return found;
  const std::string mark = "." + HostName() + ".";
  constexpr std::string_view kEnd = ".part";
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() <= kEnd.size() || name.substr(name.size() - kEnd.size()) != kEnd) continue;
    const std::string_view stem = name.substr(0, name.size() - kEnd.size());
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == stem.size()) continue;
    const std::string_view digits = stem.substr(dot + 1);
    // Nine digits give at most 999999999, which fits a 32-bit pid, so neither std::stol nor the
    // cast can overflow.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    const std::string_view before = stem.substr(0, dot + 1);
    // The mark is compared as a whole because a host name may itself contain dots. A name with
    // nothing before the mark is passed over too.
    if (before.size() <= mark.size() || before.substr(before.size() - mark.size()) != mark) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone counts as
    // gone: EPERM means a live process of another user, whose file must stay.
    if (pid == ::getpid() || !(::kill(pid, 0) != 0 && errno == ESRCH)) continue;
    const std::string final_name(before.substr(0, before.size() - mark.size()));
    found[final_name].push_back(folder + std::string(name));
  }
  ::closedir(d);
  return found;
}

// `what` words a failed open; later failures are reported as "write".
void PutFile(const std::string& path, std::string_view content, const char* mode,
             const char* what) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) FailFile(path, what, errno);
  // Empty content needs no fwrite: the open has already created the file, and mode "wb" has
  // emptied it.
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size()) {
    int err = errno;
    std::fclose(f);
    FailFile(path, "write", err);
  }
  // fclose flushes the stdio buffer, so a full disk may first show here.
  if (std::fclose(f) != 0) FailFile(path, "write", errno);
}

}  // namespace

// FindStale depends on this order of parts and on the suffix; change both together.
std::string TemporaryNameOf(const std::string& path, long pid) {
  return path + "." + HostName() + "." + std::to_string(pid) + ".part";
}

// A fresh look neither reads nor changes the shared map. Otherwise the first call for a folder
// scans it, later calls use that scan, and an entry is moved out when handed over, so a second
// call for the same path gets an empty list.
std::vector<std::string> TakeStaleTemporaries(const std::string& path, bool look_again) {
  const std::size_t slash = path.rfind('/');
  // "out/a.txt" splits into "out/" and "a.txt"; a plain "a.txt" has an empty folder, which
  // FindStale opens as ".".
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (look_again) {
    auto found = FindStale(folder);
    auto named = found.find(name);
    return named != found.end() ? named->second : std::vector<std::string>();
  }
  std::lock_guard<std::mutex> lock(stale_mutex);
  if (stale_by_folder == nullptr) {
    stale_by_folder = new std::map<std::string, std::map<std::string, std::vector<std::string>>>();
  }
  auto it = stale_by_folder->find(folder);
  if (it == stale_by_folder->end()) it = stale_by_folder->emplace(folder, FindStale(folder)).first;
  std::vector<std::string> taken;
  auto named = it->second.find(name);
  if (named != it->second.end()) {
    taken = std::move(named->second);
    it->second.erase(named);
  }
  return taken;
}

void WriteFileOrDie(const std::string& path, std::string_view content) {
  // Where the content goes: a link is followed to the file it names.
  std::string target = path;
  struct stat st;
  // lstat looks at the link itself, where stat would already report the file behind it.
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      // A link to nothing yet: writing through it creates its file.
      PutFile(path, content, "wb", "create");
      return;
    }
    // The temporary file must lie beside the real file: a rename onto the link would replace the
    // link, and a rename cannot cross file systems.
    target = resolved;
    std::free(resolved);
    exists = ::stat(target.c_str(), &st) == 0;
  }
  // Renaming over a device or pipe would put a regular file in its place.
  if (exists && !S_ISREG(st.st_mode)) {
    PutFile(path, content, "wb", "create");
    return;
  }

  RemoveLeftoverTemporary(target);
  const std::string temporary = TemporaryName(target);
  int fd = -1;
  do {
    // O_TRUNC empties a leftover of the same name, which FindStale passes over because it carries
    // this process's own pid.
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
  // Does not return, since FailFile throws; the code after a call to it relies on that.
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
    // write may take part of the data: with 10 bytes left and 4 taken, the next round starts 4
    // bytes on with 6 left.
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // A zero result would otherwise repeat this loop without progress.
    if (n == 0) fail(EIO);
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Closed before the rename, so an error reported at close still leaves the earlier content in
  // place.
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
  // O_APPEND puts each write at the current end of the file, even if another writer has added to
  // it meanwhile.
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  if (replace) flags |= O_TRUNC;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailFile(path, replace ? "create" : "append to", errno);
  file = FileHandle(fd);
}

// A failure after a short write leaves the bytes already written in the file, and the descriptor
// stays open.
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

// Results of unlink are ignored, as another process may have removed the same file first.
void RemoveLeftoverTemporary(const std::string& path) {
  for (const std::string& stale : TakeStaleTemporaries(path, false)) ::unlink(stale.c_str());
}

}  // namespace qv
