#include "catalog/catalog_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <fitsio.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "catalog/catalog_format.h"
#include "common/error.h"
#include "records/writer.h"
#include "reports/console.h"
#include "fit/settings.h"
#include "fits/fits_runtime.h"
#include "photometry/filter_files.h"

namespace qv {
namespace {

// Rows are handed to the file in blocks of about this many bytes.
constexpr std::size_t kBlockBytes = 1 << 20;
// Room for the rows of one fit past a block (300 filters of a few hundred
// bytes each), so that a block never needs a larger buffer.
constexpr std::size_t kFitRowsBytes = 256 << 10;

void CloseQuietly(CatalogWriter& w) {
  if (w.fit_rows != nullptr) std::fclose(w.fit_rows);
  w.fit_rows = nullptr;
  if (w.text != nullptr) std::fclose(w.text);
  w.text = nullptr;
  if (w.fits != nullptr) {
    int status = 0;
    fits_close_file(static_cast<fitsfile*>(w.fits), &status);
  }
  w.fits = nullptr;
}

std::string Complaint(const std::string& path, const std::string& why) {
  return "cannot write the catalogue \"" + path + "\": " + why;
}

std::string FitsError(int status) { return FitsErrorText(status, errno); }

[[noreturn]] void FailCatalog(CatalogWriter& w, const std::string& why) {
  AbandonCatalog(w);
  throw Error(ErrorKind::kInputOutput, Complaint(w.path, why));
}

// Hands the pending rows to the file.
void Flush(CatalogWriter& w) {
  if (w.pending.empty()) return;
  if (w.format == CatalogFormat::kFits) {
    const std::int64_t row_bytes = w.fits_row_bytes;
    const std::int64_t nrows = static_cast<std::int64_t>(w.pending.size()) / row_bytes;
    int status = 0;
    errno = 0;
    fits_write_tblbytes(static_cast<fitsfile*>(w.fits), w.rows + 1, 1,
                        static_cast<LONGLONG>(w.pending.size()),
                        reinterpret_cast<unsigned char*>(w.pending.data()), &status);
    if (status != 0) FailCatalog(w, FitsError(status));
    w.rows += nrows;
  } else {
    if (std::fwrite(w.pending.data(), 1, w.pending.size(), w.text) != w.pending.size()) {
      FailCatalog(w, std::strerror(errno));
    }
  }
  w.pending.clear();
}

// A column's unit as its TUNIT card holds it: the catalogue's unit, except
// for a logarithmic one (the mass logarithms' dex(solMass)). FITS spells that
// log(solMass), but astropy's FITS unit reader takes no logarithmic unit under
// any spelling and warns at every read; so such a column (in the catalogue's
// table and the per-fit table alike) has no TUNIT card, and its name and
// description (the TTYPE comment) say what it holds.
const std::string& FitsUnit(const CatalogColumn& c) {
  static const std::string kNone;
  return c.unit.rfind("dex(", 0) == 0 ? kNone : c.unit;
}

// Hands the per-fit table's pending rows to its scratch file.
void FlushFitTable(CatalogWriter& w) {
  if (w.fit_pending.empty()) return;
  if (std::fwrite(w.fit_pending.data(), 1, w.fit_pending.size(), w.fit_rows) !=
      w.fit_pending.size()) {
    FailCatalog(w, std::strerror(errno));
  }
  w.fit_pending.clear();
}

// Copies the per-fit table's rows from its scratch file, a block at a time,
// to `put`. False when the scratch file cannot be read back.
template <typename Put>
bool CopyFitRows(CatalogWriter& w, Put put) {
  if (std::fflush(w.fit_rows) != 0 || std::fseek(w.fit_rows, 0, SEEK_SET) != 0) return false;
  std::string block(kBlockBytes, '\0');
  const std::int64_t row_bytes =
      w.format == CatalogFormat::kFits ? FitTableRowBytes(w.fit_columns) : 1;
  const std::size_t chunk = static_cast<std::size_t>(
      std::max<std::int64_t>(1, static_cast<std::int64_t>(kBlockBytes) / row_bytes) * row_bytes);
  block.resize(chunk);
  std::int64_t at = 0;
  while (true) {
    const std::size_t n = std::fread(block.data(), 1, chunk, w.fit_rows);
    if (n > 0 && !put(std::string_view(block.data(), n), at)) return false;
    at += static_cast<std::int64_t>(n);
    if (n < chunk) return std::ferror(w.fit_rows) == 0;
  }
}

// Starts a binary-table extension `extname` of the columns `cols`: their
// names, forms and units, and each description as its TTYPE card's comment.
void CreateColumns(fitsfile* f, const std::vector<CatalogColumn>& cols, std::string extname,
                   int& status) {
  std::vector<std::string> forms;
  std::vector<char*> ttype, tform, tunit;
  for (const CatalogColumn& c : cols) forms.push_back(FitsForm(c));
  for (std::size_t i = 0; i < cols.size(); ++i) {
    ttype.push_back(const_cast<char*>(cols[i].name.c_str()));
    tform.push_back(const_cast<char*>(forms[i].c_str()));
    tunit.push_back(const_cast<char*>(FitsUnit(cols[i]).c_str()));
  }
  fits_create_tbl(f, BINARY_TBL, 0, static_cast<int>(cols.size()), ttype.data(), tform.data(),
                  tunit.data(), extname.data(), &status);
  for (std::size_t i = 0; i < cols.size() && status == 0; ++i) {
    const std::string key = "TTYPE" + std::to_string(i + 1);
    fits_modify_comment(f, key.c_str(), cols[i].description.c_str(), &status);
  }
}

// Writes the FITS header: the table's columns and the run's keywords.
bool FitsHeader(CatalogWriter& w, const RunSettings& run, std::string& why) {
  const std::vector<CatalogColumn> cols = CatalogColumns(run);
  fitsfile* f = nullptr;
  int status = 0;
  errno = 0;
  fits_create_diskfile(&f, w.temp_path.c_str(), &status);
  if (status != 0) {
    why = FitsError(status);
    return false;
  }
  w.fits = f;
  CreateColumns(f, cols, "QV_CATALOG", status);
  for (std::size_t i = 0; i < cols.size() && status == 0; ++i) {
    if (cols[i].type == ColumnType::kInt32 && cols[i].name == "Ext_Corr") {
      const std::string tnull = "TNULL" + std::to_string(i + 1);
      long null_value = kFitsIntNull;
      fits_write_key(f, TLONG, tnull.c_str(), &null_value, "missing value", &status);
    }
  }
  auto str = [&](const char* key, const std::string& v, const char* comment) {
    fits_write_key_longstr(f, key, v.c_str(), comment, &status);
  };
  auto lng = [&](const char* key, std::int32_t v, const char* comment) {
    fits_write_key_lng(f, key, v, comment, &status);
  };
  // A value that is not a finite number has no FITS number: it is written as
  // the text NaN, Infinity or -Infinity.
  auto flt = [&](const char* key, float v, const char* comment) {
    if (std::isfinite(v)) {
      fits_write_key_flt(f, key, v, -9, comment, &status);
    } else {
      const char* text = std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
      fits_write_key_str(f, key, text, comment, &status);
    }
  };
  lng("N_MODELS", run.N_models, "number of fits of the run");
  str("PATH_DIR", run.path_DIR, "prefix of fit and output files");
  str("BASE_SSP", run.base_SSP, "prefix of base lists and spectra");
  str("FIL__DIR", run.Fil__Dir, "prefix of filter files");
  flt("T_CUTGYR", run.t_cutGyr, "age cut between young and old, Gyr");
  flt("PHYUNITS", run.Phyunits, "flux factor to physical units");
  lng("EXT_CORR", run.Ext_Corr, "1: extinction-corrected mode");
  lng("PRINTFIL", run.PrintFil, "tables written per fit");
  lng("FVERBOSE", run.Fverbose, "console detail");
  if (!run.age_bins_gyr.empty()) {
    str("AGEBINS", AgeBinsText(run.age_bins_gyr), "age-bin edges, Gyr");
  }
  if (run.law_beyond_hold) str("LAWBEYND", "hold", "past the law's ends: its end value");
  lng("NFITS", FitsInShare(run), "number of fits in this catalogue");
  // The number of rows and the checksums are filled in when the catalogue is
  // finished; written now, so that filling them in never moves the data.
  lng("NROWS", 0, "number of rows in this catalogue");
  fits_write_key_str(f, "CHECKSUM", "0000000000000000", "HDU checksum", &status);
  fits_write_key_str(f, "DATASUM", "0", "data unit checksum", &status);
  if (run.shard_count != 1) {
    lng("SHARDIDX", run.shard_index, "share of the run: index, from 0");
    lng("SHARDCNT", run.shard_count, "share of the run: number of shares");
  }
  if (status != 0) {
    why = FitsError(status);
    return false;
  }
  return true;
}

// The file a catalogue named `path` is written to: `path` itself, or for a
// link the file it names (which need not exist yet).
std::string WriteTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::string target = resolved;
    std::free(resolved);
    return target;
  }
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return path;
  std::string link(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (link.front() == '/' || slash == std::string::npos) return link;
  return path.substr(0, slash + 1) + link;
}

// Fills in the number of rows, then DATASUM and CHECKSUM as the FITS
// checksum convention defines them. Done here rather than by CFITSIO's own
// routine, whose comments carry the time of writing: two runs of one input
// must write the same bytes.
void SealFits(fitsfile* f, std::int64_t rows, int& status) {
  fits_modify_key_lng(f, "NROWS", static_cast<long>(rows), nullptr, &status);
  fits_flush_file(f, &status);
  unsigned long datasum = 0, hdusum = 0;
  fits_get_chksum(f, &datasum, &hdusum, &status);
  const std::string data_text = std::to_string(datasum);
  fits_modify_key_str(f, "DATASUM", data_text.c_str(), nullptr, &status);
  fits_modify_key_str(f, "CHECKSUM", "0000000000000000", nullptr, &status);
  fits_flush_file(f, &status);
  fits_get_chksum(f, &datasum, &hdusum, &status);
  char checksum[FLEN_VALUE] = {0};
  fits_encode_chksum(hdusum, TRUE, checksum);
  fits_modify_key_str(f, "CHECKSUM", checksum, nullptr, &status);
}

}  // namespace

