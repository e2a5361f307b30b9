// The built program run as a user runs it: configuration forms, console
// output byte for byte, exit statuses, and a batch of fits of which some are
// broken.
#include "run/run.h"

#include "run/example_job_test.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_data.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;      // standard error without the summary line
  std::string summary;  // the summary line, if the run wrote one
};


// A scratch directory per test, removed afterwards.
class ToolRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_run_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool in the scratch directory with `args` and `stdin_text`.
  RunResult Run(const std::vector<std::string>& args, const std::string& stdin_text = "") {
    WriteWhole(dir_ / "stdin.txt", stdin_text);
    // Built by appending: the chained operator+ form trips a false -Wrestrict in g++ 12.
    std::string cmd = "cd ";
    cmd += ShellQuote(dir_.string());
    cmd += " && ";
    cmd += ShellQuote(QV_BINARY);
    for (const std::string& a : args) {
      cmd += ' ';
      cmd += ShellQuote(a);
    }
    cmd += " < stdin.txt > stdout.txt 2> stderr.txt";
    const int rc = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadWhole(dir_ / "stdout.txt");
    r.err = ReadWhole(dir_ / "stderr.txt");
    r.summary = TakeSummaryLine(r.err);
    return r;
  }

  fs::path dir_;
};

// The nine setting lines of a grid file.
std::string Settings(const std::string& n_models, const std::string& path_dir,
                     const std::string& t_cut, const std::string& phyunits,
                     const std::string& print_fil = "0", const std::string& fverbose = "0") {
  return n_models + "\n" + path_dir + "\nbase/\nfilters/\n" + t_cut + "\n" + phyunits + "\n0\n" +
         print_fil + "\n" + fverbose + "\n";
}

std::string Echo(const std::string& n_models, const std::string& path_dir, const std::string& t_cut,
                 const std::string& phyunits, const std::string& print_fil = "0") {
  return "    ... N_models: " + n_models + "\n    ... path_DIR: " + path_dir +
         "\n    ... base_SSP: base/\n    ... Fil__Dir: filters/\n    ... t_cutGyr: " + t_cut +
         "\n    ... Phyunits: " + phyunits +
         "\n    ... Ext_Corr: 0\n    ... PrintFil: " + print_fil + "\n    ... Fverbose: 0\n";
}

std::string GridCheck(const std::string& name, bool exists) {
  return "    [Ver_Dir_Arc]\n    ... filename: " + name +
         "\n    ... filexist: " + (exists ? "T" : "F") + "\n    [Ver_Dir_Arc]\n";
}

std::string MissingFit(const std::string& arq_synt) {
  return "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
         "    [Read_Out_PX] arq_synt> does not exist\n"
         "    [Read_Out_PX] arq_synt> " +
         arq_synt + "\n";
}

// The standard-error line of a fit whose output file does not exist.
std::string MissingFitError(const std::string& arq_synt) {
  return "quorvendale: the fit-output file \"" + arq_synt +
         "\" (path_DIR + fit name) does not exist\n";
}

constexpr const char* kNoConfig = "    ... ERROR -> No grid file or arguments\n";
constexpr const char* kNoReliableUnits = "    ... QV__WARN: No reliable physical units\n";

