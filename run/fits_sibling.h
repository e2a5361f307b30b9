// The program linked statically starts in about half the time of the
// dynamically linked one (no loader, no shared libraries to map and
// relocate), but cannot load CFITSIO's runtime library, which only FITS
// catalogues and FITS merges use. For those calls it replaces itself, before
// it has read or written anything, with "quorvendale-fits": the same program
// linked dynamically, installed beside it, which loads CFITSIO on first use.
#ifndef QV_RUN_FITS_SIBLING_H_
#define QV_RUN_FITS_SIBLING_H_

#include <string>

namespace qv {

// The name of the dynamically linked program.
inline constexpr char kFitsSiblingName[] = "quorvendale-fits";

// Whether the call needs CFITSIO: a merge into a FITS catalogue, or a run
// (or its --check) with a FITS catalogue. Reads only the arguments.
bool CallNeedsFits(int argc, char** argv);

// The path of the sibling: kFitsSiblingName in the folder of the running
// program (/proc/self/exe), or "" when that folder cannot be found.
std::string FitsSiblingPath();

// Replaces the process with the sibling, given the same arguments, standard
// streams and environment. Returns only when it could not be started, with
// the exit status 2 after a message on standard error.
int StartFitsSibling(char** argv);

}  // namespace qv

#endif  // QV_RUN_FITS_SIBLING_H_
