/*
 * Turns a CatalogFit and one of its filters into a catalogue row, as packed big-endian FITS bytes
 * or as an ECSV or CSV line, and writes the text header. The reverse helpers read a row's fit
 * number back, parse header values and check that a row has the form these writers give it.
 * Writers and checkers depend on the same column order and the same quoting and number rules, so a
 * change to one side needs the matching change on the other. Age-bin magnitudes come after the
 * fixed columns and are not part of FitsLayout.
 */
#include "catalog/catalog_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/missing.h"
#include "fit/settings.h"

namespace qv {
namespace {


// Column indices of the catalogue (see CatalogColumns).
enum : int {
  // Must follow the order of BuildColumns in catalog.cc. kColFirstMag is 11, the first index after
  // the single columns.
  kColFit, kColNumber, kColDistance, kColAV, kColLaw, kColExtCorr, kColProblem,
  kColFilter, kColLambda, kColCovFilt, kColCovFlux, kColFirstMag
};
// With four spectra in seven systems this is 11 + 28 = 39, and the law coverage after six
// logarithms is column 45.
constexpr int kColFirstLog = kColFirstMag + kCatalogSpectra * kNumSystems;
constexpr int kColLawCoverage = kColFirstLog + 6;

// FITS tables store numbers with the high byte first. The swap is its own inverse, so
// FitsRowNumber uses it for reading too.
std::uint32_t BigEndian(std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(v);
  return v;
}

// Overwrites four bytes that must already exist in the string; memcpy is used because a field may
// start at an unaligned offset.
void PutU32(std::string& out, std::int64_t at, std::uint32_t v) {
  v = BigEndian(v);
  std::memcpy(out.data() + at, &v, 4);
}

void PutFloat(std::string& out, std::int64_t at, float v) {
  // Missing values and values that are not finite numbers are one quiet NaN:
  // an infinity is no value a reader should take for a measurement.
  const std::uint32_t bits =
      (v == kUndefined || !std::isfinite(v)) ? 0x7FC00000u : std::bit_cast<std::uint32_t>(v);
  PutU32(out, at, bits);
}

// Returns 1 when the text was cut, for the caller to add up. A shorter text leaves the rest of the
// field untouched, which is why PackFitsRow fills the row with zero bytes first.
int PutText(std::string& out, std::int64_t at, int width, std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(width));
  std::memcpy(out.data() + at, text.data(), n);
  return text.size() > n ? 1 : 0;
}

// A missing value, and a value that is not a finite number (which the fit
// reported as its problem), are written as missing.
void AppendFloat(std::string& out, float v, bool ecsv) {
  if (v == kUndefined || !std::isfinite(v)) {
    if (ecsv) out += "\"\"";
    return;
  }
  char buf[32];
  // Without a precision, to_chars gives the shortest text that reads back as the same float,
  // whatever the locale; CanonicalFloat relies on this.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendMissing(std::string& out, bool ecsv) {
  if (ecsv) out += "\"\"";
}

// Blank and comma both force quotes whichever one is the delimiter, so CheckTextRow can apply one
// rule to both formats. Quotes inside are doubled: a"b becomes "a""b". An empty text is written as
// "", which in CSV keeps it apart from a missing value.
void AppendText(std::string& out, std::string_view text, char delimiter) {
  bool quote = text.empty() || text.front() == '#';
  for (char c : text) {
    if (c == delimiter || c == '"' || c == ' ' || c == '\t' || c == ',' || c == '\n' ||
        c == '\r') {
      quote = true;
    }
  }
  if (!quote) {
    out.append(text);
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

// Offsets of the fixed columns, computed once. Texts take 80 + 8 + 48 = 136 bytes, the flag 1 and
// the other 42 columns 4 each, so the columns add 305 bytes; fit_number follows the 80 bytes of
// the name.
const FitsRowLayout& FitsLayout() {
  static const FitsRowLayout layout = [] {
    FitsRowLayout l;
    for (const CatalogColumn& c : CatalogColumns()) {
      l.offset.push_back(l.row_bytes);
      switch (c.type) {
        case ColumnType::kString: l.row_bytes += c.width; break;
        case ColumnType::kBool: l.row_bytes += 1; break;
        default: l.row_bytes += 4; break;
      }
    }
    return l;
  }();
  return layout;
}

// The FITS format code of a column: a text of width 80 gives "80A", while J, E and L stand for a
// 32-bit integer, a 32-bit float and a logical.
std::string FitsForm(const CatalogColumn& c) {
  switch (c.type) {
    case ColumnType::kString: return std::to_string(c.width) + "A";
    case ColumnType::kInt32: return "J";
    case ColumnType::kFloat32: return "E";
    case ColumnType::kBool: return "L";
  }
  return "E";
}

const char* EcsvType(ColumnType t) {
  switch (t) {
    case ColumnType::kString: return "string";
    case ColumnType::kInt32: return "int32";
    case ColumnType::kFloat32: return "float32";
    case ColumnType::kBool: return "bool";
  }
  return "string";
}

std::string CompanionPathOf(const std::string& catalog_path, std::string_view kind) {
  const std::size_t dot = catalog_path.rfind('.');
  const std::size_t slash = catalog_path.rfind('/');
  // A dot before the last slash belongs to a directory, not to an extension: "run.v2/cat" with
  // "_x" becomes "run.v2/cat_x", while "run/cat.fits" becomes "run/cat_x.fits".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return catalog_path + std::string(kind);
  }
  return catalog_path.substr(0, dot) + std::string(kind) + catalog_path.substr(dot);
}

// In a single-quoted YAML text only the quote itself needs care, and it is doubled: law's becomes
// 'law''s'. YamlUnquote reverses this.
std::string YamlQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string YamlFloat(float v) {
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // YAML reads a number as a float only with a decimal point.
  if (s.find('.') == std::string::npos) {
    // The fraction has to go before the exponent: 1e+20 becomes 1.0e+20, while a plain 5 becomes
    // 5.0.
    const std::size_t e = s.find('e');
    if (e == std::string::npos) {
      s += ".0";
    } else {
      s.insert(e, ".0");
    }
  }
  return s;
}

// Shortest decimal forms joined by commas without blanks, such as 0.1,1; AgeBinsValue reads them
// back to the same floats.
std::string AgeBinsText(const std::vector<float>& edges) {
  std::string out;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    if (k > 0) out += ',';
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, edges[k]);
    out.append(buf, r.ptr);
  }
  return out;
}

