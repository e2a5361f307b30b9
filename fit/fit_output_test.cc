/*
 * Checks the fit-output reader against small files that the tests build and write to disk
 * themselves. A test makes a well-formed list of lines, spoils or cuts it where needed, and passes
 * it through the fixture to Read_Out_PX, or in one case directly to ParseFitOutput. It then
 * compares the kept values, the keep flag, the collected console text and the report. The
 * fixture's result members carry over from one read to the next, so a test that reads repeatedly
 * has to renew them itself.
 */
#include "fit/fit_output.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reports/console.h"
#include "gtest/gtest.h"

namespace qv {
namespace {

// Fixed so that reports can be compared whole: a problem report ends with this text on a line of
// its own, while the console copy has no such line.
constexpr char kDate[] = "Tue Dec  5 04:15:20 2026";

// The test name and process number keep parallel runs apart, and emptying the directory first
// stops leftover files from satisfying a read. The result ends in a slash, so a file name can be
// appended directly.
std::string TestDir(const std::string& name) {
  const std::string dir =
      testing::TempDir() + "qv_fit_output_" + name + "_" + std::to_string(getpid()) + "/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Binary mode keeps the line feeds as given. The temporary stream closes at the end of the
// statement, so a read that follows sees the whole text.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The last line gets a line feed too, and an empty list gives an empty file.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The lines of a well-formed fit-output file with `num_base` component rows
// and `nol_obs` spectrum points. Every skipped line holds text that no read
// accepts as a number, and every read line carries a comment after its
// values, so a read taken from the wrong line fails.
std::vector<std::string> FitLines(int num_base, int nol_obs) {
  std::vector<std::string> l;
  for (int k = 1; k <= 5; ++k) l.push_back("## header line " + std::to_string(k));
  l.push_back("spectrum.txt  [arq_obs]");                 // 6
  l.push_back("base_list.txt [arq_base]");                // 7
  l.push_back("mask.txt      [arq_mask]");                // 8
  l.push_back("config.txt    [arq_config]");              // 9
  l.push_back(std::to_string(num_base) + "  [N_base]");   // 10
  l.push_back("0  [N_YAV]");                               // 11
  l.push_back("1  [iFitPowerLaw]");                        // 12
  l.push_back("-0.5  [alpha]");                            // 13
  l.push_back("CCM  [red_law_option]");                    // 14
  l.push_back("1.27  [q_norm]");                           // 15
  l.push_back("## skipped 16");                            // 16
  // A read with no items still uses up one record, even an empty one. A read that wants a value
  // would pass over this line and take the next.
  l.push_back("");                                         // 17: empty, skipped
  l.push_back("3650.0  [l_ini]");                          // 18
  l.push_back("6800.0  [l_fin]");                          // 19
  l.push_back("1.0  [dl]");                                // 20
  l.push_back("## skipped 21");                            // 21
  l.push_back("## skipped 22");                            // 22
  l.push_back("4020.0  [l_norm]");                         // 23
  l.push_back("4010.0  [llow_norm]");                      // 24
  l.push_back("4060.0  [lupp_norm]");                      // 25
  l.push_back("3.0  [fobs_norm]");                         // 26
  l.push_back("## skipped 27");                            // 27
  l.push_back("## skipped 28");                            // 28
  for (int k = 29; k <= 35; ++k) l.push_back(std::to_string(k) + ".5  [real]");
  for (int k = 36; k <= 38; ++k) l.push_back("## skipped " + std::to_string(k));
  l.push_back("5  [NOl_eff]");                             // 39
  l.push_back("6  [Nl_Mask]");                             // 40
  l.push_back("7 some_text  [iCLIP]");                     // 41
  l.push_back("8  [ii]");                                  // 42
  l.push_back("9  [jj]");                                  // 43
  l.push_back("10  [kk]");                                 // 44
  l.push_back("1 2 3  [ints]");                            // 45
  l.push_back("1.5 2.5 3.5 4.5  [reals]");                 // 46
  for (int k = 47; k <= 49; ++k) l.push_back("## skipped " + std::to_string(k));
  l.push_back("50.5  [chi2]");                             // 50
  l.push_back("51.5  [adev]");                             // 51
  l.push_back("## skipped 52");                            // 52
  l.push_back("53.5  [sum_x]");                            // 53
  l.push_back("54.5  [Flux_tot]");                         // 54
  l.push_back("1.5e9  [Mini_tot]");                        // 55
  l.push_back("7.25e8  [Mcor_tot]");                       // 56
  l.push_back("## skipped 57");                            // 57
  l.push_back("58.5  [v0]");                               // 58
  l.push_back("59.5  [vd]");                               // 59
  l.push_back("0.35  [AV]");                               // 60
  l.push_back("61.5  [YAV]");                              // 61
  l.push_back("## skipped 62");                            // 62
  l.push_back("## skipped 63");                            // 63
  for (int j = 1; j <= num_base; ++j) {
    // Values differ by row and between the kept columns, so a swapped column or row shows. Row 2
    // starts "c2 20.0 2.5 2.25 2.0e6": label, light, both masses, age.
    const std::string s = std::to_string(j);
    l.push_back("c" + s + " " + s + "0.0 " + s + ".5 " + s + ".25 " + s + ".0e6 0.1 0.2 0.3 0.4 ssp_" +
                s + ".dat 0.5");
  }
  for (int k = 0; k < 2 * num_base + 17; ++k) l.push_back("## skipped after rows");
  l.push_back(std::to_string(nol_obs) + "  [NOl_obs]");
  for (int k = 0; k < nol_obs; ++k) {
    l.push_back(std::to_string(4000 + k) + ".0 1.2 1.1 0.5");
  }
  return l;
}

// Gives each test its own directory, a fixed date and a collecting output in place of the console.
// Read_Out_PX writes into out_ and keep_, which neither Read nor Fresh resets.
class FitOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDateTextForTesting(kDate);
    // Needed before any read, because the failure paths call Error through this pointer.
    log_.out = &output_;
    dir_ = TestDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    path_ = dir_ + "fit.out";
  }
  void TearDown() override {
    SetDateTextForTesting("");
    std::filesystem::remove_all(dir_);
  }

