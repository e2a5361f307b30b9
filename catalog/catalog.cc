/*
 * Defines the catalogue's column list and copies a finished fit's result into the plain record its
 * rows are written from. The fixed columns are built once and shared; a run with age bins gets a
 * copy with the bins' magnitudes added at the end. Column order is a contract, because the row
 * writers in catalog_format.cc place values by position and not by name. A magnitude, coverage,
 * wavelength or mass logarithm that is NaN or absent in the result becomes kUndefined on the way.
 */
#include "catalog/catalog.h"

#include <algorithm>
#include <cmath>

#include "catalog/fit_table.h"
#include "common/text.h"
#include "reports/file_checks.h"

namespace qv {
namespace {

// A value of a fit's result as the catalogue holds it: the marker where it
// was not formed.
float Stored(float v) { return std::isnan(v) ? kUndefined : v; }

// An index outside the vector gives the marker, so a result whose per-filter vectors are shorter
// than its filter list still fills a row.
float At(const std::vector<float>& v, std::int32_t k) {
  return k >= 0 && k < static_cast<std::int32_t>(v.size()) ? Stored(v[k]) : kUndefined;
}

std::vector<CatalogColumn> BuildColumns() {
  using T = ColumnType;
  // These eleven entries take indices 0 to 10, in the order of the kCol constants of
  // catalog_format.cc; an entry inserted here without its constant moves the later columns away
  // from theirs.
  std::vector<CatalogColumn> c = {
      {"fit", T::kString, 80, "", "fit-output file name"},
      {"fit_number", T::kInt32, 0, "", "position of the fit in the run, from 1"},
      {"distance", T::kFloat32, 0, "Mpc", "distance of the fit, 0: none given"},
      {"A_V", T::kFloat32, 0, "mag", "fitted V-band extinction"},
      {"law", T::kString, 8, "", "extinction-law code"},
      {"Ext_Corr", T::kInt32, 0, "", "1: extinction-corrected mode"},
      {"problem", T::kBool, 0, "", "the fit met a problem (its log was kept)"},
      {"filter", T::kString, 48, "", "filter file name"},
      {"lambda_mean", T::kFloat32, 0, "Angstrom", "mean wavelength of the filter"},
      {"Cov_Filt", T::kFloat32, 0, "", "share of the filter sampled by the data"},
      {"Cov_Flux", T::kFloat32, 0, "", "share sampled where the flux is positive"},
  };
  const char* spectrum_text[kCatalogSpectra] = {"combined spectrum", "whole model",
                                                "young components", "old components"};
  // Spectrum outside, system inside: 4 x 7 = 28 columns, matching the loops that write mag[s][j].
  for (int s = 0; s < kCatalogSpectra; ++s) {
    for (int j = 0; j < kNumSystems; ++j) {
      c.push_back({std::string(kSpectrumNames[s]) + "_" + kSystemNames[j], T::kFloat32, 0, "mag",
                   std::string(spectrum_text[s]) + ", " + kSystemNames[j]});
    }
  }
  // Logarithms of solar masses, as astropy spells the unit; missing for a
  // fit without a distance, whose logarithms are no masses.
  const char* logs[6][2] = {
      {"lgM2_all", "log10 second mass total, solar masses"},
      {"lgM1_all", "log10 first mass total, solar masses"},
      {"lgM2_you", "log10 young part of second total"},
      {"lgM1_you", "log10 young part of first total"},
      {"lgM2_old", "log10 old part of second total"},
      {"lgM1_old", "log10 old part of first total"},
  };
  for (const auto& l : logs) c.push_back({l[0], T::kFloat32, 0, "dex(solMass)", l[1]});
  c.push_back({"law_coverage", T::kFloat32, 0, "",
                "share of the band inside the law's range"});
  return c;
}

}  // namespace

const std::vector<CatalogColumn>& CatalogColumns() {
  // A function-local static is initialised once even when threads call together, and the reference
  // stays valid for callers that keep it.
  static const std::vector<CatalogColumn> columns = BuildColumns();
  return columns;
}

std::int32_t CatalogBinColumns(const RunSettings& run) {
  // Two edges make three bins, hence 3 x 7 = 21 columns; no edges mean no bin columns, not one bin
  // over all ages.
  if (run.age_bins_gyr.empty()) return 0;
  return static_cast<std::int32_t>(run.age_bins_gyr.size() + 1) * kNumSystems;
}

std::vector<CatalogColumn> CatalogColumns(const RunSettings& run) {
  std::vector<CatalogColumn> c = CatalogColumns();
  if (run.age_bins_gyr.empty()) return c;
  // Runs once more than there are edges, for the last bin; i counts from 0 but the names from 1,
  // so i = 0 gives bin1.
  for (std::size_t i = 0; i <= run.age_bins_gyr.size(); ++i) {
    const std::string bin = "bin" + std::to_string(i + 1);
    const std::string range = AgeBinRange(run.age_bins_gyr, i);
    for (int j = 0; j < kNumSystems; ++j) {
      c.push_back({bin + "_" + kSystemNames[j], ColumnType::kFloat32, 0, "mag",
                   "model of " + range + ", " + kSystemNames[j]});
    }
  }
  return c;
}

CatalogFit MakeCatalogFit(const RunSettings& run, const FitResult& result,
                          std::int32_t fit_number) {
  CatalogFit c;
  // Set before the early return, so that a fit that was not measured still gets a row as wide as
  // the others of its run.
  c.bin_columns = CatalogBinColumns(run);
  c.name = result.name;
  c.number = fit_number;
  c.problem = result.problem;
  c.measured = result.measured;
  if (!result.measured) return c;

  c.distance = result.distance;
  c.A_V = Stored(result.A_V);
  c.law = result.law;
  c.Ext_Corr = run.Ext_Corr;
  // Missing for a fit without a distance, as in the result.
  const MassLogs& lg = result.mass_logs;
  // Same order as the lgM columns; the index alone ties a value to its name.
  const float logs[6] = {lg.lgM2_all, lg.lgM1_all, lg.lgM2_you,
                         lg.lgM1_you, lg.lgM2_old, lg.lgM1_old};
  for (int k = 0; k < 6; ++k) c.mass_logs[k] = Stored(logs[k]);

  const std::int32_t nfil = static_cast<std::int32_t>(result.filters.size());
  c.filters.resize(static_cast<std::size_t>(nfil));
  for (std::int32_t m = 0; m < nfil; ++m) {
    CatalogFilter& row = c.filters[m];
    row.name = result.filters[m];
    row.lambda_mean = At(result.lambda_mean, m);
    row.Cov_Filt = At(result.Cov_Filt, m);
    row.Cov_Flux = At(result.Cov_Flux, m);
    row.law_coverage = At(result.law_coverage, m);
    for (int s = 0; s < kCatalogSpectra; ++s) {
      const MagSlot& slot = result.magnitudes[s];
      for (int j = 0; j < kNumSystems; ++j) {
        // A spectrum may hold magnitudes for fewer filters than the fit names; the rest get the
        // marker.
        row.mag[s][j] =
            m < static_cast<std::int32_t>(slot.mag.size()) ? Stored(slot.mag[m][j]) : kUndefined;
      }
    }
    if (c.bin_columns == 0) continue;
    // Filled with the marker first, so bins the result lacks stay missing while the vector keeps
    // the run's full width.
    row.bin_mag.assign(static_cast<std::size_t>(c.bin_columns), kUndefined);
    const std::size_t nbins = static_cast<std::size_t>(c.bin_columns / kNumSystems);
    for (std::size_t i = 0; i < nbins && i < result.bins.magnitudes.size(); ++i) {
      const MagSlot& slot = result.bins.magnitudes[i];
      if (m >= static_cast<std::int32_t>(slot.mag.size())) continue;
      // Bin by bin, as the columns are named: the second bin (i = 1) and system 3 land at 1 * 7 +
      // 3 = 10.
      for (int j = 0; j < kNumSystems; ++j) row.bin_mag[i * kNumSystems + j] = Stored(slot.mag[m][j]);
    }
  }
  return c;
}

}  // namespace qv
