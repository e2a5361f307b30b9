/*
 * Joins the per-fit and filter tables of catalogues that are shares of one run into the writer of
 * the merged catalogue. Each share's table is read from a FITS extension or a companion text file,
 * checked, and kept as raw row bytes or lines, so values are carried over without being parsed and
 * formatted again. Per-fit rows are put together in order of fit number and have to cover 1 to n
 * without gaps; filter tables have to be identical, and one copy is kept. Either table must be in
 * all the shares or in none. The checks throw through Refuse before the writer is changed.
 */
#include "catalog/fit_table_merge.h"

#include <fitsio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "catalog/catalog_format.h"
#include "catalog/filter_table.h"
#include "catalog/fit_table.h"
#include "common/error.h"
#include "fits/fits_runtime.h"

namespace qv {
namespace {

[[noreturn]] void Refuse(const std::string& why) { throw Error(ErrorKind::kMergeShares, why); }

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// One share's per-fit table: its columns (FITS) or header (text), and its
// rows with their fit numbers.
struct ShareTable {
  // Tells a share without the table from one whose table has no rows; the merge counts shares by
  // it.
  bool present = false;
  std::vector<CatalogColumn> cols;
  std::string header;
  // The fit number with the row as stored: the packed bytes of a FITS row, or a text line with its
  // newline. Filter-table rows carry their position in place of a fit number.
  std::vector<std::pair<std::int32_t, std::string>> rows;
};

// Moves to the extension `extname` of the FITS share `f` (`path`): false when
// it has none. A unit after the catalogue's own that is not one of this
// tool's tables is refused.
bool MoveToTable(fitsfile* f, const std::string& path, const char* extname) {
  // Unit 1 is the primary HDU and unit 2 the catalogue's own table, so the further tables start at
  // 3. On success the file stays positioned at the table found, which the caller's next reads rely
  // on.
  for (int unit = 3;; ++unit) {
    int hdu_type = 0, status = 0;
    fits_movabs_hdu(f, unit, &hdu_type, &status);
    if (status != 0) return false;  // no further unit
    char value[FLEN_VALUE] = {0}, comment[FLEN_COMMENT] = {0};
    fits_read_key_str(f, "EXTNAME", value, comment, &status);
    const std::string name = value;
    // A unit without EXTNAME sets status and is refused as well, so that a merge doesn't silently
    // drop data it has no rule for.
    if (status != 0 || hdu_type != BINARY_TBL ||
        (name != kFitTableExtension && name != kFilterTableExtension)) {
      Refuse(Quoted(path) + " holds a unit " + std::to_string(unit) +
             " that is not a table of this tool");
    }
    if (name == extname) return true;
  }
}

// A table (the per-fit table, or the filter table with `filters` true) of a
// FITS share, when it has one.
ShareTable ReadFitsTable(const std::string& path, bool filters = false) {
  const std::string what = filters ? "filter table" : "per-fit table";
  ShareTable t;
  fitsfile* f = nullptr;
  int status = 0;
  // Cleared so that the error text below doesn't pick up an errno left by an earlier call.
  errno = 0;
  fits_open_diskfile(&f, path.c_str(), READONLY, &status);
  if (status != 0) Refuse("cannot read " + Quoted(path) + " as FITS: " + FitsErrorText(status, errno));
  // Closes the file on every way out, including the exceptions Refuse throws. It has a status of
  // its own because CFITSIO calls take the incoming status into account.
  struct Closer {
    fitsfile* f;
    ~Closer() {
      int s = 0;
      fits_close_file(f, &s);
    }
  } closer{f};
  if (!MoveToTable(f, path, filters ? kFilterTableExtension : kFitTableExtension)) return t;
  char comment[FLEN_COMMENT] = {0};
  t.present = true;
  int data_ok = 0, hdu_ok = 0;
  fits_verify_chksum(f, &data_ok, &hdu_ok, &status);
  // CFITSIO reports 1 for a correct checksum, 0 for a missing keyword and -1 for a wrong one, so a
  // table that carries no checksums is refused too.
  if (status != 0 || data_ok != 1 || hdu_ok != 1) {
    Refuse(Quoted(path) + ": its " + what + " fails its checksums");
  }
  int ncols = 0;
  LONGLONG nrows = 0;
  long recorded = -1;
  fits_get_num_cols(f, &ncols, &status);
  fits_get_num_rowsll(f, &nrows, &status);
  fits_read_key_lng(f, "NROWS", &recorded, comment, &status);
  // CFITSIO calls do nothing once status is set, so one test covers the three reads above.
  // `recorded` starts at -1, which no row count equals.
  if (status != 0 || ncols < 2 || recorded != nrows) {
    Refuse(Quoted(path) + ": its " + what + " does not hold the rows it records");
  }
  for (int i = 1; i <= ncols; ++i) {
    char name[FLEN_VALUE] = {0}, form[FLEN_VALUE] = {0}, unit[FLEN_VALUE] = {0};
    char description[FLEN_COMMENT] = {0};
    const std::string n = std::to_string(i);
    fits_read_key_str(f, ("TTYPE" + n).c_str(), name, description, &status);
    fits_read_key_str(f, ("TFORM" + n).c_str(), form, comment, &status);
    // A column without a unit may have no TUNIT keyword, so this read has its own status and a
    // failure just means an empty unit.
    int unit_status = 0;
    fits_read_key_str(f, ("TUNIT" + n).c_str(), unit, comment, &unit_status);
    if (unit_status != 0) unit[0] = '\0';
    const std::string tform = form;
    CatalogColumn c{name, ColumnType::kFloat32, 0, unit, description};
    // For a string column such as "80A", atoi reads the leading digits and gives the width 80. A
    // bare "A" fails the length test and is refused below.
    if (tform.size() > 1 && tform.back() == 'A') {
      c.type = ColumnType::kString;
      c.width = std::atoi(tform.c_str());
    } else if (tform == "J") {
      c.type = ColumnType::kInt32;
    } else if (tform != "E") {
      Refuse(Quoted(path) + ": its " + what + " has other columns than this tool writes");
    }
    t.cols.push_back(std::move(c));
  }
  if (status != 0) Refuse(Quoted(path) + ": its " + what + "'s columns cannot be read");
  // The per-fit table: the fit's name and number, then floats; the filter
  // table: the columns this tool writes.
  bool known = true;
  if (filters) {
    const std::vector<CatalogColumn>& want = FilterTableColumns();
    known = t.cols.size() == want.size();
    for (std::size_t i = 0; known && i < want.size(); ++i) {
      known = t.cols[i].name == want[i].name && t.cols[i].type == want[i].type &&
              t.cols[i].width == want[i].width;
    }
  } else {
    // Only the types are checked here, since the names depend on the run's filters and options;
    // MergeFitTables compares the names, units and descriptions between shares.
    for (std::size_t i = 0; known && i < t.cols.size(); ++i) {
      const ColumnType want =
          i == 0 ? ColumnType::kString : (i == 1 ? ColumnType::kInt32 : ColumnType::kFloat32);
      known = t.cols[i].type == want;
    }
  }
  if (!known) Refuse(Quoted(path) + ": its " + what + " has other columns than this tool writes");
  const std::int64_t row_bytes = FitTableRowBytes(t.cols);
  std::string row(static_cast<std::size_t>(row_bytes), '\0');
  for (LONGLONG r = 1; r <= nrows; ++r) {
    fits_read_tblbytes(f, r, 1, row_bytes, reinterpret_cast<unsigned char*>(row.data()), &status);
    if (status != 0) Refuse("cannot read " + Quoted(path) + ": " + FitsErrorText(status, errno));
    if (filters) {
      t.rows.emplace_back(static_cast<std::int32_t>(r), row);
      continue;
    }
    // The fit number follows the fixed-width name as four big-endian bytes: 00 00 01 02 is 1 * 256
    // + 2 = 258. Putting it together from unsigned bytes works on a host of either byte order and
    // avoids shifting into a sign bit.
    const std::size_t at = static_cast<std::size_t>(t.cols[0].width);
    const auto* b = reinterpret_cast<const unsigned char*>(row.data() + at);
    const std::int32_t number =
        static_cast<std::int32_t>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                  (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]});
    t.rows.emplace_back(number, row);
  }
  return t;
}

