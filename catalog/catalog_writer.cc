#include "catalog/catalog_writer.h"

#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "catalog/catalog_format.h"
#include "common/reports/console.h"
#include "fit/settings.h"

namespace qv {
namespace {

// Rows are handed to the file in blocks of about this many bytes.
constexpr std::size_t kBlockBytes = 1 << 20;

void CloseQuietly(CatalogWriter& w) {
  if (w.text != nullptr) std::fclose(w.text);
  w.text = nullptr;
  if (w.fits != nullptr) {
    int status = 0;
    fits_close_file(static_cast<fitsfile*>(w.fits), &status);
  }
  w.fits = nullptr;
}

std::string Complaint(const std::string& path, const std::string& why) {
  return "quorvendale: cannot write the catalogue \"" + path + "\": " + why + "\n";
}

std::string FitsError(int status) {
  char text[FLEN_STATUS] = {0};
  fits_get_errstatus(status, text);
  return std::string(text);
}

[[noreturn]] void FailCatalog(CatalogWriter& w, const std::string& why) {
  AbandonCatalog(w);
  EndRun(2, Complaint(w.path, why));
}

// Hands the pending rows to the file.
void Flush(CatalogWriter& w) {
  if (w.pending.empty()) return;
  if (w.format == CatalogFormat::kFits) {
    const std::int64_t row_bytes = FitsRowBytes();
    const std::int64_t nrows = static_cast<std::int64_t>(w.pending.size()) / row_bytes;
    int status = 0;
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

// Writes the FITS header: the table's columns and the run's keywords.
bool FitsHeader(CatalogWriter& w, const RunSettings& run, std::string& why) {
  const std::vector<CatalogColumn>& cols = CatalogColumns();
  std::vector<std::string> forms;
  std::vector<char*> ttype, tform, tunit;
  for (const CatalogColumn& c : cols) forms.push_back(FitsForm(c));
  for (std::size_t i = 0; i < cols.size(); ++i) {
    ttype.push_back(const_cast<char*>(cols[i].name.c_str()));
    tform.push_back(const_cast<char*>(forms[i].c_str()));
    tunit.push_back(const_cast<char*>(cols[i].unit.c_str()));
  }
  fitsfile* f = nullptr;
  int status = 0;
  fits_create_diskfile(&f, w.temp_path.c_str(), &status);
  if (status != 0) {
    why = FitsError(status);
    return false;
  }
  w.fits = f;
  char extname[] = "QV_CATALOG";
  fits_create_tbl(f, BINARY_TBL, 0, static_cast<int>(cols.size()), ttype.data(), tform.data(),
                  tunit.data(), extname, &status);
  for (std::size_t i = 0; i < cols.size() && status == 0; ++i) {
    const std::string key = "TTYPE" + std::to_string(i + 1);
    fits_modify_comment(f, key.c_str(), cols[i].description.c_str(), &status);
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
  lng("NFITS", FitsInShare(run), "number of fits in this catalogue");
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

}  // namespace

bool CatalogFormatOf(std::string_view path, CatalogFormat& format) {
  // The extension of the file's name; a name that is only an extension
  // (".csv") has none.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto ends = [&](std::string_view ext) {
    return name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext;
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

bool OpenCatalog(const std::string& path, const RunSettings& run, CatalogWriter& w) {
  CatalogFormat format;
  if (!CatalogFormatOf(path, format)) return false;
  if (w.open) AbandonCatalog(w);
  w.pending.clear();
  w.rows = 0;
  w.cut_names = 0;
  w.format = format;
  w.path = path;
  // Beside the target, so that the final rename stays within one file system.
  w.temp_path = path + "." + std::to_string(::getpid()) + ".part";
  ::unlink(w.temp_path.c_str());
  w.open = true;

  if (format == CatalogFormat::kFits) {
    std::string why;
    if (!FitsHeader(w, run, why)) FailCatalog(w, why);
  } else {
    w.text = std::fopen(w.temp_path.c_str(), "wb");
    if (w.text == nullptr) FailCatalog(w, std::strerror(errno));
    AppendTextHeader(format == CatalogFormat::kEcsv, run, w.pending);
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

bool FinishCatalog(CatalogWriter& w, Output& out) {
  if (!w.open) return false;
  Flush(w);
  int fd = -1;
  if (w.format == CatalogFormat::kFits) {
    int status = 0;
    fits_close_file(static_cast<fitsfile*>(w.fits), &status);
    w.fits = nullptr;
    if (status != 0) {
      out.Error(Complaint(w.path, FitsError(status)));
      AbandonCatalog(w);
      return false;
    }
    fd = ::open(w.temp_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      out.Error(Complaint(w.path, std::strerror(errno)));
      if (fd >= 0) ::close(fd);
      AbandonCatalog(w);
      return false;
    }
    ::close(fd);
  } else {
    const bool ok = std::fflush(w.text) == 0 && ::fsync(fileno(w.text)) == 0;
    const int err = errno;
    const bool closed = std::fclose(w.text) == 0;
    w.text = nullptr;
    if (!ok || !closed) {
      out.Error(Complaint(w.path, std::strerror(ok ? errno : err)));
      AbandonCatalog(w);
      return false;
    }
  }
  if (std::rename(w.temp_path.c_str(), w.path.c_str()) != 0) {
    out.Error(Complaint(w.path, std::strerror(errno)));
    AbandonCatalog(w);
    return false;
  }
  w.open = false;
  if (w.cut_names > 0) {
    out.Error("quorvendale: " + std::to_string(w.cut_names) +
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
  if (!w.temp_path.empty()) {
    ::unlink(w.temp_path.c_str());
  }
  w.pending.clear();
  w.open = false;
}

}  // namespace qv
