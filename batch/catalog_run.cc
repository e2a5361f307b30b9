#include "batch/catalog_run.h"

#include <optional>

#include "common/error.h"

namespace qv {

CatalogRun RunCatalog(const RunSettings& run, const std::vector<ListedFit>& fits, int jobs,
                      FitContext& context, const RunProgress& progress) {
  CatalogRun out;
  std::optional<Error> stop;
  std::size_t nfilters = 0;
  if (run.properties) {
    // As the program names the table's filter groups: from the run's filter
    // list, read once before the first fit.
    const std::vector<std::string> filters = RunFilterNames(run);
    out.fit_table_columns = FitTableColumns(filters, true, run.age_bins_gyr);
    nfilters = filters.size();
  }
  RunFitsInOrder(run, fits, jobs, context, [&](std::size_t position, FitResult& result) {
    if (result.stop) {
      // A stop whose console lines said everything carries them as its message.
      std::string message = result.stop->what();
      if (message.empty()) message = result.console;
      while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
      }
      stop.emplace(result.stop->kind(), message);
      return false;
    }
    const std::int32_t number = static_cast<std::int32_t>(position + 1);
    AppendCatalogRows(out.rows, MakeCatalogFit(run, result, number));
    if (run.properties) out.fit_table.push_back(MakeFitTableRow(result, number, nfilters));
    if (result.problem) {
      FitProblem problem{number, {}};
      for (const std::string& report : result.Reports()) problem.text += report;
      if (problem.text.empty()) {
        for (const auto& line : result.diagnostics) problem.text += line.second;
      }
      out.problems.push_back(std::move(problem));
    }
    ++out.fits;
    return !progress || progress(out.fits);
  });
  if (stop) throw *stop;
  return out;
}

}  // namespace qv
