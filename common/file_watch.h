// Watches on the input files a thread keeps parses of, so that a run of many
// fits need not ask the file system for every kept file's stamp at every fit.
//
// A thread's kept parses are used again only while their file is unchanged
// (parse_cache.h), which a stamp (file_stamp.h) taken for each file at each
// fit shows. With a watch, the kernel reports instead what happens to the
// file and to every directory on its path: at the start of each fit the
// reports that arrived are read, and any that could concern a watched file
// (the file written, truncated, touched, removed or renamed; an entry of the
// same name made, removed or renamed in one of its directories; one of those
// directories changed, moved or removed; reports lost) drops every watch, so
// that each file's stamp is taken again and the watches made anew. While no
// such report has come, a watched file is known to have the stamp taken when
// it was watched.
//
// Only files that can be watched soundly are: a path without symbolic links
// or "..", on a local file system (the kernel does not see changes that
// another machine makes to a network file system). A relative path is
// watched through the working directory, which is checked at every fit.
// Every other file is stamped at every fit, as without a watch. A thread
// whose watches are dropped again and again stops watching.
#ifndef QV_COMMON_FILE_WATCH_H_
#define QV_COMMON_FILE_WATCH_H_

#include <cstdint>
#include <string>

namespace qv {

// The span of one fit: on entry (outermost only) the watch reports are read;
// watched stamps are taken as known only inside a scope, so code outside
// fits always stamps its files.
class FileWatchScope {
 public:
  FileWatchScope();
  ~FileWatchScope();
  FileWatchScope(const FileWatchScope&) = delete;
  FileWatchScope& operator=(const FileWatchScope&) = delete;
};

// Inside a scope, while this thread watches files: the generation of its
// watches, which changes whenever they are dropped (never 0). Else 0. A
// stamp taken after PrepareWatch succeeded in generation g is known to be
// the file's while the generation is still g.
std::uint64_t WatchGeneration();

// Sets up the watches for `path` when it can be watched soundly; true when
// they are in place. Called before the stamp is taken, so that a change
// after the stamp is always reported.
bool PrepareWatch(const std::string& path);

}  // namespace qv

#endif  // QV_COMMON_FILE_WATCH_H_
