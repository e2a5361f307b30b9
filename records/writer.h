// Writing whole files: an output table or a problem report is formed in
// memory and written with one call. Opening an output file for writing
// empties it, so a file holds only what this run wrote into it.
#ifndef QV_RECORDS_WRITER_H_
#define QV_RECORDS_WRITER_H_

#include <string>
#include <string_view>
#include <vector>

#include "records/file_handle.h"

namespace qv {

// Creates or replaces `path` with `content` (status "unknown"). The content
// goes to a temporary file beside it, of this process's own
// (TemporaryNameOf), that is renamed over `path` when complete, so `path`
// always holds either its earlier content or the whole new one, even when the
// program is killed, the disk fills or another process writes the same name
// at the same time (the last rename wins, whole). Temporary files of `path`
// that processes of this machine which no longer exist left are removed. A
// name that is a link is followed (the link stays); a name that is not a
// regular file (a device, a pipe) is written directly. A file that cannot be
// written throws Error (kInputOutput, naming `path`), with no
// temporary file left behind.
void WriteFileOrDie(const std::string& path, std::string_view content);

// Appends `content` to `path`, creating it when missing (access "append").
// A file that cannot be opened ends the run as above.
void AppendFileOrDie(const std::string& path, std::string_view content);

// Opens `path` into `file` for adding whole blocks at its end, creating it
// when missing; with `replace` an existing file is emptied first. Whatever
// `file` held before is closed. A file that cannot be opened ends the run as
// above.
void OpenAppendingOrDie(const std::string& path, bool replace, FileHandle& file);

// Adds `content` at the end of the file held by `file` (opened by
// OpenAppendingOrDie for `path`) with one write call, repeated only after a
// short write, so that nothing waits in a buffer. A failed write ends the run.
void WriteAllOrDie(const FileHandle& file, const std::string& path, std::string_view content);

// Closes `file` (opened for `path`), if open. A failed close ends the run.
void CloseOrDie(FileHandle& file, const std::string& path);

// Removes `path` (close with status "delete"); a missing file is no error.
void DeleteFile(const std::string& path);

// The temporary name of `path` for process `pid` of this machine:
// `path`.<host name>.<pid>.part. Distinct processes, here or on other
// machines sharing the folder, never write one temporary file.
std::string TemporaryNameOf(const std::string& path, long pid);

// The temporary files of `path` left by processes of this machine that no
// longer exist (a process of another machine cannot be asked). Each folder
// is looked at once per process and a file handed out once, unless
// `look_again` asks for a fresh look (for a file written once per run).
std::vector<std::string> TakeStaleTemporaries(const std::string& path, bool look_again);

// Removes the temporary files of `path` that killed runs left (see above).
void RemoveLeftoverTemporary(const std::string& path);

}  // namespace qv

#endif  // QV_RECORDS_WRITER_H_
