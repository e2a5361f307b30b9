/*
 * Counts the recognised options at the front, then removes them from the caller's vector in one
 * erase.
 */
#include "driver/options.h"

namespace qv {

RunOptions ParseOptions(std::vector<std::string>& args) {
  RunOptions options;
  std::size_t taken = 0;
  for (; taken < args.size(); ++taken) {
    const std::string& arg = args[taken];
    if (arg == "--check") {
      options.check = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else {
      break;
    }
  }
  // `arg` refers into `args`, so nothing is erased during the scan.
  args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(taken));
  return options;
}

}  // namespace qv