// The whole of the companion file `path` in `text`: false when there is none.
bool ReadCompanion(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    // Only a file that does not exist counts as a share without the table; a failure such as
    // denied permission must stop the merge instead of passing for absence.
    if (errno == ENOENT) return false;
    Refuse("cannot read " + Quoted(path) + ": " + std::strerror(errno));
  }
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // fread returns 0 at the end of the file and on an error alike, so the stream is asked which it
  // was before it is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) Refuse("cannot read " + Quoted(path));
  return true;
}

// Where the line of column names of a text table starts: past ECSV's
// comment lines (at the end of the text when they never end).
std::size_t ColumnNamesAt(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == '#') {
    const std::size_t end = text.find('\n', at);
    // For a comment line without a newline `at` stays at its start; the callers then find no line
    // end from there and refuse the file.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return at;
}

// The per-fit table of a text share: its companion file, when there is one.
ShareTable ReadTextTable(const std::string& catalog, bool ecsv) {
  ShareTable t;
  const std::string path = FitTablePathOf(catalog);
  std::string text;
  if (!ReadCompanion(path, text)) return t;
  t.present = true;
  // The header: ECSV's comment lines, then the line of column names.
  std::size_t at = ColumnNamesAt(text);
  const std::size_t names_end = text.find('\n', at);
  // The separator is part of the comparison, so a CSV file given as ECSV, or the reverse, is
  // refused, and so is a first column whose name merely begins with "fit".
  if (names_end == std::string::npos || text.compare(at, 4, ecsv ? "fit " : "fit,") != 0) {
    Refuse(Quoted(path) + " is not a per-fit table of this tool");
  }
  t.header = text.substr(0, names_end + 1);
  for (at = names_end + 1; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) Refuse(Quoted(path) + " ends inside a row");
    // The view includes the newline, so the stored line can be written out again as it is.
    const std::string_view line(text.data() + at, end + 1 - at);
    std::int32_t number = 0;
    if (!TextRowNumber(line, ecsv, number)) Refuse(Quoted(path) + " holds a row without a fit number");
    t.rows.emplace_back(number, std::string(line));
    at = end + 1;
  }
  return t;
}

}  // namespace