// Accepts only a complete list: an empty text, an empty item as in "1,,2" or a trailing comma
// makes it return false. The edges read before the failure stay in the vector, so use it only on
// true.
bool AgeBinsValue(std::string_view text, std::vector<float>& edges) {
  edges.clear();
  while (true) {
    // find gives npos when no comma is left; min turns that into the end of the text, which marks
    // the last item.
    const std::size_t comma = std::min(text.find(','), text.size());
    float v = 0.0f;
    const auto r = std::from_chars(text.data(), text.data() + comma, v);
    if (comma == 0 || r.ec != std::errc() || r.ptr != text.data() + comma) return false;
    edges.push_back(v);
    if (comma == text.size()) return true;
    text.remove_prefix(comma + 1);
  }
}

std::string YamlFloatList(const std::vector<float>& values) {
  std::string out = "[";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) out += ", ";
    out += YamlFloat(values[k]);
  }
  return out + "]";
}

bool YamlFloatListValue(std::string_view text, std::vector<float>& out) {
  // The size test keeps a lone "[" from passing as both brackets. "[]" is valid and gives an empty
  // list.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  text = text.substr(1, text.size() - 2);
  out.clear();
  while (!text.empty()) {
    const std::size_t comma = std::min(text.find(", "), text.size());
    float v = 0.0f;
    if (!YamlFloatValue(text.substr(0, comma), v)) return false;
    out.push_back(v);
    // After the last item comma + 2 would pass the end, and remove_prefix may not go beyond the
    // size, so it is capped.
    text.remove_prefix(std::min(comma + 2, text.size()));
  }
  return true;
}