std::string FitsErrorText(int status, int err) {
  char text[FLEN_STATUS] = {0};
  fits_get_errstatus(status, text);
  std::string why = text;
  const bool system = status == FILE_NOT_OPENED || status == FILE_NOT_CREATED ||
                      status == WRITE_ERROR || status == READ_ERROR || status == FILE_NOT_CLOSED;
  if (system && err != 0) why += " (" + std::string(std::strerror(err)) + ")";
  return why;
}

bool CatalogFormatOf(std::string_view path, CatalogFormat& format) {
  // The extension of the file's name; a name that is only an extension
  // (".csv") has none.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Matched without regard to case: run.FITS is a FITS catalogue.
  auto ends = [&](std::string_view ext) {
    if (name.size() <= ext.size()) return false;
    const std::string_view tail = name.substr(name.size() - ext.size());
    for (std::size_t k = 0; k < ext.size(); ++k) {
      const char c = tail[k];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != ext[k]) return false;
    }
    return true;
  };
  if (ends(".fits")) {
    format = CatalogFormat::kFits;
  } else if (ends(".ecsv")) {
    format = CatalogFormat::kEcsv;
  } else if (ends(".csv")) {
    format = CatalogFormat::kCsv;
  } else {
    return false;
  }
  return true;
}

std::int64_t FitsRowBytes() { return FitsLayout().row_bytes; }

