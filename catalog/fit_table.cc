/*
 * Lays out the per-fit table and writes its rows. FitTableColumns lists the columns,
 * MakeFitTableRow flattens a fit's result into one vector of floats, and AppendFitTableRow pairs
 * the two purely by position. Both sides therefore have to be built with the same filter count,
 * the same `properties` flag and the same age bins, and follow the order name, number, fit values,
 * filter groups, bins. Values that are absent or not a number turn into kUndefined on the way.
 */
#include "catalog/fit_table.h"

#include <charconv>
#include <cmath>
#include <set>

#include "catalog/catalog_format.h"
#include "common/missing.h"
#include "photometry/filter_files.h"

namespace qv {
namespace {

constexpr int kNameWidth = 80;

// The fit's own float columns: name, unit, description.
struct FloatColumn {
  const char* name;
  const char* unit;
  const char* description;
};

// MakeFitTableRow fills these 17 columns by position from its initial value list, so an entry
// added or moved here needs the same change there, or later values land under the wrong names.
constexpr FloatColumn kFitColumns[] = {
    {"distance", "Mpc", "the fit's distance (0: none given)"},
    {"lgM1_all", "dex(solMass)", "log10 of the first mass total"},
    {"lgM2_all", "dex(solMass)", "log10 of the second mass total"},
    {"lgt_L", "dex(yr)", "light-weighted mean log10 age, <log t>_L"},
    {"lgt_M1", "dex(yr)", "mean log10 age weighted by the first mass total"},
    {"lgt_M2", "dex(yr)", "mean log10 age weighted by the second mass total"},
    {"lgZ_L", "", "light-weighted mean log10 metallicity, <log Z>_L"},
    {"lgZ_M1", "", "mean log10 metallicity weighted by the first mass total"},
    {"lgZ_M2", "", "mean log10 metallicity weighted by the second mass total"},
    {"lgZmean_L", "", "log10 of the light-weighted mean metallicity, log <Z>_L"},
    {"lgZmean_M1", "", "log10 of the mean metallicity weighted by the first mass total"},
    {"lgZmean_M2", "", "log10 of the mean metallicity weighted by the second mass total"},
    {"lgt50_M1", "dex(yr)", "log10 age by which 50 % of the first mass total had formed"},
    {"lgt90_M1", "dex(yr)", "log10 age by which 90 % of the first mass total had formed"},
    {"lgt50_M2", "dex(yr)", "log10 age by which 50 % of the second mass total had formed"},
    {"lgt90_M2", "dex(yr)", "log10 age by which 90 % of the second mass total had formed"},
    {"DM", "mag", "distance modulus 5 log10(d / 10 pc)"},
};

// The columns of each filter group: prefix, unit, description.
constexpr FloatColumn kFilterColumns[] = {
    {"Mabs_comb_", "mag", "absolute VEGA_std magnitude of the combined spectrum"},
    {"Mabs_model_", "mag", "absolute VEGA_std magnitude of the whole model"},
    {"Mabs_young_", "mag", "absolute VEGA_std magnitude of the young model"},
    {"Mabs_old_", "mag", "absolute VEGA_std magnitude of the old model"},
    {"Msun_", "mag", "absolute VEGA_std magnitude of the Sun"},
    {"lgML1_", "dex(solMass/solLum)", "log10 first mass total / model luminosity (solar units)"},
    {"lgML2_", "dex(solMass/solLum)", "log10 second mass total / model luminosity (solar units)"},
};

// Folds NaN into kUndefined, so that a missing value has one form in the rows made here.
float Value(float v) { return std::isnan(v) ? kUndefined : v; }

float At(const std::vector<float>& v, std::size_t m) { return m < v.size() ? Value(v[m]) : kUndefined; }

float MagAt(const MagSlot& slot, std::size_t m) {
  return m < slot.mag.size() ? Value(slot.mag[m][0]) : kUndefined;
}

// The age bins' share columns, three per bin.
void AppendAgeBinColumns(std::vector<CatalogColumn>& cols, const std::vector<float>& edges_gyr) {
  if (edges_gyr.empty()) return;
  // The loop runs one past the last edge because n edges bound n + 1 bins, the last one
  // open-ended: edges 0.1 and 1 give three bins and so nine columns.
  for (std::size_t i = 0; i <= edges_gyr.size(); ++i) {
    const std::string bin = "bin" + std::to_string(i + 1);
    const std::string range = " (" + AgeBinRange(edges_gyr, i) + ")";
    cols.push_back({bin + "_light", ColumnType::kFloat32, 0, "",
                    "share of the light at l_norm" + range});
    cols.push_back({bin + "_mass1", ColumnType::kFloat32, 0, "",
                    "share of the first mass total" + range});
    cols.push_back({bin + "_mass2", ColumnType::kFloat32, 0, "",
                    "share of the second mass total" + range});
  }
}

void AppendAgeBinValues(const AgeBins& bins, std::vector<float>& values) {
  // The light shares set the number of bins; a mass vector that is shorter gives kUndefined, which
  // keeps three values per bin in step with the columns.
  for (std::size_t i = 0; i < bins.light.size(); ++i) {
    values.push_back(Value(bins.light[i]));
    values.push_back(At(bins.mass1, i));
    values.push_back(At(bins.mass2, i));
  }
}

}  // namespace

std::string FitTablePathOf(const std::string& catalog_path) {
  return CompanionPathOf(catalog_path, ".properties");
}

std::vector<std::string> RunFilterNames(const RunSettings& run) {
  const FilterList list =
      ParseFilterList(FilterFilePath(FilterDirPrefix(run.Fil__Dir), "ListFilters.txt"));
  std::vector<std::string> names;
  if (!list.opened || list.count_status != IoStatus::kOk || list.Nfilters > kMaxFilters) {
    return names;
  }
  for (std::int32_t m = 0; m < list.Nfilters; ++m) {
    // One unreadable or absent entry discards the names already gathered, because a partial list
    // would shift the filter groups against the fits' own filter positions. A count of zero or
    // less skips the loop and also gives no names.
    if (m >= static_cast<std::int32_t>(list.entries.size()) ||
        list.entries[m].status != IoStatus::kOk) {
      return {};
    }
    names.push_back(list.entries[m].name);
  }
  return names;
}

std::string FilterColumnStem(const std::string& filter) {
  std::string stem = filter;
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  // Trailing blanks are gone by now, so the suffix really is at the end: "g-band.dat  " becomes
  // "g_band". The length test keeps a bare ".dat" from turning into an empty stem; it ends up as
  // "_dat".
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".dat") == 0) stem.resize(stem.size() - 4);
  for (char& c : stem) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) c = '_';
  }
  return stem;
}

