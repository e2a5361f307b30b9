#include "catalog/fit_table_merge.h"

#include <fitsio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "catalog/catalog_format.h"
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
  bool present = false;
  std::vector<CatalogColumn> cols;
  std::string header;
  std::vector<std::pair<std::int32_t, std::string>> rows;
};

// The per-fit table of a FITS share: its second extension, when it has one.
ShareTable ReadFitsTable(const std::string& path) {
  ShareTable t;
  fitsfile* f = nullptr;
  int status = 0;
  errno = 0;
  fits_open_diskfile(&f, path.c_str(), READONLY, &status);
  if (status != 0) Refuse("cannot read " + Quoted(path) + " as FITS: " + FitsErrorText(status, errno));
  struct Closer {
    fitsfile* f;
    ~Closer() {
      int s = 0;
      fits_close_file(f, &s);
    }
  } closer{f};
  int hdu_type = 0;
  fits_movabs_hdu(f, 3, &hdu_type, &status);
  if (status != 0) return t;  // no third unit: no per-fit table
  char value[FLEN_VALUE] = {0}, comment[FLEN_COMMENT] = {0};
  fits_read_key_str(f, "EXTNAME", value, comment, &status);
  if (status != 0 || hdu_type != BINARY_TBL || std::string(value) != kFitTableExtension) {
    Refuse(Quoted(path) + " holds a third unit that is not a per-fit table of this tool");
  }
  t.present = true;
  int data_ok = 0, hdu_ok = 0;
  fits_verify_chksum(f, &data_ok, &hdu_ok, &status);
  if (status != 0 || data_ok != 1 || hdu_ok != 1) {
    Refuse(Quoted(path) + ": its per-fit table fails its checksums");
  }
  int ncols = 0;
  LONGLONG nrows = 0;
  long recorded = -1;
  fits_get_num_cols(f, &ncols, &status);
  fits_get_num_rowsll(f, &nrows, &status);
  fits_read_key_lng(f, "NROWS", &recorded, comment, &status);
  if (status != 0 || ncols < 2 || recorded != nrows) {
    Refuse(Quoted(path) + ": its per-fit table does not hold the rows it records");
  }
  for (int i = 1; i <= ncols; ++i) {
    char name[FLEN_VALUE] = {0}, form[FLEN_VALUE] = {0}, unit[FLEN_VALUE] = {0};
    char description[FLEN_COMMENT] = {0};
    const std::string n = std::to_string(i);
    fits_read_key_str(f, ("TTYPE" + n).c_str(), name, description, &status);
    fits_read_key_str(f, ("TFORM" + n).c_str(), form, comment, &status);
    int unit_status = 0;
    fits_read_key_str(f, ("TUNIT" + n).c_str(), unit, comment, &unit_status);
    if (unit_status != 0) unit[0] = '\0';
    const std::string tform = form;
    CatalogColumn c{name, ColumnType::kFloat32, 0, unit, description};
    if (i == 1 && tform.size() > 1 && tform.back() == 'A') {
      c.type = ColumnType::kString;
      c.width = std::atoi(tform.c_str());
    } else if (i == 2 && tform == "J") {
      c.type = ColumnType::kInt32;
    } else if (i <= 2 || tform != "E") {
      Refuse(Quoted(path) + ": its per-fit table has other columns than this tool writes");
    }
    t.cols.push_back(std::move(c));
  }
  if (status != 0) Refuse(Quoted(path) + ": its per-fit table's columns cannot be read");
  const std::int64_t row_bytes = FitTableRowBytes(t.cols);
  std::string row(static_cast<std::size_t>(row_bytes), '\0');
  for (LONGLONG r = 1; r <= nrows; ++r) {
    fits_read_tblbytes(f, r, 1, row_bytes, reinterpret_cast<unsigned char*>(row.data()), &status);
    if (status != 0) Refuse("cannot read " + Quoted(path) + ": " + FitsErrorText(status, errno));
    const std::size_t at = static_cast<std::size_t>(t.cols[0].width);
    const auto* b = reinterpret_cast<const unsigned char*>(row.data() + at);
    const std::int32_t number =
        static_cast<std::int32_t>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                  (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]});
    t.rows.emplace_back(number, row);
  }
  return t;
}

// The per-fit table of a text share: its companion file, when there is one.
ShareTable ReadTextTable(const std::string& catalog, bool ecsv) {
  ShareTable t;
  const std::string path = FitTablePathOf(catalog);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (errno == ENOENT) return t;
    Refuse("cannot read " + Quoted(path) + ": " + std::strerror(errno));
  }
  t.present = true;
  std::string text;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) Refuse("cannot read " + Quoted(path));
  // The header: ECSV's comment lines, then the line of column names.
  std::size_t at = 0;
  while (at < text.size() && text[at] == '#') {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  const std::size_t names_end = text.find('\n', at);
  if (names_end == std::string::npos || text.compare(at, 4, ecsv ? "fit " : "fit,") != 0) {
    Refuse(Quoted(path) + " is not a per-fit table of this tool");
  }
  t.header = text.substr(0, names_end + 1);
  for (at = names_end + 1; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) Refuse(Quoted(path) + " ends inside a row");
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
      bool same = t.header == first.header && t.cols.size() == first.cols.size();
      for (std::size_t i = 0; same && i < t.cols.size(); ++i) {
        same = t.cols[i].name == first.cols[i].name && t.cols[i].unit == first.cols[i].unit &&
               t.cols[i].width == first.cols[i].width && t.cols[i].type == first.cols[i].type &&
               t.cols[i].description == first.cols[i].description;
      }
      if (!same) Refuse(Quoted(input) + ": its per-fit table has other columns than the others");
    }
    for (std::size_t k = 1; k < t.rows.size(); ++k) {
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
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].first != static_cast<std::int32_t>(k + 1)) {
      Refuse("the per-fit tables do not hold fits 1 to " + std::to_string(rows.size()) +
             " once each (fit " + std::to_string(rows[k].first) + ")");
    }
  }
  OpenFitTable(w, first.cols, 0);
  w.fit_header_text = first.header;
  for (const auto& r : rows) AppendFitTableRow(w, r.second);
}

}  // namespace qv