  // Writes `lines` as the fit file and reads it with Phyunits `phy`.
  void Read(const std::vector<std::string>& lines, float phy = 1.0f) {
    // Goes through Read_Out_PX, so the fluxes in out_ are already scaled by o_fnorm and `phy`. A
    // failed read clears keep_, but a good one does not set it back to 1.
    WriteFile(path_, Join(lines));
    Read_Out_PX(path_, phy, log_, out_, keep_);
  }

  // What the reader printed on the console.
  std::string Console() const { return output_.console(); }
  // A fresh fit: no report, nothing printed.
  void Fresh() {
    output_.Clear();
    // The new FitLog drops the old reports and also the output pointer, which is why the pointer
    // is set again.
    log_ = FitLog{};
    log_.out = &output_;
  }

  CollectedOutput output_;
  std::string dir_;
  std::string path_;
  FitLog log_;
  FitOutput out_;
  // Starts at 1 because the reader only ever writes 0 here.
  std::int32_t keep_ = 1;
};

// Shared by all failures after the existence check, whether the file cannot be opened, a value is
// bad or a count is out of range. The detail that Read_Out_PX hands to Error, such as the line
// number, is not expected in the collected console text.
constexpr char kErrorConsole[] =
    "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
    "    [Read_Out_PX] arqPXsynt contains ERROR\n";

TEST_F(FitOutputTest, ReadsEveryKeptValueFromItsLine) {
  Read(FitLines(3, 2));
  ASSERT_EQ(keep_, 1) << Console();
  EXPECT_EQ(Console(), "");
  // The two negations cancel: this holds when the report is empty, as a good read should leave it.
  EXPECT_FALSE(!log_.reports.empty());
  EXPECT_EQ(out_.arq_info[0], "spectrum.txt");
  EXPECT_EQ(out_.arq_info[1], "base_list.txt");
  EXPECT_EQ(out_.arq_info[2], "mask.txt");
  EXPECT_EQ(out_.arq_info[3], "config.txt");
  EXPECT_EQ(out_.Num_base, 3);
  EXPECT_EQ(out_.R_LawOPT, "CCM");
  EXPECT_EQ(out_.qlbdnorm, 1.27f);
  EXPECT_EQ(out_.Olsynini, 3650.0f);
  EXPECT_EQ(out_.Olsynfin, 6800.0f);
  EXPECT_EQ(out_.lbd_norm, 4020.0f);
  EXPECT_EQ(out_.o_fnorm, 3.0f);
  EXPECT_EQ(out_.mass_tot1, 1.5e9f);
  EXPECT_EQ(out_.mass_tot2, 7.25e8f);
  EXPECT_EQ(out_.AV_fit, 0.35f);
  ASSERT_EQ(out_.pop_light.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    const float n = static_cast<float>(j + 1);
    EXPECT_EQ(out_.pop_light[j], n * 10.0f) << "row " << j + 1;
    EXPECT_EQ(out_.pop_mass1[j], n + 0.5f) << "row " << j + 1;
    EXPECT_EQ(out_.pop_mass2[j], n + 0.25f) << "row " << j + 1;
    EXPECT_EQ(out_.pop_age[j], n * 1.0e6f) << "row " << j + 1;
    EXPECT_EQ(out_.basename[j], "ssp_" + std::to_string(j + 1) + ".dat");
  }
  // These fractions are exact in binary, so the sum is exactly 6.75 and equality is a fair test.
  EXPECT_EQ(out_.sum_mass2, (1.25f + 2.25f) + 3.25f);
  EXPECT_EQ(out_.NOl_obs, 2);
  ASSERT_EQ(out_.o_lambda.size(), 2u);
  EXPECT_EQ(out_.o_lambda[0], 4000.0f);
  EXPECT_EQ(out_.o_lambda[1], 4001.0f);
  EXPECT_EQ(out_.o_fluxes[0], (1.2f * 3.0f) * 1.0f);
}

// Where the spectrum count stands depends on Num_base: line 64 + 3 Num_base + 17.
TEST_F(FitOutputTest, SpectrumCountLineFollowsTheRows) {
  struct Case {
    int num_base;
    int count_line;
  };
  // The count line is 81 + 3 x Num_base: 81, 90 and 84 here.
  for (const Case c : {Case{0, 81}, Case{3, 90}, Case{1, 84}}) {
    std::vector<std::string> lines = FitLines(c.num_base, 1);
    // Checks the line builder first, so that a failure further down points to the reader and not
    // to a misplaced count.
    ASSERT_EQ(lines[c.count_line - 1], "1  [NOl_obs]") << "Num_base " << c.num_base;
    out_ = FitOutput();
    keep_ = 1;
    Read(lines);
    EXPECT_EQ(keep_, 1) << "Num_base " << c.num_base;
    EXPECT_EQ(out_.NOl_obs, 1) << "Num_base " << c.num_base;
    EXPECT_EQ(out_.o_lambda.size(), 1u) << "Num_base " << c.num_base;
    EXPECT_EQ(out_.pop_light.size(), static_cast<std::size_t>(c.num_base));
  }
}

TEST_F(FitOutputTest, FluxesTakeTheScaleThenTheUnitFactor) {
  std::vector<std::string> lines = FitLines(0, 2);
  lines[25] = "2.0";                       // o_fnorm
  lines[81] = "4000.0 1.2 1.1 0.5";
  lines[82] = "4001.0 0.7 9 9";
  Read(lines, 1.0f);
  ASSERT_EQ(keep_, 1);
  EXPECT_EQ(out_.o_lambda[0], 4000.0f);
  EXPECT_EQ(out_.o_fluxes[0], 2.4f);

  // 0.7 x 0.3 x 0.1 in float differs by the order of the products.
  lines[25] = "0.3";
  out_ = FitOutput();
  Read(lines, 0.1f);
  ASSERT_EQ(keep_, 1);
  const float expected = (0.7f * 0.3f) * 0.1f;
  // Makes sure the chosen numbers really tell the two orders apart; if both gave the same float,
  // the check below would prove nothing.
  ASSERT_NE(expected, 0.7f * (0.3f * 0.1f));
  EXPECT_EQ(out_.o_fluxes[1], expected);
}

TEST_F(FitOutputTest, SumOfSecondMassesRunsInRowOrder) {
  std::vector<std::string> lines = FitLines(3, 0);
  lines[63] = "c1 1.0 1.0 1.0e8 1.0e6 0 0 0 0 a.dat 0";
  lines[64] = "c2 1.0 1.0 1.0   1.0e6 0 0 0 0 b.dat 0";
  lines[65] = "c3 1.0 1.0 -1.0e8 1.0e6 0 0 0 0 c.dat 0";
  Read(lines);
  ASSERT_EQ(keep_, 1);
  // In single precision 1.0e8 + 1.0 rounds back to 1.0e8, and adding -1.0e8 then leaves 0. A sum
  // kept in double precision would give 1.0.
  EXPECT_EQ(out_.sum_mass2, 0.0f);  // in reverse order it would be 1.0
}

TEST_F(FitOutputTest, MissingFileWritesItsReportAndStopsTheFit) {
  // SetUp makes the directory but no file, so the existence check fails before anything is parsed.
  // The blanks added to the name must not appear in the report.
  Read_Out_PX(path_ + "  ", 1.0f, log_, out_, keep_);
  EXPECT_EQ(keep_, 0);
  const std::string lines =
      "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
      "    [Read_Out_PX] arq_synt> does not exist\n"
      "    [Read_Out_PX] arq_synt> " + path_ + "\n";
  EXPECT_EQ(Console(), lines);
  EXPECT_EQ(log_.reports, lines + "    " + kDate + "\n");
}

// Every failing read or count gives the same report; values read before it stay.
TEST_F(FitOutputTest, UnreadableOrOversizedValuesAreReadErrors) {
  struct Case {
    int line;  // 1-based line of FitLines(3, 2) to replace
    const char* text;
  };
  const Case cases[] = {
      {10, "2.5"},        {10, "301"},        {10, "-1"},         {6, ""},
      {11, "x"},          {12, "1.0"},        {13, "CCM"},        {15, "q"},
      {18, "l_ini"},      {19, "-"},          {20, "a"},          {23, "b"},
      {24, "c"},          {25, "d"},          {26, "e"},          {29, "f"},
      {35, "g"},          {39, "1.5"},        {40, "h"},          {41, "i text"},
      {42, "j"},          {43, "k"},          {44, "l"},          {45, "1 2 x"},
      {46, "1.0 2.0 3.0 y"}, {50, "m"},       {51, "n"},          {53, "o"},
      {54, "p"},          {55, "r"},          {56, "s"},          {58, "t"},
      {59, "u"},          {60, "v"},          {61, "w"},
      {64, "c1 x 1 1 1 1 1 1 1 n 1"},         {65, "c2 1 1 1 1 1 1 1 1 n z"},
      {66, "c3 1 1 1 1 1 1 1 1 n"},            // the row takes its last value from the next line
      {90, "10001"},      {90, "-1"},         {90, "2.0"},
      {91, "4000.0 1.0 1.0 abc"},             {92, "4001.0 x"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = FitLines(3, 2);
    lines[c.line - 1] = c.text;
    output_.Clear();
    out_ = FitOutput();
    keep_ = 1;
    Fresh();
    Read(lines);
    const std::string where = "line " + std::to_string(c.line) + " \"" + c.text + "\"";
    EXPECT_EQ(keep_, 0) << where;
    EXPECT_EQ(Console(), kErrorConsole) << where;
    EXPECT_EQ(log_.reports, std::string(kErrorConsole) + "    " + kDate + "\n") << where;
    EXPECT_EQ(out_.pop_light.size(), static_cast<std::size_t>(out_.Num_base)) << where;
    EXPECT_EQ(out_.o_lambda.size(), static_cast<std::size_t>(out_.NOl_obs)) << where;
    EXPECT_LE(out_.Num_base, kMaxComponents) << where;
    EXPECT_LE(out_.NOl_obs, kMaxPoints) << where;
  }
}

// A count past its capacity is named with the limit; other failures name none.
TEST_F(FitOutputTest, CountPastCapacityNamesTheLimit) {
  struct Case {
    int line;
    const char* text;
    const char* over;
  } cases[] = {
      {90, "10001", "it gives 10001 observed points, more than the 10000 an observed spectrum "
                    "may have"},
      {10, "301", "it gives 301 population components, more than the 300 a fit may have"},
      {90, "-1", ""},
      {10, "2.5", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = FitLines(3, 2);
    lines[c.line - 1] = c.text;
    WriteFile(path_, Join(lines));
    FitOutput out;
    std::int32_t stop_line = 0;
    std::string over;
    // Calls the parser directly because Read_Out_PX only passes this text on to Error. A negative
    // or malformed count also fails, but leaves the text empty.
    EXPECT_FALSE(ParseFitOutput(path_, out, stop_line, nullptr, &over)) << c.text;
    EXPECT_EQ(over, c.over) << c.text;
  }
}

TEST_F(FitOutputTest, ValuesReadBeforeAnErrorStay) {
  std::vector<std::string> lines = FitLines(3, 2);
  lines[59] = "AV?";
  Read(lines);
  EXPECT_EQ(keep_, 0);
  EXPECT_EQ(out_.R_LawOPT, "CCM");
  EXPECT_EQ(out_.mass_tot2, 7.25e8f);
  EXPECT_EQ(out_.AV_fit, 0.0f);
  EXPECT_TRUE(out_.o_lambda.empty());
}

// A file cut after any number of lines is a read error of the fit, never a
// stop of the run.
TEST_F(FitOutputTest, FileEndingEarlyAnywhereIsAReadError) {
  const std::vector<std::string> full = FitLines(2, 2);
  // Starts at 0, an empty file, and ends one line short of the full file, where only the second
  // spectrum point is missing.
  for (std::size_t n = 0; n < full.size(); ++n) {
    std::vector<std::string> lines(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    output_.Clear();
    out_ = FitOutput();
    keep_ = 1;
    Fresh();
    Read(lines);
    EXPECT_EQ(keep_, 0) << "cut after " << n << " lines";
    EXPECT_EQ(Console(), kErrorConsole) << "cut after " << n << " lines";
  }
  // The last line without its line feed still counts.
  std::string text = Join(full);
  text.pop_back();
  WriteFile(path_, text);
  keep_ = 1;
  out_ = FitOutput();
  Read_Out_PX(path_, 1.0f, log_, out_, keep_);
  EXPECT_EQ(keep_, 1);
  EXPECT_EQ(out_.NOl_obs, 2);
}

// Both limits are inclusive. The wavelengths start at 4000 and rise by 1, so point 10000 is at
// 13999.
TEST_F(FitOutputTest, CapacitiesAreAccepted) {
  Read(FitLines(300, 10000));
  ASSERT_EQ(keep_, 1) << Console();
  EXPECT_EQ(out_.Num_base, 300);
  EXPECT_EQ(out_.pop_age.size(), 300u);
  EXPECT_EQ(out_.NOl_obs, 10000);
  EXPECT_EQ(out_.o_lambda.back(), 13999.0f);
}

TEST_F(FitOutputTest, TrailingBlanksAreNoPartOfTheName) {
  // The file is written under the plain name and asked for with blanks, so it opens only if the
  // reader strips them.
  WriteFile(path_, Join(FitLines(1, 1)));
  Read_Out_PX(path_ + "   ", 1.0f, log_, out_, keep_);
  EXPECT_EQ(keep_, 1) << Console();
  EXPECT_EQ(out_.NOl_obs, 1);
}

TEST_F(FitOutputTest, DirectoryIsAReadError) {
  // A directory passes the existence check, so the expected report is the read error and not the
  // one for a missing file.
  Read_Out_PX(dir_, 1.0f, log_, out_, keep_);
  EXPECT_EQ(keep_, 0);
  EXPECT_EQ(Console(), kErrorConsole);
}

}  // namespace
}  // namespace qv
