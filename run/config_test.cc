// Reading the run settings: which arguments count, how lines are cut into
// values, and the two ways Phyunits is read.
#include "run/config.h"
#include "common/text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qv {
namespace {

// Builds C-style argument vectors by hand and compares both results of CollectArguments: the kept
// arguments and the 1-based position of the stopping blank. For {"a", "", "c"} only "a" is kept
// and blank_at is 2; "c" is not returned.
TEST(CollectArguments, LeadingNonBlankArgumentsCutTo600) {
  const std::string long_arg(700, 'x');
  struct Case {
    std::vector<std::string> argv;  // without the program name
    std::vector<std::string> expected;
    int blank_at;  // position of the empty or blank argument that stopped counting
  };
  const Case cases[] = {
      {{}, {}, 0},
      {{"grid.txt"}, {"grid.txt"}, 0},
      {{"a", "", "c"}, {"a"}, 2},
      {{"a", "   ", "c"}, {"a"}, 2},
      {{"", "b"}, {}, 1},
      {{"a", "b", ""}, {"a", "b"}, 3},
      {{" a b "}, {" a b "}, 0},
      {{long_arg}, {std::string(600, 'x')}, 0},
  };
  for (const Case& c : cases) {
    // The const_casts only satisfy the char** parameter. The pointers lead to a literal and to
    // const strings, so writing through them would be undefined behaviour.
    std::vector<char*> argv{const_cast<char*>("quorvendale")};
    for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    // The null terminator is not counted: argc below is the arguments plus one for the program
    // name.
    argv.push_back(nullptr);
    // Starting from -1 shows that the call itself stores 0 when no argument is blank.
    int blank_at = -1;
    EXPECT_EQ(CollectArguments(static_cast<int>(c.argv.size()) + 1, argv.data(), blank_at),
              c.expected)
        << "first argument: '" << (c.argv.empty() ? "" : c.argv[0].substr(0, 20)) << "'";
    EXPECT_EQ(blank_at, c.blank_at);
  }

  std::vector<std::string> many(310, "v");
  // Index 305 is argument 306, beyond the limit of 300, so it must not be reported in blank_at.
  many[305] = "";  // past the arguments examined
  std::vector<char*> argv{const_cast<char*>("quorvendale")};
  for (std::string& a : many) argv.push_back(a.data());
  int blank_at = -1;
  // No terminator was pushed here, so argv.size() is exactly argc: 310 arguments and the program
  // name, 311.
  EXPECT_EQ(CollectArguments(static_cast<int>(argv.size()), argv.data(), blank_at).size(), 300u);
  EXPECT_EQ(blank_at, 0);
}

// Only a space ends the value: the tab in "a\tb c" is kept, and a leading space leaves nothing.
TEST(UpToFirstBlank, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"fits/", "fits/"}, {"fits/ old copy", "fits/"}, {" fits/", ""}, {"", ""}, {"a\tb c", "a\tb"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UpToFirstBlank(in), out) << "'" << in << "'";
}

// Gives each test its own temporary directory, so that settings go through a real file and the
// same record reader as a grid file.
class GridSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/qv_config_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  RunSettings Read(const std::string& text, PhyunitsRead phyunits) {
    const std::string path = dir_ + "/grid.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before OpenOld reads it. A second call overwrites the first text.
    std::ofstream(path, std::ios::binary) << text;
    RecordSource src;
    EXPECT_TRUE(OpenOld(path, src));
    RunSettings run;
    EXPECT_TRUE(ReadSettings(src, phyunits, false, run));
    return run;
  }

  std::string dir_;
};

TEST_F(GridSettings, FieldsAndColumns) {
  const RunSettings run = Read(
      "              3999\n"     // only columns 1-15 hold N_models
      "/data/fits/ was: /old\n"  // directories end at their first blank
      "base/\n"
      " filters/\n"              // a leading blank leaves an empty prefix
      "  2.5 , ignored\n"
      "12\n"
      " 1 \n"
      "   -2\n"
      "0\n",
      PhyunitsRead::kE15_5);
  EXPECT_EQ(run.N_models, 3);
  EXPECT_EQ(run.path_DIR, "/data/fits/");
  EXPECT_EQ(run.base_SSP, "base/");
  EXPECT_EQ(run.Fil__Dir, "");
  EXPECT_EQ(run.t_cutGyr, 2.5f);
  EXPECT_EQ(AgeCutYears(run), 2.5e9f);
  // "12" has no decimal point, so five decimals are implied: 12 / 100000 = 12.0e-5.
  EXPECT_EQ(run.Phyunits, 12.0e-5f);
  EXPECT_EQ(run.Ext_Corr, 1);
  EXPECT_EQ(run.PrintFil, -2);
  EXPECT_EQ(run.Fverbose, 0);
}

// A written decimal point overrides the implied decimals, so the two readings differ only for "1",
// "-1" and "123456"; the last gives 1.23456 or 123456.
TEST_F(GridSettings, PhyunitsUnderE15_5OrListInput) {
  const struct {
    std::string text;
    float e15_5, list;
  } cases[] = {
      {"1", 1.0e-5f, 1.0f},
      {"1.", 1.0f, 1.0f},
      {"2.5E3", 2500.0f, 2500.0f},
      {"-1", -1.0e-5f, -1.0f},
      {"123456", 1.23456f, 123456.0f},
      {"1.0e-17", 1.0e-17f, 1.0e-17f},
  };
  for (const auto& c : cases) {
    // The tested text is the sixth line; the other eight stay valid and fixed.
    const std::string grid = "1\nf/\nb/\nt/\n1.0\n" + c.text + "\n0\n0\n0\n";
    EXPECT_EQ(Read(grid, PhyunitsRead::kE15_5).Phyunits, c.e15_5) << "'" << c.text << "'";
    EXPECT_EQ(Read(grid, PhyunitsRead::kList).Phyunits, c.list) << "'" << c.text << "'";
  }
}

TEST(SettingsFromArguments, OmittedIntegersReadAsZero) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t ext_corr, print_fil, fverbose;
  };
  const std::vector<std::string> seven = {"gal x", "3.5", "fits/ x", "base/", "filt/", "0.5", "2."};
  // In the last case the blank ninth argument reads as 0 but keeps its place, so "  7  " still
  // lands in Fverbose.
  const Case cases[] = {
      {seven, 0, 0, 0},
      {{"gal x", "3.5", "fits/ x", "base/", "filt/", "0.5", "2.", "1", "2", "1"}, 1, 2, 1},
      {{"gal x", "3.5", "fits/ x", "base/", "filt/", "0.5", "2.", "  1", " ", "  7  "}, 1, 0, 7},
  };
  for (const Case& c : cases) {
    RunSettings run;
    std::string name;
    float distance = 0.0f;
    SettingsFromArguments(c.args, run, name, distance);
    const std::string what = "with " + std::to_string(c.args.size()) + " arguments";
    EXPECT_EQ(run.N_models, 1) << what;
    EXPECT_EQ(name, "gal x") << what;  // cut at its blank when the fit's names are formed
    EXPECT_EQ(distance, 3.5f) << what;
    EXPECT_EQ(run.path_DIR, "fits/") << what;
    EXPECT_EQ(AgeCutYears(run), 0.5e9f) << what;
    EXPECT_EQ(run.Phyunits, 2.0f) << what;
    EXPECT_EQ(run.Ext_Corr, c.ext_corr) << what;
    EXPECT_EQ(run.PrintFil, c.print_fil) << what;
    EXPECT_EQ(run.Fverbose, c.fverbose) << what;
  }
}

}  // namespace
}  // namespace qv
