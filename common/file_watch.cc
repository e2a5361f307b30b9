#include "common/file_watch.h"

#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qv {
namespace {

// What a file's own watch reports: written, truncated, touched (times, mode,
// links), closed after writing, removed, renamed.
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// What a directory's watch reports: entries made, removed or renamed, an
// entry's attributes or its own changed, itself removed or renamed.
constexpr std::uint32_t kDirectoryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// After this many fits in a row that each dropped all watches a thread stops
// watching: its files keep changing, and stamps are then cheaper than
// watches made anew.
constexpr int kMaxDropsInARow = 8;

// File systems on which the kernel sees every change, whoever makes it.
bool OnLocalFileSystem(const std::string& path) {
  struct statfs fs;
  if (statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<std::uint64_t>(fs.f_type)) {
    case 0xEF53u:      // ext2, ext3, ext4
    case 0x58465342u:  // xfs
    case 0x9123683Eu:  // btrfs
    case 0x01021994u:  // tmpfs
    case 0xF2F52010u:  // f2fs
    case 0x794C7630u:  // overlay (containers), changed through its own mount
      return true;
    default:
      return false;
  }
}

struct Watch {
  int fd = -1;
  bool off = false;  // no watches in this thread (none could be made, or too many drops)
  int drops_in_a_row = 0;
  int depth = 0;  // open FileWatchScopes
  std::uint64_t generation = 1;  // moves on at every drop
  // The working directory, once a relative path is watched: its name and
  // identity when the watches were made.
  bool relative = false;
  std::string cwd;
  dev_t cwd_device = 0;
  ino_t cwd_inode = 0;
  std::unordered_set<std::string> prepared;           // paths whose watches are in place
  std::unordered_set<std::string> unwatchable;        // paths that cannot be watched soundly
  std::unordered_map<std::string, int> directory_watch;                // by directory
  std::unordered_map<int, std::unordered_set<std::string>> entries;  // names on watched paths
  std::unordered_set<int> files;                                     // file watches

  ~Watch() {
    if (fd >= 0) close(fd);
  }

  // Drops every watch: each file is stamped again, and watched anew, when
  // next used.
  void Drop() {
    if (fd >= 0) close(fd);
    fd = -1;
    relative = false;
    ++generation;
    prepared.clear();
    unwatchable.clear();
    directory_watch.clear();
    entries.clear();
    files.clear();
    if (++drops_in_a_row >= kMaxDropsInARow) off = true;
  }
};

Watch& ThisThread() {
  thread_local Watch watch;
  return watch;
}

// Whether a report could concern a watched file.
bool Concerns(const Watch& w, const inotify_event& ev) {
  if ((ev.mask & IN_Q_OVERFLOW) != 0 || w.files.count(ev.wd) != 0) return true;
  const auto it = w.entries.find(ev.wd);
  // A report without a name is about the directory itself (or its watch
  // ending); one of an unknown watch is taken as concerning too.
  if (it == w.entries.end() || ev.len == 0) return true;
  return it->second.count(std::string(ev.name)) != 0;
}

// Reads the reports that arrived; drops every watch when one could concern
// a watched file, or when the working directory is no longer the one
// relative paths were watched through.
void Refresh(Watch& w) {
  if (w.fd < 0) return;
  if (w.relative) {
    struct stat st;
    if (stat(".", &st) != 0 || st.st_dev != w.cwd_device || st.st_ino != w.cwd_inode) {
      w.Drop();
      return;
    }
  }
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(w.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      w.drops_in_a_row = 0;
      return;
    }
    if (n <= 0) {
      w.Drop();
      return;
    }
    for (const char* p = buffer; p < buffer + n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (Concerns(w, *ev)) {
        w.Drop();
        return;
      }
    }
  }
}

// Sets up the watches of `path`: each directory from the root down, for the
// entry of the path in it, and the file itself. False when the path cannot
// be watched soundly.
bool WatchPath(Watch& w, const std::string& path) {
  std::string absolute;
  if (path[0] == '/') {
    absolute = path;
  } else {
    if (!w.relative) {
      char cwd[PATH_MAX];
      struct stat st;
      if (getcwd(cwd, sizeof cwd) == nullptr || stat(".", &st) != 0) return false;
      w.cwd = cwd;
      w.cwd_device = st.st_dev;
      w.cwd_inode = st.st_ino;
      w.relative = true;
    }
    absolute = w.cwd + "/" + path;
  }
  // The path's names, without empty ones and "."; a path with ".." is not
  // watched (it may climb out of a symbolic link).
  std::vector<std::string> names;
  std::string normal;
  for (std::size_t start = 0; start < absolute.size();) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string_view name(absolute.data() + start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") return false;
    names.emplace_back(name);
    normal += '/';
    normal += name;
  }
  if (names.empty()) return false;
  // No symbolic link on the way: the path resolves to itself.
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr || normal != real) return false;
  if (!OnLocalFileSystem(normal)) return false;
  std::string directory;
  for (const std::string& name : names) {
    const std::string& watched = directory.empty() ? std::string("/") : directory;
    const auto it = w.directory_watch.find(watched);
    int wd;
    if (it != w.directory_watch.end()) {
      wd = it->second;
    } else {
      if (!OnLocalFileSystem(watched)) return false;
      wd = inotify_add_watch(w.fd, watched.c_str(), kDirectoryEvents | IN_MASK_ADD);
      if (wd < 0) return false;
      w.directory_watch.emplace(watched, wd);
    }
    w.entries[wd].insert(name);
    directory += '/';
    directory += name;
  }
  const int wd = inotify_add_watch(w.fd, normal.c_str(), kFileEvents | IN_MASK_ADD);
  if (wd < 0) return false;
  w.files.insert(wd);
  return true;
}

}  // namespace

FileWatchScope::FileWatchScope() {
  Watch& w = ThisThread();
  if (w.depth++ == 0) Refresh(w);
}

FileWatchScope::~FileWatchScope() { --ThisThread().depth; }

std::uint64_t WatchGeneration() {
  const Watch& w = ThisThread();
  return w.depth > 0 && !w.off ? w.generation : 0;
}

bool PrepareWatch(const std::string& path) {
  Watch& w = ThisThread();
  if (w.off || w.depth == 0 || path.empty()) return false;
  if (w.prepared.count(path) != 0) return true;
  if (w.unwatchable.count(path) != 0) return false;
  if (w.fd < 0) {
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd < 0) {
      w.off = true;
      return false;
    }
  }
  if (!WatchPath(w, path)) {
    w.unwatchable.insert(path);
    return false;
  }
  w.prepared.insert(path);
  return true;
}

}  // namespace qv
