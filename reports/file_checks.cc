// File existence and array resetting.
#include "reports/file_checks.h"

#include <algorithm>

#include "records/format.h"
#include "records/reader.h"
#include "reports/console.h"
#include "common/text.h"

namespace qv {

// The answer is stored before `show` is looked at, so the caller gets it whether or not the block
// is printed.
void Ver_Dir_Arc(std::string_view filename, bool& filexist, std::int32_t show, Output* out) {
  filexist = FileExists(filename);
  if (show != 1 || out == nullptr) return;
  static const Format kText = CompileFormat("(4x,a)");
  static const Format kEcho = CompileFormat("(4x,a,a)");
  static const Format kFlag = CompileFormat("(4x,a,l)");
  out->Line(kText, {"[Ver_Dir_Arc]"});
  out->Line(kEcho, {"... filename: ", Trimmed(filename)});
  out->Line(kFlag, {"... filexist: ", filexist});
  out->Line(kText, {"[Ver_Dir_Arc]"});
}

void CleanAClear(std::span<float> a, std::int32_t flag) {
  // Only a flag of exactly 1 picks the marker: 2 or -1 gives 0.0, as 0 does. An empty span is left
  // as it is.
  std::fill(a.begin(), a.end(), flag == 1 ? kUndefined : 0.0f);
}

void CleanMClear(std::span<float> m) { std::fill(m.begin(), m.end(), kUndefined); }

}  // namespace qv