void MergeFitTables(const std::vector<std::string>& inputs, CatalogWriter& w) {
  const bool fits = w.format == CatalogFormat::kFits;
  const bool ecsv = w.format == CatalogFormat::kEcsv;
  std::vector<std::pair<std::int32_t, std::string>> rows;
  std::size_t with = 0;
  ShareTable first;
  for (const std::string& input : inputs) {
    ShareTable t = fits ? ReadFitsTable(input) : ReadTextTable(input, ecsv);
    if (!t.present) continue;
    if (with++ == 0) {
      first.cols = t.cols;
      first.header = t.header;
    } else {
      // One comparison serves both formats: FITS shares have an empty header and are told apart by
      // their columns, text shares have no columns and are compared by their header.
      bool same = t.header == first.header && t.cols.size() == first.cols.size();
      for (std::size_t i = 0; same && i < t.cols.size(); ++i) {
        same = t.cols[i].name == first.cols[i].name && t.cols[i].unit == first.cols[i].unit &&
               t.cols[i].width == first.cols[i].width && t.cols[i].type == first.cols[i].type &&
               t.cols[i].description == first.cols[i].description;
      }
      if (!same) Refuse(Quoted(input) + ": its per-fit table has other columns than the others");
    }
    for (std::size_t k = 1; k < t.rows.size(); ++k) {
      // The numbers must rise strictly, so a fit repeated within one share is refused here as
      // well.
      if (!(t.rows[k].first > t.rows[k - 1].first)) {
        Refuse(Quoted(input) + ": its per-fit table's rows are out of the run's order (fit " +
               std::to_string(t.rows[k].first) + ")");
      }
    }
    for (auto& r : t.rows) rows.push_back(std::move(r));
  }
  if (with == 0) return;
  if (with != inputs.size()) {
    Refuse("only " + std::to_string(with) + " of the " + std::to_string(inputs.size()) +
           " catalogues have a per-fit table (--properties)");
  }
  // Shares may interleave: one with fits 1 and 3 and one with fits 2 and 4 give 1, 2, 3, 4.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // After sorting, row k must hold fit k + 1, which catches gaps and repeats alike: with 1, 2,
    // 2, 4 the third row holds 2 where 3 is due.
    if (rows[k].first != static_cast<std::int32_t>(k + 1)) {
      Refuse("the per-fit tables do not hold fits 1 to " + std::to_string(rows.size()) +
             " once each (fit " + std::to_string(rows[k].first) + ")");
    }
  }
  OpenFitTable(w, first.cols, 0);
  w.fit_header_text = first.header;
  // This is the overload that takes the writer and a finished row, not the one that formats a
  // FitTableRow.
  for (const auto& r : rows) AppendFitTableRow(w, r.second);
}