TEST_F(ToolRun, SettingsEchoOfTheAgeCutAndPhysicalUnits) {
  struct Case {
    bool grid;  // grid file (Phyunits under E15.5) or standard input (list input)
    std::string t_cut, phyunits;
    std::string t_cut_echo, phyunits_echo;
    bool warning;
    std::string err = "";  // a Phyunits without a decimal point in a grid is named there
  };
  const Case cases[] = {
      {true, "1.0", "1", "1.00000000", "0.10000E-04", false,  // five implied decimals
       "quorvendale: warning: Phyunits \"1\" (grid.txt, line 6) has no decimal point, so five "
       "decimals are implied and it is read as 1.00000E-05; write \"1.\" for 1.00000E+00\n"},
      {true, "1.0", "1.", "1.00000000", "0.10000E+01", false},
      {true, "1.0", "       2.5E3", "1.00000000", "0.25000E+04", false},
      {true, "1.0", "-1", "1.00000000", "-0.10000E-04", true,
       "quorvendale: warning: Phyunits \"-1\" (grid.txt, line 6) has no decimal point, so five "
       "decimals are implied and it is read as -1.00000E-05; write \"-1.\" for -1.00000E+00\n"},
      {true, "1.0", "-1.", "1.00000000", "-0.10000E+01", true},
      {true, "1.0", "0", "1.00000000", "0.00000E+00", true},
      {true, "13.5", "1.", "13.5000000", "0.10000E+01", false},
      {true, "0.1", "1.", "0.100000001", "0.10000E+01", false},
      {true, "2e-3", "1.", "2.00000009E-03", "0.10000E+01", false},
      {false, "1.0", "1", "1.00000000", "0.10000E+01", false},  // list input: no implied decimals
      {false, "1.0", "-1", "1.00000000", "-0.10000E+01", true},
  };
  for (const Case& c : cases) {
    const std::string settings = Settings(c.grid ? "0" : "-1", "fits/", c.t_cut, c.phyunits);
    RunResult r;
    std::string expected;
    if (c.grid) {
      WriteWhole(dir_ / "grid.txt", settings);
      r = Run({"grid.txt"});
      expected = GridCheck("grid.txt", true) + Echo("0", "fits/", c.t_cut_echo, c.phyunits_echo);
    } else {
      // A negative count on standard input is a configuration without fits.
      r = Run({}, settings);
      expected = Echo("-1", "fits/", c.t_cut_echo, c.phyunits_echo);
    }
    if (c.warning) expected += kNoReliableUnits;
    const std::string what = std::string(c.grid ? "grid" : "stdin") + " t_cut '" + c.t_cut +
                             "' Phyunits '" + c.phyunits + "'";
    EXPECT_EQ(r.out, expected) << what;
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
}

TEST_F(ToolRun, StopsBeforeAnyFit) {
  WriteWhole(dir_ / "bad_count.txt", "abc\n");
  WriteWhole(dir_ / "short.txt", "1\nfits/\n");
  WriteWhole(dir_ / "zero.txt", Settings("0", "fits/", "1.0", "1."));
  fs::create_directory(dir_ / "sub");
  WriteWhole(dir_ / "far.txt", Settings("1", "fits/", "1.0", "1.") + "gal far\n");
  struct Case {
    std::vector<std::string> args;
    std::string stdin_text;
    int status;
    std::string out;
    std::string err_part;  // a text standard error must hold ("" for empty)
  };
  const Case cases[] = {
      {{}, "", 1, kNoConfig, ""},
      {{""}, "", 2, "", "argument 1 is empty"},  // an unset variable, not "no argument"
      {{}, Settings("0", "fits/", "1.0", "1."), 1, kNoConfig, ""},
      {{}, "3\n", 2, "", "standard input"},  // ends after the first setting
      {{"nowhere.txt"},
       "",
       1,
       GridCheck("nowhere.txt", false) + "    ... ERROR -> WRONG grid file\n",
       "quorvendale: the grid file \"nowhere.txt\" does not exist"},
      {{"bad_count.txt"}, "", 2, GridCheck("bad_count.txt", true), "bad_count.txt"},
      {{"short.txt"}, "", 2, GridCheck("short.txt", true), "short.txt"},
      {{"a", "b"}, "", 2, "", "usage:"},
      {{"a", "b", "c"}, "", 2, "", "usage:"},
      {{"a", "b", "c", "d", "e"}, "", 2, "", "usage:"},
      // Six arguments: the missing Phyunits ends the list read of argument 7.
      {{"f", "1.0", "fits/", "base/", "filters/", "1.0"}, "", 2, "", "argument 7"},
      {{"f", "far", "fits/", "base/", "filters/", "1.0", "1."}, "", 2, "", "argument 2"},
      {{"sub"}, "", 2, GridCheck("sub", true), "cannot read"},  // a directory exists
      // A fit line whose distance is no number.
      {{"far.txt"},
       "",
       2,
       GridCheck("far.txt", true) + Echo("1", "fits/", "1.00000000", "0.10000E+01"),
       "far.txt"},
      // The grid file's name is used without its trailing blanks.
      {{"zero.txt  "},
       "",
       0,
       GridCheck("zero.txt", true) + Echo("0", "fits/", "1.00000000", "0.10000E+01"),
       ""},
      {{"--version"}, "", 0, "quorvendale 0.1.0\n", ""},
  };
  for (const Case& c : cases) {
    std::string what = "args:";
    for (const std::string& a : c.args) what += " '" + a + "'";
    what += " stdin: '" + c.stdin_text + "'";
    const RunResult r = Run(c.args, c.stdin_text);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, c.out) << what;
    if (c.err_part.empty()) {
      EXPECT_EQ(r.err, "") << what;
    } else {
      EXPECT_NE(r.err.find(c.err_part), std::string::npos) << what << "\nstderr: " << r.err;
    }
  }
}