std::string AgeBinRange(const std::vector<float>& edges_gyr, std::size_t bin) {
  // Without a precision, to_chars gives the shortest text that reads back as the same float, so
  // 0.1f prints as "0.1". It writes no terminating NUL, hence the string is built up to r.ptr.
  const auto text = [](float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  };
  if (bin >= edges_gyr.size()) {
    return edges_gyr.empty() ? "all ages" : "ages from " + text(edges_gyr.back()) + " Gyr";
  }
  return "ages " + (bin == 0 ? std::string("0") : text(edges_gyr[bin - 1])) + " to " +
         text(edges_gyr[bin]) + " Gyr";
}

std::vector<CatalogColumn> FitTableColumns(const std::vector<std::string>& filters,
                                           bool properties,
                                           const std::vector<float>& age_bins_gyr) {
  std::vector<CatalogColumn> cols;
  cols.push_back({"fit", ColumnType::kString, kNameWidth, "",
                  "the fit-output file's name (up to its first blank)"});
  cols.push_back({"fit_number", ColumnType::kInt32, 0, "", "the fit's position in the run, from 1"});
  // Without properties the filter names play no part: the columns are the name, the number and any
  // age bins.
  if (!properties) {
    AppendAgeBinColumns(cols, age_bins_gyr);
    return cols;
  }
  for (const FloatColumn& c : kFitColumns) {
    cols.push_back({c.name, ColumnType::kFloat32, 0, c.unit, c.description});
  }
  // The stems are all counted before any column is named, so that every filter of a clashing group
  // gets its position, the first included: "u.dat", "g.dat", "u" give u_1, g and u_3.
  std::multiset<std::string> stems;
  for (const std::string& f : filters) stems.insert(FilterColumnStem(f));
  for (std::size_t m = 0; m < filters.size(); ++m) {
    std::string stem = FilterColumnStem(filters[m]);
    if (stems.count(stem) > 1) stem.append(1, '_').append(std::to_string(m + 1));
    for (const FloatColumn& c : kFilterColumns) {
      cols.push_back({c.name + stem, ColumnType::kFloat32, 0, c.unit,
                      std::string(c.description) + " in " + filters[m]});
    }
  }
  AppendAgeBinColumns(cols, age_bins_gyr);
  return cols;
}