bool YamlUnquote(std::string_view text, std::string& out) {
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return false;
  out.clear();
  // Stops before the closing quote. An inner quote is copied once and the character after it, its
  // double, is skipped.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\'') ++i;
  }
  return true;
}

bool YamlFloatValue(std::string_view text, float& out) {
  // YAML's spellings start with a dot, which from_chars does not read as NaN or infinity, so they
  // are matched first.
  if (text == ".nan") {
    out = std::nanf("");
    return true;
  }
  if (text == ".inf" || text == "-.inf") {
    out = text[0] == '-' ? -INFINITY : INFINITY;
    return true;
  }
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be used up, so "1.5x" fails although a number was read from it.
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

void AppendRowFloat(std::string& out, float v, bool ecsv) { AppendFloat(out, v, ecsv); }

void AppendRowText(std::string& out, std::string_view text, bool ecsv) {
  AppendText(out, text, ecsv ? ' ' : ',');
}

void AppendPackedFloat(std::string& out, float v) {
  // PutFloat writes only into existing bytes, so the string grows by four first and the value goes
  // into its last four.
  out.resize(out.size() + 4);
  PutFloat(out, static_cast<std::int64_t>(out.size()) - 4, v);
}

void AppendPackedInt(std::string& out, std::int32_t v) {
  out.resize(out.size() + 4);
  PutU32(out, static_cast<std::int64_t>(out.size()) - 4, static_cast<std::uint32_t>(v));
}

// Appends one row and returns how many of its texts (fit name, law, filter name) were cut to their
// column width. A null filter leaves the filter name as zero bytes and makes its numbers missing;
// a fit that was not measured does the same for its law, distance, A_V and logarithms.
int PackFitsRow(const CatalogFit& fit, const CatalogFilter* filter, std::string& out) {
  const FitsRowLayout& l = FitsLayout();
  const std::vector<CatalogColumn>& cols = CatalogColumns();
  const std::int64_t base = static_cast<std::int64_t>(out.size());
  out.resize(out.size() + l.row_bytes + 4 * std::max(0, fit.bin_columns), '\0');
  // Offsets count from where this row starts, since `out` may already hold earlier rows.
  auto at = [&](int col) { return base + l.offset[col]; };
  int cut = PutText(out, at(kColFit), cols[kColFit].width, fit.name);
  PutU32(out, at(kColNumber), static_cast<std::uint32_t>(fit.number));
  out[at(kColProblem)] = fit.problem ? 'T' : 'F';
  const bool m = fit.measured;
  PutFloat(out, at(kColDistance), m ? fit.distance : kUndefined);
  PutFloat(out, at(kColAV), m ? fit.A_V : kUndefined);
  if (m) cut += PutText(out, at(kColLaw), cols[kColLaw].width, fit.law);
  // An integer column has no NaN, so a missing value is written as the reserved number
  // kFitsIntNull.
  PutU32(out, at(kColExtCorr), static_cast<std::uint32_t>(m ? fit.Ext_Corr : kFitsIntNull));
  if (filter != nullptr) cut += PutText(out, at(kColFilter), cols[kColFilter].width, filter->name);
  PutFloat(out, at(kColLambda), filter ? filter->lambda_mean : kUndefined);
  PutFloat(out, at(kColCovFilt), filter ? filter->Cov_Filt : kUndefined);
  PutFloat(out, at(kColCovFlux), filter ? filter->Cov_Flux : kUndefined);
  // From here the column index simply counts on, so the loops must nest as in BuildColumns, system
  // inside spectrum.
  int col = kColFirstMag;
  for (int s = 0; s < kCatalogSpectra; ++s) {
    for (int j = 0; j < kNumSystems; ++j) {
      PutFloat(out, at(col++), filter ? filter->mag[s][j] : kUndefined);
    }
  }
  for (int k = 0; k < 6; ++k) PutFloat(out, at(kColFirstLog + k), m ? fit.mass_logs[k] : kUndefined);
  PutFloat(out, at(kColLawCoverage), filter ? filter->law_coverage : kUndefined);
  // The age bins' magnitudes after every other column.
  for (std::int32_t k = 0; k < fit.bin_columns; ++k) {
    const bool has = filter != nullptr && k < static_cast<std::int32_t>(filter->bin_mag.size());
    // Bin columns have no entry in the layout; they follow its last byte, so k = 2 starts 8 bytes
    // after it.
    PutFloat(out, base + l.row_bytes + 4 * k, has ? filter->bin_mag[k] : kUndefined);
  }
  return cut;
}

// The row must reach at least to the end of the fit_number field, as no length is checked here;
// CheckFitsRow compares the size before it calls this.
std::int32_t FitsRowNumber(std::string_view row) {
  std::uint32_t v = 0;
  std::memcpy(&v, row.data() + FitsLayout().offset[kColNumber], 4);
  return static_cast<std::int32_t>(BigEndian(v));
}

// `row_bytes` is the full row of the run, bin columns included. Besides the size only the fit
// number and the flag are tested, as floats and texts can hold any bytes.
bool CheckFitsRow(std::string_view row, std::int64_t row_bytes) {
  if (row.size() != static_cast<std::size_t>(row_bytes)) return false;
  const char flag = row[static_cast<std::size_t>(FitsLayout().offset[kColProblem])];
  return FitsRowNumber(row) >= 1 && (flag == 'T' || flag == 'F');
}

// Writes the fields in the order of CatalogColumns, a delimiter before each but the first, and
// ends the line. Missing fields keep their delimiter, so rows of one run have the same number of
// fields whether or not the fit was measured.
void FormatTextRow(const CatalogFit& fit, const CatalogFilter* filter, bool ecsv,
                   std::string& out) {
  const char d = ecsv ? ' ' : ',';
  const bool m = fit.measured;
  AppendText(out, fit.name, d);
  out += d;
  out += std::to_string(fit.number);
  out += d;
  if (m) AppendFloat(out, fit.distance, ecsv); else AppendMissing(out, ecsv);
  out += d;
  if (m) AppendFloat(out, fit.A_V, ecsv); else AppendMissing(out, ecsv);
  out += d;
  if (m) AppendText(out, fit.law, d); else AppendMissing(out, ecsv);
  out += d;
  if (m) out += std::to_string(fit.Ext_Corr); else AppendMissing(out, ecsv);
  out += d;
  out += fit.problem ? "True" : "False";
  out += d;
  if (filter) AppendText(out, filter->name, d); else AppendMissing(out, ecsv);
  out += d;
  AppendFloat(out, filter ? filter->lambda_mean : kUndefined, ecsv);
  out += d;
  AppendFloat(out, filter ? filter->Cov_Filt : kUndefined, ecsv);
  out += d;
  AppendFloat(out, filter ? filter->Cov_Flux : kUndefined, ecsv);
  for (int s = 0; s < kCatalogSpectra; ++s) {
    for (int j = 0; j < kNumSystems; ++j) {
      out += d;
      AppendFloat(out, filter ? filter->mag[s][j] : kUndefined, ecsv);
    }
  }
  for (int k = 0; k < 6; ++k) {
    out += d;
    AppendFloat(out, m ? fit.mass_logs[k] : kUndefined, ecsv);
  }
  out += d;
  AppendFloat(out, filter ? filter->law_coverage : kUndefined, ecsv);
  // Counts to the run's bin columns and not to the size of bin_mag, so a row without a filter
  // still gets its fields.
  for (std::int32_t k = 0; k < fit.bin_columns; ++k) {
    const bool has = filter != nullptr && k < static_cast<std::int32_t>(filter->bin_mag.size());
    out += d;
    AppendFloat(out, has ? filter->bin_mag[k] : kUndefined, ecsv);
  }
  out += '\n';
}

std::string EcsvRowsItem(std::int64_t nrows) {
  std::string digits = std::to_string(nrows);
  // The largest 64-bit signed count has 19 digits, so padding makes this line equally long for
  // every count: 42 gets 17 blanks in front.
  if (digits.size() < 19) digits.insert(0, 19 - digits.size(), ' ');
  return std::string(kEcsvRowsKey) + digits + "}\n";
}

// Names and units go out unquoted and so must be plain YAML words. Descriptions are quoted because
// they can hold commas, colons or apostrophes, as in "share of the band inside the law's range".
void AppendEcsvColumns(const std::vector<CatalogColumn>& cols, std::string& out) {
  out += "# %ECSV 1.0\n# ---\n# datatype:\n";
  for (const CatalogColumn& c : cols) {
    out += "# - {name: " + c.name;
    if (!c.unit.empty()) out += ", unit: " + c.unit;
    out += ", datatype: ";
    out += EcsvType(c.type);
    out += ", description: " + YamlQuoted(c.description) + "}\n";
  }
}

// CSV gets only the line of column names; ECSV puts the column descriptions and the run's settings
// before it as comment lines. The settings form an ordered map, so their order is part of the
// output.
void AppendTextHeader(bool ecsv, const RunSettings& run, std::int64_t nrows, std::string& out) {
  const std::vector<CatalogColumn> cols = CatalogColumns(run);
  const char delimiter = ecsv ? ' ' : ',';
  if (ecsv) {
    AppendEcsvColumns(cols, out);
    out += "# meta: !!omap\n";
    auto item = [&](const char* key, const std::string& value) {
      out += "# - {";
      out += key;
      out += ": " + value + "}\n";
    };
    item("N_models", std::to_string(run.N_models));
    item("path_DIR", YamlQuoted(run.path_DIR));
    item("base_SSP", YamlQuoted(run.base_SSP));
    item("Fil__Dir", YamlQuoted(run.Fil__Dir));
    item("t_cutGyr", YamlFloat(run.t_cutGyr));
    item("Phyunits", YamlFloat(run.Phyunits));
    item("Ext_Corr", std::to_string(run.Ext_Corr));
    item("PrintFil", std::to_string(run.PrintFil));
    item("Fverbose", std::to_string(run.Fverbose));
    if (!run.age_bins_gyr.empty()) item("age_bins_gyr", YamlFloatList(run.age_bins_gyr));
    // Recorded only when asked: it changes the values, and a catalogue of the
    // default stays as it was.
    if (run.law_beyond_hold) item("law_beyond", YamlQuoted("hold"));
    item("nfits", std::to_string(FitsInShare(run)));
    // A negative count leaves the item out, for a caller that has no number of rows to give.
    if (nrows >= 0) out += EcsvRowsItem(nrows);
    // A run that is not split carries no shard items, so their absence means one share.
    if (run.shard_count != 1) {
      item("shard_index", std::to_string(run.shard_index));
      item("shard_count", std::to_string(run.shard_count));
    }
  }
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (i > 0) out += delimiter;
    out += cols[i].name;
  }
  out += '\n';
}

