// Where the tests find their data. Every behaviour test runs on data the
// project carries: the example job's base, filter curves and calibration
// spectra in examples/, and fixtures the tests write themselves. A few extra
// checks use the reference data folder beside the project (../shared/data:
// the published SSP base, the SDSS, 2MASS and GALEX curves, the real Sun and
// BD+17 4708 spectra), which a fresh clone does not have. Those checks live in
// test suites named SharedData*; CTest runs them together as one test,
// `shared_data_checks`, which says once that they were left out when the
// folder is absent.
//
// Every lookup of the reference data goes through SharedDataDir(), so that
// QV_NO_SHARED_DATA=1 in the environment hides the folder from every test, as
// on a fresh clone.
#ifndef QV_COMMON_TEST_DATA_H_
#define QV_COMMON_TEST_DATA_H_

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv::test_data {

// The project's example data, with a trailing separator: ExampleDir("base")
// is the example job's base directory.
inline std::string ExampleDir(const std::string& sub) {
  return std::string(QV_SOURCE_DIR) + "/examples/" + sub + "/";
}

// Why the reference data folder cannot be used, or "" when it can.
inline std::string SharedDataMissing() {
  const char* hide = std::getenv("QV_NO_SHARED_DATA");
  if (hide != nullptr && std::string(hide) == "1") {
    return "the reference data folder is hidden (QV_NO_SHARED_DATA=1)";
  }
  const std::string dir = QV_SHARED_DATA;
  if (!std::filesystem::exists(dir + "/base/base_list.txt") ||
      !std::filesystem::exists(dir + "/filters/ListFilters.txt")) {
    return "the reference data folder " + dir + " is not there";
  }
  return "";
}

// The reference data folder's subfolder `sub` ("base" or "filters") with a
// trailing separator, or "" when the folder cannot be used.
inline std::string SharedDataDir(const std::string& sub) {
  if (!SharedDataMissing().empty()) return "";
  return std::string(QV_SHARED_DATA) + "/" + sub + "/";
}

}  // namespace qv::test_data

// Skips a SharedData* test when the reference data folder cannot be used.
// CTest runs these tests only through `shared_data_checks`, which then
// reports the whole group as left out once.
#define QV_REQUIRE_SHARED_DATA()                                                     \
  do {                                                                               \
    const std::string qv_missing_ = ::qv::test_data::SharedDataMissing();            \
    if (!qv_missing_.empty()) GTEST_SKIP() << "left out: " << qv_missing_;           \
  } while (0)

#endif  // QV_COMMON_TEST_DATA_H_
