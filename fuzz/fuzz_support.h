// Shared pieces of the fuzz targets: a run stop taken as an ordinary outcome,
// the console and standard-error text kept out of sight, and a private
// directory per process for readers that take a file name.
#ifndef QV_FUZZ_FUZZ_SUPPORT_H_
#define QV_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "records/reader.h"
#include "run/config.h"

namespace qv::fuzz {

// Runs `body`, catching the error it may throw (FailInput, failed reads of
// needed files and failed writes throw Error). Any other exception escapes,
// so that the fuzzer reports it. Returns the exit status the program would
// give the error (1 or 2), or 0 when `body` returned.
int Guarded(const std::function<void()>& body);

// A directory of this process's own, made on first use and removed at exit.
const std::string& WorkDir();

// Writes `data` to `path` (replacing it); aborts when that fails.
void WriteFile(const std::string& path, std::string_view data);

// The fuzz input as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Reads the nine settings from `src` as a run does (Phyunits as `phyunits`
// says), echoes them, then reads one fit line per fit, at most 300: a few
// hundred cover every layout. A source that ends before the first setting,
// when `end_is_missing`, reads nothing more.
void ReadSettingsAndFitLines(RecordSource& src, PhyunitsRead phyunits, bool end_is_missing);

}  // namespace qv::fuzz

#endif  // QV_FUZZ_FUZZ_SUPPORT_H_