std::int64_t FitsRowBytes(const RunSettings& run) {
  return FitsLayout().row_bytes + 4 * static_cast<std::int64_t>(CatalogBinColumns(run));
}

bool CheckCatalogTarget(const std::string& path, const std::string& grid_file, std::string& why) {
  const std::string target = WriteTarget(path);
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = "it is a directory";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      why = "it is not a regular file (a FIFO, socket or device): a catalogue is written only "
            "to a file";
      return false;
    }
    struct stat grid;
    if (!grid_file.empty() && ::stat(grid_file.c_str(), &grid) == 0 &&
        grid.st_dev == st.st_dev && grid.st_ino == st.st_ino) {
      why = "it is the grid file of this run";
      return false;
    }
  }
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    why = "its folder \"" + folder + "\" cannot be written: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool RemoveStaleCatalogTemp(const std::string& path, const std::string& temp, Output* out) {
  // The writer's process number: the digits between the prefix every
  // temporary name of `path` written on this machine has and ".part".
  const std::string zero = TemporaryNameOf(path, 0);
  const std::string prefix = zero.substr(0, zero.size() - std::string_view("0.part").size());
  constexpr std::string_view kEnd = ".part";
  if (temp.size() <= prefix.size() + kEnd.size() || temp.compare(0, prefix.size(), prefix) != 0 ||
      temp.compare(temp.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
    return false;
  }
  long long pid = 0;
  std::size_t k = prefix.size();
  for (; k < temp.size() && temp[k] >= '0' && temp[k] <= '9' && pid < INT32_MAX; ++k) {
    pid = pid * 10 + (temp[k] - '0');
  }
  if (k == prefix.size() || k != temp.size() - kEnd.size() || pid <= 0 || pid >= INT32_MAX) {
    return false;
  }
  if (pid == ::getpid()) return false;
  const bool gone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  if (!gone) {
    if (out != nullptr) out->Error("warning: \"" + temp + "\" is the temporary file of process " +
               std::to_string(pid) + ", which still runs and writes the same catalogue\n");
    return false;
  }
  if (::unlink(temp.c_str()) != 0) return false;
  if (out != nullptr) out->Error("removed \"" + temp + "\", a temporary file of this catalogue left " +
             "by process " + std::to_string(pid) + ", which ended before finishing it\n");
  return true;
}

