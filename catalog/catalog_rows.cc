/*
 * Turns one fit at a time into rows of a table that is held column by column. AppendCatalogRows
 * sizes the columns on the first call, then walks a fresh RowFiller across every column once per
 * row. The filler's position alone decides where a value lands, so the calls must keep the column
 * order and none may be skipped, even for a missing value.
 */
#include "catalog/catalog_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace qv {
namespace {

// Fills the row's columns one after another, in CatalogColumns() order.
class RowFiller {
 public:
  explicit RowFiller(CatalogRows& table) : table_(table) {}

  void Text(std::string_view text) {
    CatalogColumnValues& c = Next();
    c.texts.emplace_back(text);
    c.missing.push_back(text.empty() ? 1 : 0);
  }
  // A real value can also be 0 (Ext_Corr of a measured fit), so only the missing flag tells the
  // two apart.
  void Int(std::int32_t value, bool missing) {
    CatalogColumnValues& c = Next();
    c.ints.push_back(missing ? 0 : value);
    c.missing.push_back(missing ? 1 : 0);
  }
  void Flag(bool value) {
    CatalogColumnValues& c = Next();
    c.flags.push_back(value ? 1 : 0);
    c.missing.push_back(0);
  }
  void Real(float value) {
    CatalogColumnValues& c = Next();
    // An infinity is stored as NaN too, so the table does not keep which kind of missing value it
    // was.
    const bool missing = value == kUndefined || !std::isfinite(value);
    c.reals.push_back(missing ? std::numeric_limits<float>::quiet_NaN() : value);
    c.missing.push_back(missing ? 1 : 0);
  }
  std::size_t filled() const { return next_; }

 private:
  CatalogColumnValues& Next() { return table_.columns[next_++]; }
  CatalogRows& table_;
  std::size_t next_ = 0;
};

}  // namespace

void AppendCatalogRows(CatalogRows& table, const CatalogFit& fit) {
  const std::size_t bins = static_cast<std::size_t>(std::max(0, fit.bin_columns));
  // The first fit fixes the width, so later fits must have the same bin_columns: 46 fixed columns
  // and 2 bins make 48.
  if (table.columns.empty()) table.columns.resize(CatalogColumns().size() + bins);
  const bool m = fit.measured;
  const std::size_t nrows = m && !fit.filters.empty() ? fit.filters.size() : 1;
  for (std::size_t k = 0; k < nrows; ++k) {
    // A measured fit without filters still gets its distance, A_V, law and mass logarithms; an
    // unmeasured one loses those as well.
    const CatalogFilter* filter = m && !fit.filters.empty() ? &fit.filters[k] : nullptr;
    RowFiller row(table);
    row.Text(fit.name);
    row.Int(fit.number, false);
    row.Real(m ? fit.distance : kUndefined);
    row.Real(m ? fit.A_V : kUndefined);
    row.Text(m ? std::string_view(fit.law) : std::string_view());
    row.Int(fit.Ext_Corr, !m);
    row.Flag(fit.problem);
    row.Text(filter ? std::string_view(filter->name) : std::string_view());
    row.Real(filter ? filter->lambda_mean : kUndefined);
    row.Real(filter ? filter->Cov_Filt : kUndefined);
    row.Real(filter ? filter->Cov_Flux : kUndefined);
    for (int s = 0; s < kCatalogSpectra; ++s) {
      for (int j = 0; j < kNumSystems; ++j) row.Real(filter ? filter->mag[s][j] : kUndefined);
    }
    for (int l = 0; l < 6; ++l) row.Real(m ? fit.mass_logs[l] : kUndefined);
    row.Real(filter ? filter->law_coverage : kUndefined);
    for (std::size_t b = 0; b < bins; ++b) {
      // A bin_mag shorter than the bin count is padded with missing values, which keeps all
      // columns equally long.
      row.Real(filter != nullptr && b < filter->bin_mag.size() ? filter->bin_mag[b] : kUndefined);
    }
    ++table.rows;
  }
}

}  // namespace qv