FitTableRow MakeFitTableRow(const FitResult& r, std::int32_t number, std::size_t nfilters,
                            bool properties) {
  FitTableRow row;
  row.name = r.name;
  row.number = number;
  if (!properties) {
    AppendAgeBinValues(r.bins, row.values);
    return row;
  }
  const StellarProperties& p = r.properties;
  const MassLogs& lg = r.mass_logs;
  // The order is that of kFitColumns. The distance of a fit that was not measured is written as
  // kUndefined rather than as the number the result holds.
  row.values = {r.measured ? r.distance : kUndefined, Value(lg.lgM1_all), Value(lg.lgM2_all),
                Value(p.lgt_L), Value(p.lgt_M1), Value(p.lgt_M2),
                Value(p.lgZ_L), Value(p.lgZ_M1), Value(p.lgZ_M2),
                Value(p.lgZmean_L), Value(p.lgZmean_M1), Value(p.lgZmean_M2),
                Value(p.lgt50_M1), Value(p.lgt90_M1), Value(p.lgt50_M2), Value(p.lgt90_M2),
                Value(p.distance_modulus)};
  // Each pass adds seven values in the order of kFilterColumns: four model magnitudes, the Sun's,
  // then two mass-to-light ratios. The loop follows the table's filter count and not the fit's, so
  // a fit with fewer filters still leaves the age bins in their right columns.
  for (std::size_t m = 0; m < nfilters; ++m) {
    for (int s = 0; s < 4; ++s) row.values.push_back(MagAt(p.absolute[s], m));
    row.values.push_back(MagAt(p.sun, m));
    row.values.push_back(At(p.lgML1, m));
    row.values.push_back(At(p.lgML2, m));
  }
  AppendAgeBinValues(r.bins, row.values);
  return row;
}

std::string FitTableTextHeader(const std::vector<CatalogColumn>& cols, bool ecsv) {
  std::string out;
  if (ecsv) {
    AppendEcsvColumns(cols, out);
  }
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (i > 0) out += ecsv ? ' ' : ',';
    out += cols[i].name;
  }
  out += '\n';
  return out;
}

int AppendFitTableRow(const std::vector<CatalogColumn>& cols, const FitTableRow& row, bool fits,
                      bool ecsv, std::string& out) {
  // The first two columns, name and number, are not in row.values; the test keeps the unsigned
  // subtraction from wrapping on a shorter list.
  const std::size_t nvalues = cols.size() > 2 ? cols.size() - 2 : 0;
  // The columns decide how many values are written: a row that is too short is filled up with
  // kUndefined and surplus values are dropped, so each row has the length the header promises.
  auto value = [&](std::size_t k) { return k < row.values.size() ? row.values[k] : kUndefined; };
  if (fits) {
    const std::size_t width = static_cast<std::size_t>(cols[0].width);
    const std::size_t n = std::min(row.name.size(), width);
    out.append(row.name, 0, n);
    out.append(width - n, '\0');
    AppendPackedInt(out, row.number);
    for (std::size_t k = 0; k < nvalues; ++k) AppendPackedFloat(out, value(k));
    return row.name.size() > width ? 1 : 0;
  }
  AppendRowText(out, row.name, ecsv);
  out += ecsv ? ' ' : ',';
  out += std::to_string(row.number);
  for (std::size_t k = 0; k < nvalues; ++k) {
    out += ecsv ? ' ' : ',';
    AppendRowFloat(out, value(k), ecsv);
  }
  out += '\n';
  return 0;
}

std::int64_t FitTableRowBytes(const std::vector<CatalogColumn>& cols) {
  std::int64_t bytes = 0;
  // A string takes its width and any other column 4 bytes. With properties, 5 filters and no age
  // bins that is 80 + 4 + 17 * 4 + 35 * 4 = 292. The merge also sizes filter-table rows with this.
  for (const CatalogColumn& c : cols) bytes += c.type == ColumnType::kString ? c.width : 4;
  return bytes;
}

}  // namespace qv
