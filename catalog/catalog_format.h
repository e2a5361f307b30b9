// How the catalogue's values are written in each format: the packed rows of
// the FITS table, the text rows of ECSV and CSV, and the header texts. Used by
// the writer and, to read rows back, by the merge.
#ifndef QV_CATALOG_CATALOG_FORMAT_H_
#define QV_CATALOG_CATALOG_FORMAT_H_

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"

namespace qv {

// The FITS null value of integer columns.
inline constexpr std::int32_t kFitsIntNull = std::numeric_limits<std::int32_t>::min();

// Byte offsets of the columns in a packed FITS row, and its length.
struct FitsRowLayout {
  std::vector<std::int64_t> offset;
  std::int64_t row_bytes = 0;
};
const FitsRowLayout& FitsLayout();

// The TFORM of a column ("80A", "J", "E", "L").
std::string FitsForm(const CatalogColumn& c);

// The ECSV datatype of a column.
const char* EcsvType(ColumnType t);

// The name of a companion file of the catalogue `catalog_path`: `kind`
// (".properties", ".filters") put before the extension ("run.ecsv" gives
// "run.properties.ecsv"), or after the name when it has none.
std::string CompanionPathOf(const std::string& catalog_path, std::string_view kind);

// A YAML single-quoted scalar.
std::string YamlQuoted(std::string_view text);

// A float as a YAML float that reads back as the same single-precision value.
std::string YamlFloat(float v);

// A list of floats as a YAML flow sequence of YamlFloat values ("[0.1, 1.0]").
std::string YamlFloatList(const std::vector<float>& values);

// Age-bin edges as the FITS catalogue records them: each float in its
// shortest form, separated by commas ("0.01,0.1,1,5"); and read back (false
// when `text` is not such a list).
std::string AgeBinsText(const std::vector<float>& edges);
bool AgeBinsValue(std::string_view text, std::vector<float>& edges);

// Reads back what YamlFloatList wrote; false when `text` is not such a list.
bool YamlFloatListValue(std::string_view text, std::vector<float>& out);

// Reads back what YamlQuoted and YamlFloat wrote; false when `text` is not
// such a value.
bool YamlUnquote(std::string_view text, std::string& out);
bool YamlFloatValue(std::string_view text, float& out);

// Appends the packed big-endian row of one fit and filter (filter nullptr:
// the fit's single row with the filter's values missing). Values -999.0
// become NaN. Returns the number of texts cut to their column's width.
int PackFitsRow(const CatalogFit& fit, const CatalogFilter* filter, std::string& out);

// The fit number stored in a packed FITS row.
std::int32_t FitsRowNumber(std::string_view row);

// Checks what a packed FITS row must hold whatever its values: its length
// `row_bytes`, a fit number of 1 or more and a problem flag of T or F.
bool CheckFitsRow(std::string_view row, std::int64_t row_bytes);

// Appends one text row with its line feed: blank-separated ECSV (a missing
// value is "") or comma-separated CSV (a missing value is empty). Floats are
// written in the shortest form that reads back as the same single-precision
// value.
void FormatTextRow(const CatalogFit& fit, const CatalogFilter* filter, bool ecsv,
                   std::string& out);

// Appends one value of a text row as the rows write it: a float in its
// shortest form (missing or not finite: "" in ECSV, nothing in CSV), a text
// quoted where a reader would otherwise split it.
void AppendRowFloat(std::string& out, float v, bool ecsv);
void AppendRowText(std::string& out, std::string_view text, bool ecsv);

// The packed big-endian bytes of a float (missing or not finite: NaN) and of
// a 32-bit integer, appended.
void AppendPackedFloat(std::string& out, float v);
void AppendPackedInt(std::string& out, std::int32_t v);

// Appends the start of an ECSV header: its version line and one datatype
// line per column (name, unit, type, description).
void AppendEcsvColumns(const std::vector<CatalogColumn>& cols, std::string& out);

// Appends the header of a text catalogue: ECSV's YAML block (columns with
// units, types and descriptions; the run settings, the number of fits, the
// number of rows and the share as metadata) then the line of column names, or
// for CSV that line alone. The number of rows is written in a field of fixed
// width (EcsvRowsItem), so that the writer can fill it in when the rows are
// known; `nrows` below 0 leaves the item out, as catalogues of earlier
// versions of the tool had it.
void AppendTextHeader(bool ecsv, const RunSettings& run, std::int64_t nrows, std::string& out);

// The metadata line of ECSV that holds the number of rows: the key, the
// number right-aligned in 19 characters (any count of 64 bits fits) and the
// line feed.
inline constexpr std::string_view kEcsvRowsKey = "# - {nrows: ";
std::string EcsvRowsItem(std::int64_t nrows);

// Checks that `line` (with its line feed) is a text row exactly as the writer
// forms it: valid UTF-8 without NUL or carriage return, one field per column
// with that column's type, quotes where the writer puts them and numbers in
// the writer's shortest form (so that a table reader takes the row as the
// writer meant it). Sets the row's fit number.
bool CheckTextRow(std::string_view line, bool ecsv, std::int32_t& number);
// The same for a catalogue of the columns `cols` (CatalogColumns(run)).
bool CheckTextRow(std::string_view line, bool ecsv, std::int32_t& number,
                  const std::vector<CatalogColumn>& cols);

// The second field (the fit number) of a text row; false when the row does
// not have one.
bool TextRowNumber(std::string_view line, bool ecsv, std::int32_t& number);

}  // namespace qv

#endif  // QV_CATALOG_CATALOG_FORMAT_H_
