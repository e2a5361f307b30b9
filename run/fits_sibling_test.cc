/*
 * Checks CallNeedsFits against a table of command lines, each turned into an argc and argv like
 * those main receives; no process is started.
 */
#include "run/fits_sibling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(FitsSibling, CallsThatNeedFits) {
  // What counts is the merge's first name or the value of --catalog, in either letter case:
  // "all.FITS" needs the sibling, a bare "run.fits" does not.
  const struct {
    std::vector<std::string> args;
    bool needs_fits;
  } cases[] = {
      {{"merge", "all.fits", "a.fits", "b.fits"}, true},
      {{"merge", "all.FITS", "a.FITS"}, true},
      {{"merge", "all.ecsv", "a.ecsv"}, false},
      {{"merge", "all.fits"}, true},
      {{"--catalog", "run.fits", "grid.txt"}, true},
      {{"--jobs", "2", "--quiet", "--catalog", "run.fits", "grid.txt"}, true},
      {{"--check", "--catalog", "run.fits", "grid.txt"}, true},
      {{"--catalog", "run.fits", "fit.txt", "7.3", "fits/", "base/", "filters/", "0.5",
        "1.0E-17", "0", "1", "0"},
       true},
      {{"--catalog", "run.ecsv", "grid.txt"}, false},
      {{"--catalog", "run.csv"}, false},
      {{"--catalog"}, false},  // refused by the program itself
      {{"grid.txt"}, false},
      {{"run.fits"}, false},  // a grid file of that name
      {{"--version"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    std::string program = "quorvendale";
    argv.push_back(program.data());
    // A copy, because argv needs writable characters and c is const; it must not be resized once
    // argv points into it.
    std::vector<std::string> args = c.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    // The closing null is not counted, so the empty case passes argc 1.
    EXPECT_EQ(CallNeedsFits(static_cast<int>(argv.size() - 1), argv.data()), c.needs_fits)
        << joined;
  }
}

}  // namespace
}  // namespace qv
