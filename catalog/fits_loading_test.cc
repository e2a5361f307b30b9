// The program loads CFITSIO's runtime library only for a FITS catalogue or a
// FITS merge, and without it stops those with a message and status 2.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/catalog_test_util.h"

namespace qv {
namespace {

using cattest::CopyExamples;
using cattest::ReadAll;
using cattest::TempDir;
namespace fs = std::filesystem;

// A name no library has: test builds load it instead of CFITSIO's.
constexpr char kMissingLibrary[] = "libqv-no-cfitsio.so.0";

// Runs the tool in `dir` with `env` before it; standard error goes to
// stderr.txt. Returns the exit status.
int RunTool(const TempDir& dir, const std::string& env, const std::string& args) {
  const std::string command = "cd '" + dir.path.string() + "' && " + env + " '" + QV_BINARY +
                              "' " + args + " > /dev/null 2> stderr.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteExampleGrid(const TempDir& dir) {
  CopyExamples(dir);
  std::ofstream grid(dir / "grid.txt");
  grid << "2\nexamples/fits/\nexamples/base/\nexamples/filters/\n0.5\n1.0E-17\n0\n1\n0\n"
       << "galaxy_a.txt 18.5\ngalaxy_c.txt 7.3\n";
}

// The dynamic loader's trace of a call names every library it maps.
TEST(FitsLoading, LibraryIsMappedOnlyForFitsCatalogues) {
  TempDir dir;
  WriteExampleGrid(dir);
  const struct {
    std::string args;
    bool maps_cfitsio;
  } cases[] = {
      {"--version", false},
      {"--catalog one.csv galaxy_c.txt 7.3 examples/fits/ examples/base/ examples/filters/ "
       "0.5 1.0E-17 0 1 0",
       false},
      {"--catalog run.ecsv grid.txt", false},
      {"--catalog run.fits grid.txt", true},
      {"merge merged.fits run.fits", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(RunTool(dir, "LD_DEBUG=libs", c.args), 0);
    const std::string trace = ReadAll(dir / "stderr.txt");
    ASSERT_NE(trace.find("libc.so"), std::string::npos) << "no loader trace";
    EXPECT_EQ(trace.find("libcfitsio") != std::string::npos, c.maps_cfitsio);
  }
  EXPECT_EQ(ReadAll(dir / "merged.fits"), ReadAll(dir / "run.fits"));
}

// Without the library: FITS catalogues and merges stop with status 2 and a
// message naming the library, and leave no file; text catalogues still work.
TEST(FitsLoading, WithoutTheLibraryFitsStopsWithStatus2AndNamesIt) {
  TempDir dir;
  WriteExampleGrid(dir);
  ASSERT_EQ(RunTool(dir, "", "--catalog whole.fits grid.txt"), 0);
  const std::string env = std::string("QV_TEST_CFITSIO_LIBRARY=") + kMissingLibrary;
  const std::string message =
      std::string("CFITSIO's runtime library ") + kMissingLibrary + " could not be loaded";
  const struct {
    std::string args;
    std::string stderr_start;
    std::string output;
  } cases[] = {
      {"--catalog run.fits grid.txt", "quorvendale: cannot write the catalogue \"run.fits\": ",
       "run.fits"},
      {"--catalog one.fits galaxy_c.txt 7.3 examples/fits/ examples/base/ examples/filters/ "
       "0.5 1.0E-17 0 1 0",
       "quorvendale: cannot write the catalogue \"one.fits\": ", "one.fits"},
      {"merge merged.fits whole.fits", "quorvendale merge: ", "merged.fits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(RunTool(dir, env, c.args), 2);
    const std::string err = ReadAll(dir / "stderr.txt");
    EXPECT_NE(err.find(c.stderr_start + message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir.path / c.output));
  }
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
  EXPECT_EQ(RunTool(dir, env, "--catalog run.csv grid.txt"), 0);
  EXPECT_TRUE(fs::exists(dir.path / "run.csv"));
}

}  // namespace
}  // namespace qv