namespace {

// Offers every file beside `path` whose name is a temporary name of `path`
// on this machine (see TemporaryNameOf) to RemoveStaleCatalogTemp.
void RemoveStaleCatalogTemps(const std::string& path, Output* out) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string zero = TemporaryNameOf(path.substr(slash == std::string::npos ? 0 : slash + 1), 0);
  const std::string prefix = zero.substr(0, zero.size() - std::string_view("0.part").size());
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > prefix.size() + 5 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 5, 5, ".part") == 0) {
      found.push_back(slash == std::string::npos ? name : dir + name);
    }
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  for (const std::string& temp : found) RemoveStaleCatalogTemp(path, temp, out);
}

}  // namespace

bool OpenCatalog(const std::string& path, const RunSettings& run, CatalogWriter& w,
                 Output* out) {
  CatalogFormat format;
  if (!CatalogFormatOf(path, format)) return false;
  if (w.open) AbandonCatalog(w);
  w.pending.clear();
  // The block's buffer is taken whole before the first fit: under a memory
  // limit a buffer that grew as rows came would run out in the middle of
  // a run rather than before it.
  // Age bins add to every row at most seven magnitudes of 16 characters per
  // bin.
  w.pending.reserve(kBlockBytes + kFitRowsBytes +
                    static_cast<std::size_t>(kMaxFilters) * 16 *
                        static_cast<std::size_t>(CatalogBinColumns(run)));
  w.fits_row_bytes = FitsRowBytes(run);
  w.rows = 0;
  w.cut_names = 0;
  w.format = format;
  w.path = path;
  w.target = WriteTarget(path);
  // Beside the target, so that the final rename stays within one file system.
  w.temp_path = TemporaryNameOf(w.target, ::getpid());
  RemoveStaleCatalogTemps(w.target, out);
  ::unlink(w.temp_path.c_str());
  w.open = true;

  if (format == CatalogFormat::kFits) {
    std::string why;
    if (!LoadFitsRuntime(&why) || !FitsHeader(w, run, why)) FailCatalog(w, why);
  } else {
    w.text = std::fopen(w.temp_path.c_str(), "wb");
    if (w.text == nullptr) FailCatalog(w, std::strerror(errno));
    const bool ecsv = format == CatalogFormat::kEcsv;
    AppendTextHeader(ecsv, run, ecsv ? 0 : -1, w.pending);
    if (ecsv) w.rows_item_at = static_cast<std::int64_t>(w.pending.find(kEcsvRowsKey));
    Flush(w);
  }
  return true;
}

