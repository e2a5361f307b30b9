// CFITSIO on first use: this file defines the CFITSIO functions the program
// calls, with the signatures of <fitsio.h>, and forwards each to the library
// loaded with dlopen the first time any of them (or LoadFitsRuntime) is
// called. The program has no link to the library, so a call of the tool that
// writes and reads no FITS file never maps it nor the libraries it needs.
//
// To call a CFITSIO function that is not defined here yet, add it to one of
// the two lists below: the compiler checks its parameters against the
// declaration in <fitsio.h>, and a program that calls a function missing
// from the lists does not link.

#include "fits/fits_runtime.h"

#include <dlfcn.h>

// The C headers <fitsio.h> includes, first and with default visibility: the
// pragma below must cover CFITSIO's own declarations only.
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The entry points stay inside the program (or a shared library the code is
// built into): they are never exported, so they cannot stand in for another
// user's CFITSIO in the same process, nor catch the library's calls to its
// own functions.
#pragma GCC visibility push(hidden)
#include <fitsio.h>
#pragma GCC visibility pop

// The functions that end in a status argument: their parameters and the
// arguments that forward them. Open, create, close; HDUs; header keywords,
// cards and records; table shape, columns and bytes; checksums; freeing what
// the library allocated.
#define QV_FITS_STATUS_ENTRIES(X) \
  X(ffopentest, (int soname, fitsfile** fptr, const char* filename, int iomode, int* status), (soname, fptr, filename, iomode, status)) \
  X(ffopen, (fitsfile** fptr, const char* filename, int iomode, int* status), (fptr, filename, iomode, status)) \
  X(ffdkopn, (fitsfile** fptr, const char* filename, int iomode, int* status), (fptr, filename, iomode, status)) \
  X(ffinit, (fitsfile** fptr, const char* filename, int* status), (fptr, filename, status)) \
  X(ffdkinit, (fitsfile** fptr, const char* filename, int* status), (fptr, filename, status)) \
  X(ffclos, (fitsfile* fptr, int* status), (fptr, status)) \
  X(ffflnm, (fitsfile* fptr, char* filename, int* status), (fptr, filename, status)) \
  X(ffdelt, (fitsfile* fptr, int* status), (fptr, status)) \
  X(ffflus, (fitsfile* fptr, int* status), (fptr, status)) \
  X(ffmahd, (fitsfile* fptr, int hdunum, int* exttype, int* status), (fptr, hdunum, exttype, status)) \
  X(ffmrhd, (fitsfile* fptr, int hdumov, int* exttype, int* status), (fptr, hdumov, exttype, status)) \
  X(ffmnhd, (fitsfile* fptr, int exttype, char* hduname, int hduvers, int* status), (fptr, exttype, hduname, hduvers, status)) \
  X(ffthdu, (fitsfile* fptr, int* nhdu, int* status), (fptr, nhdu, status)) \
  X(ffghdt, (fitsfile* fptr, int* exttype, int* status), (fptr, exttype, status)) \
  X(ffcrtb, (fitsfile* fptr, int tbltype, LONGLONG naxis2, int tfields, char** ttype, char** tform, char** tunit, const char* extname, int* status), (fptr, tbltype, naxis2, tfields, ttype, tform, tunit, extname, status)) \
  X(ffdhdu, (fitsfile* fptr, int* hdutype, int* status), (fptr, hdutype, status)) \
  X(ffcrhd, (fitsfile* fptr, int* status), (fptr, status)) \
  X(ffpky, (fitsfile* fptr, int datatype, const char* keyname, void* value, const char* comm, int* status), (fptr, datatype, keyname, value, comm, status)) \
  X(ffpkys, (fitsfile* fptr, const char* keyname, const char* value, const char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffpkyj, (fitsfile* fptr, const char* keyname, LONGLONG value, const char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffpkye, (fitsfile* fptr, const char* keyname, float value, int decim, const char* comm, int* status), (fptr, keyname, value, decim, comm, status)) \
  X(ffpkyd, (fitsfile* fptr, const char* keyname, double value, int decim, const char* comm, int* status), (fptr, keyname, value, decim, comm, status)) \
  X(ffpkyl, (fitsfile* fptr, const char* keyname, int value, const char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffpkyg, (fitsfile* fptr, const char* keyname, double value, int decim, const char* comm, int* status), (fptr, keyname, value, decim, comm, status)) \
  X(ffpunt, (fitsfile* fptr, const char* keyname, const char* unit, int* status), (fptr, keyname, unit, status)) \
  X(ffpkls, (fitsfile* fptr, const char* keyname, const char* value, const char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffpcom, (fitsfile* fptr, const char* comm, int* status), (fptr, comm, status)) \
  X(ffphis, (fitsfile* fptr, const char* history, int* status), (fptr, history, status)) \
  X(ffpdat, (fitsfile* fptr, int* status), (fptr, status)) \
  X(ffmcom, (fitsfile* fptr, const char* keyname, const char* comm, int* status), (fptr, keyname, comm, status)) \
  X(ffmkys, (fitsfile* fptr, const char* keyname, const char* value, const char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffmkyj, (fitsfile* fptr, const char* keyname, LONGLONG value, const char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffmkye, (fitsfile* fptr, const char* keyname, float value, int decim, const char* comm, int* status), (fptr, keyname, value, decim, comm, status)) \
  X(ffuky, (fitsfile* fptr, int datatype, const char* keyname, void* value, const char* comm, int* status), (fptr, datatype, keyname, value, comm, status)) \
  X(ffukys, (fitsfile* fptr, const char* keyname, const char* value, const char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffukyj, (fitsfile* fptr, const char* keyname, LONGLONG value, const char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffukye, (fitsfile* fptr, const char* keyname, float value, int decim, const char* comm, int* status), (fptr, keyname, value, decim, comm, status)) \
  X(ffdkey, (fitsfile* fptr, const char* keyname, int* status), (fptr, keyname, status)) \
  X(ffucrd, (fitsfile* fptr, const char* keyname, const char* card, int* status), (fptr, keyname, card, status)) \
  X(ffmcrd, (fitsfile* fptr, const char* keyname, const char* card, int* status), (fptr, keyname, card, status)) \
  X(ffprec, (fitsfile* fptr, const char* card, int* status), (fptr, card, status)) \
  X(ffgky, (fitsfile* fptr, int datatype, const char* keyname, void* value, char* comm, int* status), (fptr, datatype, keyname, value, comm, status)) \
  X(ffgkys, (fitsfile* fptr, const char* keyname, char* value, char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffgkyj, (fitsfile* fptr, const char* keyname, long* value, char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffgkyjj, (fitsfile* fptr, const char* keyname, LONGLONG* value, char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffgkye, (fitsfile* fptr, const char* keyname, float* value, char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffgkyd, (fitsfile* fptr, const char* keyname, double* value, char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffgkyl, (fitsfile* fptr, const char* keyname, int* value, char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffgkls, (fitsfile* fptr, const char* keyname, char** value, char* comm, int* status), (fptr, keyname, value, comm, status)) \
  X(ffgunt, (fitsfile* fptr, const char* keyname, char* unit, int* status), (fptr, keyname, unit, status)) \
  X(ffghsp, (fitsfile* fptr, int* nexist, int* nmore, int* status), (fptr, nexist, nmore, status)) \
  X(ffgrec, (fitsfile* fptr, int nrec, char* card, int* status), (fptr, nrec, card, status)) \
  X(ffgcrd, (fitsfile* fptr, const char* keyname, char* card, int* status), (fptr, keyname, card, status)) \
  X(ffgkey, (fitsfile* fptr, const char* keyname, char* keyval, char* comm, int* status), (fptr, keyname, keyval, comm, status)) \
  X(ffgkyn, (fitsfile* fptr, int nkey, char* keyname, char* keyval, char* comm, int* status), (fptr, nkey, keyname, keyval, comm, status)) \
  X(ffpsvc, (char* card, char* value, char* comm, int* status), (card, value, comm, status)) \
  X(ffdtyp, (const char* cval, char* dtype, int* status), (cval, dtype, status)) \
  X(ffgncl, (fitsfile* fptr, int* ncols, int* status), (fptr, ncols, status)) \
  X(ffgnrw, (fitsfile* fptr, long* nrows, int* status), (fptr, nrows, status)) \
  X(ffgnrwll, (fitsfile* fptr, LONGLONG* nrows, int* status), (fptr, nrows, status)) \
  X(ffgrsz, (fitsfile* fptr, long* nrows, int* status), (fptr, nrows, status)) \
  X(ffgcno, (fitsfile* fptr, int casesen, char* templt, int* colnum, int* status), (fptr, casesen, templt, colnum, status)) \
  X(ffgcnn, (fitsfile* fptr, int casesen, char* templt, char* colname, int* colnum, int* status), (fptr, casesen, templt, colname, colnum, status)) \
  X(ffgtcl, (fitsfile* fptr, int colnum, int* typecode, long* repeat, long* width, int* status), (fptr, colnum, typecode, repeat, width, status)) \
  X(ffgcv, (fitsfile* fptr, int datatype, int colnum, LONGLONG firstrow, LONGLONG firstelem, LONGLONG nelem, void* nulval, void* array, int* anynul, int* status), (fptr, datatype, colnum, firstrow, firstelem, nelem, nulval, array, anynul, status)) \
  X(ffpcl, (fitsfile* fptr, int datatype, int colnum, LONGLONG firstrow, LONGLONG firstelem, LONGLONG nelem, void* array, int* status), (fptr, datatype, colnum, firstrow, firstelem, nelem, array, status)) \
  X(ffgtbb, (fitsfile* fptr, LONGLONG firstrow, LONGLONG firstchar, LONGLONG nchars, unsigned char* values, int* status), (fptr, firstrow, firstchar, nchars, values, status)) \
  X(ffptbb, (fitsfile* fptr, LONGLONG firstrow, LONGLONG firstchar, LONGLONG nchars, unsigned char* values, int* status), (fptr, firstrow, firstchar, nchars, values, status)) \
  X(ffirow, (fitsfile* fptr, LONGLONG firstrow, LONGLONG nrows, int* status), (fptr, firstrow, nrows, status)) \
  X(ffdrow, (fitsfile* fptr, LONGLONG firstrow, LONGLONG nrows, int* status), (fptr, firstrow, nrows, status)) \
  X(ffpcks, (fitsfile* fptr, int* status), (fptr, status)) \
  X(ffupck, (fitsfile* fptr, int* status), (fptr, status)) \
  X(ffvcks, (fitsfile* fptr, int* datastatus, int* hdustatus, int* status), (fptr, datastatus, hdustatus, status)) \
  X(ffgcks, (fitsfile* fptr, unsigned long* datasum, unsigned long* hdusum, int* status), (fptr, datasum, hdusum, status)) \
  X(fffree, (void* value, int* status), (value, status))

// The functions without a status argument, defined one by one below: error
// texts and the error message stack, the version, the current HDU number and
// the checksum encoding.
#define QV_FITS_OTHER_ENTRIES(X) \
  X(ffgerr) X(ffgmsg) X(ffpmsg) X(ffcmsg) X(ffpmrk) X(ffcmrk) X(ffrprt) X(ffvers) X(ffghdn) \
  X(ffesum) X(ffdsum)

namespace qv {
namespace {

enum EntryIndex : int {
#define QV_FITS_INDEX(name, ...) k_##name,
  QV_FITS_STATUS_ENTRIES(QV_FITS_INDEX) QV_FITS_OTHER_ENTRIES(QV_FITS_INDEX)
#undef QV_FITS_INDEX
  kEntryCount
};

constexpr const char* kEntryNames[kEntryCount] = {
#define QV_FITS_NAME(name, ...) #name,
    QV_FITS_STATUS_ENTRIES(QV_FITS_NAME) QV_FITS_OTHER_ENTRIES(QV_FITS_NAME)
#undef QV_FITS_NAME
};

#define QV_STRINGIFY_VALUE(x) QV_STRINGIFY(x)
#define QV_STRINGIFY(x) #x

// The library's names, in the order they are tried: the name the build
// machine's library gives itself (found when the build is configured), the
// name the headers were made for, and the development link.
std::vector<std::string> LibraryNames() {
  std::vector<std::string> names;
#ifdef QV_FITS_TEST_HOOK
  // Test builds only: the tests point the loader at a library that does not
  // exist, to see the program without CFITSIO.
  if (const char* test_name = std::getenv("QV_TEST_CFITSIO_LIBRARY")) {
    names.push_back(test_name);
    return names;
  }
#endif
#ifdef QV_CFITSIO_SONAME
  names.push_back(QV_CFITSIO_SONAME);
#endif
  for (const char* name : {"libcfitsio.so." QV_STRINGIFY_VALUE(CFITSIO_SONAME), "libcfitsio.so"}) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

struct Runtime {
  void* entries[kEntryCount] = {};
  bool loaded = false;
  std::string library;  // the library loaded, or the first one tried
  std::string why;      // why none could be loaded
};

Runtime Load() {
  Runtime r;
  const std::vector<std::string> names = LibraryNames();
  r.library = names.front();
  std::string first_error;
  for (const std::string& name : names) {
    // RTLD_LOCAL: the library's symbols serve these entry points only.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = ::dlerror();
      if (first_error.empty()) first_error = error != nullptr ? error : "unknown error";
      continue;
    }
    r.library = name;
    r.loaded = true;
    // A function the library lacks (an older version) stays null: calling
    // it then gives kFitsRuntimeMissing, like a missing library.
    for (int i = 0; i < kEntryCount; ++i) r.entries[i] = ::dlsym(handle, kEntryNames[i]);
    return r;
  }
  r.why = "CFITSIO's runtime library " + r.library + " could not be loaded (" + first_error +
          "); FITS catalogues need it: install Debian's package libcfitsio" +
          QV_STRINGIFY_VALUE(CFITSIO_SONAME);
  return r;
}

// Loaded on the first call, once, by whichever thread comes first; the
// others wait for it (a function's static is initialised once).
const Runtime& TheRuntime() {
  static const Runtime runtime = Load();
  return runtime;
}

template <typename F>
F Entry(EntryIndex i) {
  return reinterpret_cast<F>(TheRuntime().entries[i]);
}

// What an entry point does without the library: like every CFITSIO call, it
// leaves an error status already set alone and returns the status.
int Missing(int* status) {
  if (status == nullptr) return kFitsRuntimeMissing;
  if (*status <= 0) *status = kFitsRuntimeMissing;
  return *status;
}

}  // namespace

bool LoadFitsRuntime(std::string* why) {
  const Runtime& r = TheRuntime();
  if (!r.loaded && why != nullptr) *why = r.why;
  return r.loaded;
}

const std::string& FitsRuntimeLibrary() { return TheRuntime().library; }

}  // namespace qv

using qv::Entry;

extern "C" {

#define QV_FITS_DEFINE(name, params, args)                       \
  int name params {                                              \
    auto fn = Entry<decltype(&name)>(qv::k_##name);              \
    return fn != nullptr ? fn args : qv::Missing(status);        \
  }
QV_FITS_STATUS_ENTRIES(QV_FITS_DEFINE)
#undef QV_FITS_DEFINE

// The text of a status, at most FLEN_STATUS - 1 characters. Without the
// library: the library's name for kFitsRuntimeMissing.
void ffgerr(int status, char* errtext) {
  if (auto fn = Entry<decltype(&ffgerr)>(qv::k_ffgerr)) return fn(status, errtext);
  const std::string text = status == qv::kFitsRuntimeMissing
                               ? qv::FitsRuntimeLibrary() + " not loaded"
                               : std::string("CFITSIO not loaded");
  const std::size_t n = std::min<std::size_t>(text.size(), FLEN_STATUS - 1);
  std::memcpy(errtext, text.data(), n);
  errtext[n] = '\0';
}

int ffgmsg(char* err_message) {
  if (auto fn = Entry<decltype(&ffgmsg)>(qv::k_ffgmsg)) return fn(err_message);
  err_message[0] = '\0';
  return 0;
}

void ffpmsg(const char* err_message) {
  if (auto fn = Entry<decltype(&ffpmsg)>(qv::k_ffpmsg)) fn(err_message);
}

void ffcmsg(void) {
  if (auto fn = Entry<decltype(&ffcmsg)>(qv::k_ffcmsg)) fn();
}

void ffpmrk(void) {
  if (auto fn = Entry<decltype(&ffpmrk)>(qv::k_ffpmrk)) fn();
}

void ffcmrk(void) {
  if (auto fn = Entry<decltype(&ffcmrk)>(qv::k_ffcmrk)) fn();
}

void ffrprt(FILE* stream, int status) {
  if (auto fn = Entry<decltype(&ffrprt)>(qv::k_ffrprt)) return fn(stream, status);
  if (status == 0) return;
  char text[FLEN_STATUS];
  ffgerr(status, text);
  std::fprintf(stream, "\n%d : %s\n", status, text);
}

float ffvers(float* version) {
  if (auto fn = Entry<decltype(&ffvers)>(qv::k_ffvers)) return fn(version);
  *version = 0.0f;
  return 0.0f;
}

int ffghdn(fitsfile* fptr, int* chdunum) {
  if (auto fn = Entry<decltype(&ffghdn)>(qv::k_ffghdn)) return fn(fptr, chdunum);
  *chdunum = 0;
  return 0;
}

void ffesum(unsigned long sum, int complm, char* ascii) {
  if (auto fn = Entry<decltype(&ffesum)>(qv::k_ffesum)) return fn(sum, complm, ascii);
  ascii[0] = '\0';
}

unsigned long ffdsum(char* ascii, int complm, unsigned long* sum) {
  if (auto fn = Entry<decltype(&ffdsum)>(qv::k_ffdsum)) return fn(ascii, complm, sum);
  *sum = 0;
  return 0;
}

}  // extern "C"
