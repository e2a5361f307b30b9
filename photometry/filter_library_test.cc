/*
 * Checks library filters at three levels: the identifier syntax, the resolving of single entries,
 * and whole ReadFilters runs on real folders. The first two are tables of rows and touch no file.
 * The run tests build a temporary filter folder and library from the example data, write a filter
 * list into it and read it, comparing either the resulting set with one read from the example
 * folder or the error that ends the run.
 */
#include "photometry/filter_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.h"
#include "common/test_data.h"
#include "photometry/filters.h"
#include "photometry/integration.h"
#include "reports/console.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(FilterLibrary, Identifiers) {
  struct Row {
    const char* text;
    bool valid;
  };
  const Row rows[] = {
      {"2MASS/2MASS.Ks", true},   {"SLOAN/SDSS.r", true},     {"GALEX/GALEX.FUV", true},
      {"HST/ACS_WFC.F606W", true}, {"Generic/Johnson.V", true}, {"CFHT/MegaCam.u_1", true},
      {"a/b+c-d", true},
      {"", false},                 {"2MASS", false},          {"2MASS/", false},
      {"/2MASS.Ks", false},        {"a/b/c", false},          {"../x", false},
      {"a/..", false},             {"a/.hidden", false},      {"a/b c", false},
      {"a/b'c", false},            {"a\\b", false},           {"a/b\tc", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsFilterIdentifier(row.text), row.valid) << "\"" << row.text << "\"";
  }
}

TEST(FilterLibrary, ResolvesEntries) {
  struct Row {
    const char* entry;
    const char* library;
    const char* name;
    const char* path;     // empty when the entry cannot name a filter
    const char* problem;  // a part of the reason
  };
  const Row rows[] = {
      {"Johnson_V.dat", "", "Johnson_V.dat", "dir/Johnson_V.dat", ""},
      {"Johnson_V.dat   ", "lib", "Johnson_V.dat   ", "dir/Johnson_V.dat", ""},
      {"lib:SLOAN/SDSS.r", "lib", "SLOAN/SDSS.r", "lib/SLOAN/SDSS.r.dat", ""},
      {"lib:SLOAN/SDSS.r  ", "/data/lib/", "SLOAN/SDSS.r", "/data/lib/SLOAN/SDSS.r.dat", ""},
      {"lib:SLOAN/SDSS.r", "", "SLOAN/SDSS.r", "", "no filter library folder is set"},
      // Unquoted in the list, the read stops at the '/'.
      {"lib:SLOAN", "lib", "SLOAN", "", "is not a filter identifier"},
      {"lib:../../etc/passwd", "lib", "../../etc/passwd", "", "is not a filter identifier"},
  };
  for (const Row& row : rows) {
    const ResolvedFilter r = ResolveFilterEntry("dir/", row.library, row.entry);
    EXPECT_EQ(r.name, row.name) << row.entry;
    EXPECT_EQ(r.path, row.path) << row.entry;
    // An empty expected text needs its own equality check: find("") succeeds in every string, so
    // the branch below would accept an unexpected problem.
    if (row.problem[0] == '\0') {
      EXPECT_EQ(r.problem, "") << row.entry;
    } else {
      EXPECT_NE(r.problem.find(row.problem), std::string::npos) << row.entry << ": " << r.problem;
    }
  }
}

