/*
 * Checks ParseOptions through tables of argument lists, each case starting from its own list and a
 * default RunOptions. Accepted rows compare the fields set and, in the tables, the arguments left
 * over. Refused rows compare the error text, whole or by its opening words, since the fields then
 * carry no expectation.
 */
#include "run/options.h"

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
      // After "--" a name that begins with "--" is a file.
      {{"--", "--checks"}, false, false, {"--checks"}},
  };
  for (const Case& c : cases) {
    // ParseOptions erases what it takes, so it works on a copy and the row stays whole for the
    // label.
    std::vector<std::string> args = c.args;
    RunOptions o;
    std::string error;
    ASSERT_TRUE(ParseOptions(args, o, error)) << error;
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.check, c.check) << label;
    EXPECT_EQ(o.strict, c.strict) << label;
    // What is left shows where the walk stopped: "--strict --strict fit 1" loses two arguments and
    // keeps "fit 1".
    EXPECT_EQ(args, c.rest) << label;
  }
}

TEST(ParseOptions, JobsAndShards) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::int32_t jobs, shard_index, shard_count;
  };
  // The zeros in refused rows are never compared. 1024 is the largest job count taken, so 1025 is
  // the first one too many.
  const Case cases[] = {
      {{"--jobs", "4", "g"}, true, 4, 0, 1},
      {{"--jobs=3", "g"}, true, 3, 0, 1},
      {{"-j", "2", "g"}, true, 2, 0, 1},
      {{"-j8", "g"}, true, 8, 0, 1},
      {{"--shard", "2/5", "g"}, true, 1, 2, 5},
      {{"--shard=0/1", "--jobs", "2", "g"}, true, 2, 0, 1},
      {{"--jobs", "-1", "g"}, false, 0, 0, 0},
      {{"--jobs", "1025", "g"}, false, 0, 0, 0},
      {{"--jobs", "2x", "g"}, false, 0, 0, 0},
      {{"--jobs"}, false, 0, 0, 0},
      {{"--shard", "5/5", "g"}, false, 0, 0, 0},
      {{"--shard", "1/0", "g"}, false, 0, 0, 0},
      {{"--shard", "-1/3", "g"}, false, 0, 0, 0},
      {{"--shard", "1", "g"}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    RunOptions o;
    std::string error;
    const std::string label = ::testing::PrintToString(c.args);
    // A fatal check, because the comparisons below make sense only when the outcome is the
    // expected one.
    ASSERT_EQ(ParseOptions(args, o, error), c.ok) << label;
    if (!c.ok) {
      // rfind with position 0 is a prefix test: the message has to open with an option's dashes.
      EXPECT_EQ(error.rfind("--", 0), 0u) << label << ": " << error;
      continue;
    }
    EXPECT_EQ(o.jobs, c.jobs) << label;
    EXPECT_EQ(o.shard_index, c.shard_index) << label;
    EXPECT_EQ(o.shard_count, c.shard_count) << label;
    EXPECT_EQ(args, std::vector<std::string>{"g"}) << label;
  }
  // A misspelt option is refused, not taken for the grid file.
  for (const char* misspelt : {"--checks", "--catalg", "--jobs2"}) {
    // "--jobs2" begins with a known name but has no '=' after it, and "-j" does not match its
    // start either, so it reaches the unknown-option branch.
    std::vector<std::string> a = {misspelt, "run.fits", "grid.txt"};
    RunOptions opts;
    std::string why;
    EXPECT_FALSE(ParseOptions(a, opts, why)) << misspelt;
    EXPECT_EQ(why.rfind(std::string("unknown option ") + misspelt, 0), 0u) << why;
  }
  // --jobs 0 takes every core this process may use.
  std::vector<std::string> args = {"--jobs", "0"};
  RunOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions(args, o, error));
  EXPECT_EQ(o.jobs, AvailableCores());
  EXPECT_GE(o.jobs, 1);
}

TEST(ParseOptions, AgeBins) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<float> edges;
  };
  // The refused rows cover an empty item ("", "1,", "1,,2"), an item not read to its end ("1 2",
  // "1Gyr"), numbers that parse but make no valid edges ("1,1", "5,1", "0,1", "-1", "nan"), and an
  // option with no value.
  const Case cases[] = {
      {{"--age-bins", "0.01,0.1,1,5", "g"}, true, {0.01f, 0.1f, 1.0f, 5.0f}},
      {{"--age-bins=0.5", "g"}, true, {0.5f}},
      {{"--age-bins", "1e-3,2.5e1", "g"}, true, {0.001f, 25.0f}},
      {{"--age-bins", "1,1", "g"}, false, {}},
      {{"--age-bins", "5,1", "g"}, false, {}},
      {{"--age-bins", "0,1", "g"}, false, {}},
      {{"--age-bins", "-1", "g"}, false, {}},
      {{"--age-bins", "1,,2", "g"}, false, {}},
      {{"--age-bins", "1,", "g"}, false, {}},
      {{"--age-bins", "", "g"}, false, {}},
      {{"--age-bins", "1 2", "g"}, false, {}},
      {{"--age-bins", "nan", "g"}, false, {}},
      {{"--age-bins", "1Gyr", "g"}, false, {}},
      {{"--age-bins"}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    RunOptions o;
    std::string error;
    const std::string label = ::testing::PrintToString(c.args);
    ASSERT_EQ(ParseOptions(args, o, error), c.ok) << label;
    if (!c.ok) {
      // The missing-value message and those of ParseAgeBins are separate strings; both must keep
      // this opening.
      EXPECT_EQ(error.rfind("--age-bins takes", 0), 0u) << label << ": " << error;
      continue;
    }
    // Exact comparison works because from_chars and the float literals round the same decimals to
    // the nearest float.
    EXPECT_EQ(o.age_bins_gyr, c.edges) << label;
    EXPECT_EQ(args, std::vector<std::string>{"g"}) << label;
  }
}

TEST(ParseOptions, LawBeyond) {
  const struct {
    std::vector<std::string> args;
    bool ok, hold;
  } cases[] = {
      {{"g"}, true, false},
      {{"--law-beyond", "hold", "g"}, true, true},
      {{"--law-beyond=hold", "g"}, true, true},
      {{"--law-beyond", "hold", "--law-beyond=unreddened", "g"}, true, false},
      {{"--law-beyond", "Hold", "g"}, false, false},
      {{"--law-beyond"}, false, false},
  };
  // The row that gives the option twice shows that the last one wins, and "Hold" that upper case
  // is refused.
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    RunOptions o;
    std::string error;
    const std::string label = ::testing::PrintToString(c.args);
    ASSERT_EQ(ParseOptions(args, o, error), c.ok) << label;
    if (!c.ok) {
      // One text serves both a missing and a wrong value, so it is compared whole.
      EXPECT_EQ(error, "--law-beyond takes hold or unreddened") << label;
      continue;
    }
    EXPECT_EQ(o.law_beyond_hold, c.hold) << label;
    EXPECT_EQ(args, std::vector<std::string>{"g"}) << label;
  }
}

}  // namespace
}  // namespace qv