void AppendCatalogRow(CatalogWriter& w, std::string_view row) {
  w.pending.append(row);
  if (w.format != CatalogFormat::kFits) ++w.rows;
  if (w.pending.size() >= kBlockBytes) Flush(w);
}

void AppendCatalogFit(CatalogWriter& w, const CatalogFit& fit) {
  const std::int32_t nrows =
      fit.measured && !fit.filters.empty() ? static_cast<std::int32_t>(fit.filters.size()) : 1;
  for (std::int32_t m = 0; m < nrows; ++m) {
    const CatalogFilter* filter =
        fit.measured && !fit.filters.empty() ? &fit.filters[m] : nullptr;
    if (w.format == CatalogFormat::kFits) {
      w.cut_names += PackFitsRow(fit, filter, w.pending);
    } else {
      FormatTextRow(fit, filter, w.format == CatalogFormat::kEcsv, w.pending);
      ++w.rows;
    }
  }
  if (w.pending.size() >= kBlockBytes) Flush(w);
}

namespace {

// Appends the per-fit table to the FITS catalogue as its second extension,
// after the first was sealed: columns with units and descriptions, NROWS,
// the rows, then the checksums.
// Starts a binary-table extension `extname` of the columns `cols` (units,
// descriptions as TTYPE comments), with NROWS and checksum cards to fill in.
void CreateTableHdu(fitsfile* f, const std::vector<CatalogColumn>& cols, std::string extname,
                    int& status) {
  CreateColumns(f, cols, std::move(extname), status);
  fits_write_key_lng(f, "NROWS", 0, "number of rows", &status);
  fits_write_key_str(f, "CHECKSUM", "0000000000000000", "HDU checksum", &status);
  fits_write_key_str(f, "DATASUM", "0", "data unit checksum", &status);
}

void WriteFitTableHdu(CatalogWriter& w, int& status) {
  fitsfile* f = static_cast<fitsfile*>(w.fits);
  const std::vector<CatalogColumn>& cols = w.fit_columns;
  CreateTableHdu(f, cols, kFitTableExtension, status);
  if (status != 0) return;
  const std::int64_t row_bytes = FitTableRowBytes(cols);
  const bool copied = CopyFitRows(w, [&](std::string_view bytes, std::int64_t at) {
    fits_write_tblbytes(f, at / row_bytes + 1, 1, static_cast<LONGLONG>(bytes.size()),
                        reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                        &status);
    return status == 0;
  });
  if (!copied && status == 0) status = WRITE_ERROR;
  if (status == 0) SealFits(f, w.fit_row_count, status);
}

// Appends the filter table to the FITS catalogue as its next extension: its
// columns, NROWS, the rows, then the checksums.
void WriteFilterTableHdu(CatalogWriter& w, int& status) {
  fitsfile* f = static_cast<fitsfile*>(w.fits);
  CreateTableHdu(f, FilterTableColumns(), kFilterTableExtension, status);
  if (status != 0 || w.filter_rows.empty()) {
    if (status == 0) SealFits(f, 0, status);
    return;
  }
  fits_write_tblbytes(f, 1, 1, static_cast<LONGLONG>(w.filter_rows.size()),
                      reinterpret_cast<unsigned char*>(w.filter_rows.data()), &status);
  if (status == 0) SealFits(f, w.filter_row_count, status);
}

// Writes a text catalogue's companion file `name` whole (`header`, then the
// rows `put_rows` writes) under a temporary name `temp` beside it, and
// renames it over its name.
template <typename PutRows>
bool FinishCompanionFile(const std::string& name, const std::string& header, std::string& temp,
                         PutRows put_rows, Output& out) {
  const std::string target = WriteTarget(name);
  temp = TemporaryNameOf(target, ::getpid());
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  bool ok = file != nullptr;
  ok = ok && std::fwrite(header.data(), 1, header.size(), file) == header.size();
  ok = ok && put_rows(file);
  ok = ok && std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
  const int err = errno;
  if (file != nullptr && std::fclose(file) != 0 && ok) ok = false;
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    out.Error(Complaint(name, std::strerror(err != 0 ? err : errno)) + "\n");
    return false;
  }
  temp.clear();
  return true;
}

