// Small synthetic catalogue data shared by the catalogue's tests.
#ifndef QV_CATALOG_CATALOG_TEST_UTIL_H_
#define QV_CATALOG_CATALOG_TEST_UTIL_H_

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "catalog/catalog.h"
#include "fit/fit_state.h"

namespace qv::cattest {

// The settings of a synthetic run of `n` fits; strings with a quote, a blank
// and a long directory, to exercise the header's quoting.
inline RunSettings SyntheticRun(std::int32_t n) {
  RunSettings run;
  run.N_models = n;
  run.path_DIR = "fits/it's/";
  run.base_SSP = "base/";
  run.Fil__Dir = "filters/a/very/long/directory/name/that/needs/more/than/one/card/of/a/header/";
  run.t_cutGyr = 0.5f;
  run.Phyunits = 1.0E-17f;
  run.Ext_Corr = 0;
  run.PrintFil = 2;
  run.Fverbose = 0;
  return run;
}

// Fit `number` of a synthetic run: every third fit is not measured, fit 5 has
// no filter, the others have 3 filters with some values missing (-999.0), one
// that is not a number and one infinite.
inline CatalogFit SyntheticFit(std::int32_t number) {
  CatalogFit c;
  c.name = number == 2 ? "fit,with \"quote\"" : "fit_" + std::to_string(number) + ".txt";
  c.number = number;
  c.problem = number % 3 == 0;
  c.measured = number % 3 != 0;
  if (!c.measured) return c;
  c.distance = number == 4 ? 0.0f : 10.0f + 0.1f * static_cast<float>(number);
  c.A_V = 0.3f;
  c.law = number % 2 == 0 ? "CCM" : "CAL";
  for (int k = 0; k < 6; ++k) c.mass_logs[k] = 7.0f + 0.123456f * static_cast<float>(k);
  if (number == 4) c.mass_logs[2] = -999.0f;
  if (number == 5) return c;
  for (int m = 0; m < 3; ++m) {
    CatalogFilter f;
    f.name = "Filter_" + std::to_string(m) + ".dat";
    f.lambda_mean = 4000.0f + 1234.567f * static_cast<float>(m);
    f.Cov_Filt = m == 0 ? 0.44010684f : 1.0f;
    f.Cov_Flux = f.Cov_Filt;
    for (int s = 0; s < kCatalogSpectra; ++s) {
      for (int j = 0; j < kNumSystems; ++j) {
        f.mag[s][j] = 17.0f + 0.01f * static_cast<float>(s * 10 + j + number);
      }
    }
    if (m == 1) f.mag[2][0] = -999.0f;
    if (m == 2) {
      f.mag[3][5] = INFINITY;
      f.mag[3][6] = std::nanf("");
    }
    c.filters.push_back(f);
  }
  return c;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh temporary folder, removed by the test's end. `in_memory` puts it
// in /dev/shm when there is one, for tests that write many small files (each
// catalogue is made durable when finished, which costs little there).
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(bool in_memory = false) {
    const bool shm = in_memory && ::access("/dev/shm", W_OK) == 0;
    std::string pattern = shm ? "/dev/shm/qv_catalog_XXXXXX" : "/tmp/qv_catalog_XXXXXX";
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// A copy of the example job (examples/) in `dir`, without the tables and logs
// a run of the example in the source tree may have left beside its fits.
inline void CopyExamples(const TempDir& dir) {
  namespace fs = std::filesystem;
  fs::copy(fs::path(QV_SOURCE_DIR) / "examples", dir.path / "examples",
           fs::copy_options::recursive);
  for (const auto& e : fs::recursive_directory_iterator(dir.path / "examples")) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".MAG.out") || name.ends_with(".SPC.out") || name.ends_with(".LOG")) {
      fs::remove(e.path());
    }
  }
}

}  // namespace qv::cattest

#endif  // QV_CATALOG_CATALOG_TEST_UTIL_H_