// A filter folder whose list names the example V and K curves through a
// library, beside one file of its own.
class LibraryDirs {
 public:
  // The folder name depends on the process id alone, so two objects alive at once would share one
  // folder and the second would wipe the first. Clearing it up front removes what an earlier
  // process with the same id may have left.
  LibraryDirs() : root_(fs::path(::testing::TempDir()) / ("qv_library_" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    const fs::path examples = test_data::ExampleDir("filters");
    fs::create_directories(root_ / "filters");
    fs::create_directories(root_ / "library" / "Generic");
    // ReadFilters reads the three calibration spectra before the list, so even a list meant to
    // fail needs them here. The V and K curves are left out of this folder, so that finding them
    // proves the library was used.
    for (const char* f : {"VegaLR.dat", "Sun_LR.dat", "BD+17d4708.dat", "Johnson_B.dat"}) {
      fs::copy_file(examples / f, root_ / "filters" / f);
    }
    // The copy is renamed to fit the identifier: Generic/Johnson.V plus ".dat" is
    // library/Generic/Johnson.V.dat.
    fs::copy_file(examples / "Johnson_V.dat", root_ / "library" / "Generic" / "Johnson.V.dat");
    fs::copy_file(examples / "Johnson_K.dat", root_ / "library" / "Generic" / "Johnson.K.dat");
  }
  ~LibraryDirs() { fs::remove_all(root_); }

  void List(const std::string& text) const {
    // The stream is a temporary, closed at the end of this statement, so the list is complete on
    // disk before ReadFilters opens it.
    std::ofstream(root_ / "filters" / "ListFilters.txt", std::ios::binary) << text;
  }
  std::string filters() const { return (root_ / "filters").string() + "/"; }
  // Returned without a final '/', which leaves LibraryFilterPath to add it.
  std::string library() const { return (root_ / "library").string(); }

 private:
  fs::path root_;
};

// Compares filter i of one set with filter j of the other, since the same curve can stand at
// different places in two lists.
void ExpectSameCalibration(const FilterSet& a, std::size_t i, const FilterSet& b, std::size_t j) {
  EXPECT_EQ(a.t_lambda[i], b.t_lambda[j]);
  EXPECT_EQ(a.t_fluxes[i], b.t_fluxes[j]);
  for (auto field : {&FilterSet::T_l_Area, &FilterSet::T_n_Area, &FilterSet::M_ABVega,
                     &FilterSet::T_G_Vega, &FilterSet::T_F_Vega, &FilterSet::lamb_eff}) {
    const float x = (a.*field)[i];
    const float y = (b.*field)[j];
    // Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while identical NaNs match.
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << x << " " << y;
  }
}

TEST(FilterLibrary, ListNamesLibraryFilters) {
  const LibraryDirs d;
  // The count comes first, then one entry per line. Both quote styles are used, with an unquoted
  // plain file between them to show that the two kinds mix in one list.
  d.List("3\n'lib:Generic/Johnson.V'\nJohnson_B.dat\n\"lib:Generic/Johnson.K\"\n");
  FilterSet set;
  std::int32_t keep = 1;
  CollectedOutput out;
  // show is 1 here so that the echo of the filter name reaches the console text checked below.
  ReadFilters(d.filters(), kIntRuleTrapezoid, set, keep, out, 1, nullptr, d.library());
  ASSERT_EQ(keep, 1);
  EXPECT_EQ(set.name_fil,
            (std::vector<std::string>{"Generic/Johnson.V", "Johnson_B.dat", "Generic/Johnson.K"}));
  EXPECT_NE(out.console().find("... axfilter: Generic/Johnson.V\n"), std::string::npos);

  // The same curves read as files of the example folder, bit for bit.
  FilterSet files;
  std::int32_t keep_files = 1;
  CollectedOutput quiet;
  ReadFilters(test_data::ExampleDir("filters"), kIntRuleTrapezoid, files, keep_files, quiet);
  ASSERT_EQ(keep_files, 1);
  // The second index is the curve's 0-based place in the example folder's own list.
  ExpectSameCalibration(set, 0, files, 2);   // V
  ExpectSameCalibration(set, 1, files, 1);   // B
  ExpectSameCalibration(set, 2, files, 10);  // K
  EXPECT_EQ(WeightingOf(set, 0), Weighting::kEnergy);

  // A weighting after the entry, as after a file name.
  d.List("1\n'lib:Generic/Johnson.V' photon\n");
  FilterSet photon;
  // ReadFilters returns at once when keep is 0, leaving the set as it was, so it must enter as 1.
  keep = 1;
  ReadFilters(d.filters(), kIntRuleTrapezoid, photon, keep, out, 0, nullptr, d.library());
  ASSERT_EQ(keep, 1);
  EXPECT_EQ(photon.name_fil, std::vector<std::string>{"Generic/Johnson.V"});
  // The word in the list wins over the file: the same curve came out as kEnergy above, where the
  // list gave none.
  EXPECT_EQ(WeightingOf(photon, 0), Weighting::kPhoton);
}

TEST(FilterLibrary, EntriesThatNameNoFilterStopTheRun) {
  struct Row {
    const char* list;
    bool with_library;
    const char* message;  // a part of the run's error
  };
  const Row rows[] = {
      {"1\n'lib:Generic/Johnson.V'\n", false,
       "the filter list entry \"lib:Generic/Johnson.V\" on line 2 of "},
      {"1\n'lib:Generic/Johnson.V'\n", false, "no filter library folder is set (environment "
                                              "variable QV_FILTER_LIBRARY)"},
      {"2\nJohnson_B.dat\nlib:Generic/Johnson.V\n", true,
       "entry \"lib:Generic\" on line 3 of"},
      {"2\nJohnson_B.dat\nlib:Generic/Johnson.V\n", true, "is quoted"},
      {"1\n'lib:Generic/Johnson.R'\n", true, "cannot open the filter file \""},
      {"1\n'lib:Generic/Johnson.R'\n", true, "/library/Generic/Johnson.R.dat\" named on line 2"},
  };
  for (const Row& row : rows) {
    // Built anew for each row and removed at the end of the pass, before the next row's object
    // takes the same folder name.
    const LibraryDirs d;
    d.List(row.list);
    FilterSet set;
    std::int32_t keep = 1;
    CollectedOutput out;
    try {
      ReadFilters(d.filters(), kIntRuleTrapezoid, set, keep, out, 0, nullptr,
                  row.with_library ? d.library() : std::string());
      // Reached when no error was thrown; it records the failure and lets the remaining rows run.
      ADD_FAILURE() << "not stopped: " << row.list;
    } catch (const Error& stop) {
      EXPECT_EQ(stop.kind(), ErrorKind::kRunInput);
      EXPECT_NE(std::string(stop.what()).find(row.message), std::string::npos)
          << row.list << ": " << stop.what();
      // The warning is printed before the throw, and out is declared outside the try block, so its
      // text is still there to search.
      EXPECT_NE(out.console().find("WARNING! PROBLEM - Filters List"), std::string::npos);
    }
    // keep is cleared before the error is thrown, so the caller's variable shows the stop as well
    // as the exception.
    EXPECT_EQ(keep, 0);
  }
}

}  // namespace
}  // namespace qv