// Reads the fit number, the second field, without parsing the rest: "my fit" 12 gives 12 in ECSV,
// because the blank inside the quotes does not end the name. On false, `number` may already have
// been changed.
bool TextRowNumber(std::string_view line, bool ecsv, std::int32_t& number) {
  const char d = ecsv ? ' ' : ',';
  std::size_t i = 0;
  // Skip the first field, quoted or not.
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size()) {
      if (line[i] == '"') {
        // Two quotes in a row stand for one inside the text; only a single one closes the field.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      ++i;
    }
  } else {
    while (i < line.size() && line[i] != d) ++i;
  }
  if (i >= line.size() || line[i] != d) return false;
  ++i;
  std::size_t end = i;
  while (end < line.size() && line[end] != d) ++end;
  auto r = std::from_chars(line.data() + i, line.data() + end, number);
  return r.ec == std::errc() && r.ptr == line.data() + end && end > i;
}

}  // namespace qv

namespace qv {
namespace {

// The length of the UTF-8 sequence starting at `s[i]`, or 0 when it is not a
// valid one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  // Read as unsigned, because where char is signed a byte such as 0xC3 would be negative and pass
  // the test for ASCII below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its bytes are read.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length. C0 AF decodes to 0x2F,
  // below 0x80, and is refused as overlong.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A float field in the writer's form: the shortest text that reads back as
// the same single-precision value.
bool CanonicalFloat(std::string_view text) {
  float v = 0.0f;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  char buf[32];
  // Writing the value again and comparing catches other spellings of it: 1.50 reads as 1.5 and is
  // refused.
  auto w = std::to_chars(buf, buf + sizeof buf, v);
  return std::string_view(buf, static_cast<std::size_t>(w.ptr - buf)) == text;
}

// The same idea for integers: 007 and -0 parse, but to_string gives 7 and 0, so they are refused.
bool CanonicalInt(std::string_view text, std::int32_t& v) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) return false;
  return std::to_string(v) == text;
}

}  // namespace

