/*
 * Builds the filter table's rows from a filter set and writes each one as packed bytes or as a
 * text line. RunFilterRows reads the run's set and passes it to FilterRowsOf, which pairs each
 * name with its band properties; AppendFilterTableRow then turns one row into output.
 * FilterTableColumns describes the same fields in the same order, so a column added, moved or
 * resized there needs the matching change in AppendFilterTableRow.
 */
#include "catalog/filter_table.h"

#include <algorithm>

#include "catalog/catalog_format.h"
#include "common/error.h"
#include "common/text.h"
#include "fit/fit_state.h"
#include "reports/console.h"

namespace qv {
namespace {

// The width of the `filter` column: the catalogue's own.
constexpr int kFilterNameWidth = 48;
// "photon" or "energy".
constexpr int kWeightingWidth = 6;

const char* WeightingText(Weighting w) { return w == Weighting::kPhoton ? "photon" : "energy"; }

}  // namespace

std::string FilterTablePathOf(const std::string& catalog_path) {
  return CompanionPathOf(catalog_path, ".filters");
}

std::vector<FilterTableRow> FilterRowsOf(const FilterSet& set) {
  std::vector<FilterTableRow> rows;
  // A negative count becomes 0 before the cast, since -1 as a size_t would be huge; the size of
  // name_fil then bounds the indexing below.
  const std::size_t n = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(0, set.Nfilters)), set.name_fil.size());
  for (std::size_t m = 0; m < n; ++m) {
    rows.push_back({std::string(WithoutTrailingBlanks(set.name_fil[m])), BandPropertiesOf(set, m)});
  }
  return rows;
}

bool RunFilterRows(const RunSettings& run, std::vector<FilterTableRow>& rows) {
  // Clearing first means that each false return leaves no rows from an earlier call.
  rows.clear();
  FilterSet set;
  std::int32_t keep_on = 1;
  // The fits print the set's messages; here they are dropped.
  CollectedOutput quiet;
  try {
    ReadFilters(run.Fil__Dir, Int_Rule, set, keep_on, quiet, 0, nullptr, run.filter_library);
  } catch (const Error&) {
    return false;
  }
  if (set.Nfilters <= 0 || set.Nfilters > kMaxFilters) return false;
  rows = FilterRowsOf(set);
  return true;
}

bool AnyPhotonBand(const std::vector<FilterTableRow>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [](const FilterTableRow& r) { return r.band.weighting == Weighting::kPhoton; });
}

const std::vector<CatalogColumn>& FilterTableColumns() {
  using T = ColumnType;
  static const std::vector<CatalogColumn> cols = {
      {"filter", T::kString, kFilterNameWidth, "", "filter file name, as the catalogue's filter column"},
      {"weighting", T::kString, kWeightingWidth, "",
       "photon: flux weighted by lambda T (photon counting); energy: by T"},
      {"lambda_mean", T::kFloat32, 0, "Angstrom", "mean wavelength, int lambda T / int T"},
      {"lambda_pivot", T::kFloat32, 0, "Angstrom",
       "pivot wavelength, where f_nu = f_lambda lambda^2 / c for the band's mean flux densities"},
      {"width", T::kFloat32, 0, "Angstrom", "effective width, int T / max T"},
      {"zp_AB", T::kFloat32, 0, "erg s-1 cm-2 Angstrom-1",
       "mean flux density f_lambda of AB magnitude 0 through the band"},
      {"zp_Vega", T::kFloat32, 0, "erg s-1 cm-2 Angstrom-1",
       "mean flux density f_lambda of VEGA_std magnitude 0 (Vega) through the band"},
  };
  return cols;
}

int AppendFilterTableRow(const FilterTableRow& row, bool fits, bool ecsv, std::string& out) {
  const BandProperties& b = row.band;
  const float values[] = {b.lambda_mean, b.lambda_pivot, b.width, b.zp_ab, b.zp_vega};
  const std::string weighting = WeightingText(b.weighting);
  if (fits) {
    const std::size_t width = kFilterNameWidth;
    // A packed row has a fixed length of 48 + 6 + 5 * 4 = 74 bytes, so a 10-character name is
    // followed by 38 NULs and a 60-character one loses its last 12.
    const std::size_t n = std::min(row.filter.size(), width);
    out.append(row.filter, 0, n);
    out.append(width - n, '\0');
    out.append(weighting);
    // Both weighting texts have exactly 6 characters, so this adds nothing now; a longer text
    // would make the unsigned difference wrap round.
    out.append(kWeightingWidth - weighting.size(), '\0');
    for (float v : values) AppendPackedFloat(out, v);
    return row.filter.size() > width ? 1 : 0;
  }
  const char sep = ecsv ? ' ' : ',';
  AppendRowText(out, row.filter, ecsv);
  out += sep;
  out += weighting;
  for (float v : values) {
    out += sep;
    AppendRowFloat(out, v, ecsv);
  }
  out += '\n';
  return 0;
}

}  // namespace qv
