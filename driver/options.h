// Options given before the run's usual arguments. They are taken off the
// argument list first, so the configuration forms (grid file, one fit on the
// command line, standard input) are chosen from what remains, as without them.
#ifndef QV_DRIVER_OPTIONS_H_
#define QV_DRIVER_OPTIONS_H_

#include <string>
#include <vector>

namespace qv {

// Exit status of a --strict run in which at least one fit met a problem and
// kept its log, the run having otherwise ended normally.
inline constexpr int kStrictProblemStatus = 3;

// Exit status of --check when it found at least one problem.
inline constexpr int kCheckProblemStatus = 1;

struct RunOptions {
  // --check: read the settings and every fit line and check every file the
  // run would need, computing and writing nothing.
  bool check = false;
  // --strict: exit with kStrictProblemStatus when a fit kept its log.
  bool strict = false;
};

// Takes the leading options ("--check", "--strict", in any order and number)
// off the front of `args` and returns them. Reading stops at the first
// argument that is not one of them; that one and all after it stay in `args`
// ("--help" and "--version" among them).
RunOptions ParseOptions(std::vector<std::string>& args);

}  // namespace qv

#endif  // QV_DRIVER_OPTIONS_H_