TEST_F(ToolRun, HelpGoesToStandardOutput) {
  const RunResult r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: quorvendale [OPTIONS] GRID_FILE\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

// A grid file listing fewer fits than N_models: the listed fits are processed
// (their missing fit files leave logs), then the run ends with an input error
// naming the grid file. path_DIR is used up to its first blank.
TEST_F(ToolRun, FewerFitLinesThanModels) {
  fs::create_directory(dir_ / "fits");
  WriteWhole(dir_ / "grid.txt", Settings("3", "fits/ old copy", "1.0", "1.", "1") +
                                    "galaxyA 10.5\n'galaxyB extra',0\n");
  const RunResult r = Run({"grid.txt"});
  EXPECT_EQ(r.out, GridCheck("grid.txt", true) +
                       Echo("3", "fits/", "1.00000000", "0.10000E+01", "1") +
                       "    ... arq_synt: fits/galaxyA\n    ... distance: 10.50000000\n" +
                       MissingFit("fits/galaxyA") +
                       "    ... arq_synt: fits/galaxyB\n    ... distance: 0.00000000\n" +
                       MissingFit("fits/galaxyB"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("grid.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("grid.txt: the fit line at line 12 is missing: N_models asks for more "
                       "fits than there are fit lines"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "fits/galaxyA.LOG"));
  EXPECT_TRUE(fs::exists(dir_ / "fits/galaxyB.LOG"));
  EXPECT_FALSE(fs::exists(dir_ / "fits/galaxyA.MAG.out"));
}

// Blank lines between and after the fit lines, on standard input and in a
// grid file, are skipped: every fit after a blank line is processed and the
// run ends normally.
TEST_F(ToolRun, BlankLinesBetweenAndAfterFitLines) {
  fs::create_directory(dir_ / "fits");
  const std::string fit_lines = "g1 1.0\n\ng2 2.0\n   \n\n\t\ng3 3.0\n\n\n";
  const std::string fits_out = "    ... arq_synt: fits/g1\n    ... distance: 1.00000000\n" +
                               MissingFit("fits/g1") +
                               "    ... arq_synt: fits/g2\n    ... distance: 2.00000000\n" +
                               MissingFit("fits/g2") +
                               "    ... arq_synt: fits/g3\n    ... distance: 3.00000000\n" +
                               MissingFit("fits/g3");
  struct Case {
    const char* what;
    bool grid;
    std::string phyunits;
  };
  for (const Case& c : {Case{"standard input", false, "1.0"}, Case{"grid file", true, "1."}}) {
    const std::string settings = Settings("3", "fits/", "1.0", c.phyunits) + fit_lines;
    RunResult r;
    std::string expected = Echo("3", "fits/", "1.00000000", "0.10000E+01") + fits_out;
    if (c.grid) {
      WriteWhole(dir_ / "grid.txt", settings);
      r = Run({"grid.txt"});
      expected = GridCheck("grid.txt", true) + expected;
    } else {
      r = Run({}, settings);
    }
    EXPECT_EQ(r.out, expected) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    std::string missing;
    for (const char* g : {"g1", "g2", "g3"}) {
      missing += std::string("quorvendale: the fit-output file \"fits/") + g +
                 "\" (path_DIR + fit name) does not exist\n";
    }
    EXPECT_EQ(r.err, missing) << c.what;
    for (const char* log : {"fits/g1.LOG", "fits/g2.LOG", "fits/g3.LOG"}) {
      EXPECT_TRUE(fs::exists(dir_ / log)) << c.what << ": " << log;
      fs::remove(dir_ / log);
    }
  }
}

TEST_F(ToolRun, VerboseRunShowsTagLinesInsteadOfEcho) {
  fs::create_directory(dir_ / "fits");
  WriteWhole(dir_ / "grid.txt",
             Settings("2", "fits/", "1.0", "-1.", "0", "1") + "g1 1.0\ng2 2.0\n");
  const RunResult r = Run({"grid.txt"});
  EXPECT_EQ(r.out, GridCheck("grid.txt", true) + kNoReliableUnits + "    [Quorvendale]\n" +
                       "    ... arq_synt: fits/g1\n" + MissingFit("fits/g1") +
                       "    ... arq_synt: fits/g2\n" + MissingFit("fits/g2") +
                       "    [Quorvendale]\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, MissingFitError("fits/g1") + MissingFitError("fits/g2"));
}

// A fit whose path_DIR + fit name does not fit the 600 characters of a name
// is refused with the limit named: nothing is looked up or written under a
// cut name, and the run goes on.
TEST_F(ToolRun, NamePastTheTextLengthIsRefusedForItsFit) {
  const std::string path_dir = "fits/" + std::string(594, 'x') + "/";
  ASSERT_EQ(path_dir.size(), 600u);
  fs::create_directories(dir_ / "fits");
  WriteWhole(dir_ / "grid.txt", Settings("1", path_dir, "1.0", "1.", "2") + "galaxy_abc.txt 1.0\n");
  const std::string problem = "the fit-output file name \"" + path_dir +
                              "galaxy_abc.txt\" (path_DIR + fit name) has 614 characters, more "
                              "than the 600 a name may have; the fit is skipped";
  const RunResult r = Run({"grid.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "quorvendale: " + problem + "\n");
  EXPECT_EQ(r.summary.rfind("quorvendale: 1 fits processed, 1 with problems", 0), 0u) << r.summary;
  EXPECT_EQ(r.out.find("arq_synt"), std::string::npos) << r.out;
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "fits" || name == "grid.txt" || name.rfind("std", 0) == 0) << e.path();
  }
  const RunResult check = Run({"--check", "grid.txt"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find(problem), std::string::npos) << check.err;

  // An argument that would be used cut is refused before anything is read
  // or written; one whose first word fits is used up to its blank.
  const std::string long_name = std::string(601, 'x');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--catalog", "run/" + long_name + ".csv", "grid.txt"},
        std::vector<std::string>{long_name, "1.0", "fits/", "base/", "filters/", "1.0", "1"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("characters, more than the 600 an argument may have"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
  const RunResult word = Run({"gal " + long_name, "1.0", "fits/", "base/", "filters/", "1.0", "1"});
  EXPECT_EQ(word.status, 0) << word.err;
  EXPECT_NE(word.out.find("arq_synt: fits/gal\n"), std::string::npos) << word.out;
}

TEST_F(ToolRun, ArgumentForms) {
  fs::create_directory(dir_ / "fits");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string fit_lines =
      "    ... arq_synt: fits/gal\n    ... distance: 12.25000000\n" + MissingFit("fits/gal");
  const Case cases[] = {
      // Seven arguments: Ext_Corr, PrintFil and Fverbose read as 0.
      {{"gal", "12.25", "fits/", "base/", "filters/", "1.0", "1"},
       Echo("1", "fits/", "1.00000000", "0.10000E+01") + fit_lines},
      // Texts after a blank are not part of names; arguments after the tenth are ignored.
      {{"gal more", "12.25", "fits/ x", "base/ y", "filters/ z", "1.0", "-2", "0", "0", "0", "99"},
       Echo("1", "fits/", "1.00000000", "-0.20000E+01") + kNoReliableUnits + fit_lines},
      {{"gal", "12.25", "fits/", "base/", "filters/", "1.0", "1", "0", "0", "1"},
       "    [Quorvendale]\n    ... arq_synt: fits/gal\n" + MissingFit("fits/gal") +
           "    [Quorvendale]\n"},
  };
  for (const Case& c : cases) {
    std::string what = "args:";
    for (const std::string& a : c.args) what += " '" + a + "'";
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.status, 0) << what;
    // Directories given with a blank are warned about, each once.
    std::string warnings;
    if (c.args[2] == "fits/ x") {
      for (const char* w : {"path_DIR \"fits/ x\" (argument 3)", "base_SSP \"base/ y\" (argument 4)",
                            "Fil__Dir \"filters/ z\" (argument 5)"}) {
        const std::string cut = std::string(w).substr(std::string(w).find('"') + 1);
        warnings += "quorvendale: warning: " + std::string(w) +
                    " holds a blank, and directory values end at their first blank, so \"" +
                    cut.substr(0, cut.find(' ')) +
                    "\" is used; move the files to a directory whose name has no blank, or give "
                    "a link to it without one\n";
      }
    }
    EXPECT_EQ(r.err, warnings + MissingFitError("fits/gal")) << what;
    EXPECT_TRUE(fs::exists(dir_ / "fits/gal.LOG")) << what;
    fs::remove(dir_ / "fits/gal.LOG");
  }
  // An empty or blank argument (an unset variable) is refused: counting
  // stopped there once, and the arguments after it were silently not read.
  for (const char* blank : {"", "  "}) {
    const RunResult r = Run({"gal", "12.25", "fits/", "base/", "filters/", "1.0", "1", blank, "5"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("quorvendale: argument 8 is empty or blank; every argument needs a "
                          "value\nusage: quorvendale",
                          0),
              0u)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "fits/gal.LOG"));
  }
}

// ---------------------------------------------------------------------------
// A batch over the example job's data: fit files written in the layout of the
// fitting program, its base of 8 SSPs and its 11 filters.

struct Component {
  float light, mass1, mass2, age;
};

// Writes a fit-output file: 63 header lines (values on the lines that are
// read), the component rows, 2·N + 17 skipped lines, the observed spectrum.
std::string FitFile(const std::vector<Component>& comps, const std::vector<float>& o_lambda,
                    const std::vector<float>& o_flux, float av) {
  std::vector<std::string> lines(63, "# header");
  auto set = [&](int line, const std::string& text) { lines[line - 1] = text; };
  set(6, "observed.txt");
  set(7, "base_list.txt");
  set(8, "mask.txt");
  set(9, "config.txt");
  set(10, std::to_string(comps.size()) + " [N_base]");
  for (int l : {11, 12, 39, 40, 42, 43, 44}) set(l, "1");
  set(41, "1 text");
  set(45, "1 2 3");
  set(46, "1.0 2.0 3.0 4.0");
  for (int l : {13, 20, 24, 25, 29, 30, 31, 32, 33, 34, 35, 50, 51, 53, 54, 58, 59, 61}) {
    set(l, "0.5");
  }
  set(14, "CCM [law]");
  set(15, "1.0");
  set(18, "3700.0");
  set(19, "8000.0");
  set(23, "4020.0");
  set(26, "1.0");
  set(55, "1.0e9");
  set(56, "2.0e9");
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.4f", av);
  set(60, buf);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  for (std::size_t j = 0; j < comps.size(); ++j) {
    std::snprintf(buf, sizeof buf, "%zu %.4f %.4f %.4f %.6e 0.0 0.0 0.0 0.0 ssp%zu 0.0\n", j + 1,
                  comps[j].light, comps[j].mass1, comps[j].mass2, comps[j].age, j + 1);
    text += buf;
  }
  for (std::size_t j = 0; j < 2 * comps.size() + 17; ++j) text += "# skipped\n";
  text += std::to_string(o_lambda.size()) + "\n";
  for (std::size_t k = 0; k < o_lambda.size(); ++k) {
    std::snprintf(buf, sizeof buf, "%.2f %.6f 1.0 0.0\n", o_lambda[k], o_flux[k]);
    text += buf;
  }
  return text;
}

std::vector<Component> BaseComponents() {
  // Ages of the 8 SSPs of the example base, in list order (4 ages, two
  // metallicities each); light on a young and two old components.
  const float ages[4] = {1e7f, 1e8f, 1e9f, 1e10f};
  std::vector<Component> comps;
  for (float age : ages) {
    for (int z = 0; z < 2; ++z) comps.push_back({0.0f, 0.0f, 0.0f, age});
  }
  comps[3] = {30.0f, 5.0f, 5.0f, 1e8f};
  comps[5] = {40.0f, 35.0f, 40.0f, 1e9f};
  comps[7] = {30.0f, 60.0f, 55.0f, 1e10f};
  return comps;
}

TEST_F(ToolRun, BatchWithBrokenFitsGoesOn) {
  fs::create_directory(dir_ / "fits");

  std::vector<float> o_lambda, o_flux;
  for (int k = 0; k < 800; ++k) {
    o_lambda.push_back(3705.0f + 5.0f * static_cast<float>(k));
    o_flux.push_back(1.0f + 0.0001f * static_cast<float>(k));
  }
  const std::string good = FitFile(BaseComponents(), o_lambda, o_flux, 0.3f);
  WriteWhole(dir_ / "fits/good1", good);
  WriteWhole(dir_ / "fits/good2", good);
  // Cut in the middle of the header: the file ends before line 60.
  WriteWhole(dir_ / "fits/truncated", good.substr(0, good.find("0.3000")));
  std::string text_count = good;
  const std::size_t count_at = text_count.find("8 [N_base]");
  ASSERT_NE(count_at, std::string::npos);
  text_count[count_at] = 'x';
  WriteWhole(dir_ / "fits/textcount", text_count);
  WriteWhole(dir_ / "fits/good1.LOG", "left by an earlier run\n");

  WriteWhole(dir_ / "grid.txt",
             "5\nfits/\n" + test_data::ExampleDir("base") + "\n" +
                 test_data::ExampleDir("filters") + "\n1.0\n1.\n0\n2\n0\n"
                 "good1 10.0\nmissing 0.0\ntruncated 0.0\ntextcount 0.0\ngood2 20.0\n");
  const RunResult r = Run({"grid.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, MissingFitError("fits/missing") +
                       "quorvendale: the fit-output file \"fits/truncated\" cannot be read at "
                       "line 60\n"
                       "quorvendale: the fit-output file \"fits/textcount\" cannot be read at "
                       "line 10\n");

  for (const char* name : {"good1", "good2"}) {
    EXPECT_FALSE(fs::exists(dir_ / "fits" / (std::string(name) + ".LOG"))) << name;
    const std::string mag = ReadWhole(dir_ / "fits" / (std::string(name) + ".MAG.out"));
    EXPECT_EQ(std::count(mag.begin(), mag.end(), '\n'), 11) << name;  // one record per filter
    EXPECT_TRUE(fs::exists(dir_ / "fits" / (std::string(name) + ".SPC.out"))) << name;
  }
  // The same fit gives the same tables wherever it stands in the batch.
  EXPECT_EQ(ReadWhole(dir_ / "fits/good1.SPC.out"), ReadWhole(dir_ / "fits/good2.SPC.out"));

  struct Bad {
    const char* name;
    std::vector<std::string> lines;  // the log's lines before its date line
  };
  const Bad bad[] = {
      {"missing",
       {"    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@", "    [Read_Out_PX] arq_synt> does not exist",
        "    [Read_Out_PX] arq_synt> fits/missing"}},
      {"truncated",
       {"    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@",
        "    [Read_Out_PX] arqPXsynt contains ERROR"}},
      {"textcount",
       {"    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@",
        "    [Read_Out_PX] arqPXsynt contains ERROR"}},
  };
  for (const Bad& b : bad) {
    const std::string log = ReadWhole(dir_ / "fits" / (std::string(b.name) + ".LOG"));
    std::string expected;
    for (const std::string& l : b.lines) expected += l + "\n";
    ASSERT_EQ(log.size(), expected.size() + 4 + 24 + 1) << b.name << "\n" << log;
    EXPECT_EQ(log.substr(0, expected.size()), expected) << b.name;
    EXPECT_EQ(log.substr(expected.size(), 4), "    ") << b.name;  // plain date line
    EXPECT_FALSE(fs::exists(dir_ / "fits" / (std::string(b.name) + ".MAG.out"))) << b.name;
    // The console holds the same report lines.
    EXPECT_NE(r.out.find(expected), std::string::npos) << b.name;
  }
}

// A fit with hundreds of problem reports (its normalisation wavelength and
// the far ends of the base grid lie outside the extinction law's range) keeps
// every one of them, whole and in order; named twice in a batch, its second
// run replaces the log of the first, as it replaces a log of an earlier run.
TEST_F(ToolRun, ManyReportsOfAFitNamedTwice) {
  fs::create_directory(dir_ / "fits");
  // A base of one SSP whose grid reaches far beyond the law's 1000-33333 Å:
  // 180 points from 100 to 995 Å, then 391 points from 1000 to 40000 Å.
  fs::create_directory(dir_ / "wide");
  WriteWhole(dir_ / "wide/base_list.txt", "1\nwide.dat 1e9 0.02 W 1 0 0\n");
  std::string ssp = "# a flat SSP on a wide grid\n";
  for (int k = 0; k < 180; ++k) ssp += std::to_string(100 + 5 * k) + ".0 1.0\n";
  for (int k = 0; k <= 390; ++k) ssp += std::to_string(1000 + 100 * k) + ".0 1.0\n";
  WriteWhole(dir_ / "wide/wide.dat", ssp);
  std::vector<float> o_lambda, o_flux;
  for (int k = 0; k < 800; ++k) {
    o_lambda.push_back(3705.0f + 5.0f * static_cast<float>(k));
    o_flux.push_back(1.0f);
  }
  std::string fit = FitFile({{100.0f, 100.0f, 100.0f, 1e9f}}, o_lambda, o_flux, 0.3f);
  const std::size_t lbd_norm = fit.find("\n4020.0\n");
  ASSERT_NE(lbd_norm, std::string::npos);
  fit.replace(lbd_norm + 1, 6, "40000.0");
  WriteWhole(dir_ / "fits/far", fit);

  const std::string report =
      "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
      "    [EvalRedTerm] FUNCTION --- CCMR_LawOPT\n"
      "    [EvalRedTerm] l < 1000 \u00c5 & l > 33333 \u00c5\n"
      "    [EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@\n";
  // The number of whole reports in the log; -1 when anything else is there.
  auto count_reports = [&](const std::string& log) {
    int n = 0;
    std::size_t pos = 0;
    while (pos < log.size()) {
      if (log.compare(pos, report.size(), report) != 0) return -1;
      pos += report.size();
      if (log.compare(pos, 11, "    VOKE - ") != 0 || log.size() < pos + 36 ||
          log[pos + 35] != '\n') {
        return -1;
      }
      pos += 36;
      ++n;
    }
    return n;
  };

  int reports_of_one_fit = 0;
  for (const int times : {1, 2}) {
    WriteWhole(dir_ / "fits/far.LOG", "left by an earlier run\n");
    std::string grid = std::to_string(times) + "\nfits/\nwide/\n" +
                       test_data::ExampleDir("filters") + "\n1.0\n1.\n0\n0\n0\n";
    for (int i = 0; i < times; ++i) grid += "far 10.0\n";
    WriteWhole(dir_ / "grid.txt", grid);
    const RunResult r = Run({"grid.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string log = ReadWhole(dir_ / "fits/far.LOG");
    const int n = count_reports(log);
    ASSERT_GT(n, 100) << "fit named " << times << " times, log:\n" << log.substr(0, 400);
    if (times == 1) reports_of_one_fit = n;
    EXPECT_EQ(n, reports_of_one_fit) << "fit named " << times << " times";
  }
}

}  // namespace
}  // namespace qv