bool FinishFitTableFile(CatalogWriter& w, Output& out) {
  const std::string header = !w.fit_header_text.empty()
                                 ? w.fit_header_text
                                 : FitTableTextHeader(w.fit_columns, w.format == CatalogFormat::kEcsv);
  return FinishCompanionFile(FitTablePathOf(w.path), header, w.fit_temp_path,
                             [&](std::FILE* file) {
                               return CopyFitRows(w, [&](std::string_view bytes, std::int64_t) {
                                 return std::fwrite(bytes.data(), 1, bytes.size(), file) ==
                                        bytes.size();
                               });
                             },
                             out);
}

bool FinishFilterTableFile(CatalogWriter& w, Output& out) {
  const std::string header =
      !w.filter_header_text.empty()
          ? w.filter_header_text
          : FitTableTextHeader(FilterTableColumns(), w.format == CatalogFormat::kEcsv);
  return FinishCompanionFile(FilterTablePathOf(w.path), header, w.filter_temp_path,
                             [&](std::FILE* file) {
                               return std::fwrite(w.filter_rows.data(), 1, w.filter_rows.size(),
                                                  file) == w.filter_rows.size();
                             },
                             out);
}

}  // namespace

void OpenFitTable(CatalogWriter& w, std::vector<CatalogColumn> cols, std::size_t nfilters) {
  if (!w.open) return;
  w.fit_columns = std::move(cols);
  w.fit_filters = nfilters;
  w.fit_row_count = 0;
  w.fit_pending.clear();
  w.fit_rows = std::tmpfile();
  if (w.fit_rows == nullptr) FailCatalog(w, std::string("scratch file: ") + std::strerror(errno));
  w.fit_table = true;
  w.fit_header_text.clear();
  if (w.format != CatalogFormat::kFits) {
    RemoveStaleCatalogTemps(WriteTarget(FitTablePathOf(w.path)), nullptr);
  }
}

void OpenFilterTable(CatalogWriter& w) {
  if (!w.open) return;
  w.filter_table = true;
  w.filter_rows.clear();
  w.filter_row_count = 0;
  w.filter_header_text.clear();
  if (w.format != CatalogFormat::kFits) {
    RemoveStaleCatalogTemps(WriteTarget(FilterTablePathOf(w.path)), nullptr);
  }
}

void AppendFilterTable(CatalogWriter& w, const FilterTableRow& row) {
  if (!w.filter_table) return;
  w.cut_names += AppendFilterTableRow(row, w.format == CatalogFormat::kFits,
                                      w.format == CatalogFormat::kEcsv, w.filter_rows);
  ++w.filter_row_count;
}

void AppendFilterTableRow(CatalogWriter& w, std::string_view row) {
  if (!w.filter_table) return;
  w.filter_rows.append(row);
  ++w.filter_row_count;
}

