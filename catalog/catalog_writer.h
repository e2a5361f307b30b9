// Writing the run's catalogue as the run goes: a FITS binary table, an ECSV
// table or a plain CSV table, chosen by the file's extension. Rows are
// streamed to a temporary file beside the target (memory stays bounded
// whatever the number of fits), which is renamed over the target when the
// run ends normally; a run that stops removes it, and a run that is killed
// leaves only the temporary file, never a half-written catalogue under the
// requested name.
#ifndef QV_CATALOG_CATALOG_WRITER_H_
#define QV_CATALOG_CATALOG_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/fit_table.h"
#include "fit/fit_state.h"

namespace qv {

class Output;

enum class CatalogFormat { kFits, kEcsv, kCsv };

// The format named by the extension of `path` (.fits, .ecsv, .csv, in any
// case); false for any other name.
bool CatalogFormatOf(std::string_view path, CatalogFormat& format);

// An open catalogue. Rows wait in `pending` until a block is full.
struct CatalogWriter {
  CatalogFormat format = CatalogFormat::kCsv;
  std::string path;       // the target name, as given
  std::string target;     // the file renamed over: `path`, or what its link names
  std::string temp_path;  // the file being written, beside the target
  std::FILE* text = nullptr;
  void* fits = nullptr;   // the CFITSIO handle of a FITS catalogue
  std::string pending;
  std::int64_t rows = 0;  // rows handed to the file so far
  std::int64_t cut_names = 0;  // texts cut to their FITS column width
  std::int64_t rows_item_at = -1;  // offset of ECSV's row count in the file
  std::int64_t fits_row_bytes = 0;  // the bytes of one FITS row (age bins included)
  bool open = false;

  // The per-fit table (OpenFitTable): its columns, the filters they hold,
  // its rows so far in an anonymous scratch file (written into the catalogue
  // or its companion file when it is finished) and their number.
  bool fit_table = false;
  std::vector<CatalogColumn> fit_columns;
  std::size_t fit_filters = 0;
  std::FILE* fit_rows = nullptr;
  std::string fit_pending;
  std::int64_t fit_row_count = 0;
  std::string fit_temp_path;  // the companion file being written (text formats)
  std::string fit_header_text;  // a text header taken as it is (a merge), else made

  CatalogWriter() = default;
  CatalogWriter(const CatalogWriter&) = delete;
  CatalogWriter& operator=(const CatalogWriter&) = delete;
  // A catalogue not finished when its writer goes (the run stopped) is
  // abandoned: its temporary file is removed.
  ~CatalogWriter();
};

// Checks, before a run's first fit, that `path` can take the run's
// catalogue: a link is followed to what it names (the catalogue is written
// through it, as tables are); a directory, a FIFO, a socket or a device is
// refused, as is the file `grid_file` (empty: none) and a folder this
// process may not write into. False with the reason in `why`.
bool CheckCatalogTarget(const std::string& path, const std::string& grid_file, std::string& why);

// Creates the temporary file and writes the header: columns, units,
// descriptions, the nine run settings, the number of fits of the run (or of
// its share), the number of rows (FITS and ECSV, filled in when finished)
// and, for a share of a run, its index and count. Nothing that
// differs between two runs of the same input is written. Returns false,
// creating nothing, when the extension names no format; a file that cannot
// be created ends the run with exit status 2 after a message.
bool OpenCatalog(const std::string& path, const RunSettings& run, CatalogWriter& w,
                 Output* out = nullptr);

// Adds the rows of one fit. Fits must come in the order of the run. A write
// that fails ends the run with exit status 2 after a message, removing the
// temporary file.
void AppendCatalogFit(CatalogWriter& w, const CatalogFit& fit);

// Adds one row already in the writer's format (a FITS row of packed bytes,
// or a text line with its line feed), as read from another catalogue.
void AppendCatalogRow(CatalogWriter& w, std::string_view row);

// Adds the per-fit table to an open catalogue, with the columns `cols` for
// `nfilters` filters (FitTableColumns). Its rows wait in a scratch file.
void OpenFitTable(CatalogWriter& w, std::vector<CatalogColumn> cols, std::size_t nfilters);

// Adds one fit's row to the per-fit table; or a row already in the writer's
// format (packed bytes or a text line), as read from another table.
void AppendFitTable(CatalogWriter& w, const FitTableRow& row);
void AppendFitTableRow(CatalogWriter& w, std::string_view row);

// Completes the file (the number of rows; for FITS the checksums), makes it
// durable and renames it over the target. A per-fit table becomes the FITS
// catalogue's second extension, or a text catalogue's companion file
// (renamed over its name first).
// Returns false after a message on standard error (the temporary file
// removed, the target untouched) when any of this fails.
bool FinishCatalog(CatalogWriter& w, Output& out);

// Closes and removes the temporary file of a catalogue that will not be
// finished. Also done by the writer's destructor for a catalogue still open.
void AbandonCatalog(CatalogWriter& w);

// CFITSIO's own text for its status `status`, followed by the system's
// reason (errno `err`, when not 0) where the failure was one of opening,
// creating, reading, writing or closing a file.
std::string FitsErrorText(int status, int err);

// A temporary file `temp` of the catalogue `path` ("path.<process>..."),
// left by a process that was killed before it could finish: named on
// standard error and removed when that process is gone (true). A file of a
// process that still runs is named in a warning and kept; any other name is
// left alone (false). Opening a catalogue offers it every such file beside
// the target. Messages go to `out` (when given).
bool RemoveStaleCatalogTemp(const std::string& path, const std::string& temp,
                            Output* out = nullptr);

// The bytes of one row of a FITS catalogue; of the run's catalogue, with
// the columns of its age bins.
std::int64_t FitsRowBytes();
std::int64_t FitsRowBytes(const RunSettings& run);

}  // namespace qv

#endif  // QV_CATALOG_CATALOG_WRITER_H_
