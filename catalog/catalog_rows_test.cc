// The catalogue in memory holds, row for row and column for column, what the
// writer puts in a CSV catalogue: the same values bit for bit and the same
// missing ones.
#include "catalog/catalog_rows.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <string>
#include <vector>

#include "catalog/catalog_format.h"
#include "catalog/catalog_test_util.h"

namespace qv {
namespace {

// The fields of one CSV line (without its line feed), quotes removed.
std::vector<std::string> CsvFields(std::string_view line) {
  // Starting with one field makes a line of n separating commas give n + 1 fields, so an empty
  // last value is still counted.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // The doubled quote must be tested before the single one, which would otherwise close the
    // field. In a quoted field ending in three quotes, the first two give one quote character and
    // the third closes it.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Builds the table and the CSV text from the same seven fits, then walks the text and looks up
// each field in the table. Fits 1, 2, 4 and 7 give three rows each, and 3, 5 and 6 one each: 15
// rows.
TEST(CatalogRows, HoldWhatTheWriterWrites) {
  CatalogRows table;
  std::string csv;
  for (std::int32_t n = 1; n <= 7; ++n) {
    const CatalogFit fit = cattest::SyntheticFit(n);
    AppendCatalogRows(table, fit);
    const std::size_t nrows = fit.measured && !fit.filters.empty() ? fit.filters.size() : 1;
    for (std::size_t k = 0; k < nrows; ++k) {
      FormatTextRow(fit, fit.measured && !fit.filters.empty() ? &fit.filters[k] : nullptr,
                    /*ecsv=*/false, csv);
    }
  }
  const std::vector<CatalogColumn>& columns = CatalogColumns();
  ASSERT_EQ(table.columns.size(), columns.size());
  std::size_t row = 0;
  std::size_t missing_reals = 0;
  for (std::size_t start = 0; start < csv.size(); ++row) {
    // Splitting at line feeds alone works because no synthetic text contains one.
    const std::size_t end = csv.find('\n', start);
    const std::vector<std::string> fields = CsvFields(std::string_view(csv).substr(start, end - start));
    start = end + 1;
    ASSERT_EQ(fields.size(), columns.size()) << "row " << row;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const CatalogColumnValues& v = table.columns[c];
      const std::string& field = fields[c];
      const std::string where = "row " + std::to_string(row) + ", column " + columns[c].name;
      // Stops the test here if a column is too short or too long, since the next line indexes by
      // row without a bounds check.
      ASSERT_EQ(v.missing.size(), static_cast<std::size_t>(table.rows)) << where;
      EXPECT_EQ(v.missing[row] != 0, field.empty()) << where;
      switch (columns[c].type) {
        case ColumnType::kString:
          EXPECT_EQ(v.texts.at(row), field) << where;
          break;
        case ColumnType::kInt32:
          // An empty field has no number to compare; the missing flag was already checked above.
          if (!field.empty()) {
            EXPECT_EQ(std::to_string(v.ints.at(row)), field) << where;
          }
          break;
        case ColumnType::kBool:
          EXPECT_EQ(v.flags.at(row) != 0 ? "True" : "False", field) << where;
          break;
        case ColumnType::kFloat32: {
          const float value = v.reals.at(row);
          if (field.empty()) {
            EXPECT_TRUE(std::isnan(value)) << where;
            ++missing_reals;
          } else {
            float expected = 0.0f;
            std::from_chars(field.data(), field.data() + field.size(), expected);
            // Comparing bits also tells 0.0 from -0.0, which a float comparison takes as equal.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected))
                << where;
          }
          break;
        }
      }
    }
  }
  // Catches rows in the table that the text does not have, which the loop over the text would not
  // visit.
  EXPECT_EQ(row, static_cast<std::size_t>(table.rows));
  // The synthetic run has unmeasured fits, -999.0, an infinity and a NaN.
  EXPECT_GT(missing_reals, 2u * 35u);
}

}  // namespace
}  // namespace qv
