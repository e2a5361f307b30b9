#ifndef QV_FITS_FITS_RUNTIME_H_
#define QV_FITS_FITS_RUNTIME_H_

#include <string>

namespace qv {

// CFITSIO's runtime library is not linked into the program: it brings about
// thirty shared libraries with it (network, TLS, Kerberos), whose start-up
// would be paid by every call of the tool, and only FITS catalogues use it.
// fits_entry_points.cc defines the CFITSIO functions the program calls
// (ffinit, ffpky, ... behind the fits_* names of <fitsio.h>); each loads the
// library on its first use and forwards to it. Without the library they
// return the CFITSIO status kFitsRuntimeMissing and never crash.

// The status the entry points return when the library could not be loaded
// (CFITSIO's DRIVER_INIT_FAILED).
inline constexpr int kFitsRuntimeMissing = 122;

// Loads the library the first time it is called, once per process and from
// any thread, and says whether it is loaded. When it is not, `why` (if not
// null) gets a message that names the library and tells why it was not
// loaded, for a user to act on.
bool LoadFitsRuntime(std::string* why);

// The file name of the library that was loaded, or of the first one tried
// when none could be.
const std::string& FitsRuntimeLibrary();

}  // namespace qv

#endif  // QV_FITS_FITS_RUNTIME_H_