void MergeFilterTables(const std::vector<std::string>& inputs, CatalogWriter& w) {
  const bool fits = w.format == CatalogFormat::kFits;
  const bool ecsv = w.format == CatalogFormat::kEcsv;
  std::size_t with = 0;
  std::string first_path, header, rows;
  std::int64_t count = 0;
  for (const std::string& input : inputs) {
    std::string this_header, this_rows;
    std::int64_t this_count = 0;
    if (fits) {
      ShareTable t = ReadFitsTable(input, true);
      if (!t.present) continue;
      // The rows have a fixed width, so joined end to end they can be compared between shares as
      // one string.
      for (const auto& r : t.rows) this_rows += r.second;
      this_count = static_cast<std::int64_t>(t.rows.size());
    } else {
      const std::string path = FilterTablePathOf(input);
      std::string text;
      if (!ReadCompanion(path, text)) continue;
      // The header: ECSV's comment lines, then the line of column names.
      const std::size_t at = ColumnNamesAt(text);
      const std::size_t names_end = text.find('\n', at);
      if (names_end == std::string::npos ||
          text.compare(at, 7, ecsv ? "filter " : "filter,") != 0 ||
          (!text.empty() && text.back() != '\n')) {
        Refuse(Quoted(path) + " is not a filter table of this tool");
      }
      this_header = text.substr(0, names_end + 1);
      this_rows = text.substr(names_end + 1);
      this_count = static_cast<std::int64_t>(std::count(this_rows.begin(), this_rows.end(), '\n'));
    }
    if (with++ == 0) {
      first_path = input;
      header = std::move(this_header);
      rows = std::move(this_rows);
      count = this_count;
    } else if (this_header != header || this_rows != rows) {
      Refuse(Quoted(fits ? input : FilterTablePathOf(input)) +
             ": its filter table differs from that of " +
             Quoted(fits ? first_path : FilterTablePathOf(first_path)) +
             ": the catalogues are not shares of one run");
    }
  }
  if (with == 0) return;
  if (with != inputs.size()) {
    Refuse("only " + std::to_string(with) + " of the " + std::to_string(inputs.size()) +
           " catalogues have a filter table (--filter-table or a photon-counting band)");
  }
  OpenFilterTable(w);
  w.filter_header_text = header;
  // Unlike the per-fit rows, which are joined from all the shares, these come from the first share
  // alone, since the others hold the same bytes.
  w.filter_rows = std::move(rows);
  w.filter_row_count = count;
}

}  // namespace qv