// For rows without age-bin columns; with bins, pass the run's own column list to the overload
// below, or the extra fields make the row fail.
bool CheckTextRow(std::string_view line, bool ecsv, std::int32_t& number) {
  return CheckTextRow(line, ecsv, number, CatalogColumns());
}

// Accepts a line only if it could have come from FormatTextRow with these columns. `number` is set
// as soon as its field passes, so a later field can still fail; use it only on true.
bool CheckTextRow(std::string_view line, bool ecsv, std::int32_t& number,
                  const std::vector<CatalogColumn>& cols) {
  // The newline is required because a line without one may be the cut-off end of a file.
  if (line.empty() || line.back() != '\n') return false;
  line.remove_suffix(1);
  // Bytes are checked for the whole line first, so a line break or NUL is refused even inside
  // quotes.
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\0' || line[i] == '\r' || line[i] == '\n') return false;
    const std::size_t n = Utf8Length(line, i);
    if (n == 0) return false;
    i += n;
  }
  const char d = ecsv ? ' ' : ',';
  std::size_t at = 0;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    if (c > 0) {
      // `at` stands just behind the previous field, so text directly after a closing quote, as in
      // "a"b, fails here.
      if (at >= line.size() || line[at] != d) return false;
      ++at;
    }
    // One field: quoted (a doubled quote stands for one) or up to the next
    // delimiter.
    std::string_view field;
    bool quoted = false;
    if (at < line.size() && line[at] == '"') {
      quoted = true;
      std::size_t i = at + 1;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            i += 2;
            continue;
          }
          closed = true;
          break;
        }
        ++i;
      }
      if (!closed) return false;
      // Doubled quotes stay doubled in `field`; that is enough, as a quoted field is only tested
      // for being empty.
      field = line.substr(at + 1, i - at - 1);
      at = i + 1;
    } else {
      std::size_t end = line.find(d, at);
      if (end == std::string_view::npos) end = line.size();
      field = line.substr(at, end - at);
      at = end;
      // The writer quotes any text that holds a quote, so one inside an unquoted field is not its
      // work.
      if (field.find('"') != std::string_view::npos) return false;
    }
    // Missing: "" in ECSV, an empty field in CSV.
    const bool missing = ecsv ? (quoted && field.empty()) : (!quoted && field.empty());
    switch (cols[c].type) {
      case ColumnType::kString:
        if (!quoted) {
          // The writer quotes an empty text, one starting with '#' and one
          // holding a blank, a tab or either delimiter.
          if (field.empty() && ecsv) return false;
          if (!field.empty() && (field.front() == '#' ||
                                 field.find_first_of(" \t,") != std::string_view::npos)) {
            return false;
          }
        }
        break;
      case ColumnType::kInt32: {
        std::int32_t v = 0;
        // The fit number may never be missing, unlike the other integer column, and counts from 1.
        if (c == static_cast<std::size_t>(kColNumber)) {
          if (quoted || !CanonicalInt(field, v) || v < 1) return false;
          number = v;
        } else if (!missing && (quoted || !CanonicalInt(field, v))) {
          return false;
        }
        break;
      }
      case ColumnType::kFloat32:
        if (!missing && (quoted || !CanonicalFloat(field))) return false;
        break;
      case ColumnType::kBool:
        // The flag is known for a fit that was not measured too, so it has no missing form.
        if (quoted || (field != "True" && field != "False")) return false;
        break;
    }
  }
  // Anything left after the last column, such as an extra field, makes the row invalid.
  return at == line.size();
}

}  // namespace qv
