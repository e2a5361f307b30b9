/*
 * Runs ParseOptions over a table of argument lists, comparing both flags and the arguments left
 * behind.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(ParseOptions, TakesOnlyLeadingOptions) {
  struct Case {
    std::vector<std::string> args;
    bool check, strict;
    std::vector<std::string> rest;
  };
  // For `--strict --strict fit 1` the scan takes both repeats and stops at `fit`, leaving two
  // arguments; `--checks` stays because an option must match whole.
  const Case cases[] = {
      {{}, false, false, {}},
      {{"grid.txt"}, false, false, {"grid.txt"}},
      {{"--check", "grid.txt"}, true, false, {"grid.txt"}},
      {{"--strict", "--check"}, true, true, {}},
      {{"--strict", "--strict", "fit", "1"}, false, true, {"fit", "1"}},
      // Only leading options count: later ones are arguments of the run.
      {{"grid.txt", "--strict"}, false, false, {"grid.txt", "--strict"}},
      {{"--strict", "--help"}, false, true, {"--help"}},
      {{"--version"}, false, false, {"--version"}},
      {{"--checks"}, false, false, {"--checks"}},
  };
  for (const Case& c : cases) {
    // ParseOptions erases from the vector it is given, so a copy keeps the case's input intact for
    // the label.
    std::vector<std::string> args = c.args;
    const RunOptions o = ParseOptions(args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.check, c.check) << label;
    EXPECT_EQ(o.strict, c.strict) << label;
    EXPECT_EQ(args, c.rest) << label;
  }
}

}  // namespace
}  // namespace qv