void AppendFitTable(CatalogWriter& w, const FitTableRow& row) {
  if (!w.fit_table) return;
  w.cut_names += AppendFitTableRow(w.fit_columns, row, w.format == CatalogFormat::kFits,
                                   w.format == CatalogFormat::kEcsv, w.fit_pending);
  ++w.fit_row_count;
  if (w.fit_pending.size() >= kBlockBytes) FlushFitTable(w);
}

void AppendFitTableRow(CatalogWriter& w, std::string_view row) {
  if (!w.fit_table) return;
  w.fit_pending.append(row);
  ++w.fit_row_count;
  if (w.fit_pending.size() >= kBlockBytes) FlushFitTable(w);
}

bool FinishCatalog(CatalogWriter& w, Output& out) {
  if (!w.open) return false;
  Flush(w);
  if (w.fit_table) FlushFitTable(w);
  if (w.fit_table && w.format != CatalogFormat::kFits && !FinishFitTableFile(w, out)) {
    AbandonCatalog(w);
    return false;
  }
  if (w.filter_table && w.format != CatalogFormat::kFits && !FinishFilterTableFile(w, out)) {
    AbandonCatalog(w);
    return false;
  }
  int fd = -1;
  if (w.format == CatalogFormat::kFits) {
    int status = 0;
    errno = 0;
    SealFits(static_cast<fitsfile*>(w.fits), w.rows, status);
    if (status == 0 && w.fit_table) WriteFitTableHdu(w, status);
    if (status == 0 && w.filter_table) WriteFilterTableHdu(w, status);
    fits_close_file(static_cast<fitsfile*>(w.fits), &status);
    w.fits = nullptr;
    if (status != 0) {
      out.Error(Complaint(w.path, FitsError(status)) + "\n");
      AbandonCatalog(w);
      return false;
    }
    fd = ::open(w.temp_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      out.Error(Complaint(w.path, std::strerror(errno)) + "\n");
      if (fd >= 0) ::close(fd);
      AbandonCatalog(w);
      return false;
    }
    ::close(fd);
  } else {
    bool ok = std::fflush(w.text) == 0;
    if (ok && w.rows_item_at >= 0) {
      const std::string item = EcsvRowsItem(w.rows);
      ok = ::pwrite(fileno(w.text), item.data(), item.size(), w.rows_item_at) ==
           static_cast<ssize_t>(item.size());
    }
    ok = ok && ::fsync(fileno(w.text)) == 0;
    const int err = errno;
    const bool closed = std::fclose(w.text) == 0;
    w.text = nullptr;
    if (!ok || !closed) {
      out.Error(Complaint(w.path, std::strerror(ok ? errno : err)) + "\n");
      AbandonCatalog(w);
      return false;
    }
  }
  if (std::rename(w.temp_path.c_str(), w.target.c_str()) != 0) {
    out.Error(Complaint(w.path, std::strerror(errno)) + "\n");
    AbandonCatalog(w);
    return false;
  }
  w.open = false;
  if (w.cut_names > 0) {
    out.Error(std::to_string(w.cut_names) +
              " texts were longer than their column of the FITS catalogue \"" + w.path +
              "\" and were cut\n");
  }
  return true;
}

CatalogWriter::~CatalogWriter() {
  if (open) AbandonCatalog(*this);
}

void AbandonCatalog(CatalogWriter& w) {
  CloseQuietly(w);
  if (!w.fit_temp_path.empty()) ::unlink(w.fit_temp_path.c_str());
  w.fit_temp_path.clear();
  w.fit_pending.clear();
  if (!w.filter_temp_path.empty()) ::unlink(w.filter_temp_path.c_str());
  w.filter_temp_path.clear();
  w.filter_rows.clear();
  if (!w.temp_path.empty()) {
    ::unlink(w.temp_path.c_str());
  }
  w.pending.clear();
  w.open = false;
}

}  // namespace qv
