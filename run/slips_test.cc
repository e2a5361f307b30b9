// The guard rails for common settings slips, run on a copy of the example
// job: each slip gives the same standard output, tables, logs and exit status
// as a run of the same job in which the guard does not fire, plus its line on
// standard error.
#include "run/slips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/reader.h"
#include "reports/console.h"
#include "run/example_job_test.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The nine setting lines and the fit lines of the example job.
std::string Settings(const std::string& n_models, const std::string& path_dir,
                     const std::string& base_ssp, const std::string& fil_dir,
                     const std::string& phyunits) {
  return n_models + "\n" + path_dir + "\n" + base_ssp + "\n" + fil_dir + "\n0.5\n" + phyunits +
         "\n0\n2\n0\n";
}

const std::string kTwoFits = "galaxy_a.txt 18.5\ngalaxy_b.txt 42.0\n";

std::string Ok(const std::string& phyunits = "1.0E-17") {
  return Settings("2", "examples/fits/", "examples/base/", "examples/filters/", phyunits);
}

std::string DirectoryWarning(const std::string& setting, const std::string& value) {
  return "quorvendale: warning: " + setting + " \"" + value +
         "\" does not end with \"/\", so file names are appended to it as they stand (\"" +
         value + "NAME\"); write \"" + value + "/\" to use the directory\n";
}

// One way to give the settings: a grid file, the arguments of one fit, or
// standard input.
struct Form {
  std::vector<std::string> args;
  std::string stdin_text;
};

Form GridFile(const std::string& text) { return {{"grid.txt"}, text}; }
Form StandardInput(const std::string& text) { return {{}, text}; }
Form Arguments(const std::string& path_dir, const std::string& base_ssp,
               const std::string& fil_dir, const std::string& phyunits) {
  return {{"galaxy_a.txt", "18.5", path_dir, base_ssp, fil_dir, "0.5", phyunits, "0", "2", "0"},
          ""};
}

// The Phyunits warning of a grid file: only a field without a decimal point
// whose implied decimals change the value; the fix puts the point at the end
// of the mantissa.
TEST(WarnPhyunitsWithoutPoint, NamesTheTextTheValueAndTheFix) {
  struct Case {
    const char* record;
    const char* warning;  // null: none
  };
  const Case cases[] = {
      {"1", "Phyunits \"1\" (grid, line 1) has no decimal point, so five decimals are implied "
            "and it is read as 1.00000E-05; write \"1.\" for 1.00000E+00"},
      {"  1e-16", "Phyunits \"1e-16\" (grid, line 1) has no decimal point, so five decimals are "
                  "implied and it is read as 1.00000E-21; write \"1.e-16\" for 1.00000E-16"},
      {"-25D3", "Phyunits \"-25D3\" (grid, line 1) has no decimal point, so five decimals are "
                "implied and it is read as -2.50000E-01; write \"-25.D3\" for -2.50000E+04"},
      {"1.", nullptr},
      {"1.0E-17", nullptr},
      {"0", nullptr},      // the same value either way
      {"NaN", nullptr},    // the same value either way, though it equals nothing
      {"   ", nullptr},    // blank: 0
      // Only columns 1-15 are the field: a comment after them is not looked at.
      {"1.0E-17        1", nullptr},
  };
  for (const Case& c : cases) {
    RecordSource src = TextSource(c.record, "grid");
    float value = 0.0f;
    ASSERT_EQ(ReadE(src, 15, 5, value), IoStatus::kOk) << c.record;
    ::testing::internal::CaptureStderr();
    WarnPhyunitsWithoutPoint(src, value);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.warning == nullptr ? std::string()
                                        : "quorvendale: warning: " + std::string(c.warning) + "\n")
        << c.record;
  }
}

class Slips : public ExampleJob {
 protected:
  // Runs `form` on a fresh copy of the job; `hidden`, when given, is renamed
  // away during the run (so that a directory the guard looks for is absent)
  // and back before the snapshot.
  JobRun RunForm(const Form& form, Snapshot& files, const std::string& hidden = "") {
    Reset();
    // A call naming grid.txt gets the form's text as that file.
    if (std::find(form.args.begin(), form.args.end(), "grid.txt") != form.args.end()) {
      Write("grid.txt", form.stdin_text);
    }
    const std::string input = form.args.empty() ? form.stdin_text : "";
    if (!hidden.empty()) fs::rename(dir_ / hidden, dir_ / (hidden + ".away"));
    const JobRun r = Run(form.args, input);
    if (!hidden.empty()) fs::rename(dir_ / (hidden + ".away"), dir_ / hidden);
    files = Take();
    return r;
  }
};

TEST_F(Slips, WarningsLeaveEverythingElseAsItWas) {
  const std::string phy22 =
      "quorvendale: warning: Phyunits \"1e-17\" (grid.txt, line 6) has no decimal point, so five "
      "decimals are implied and it is read as 1.00000E-22; write \"1.e-17\" for 1.00000E-17\n";
  struct Case {
    const char* what;
    Form slip;
    Form control;         // the same run where the guard has nothing to say
    std::string hidden;   // renamed away during the control run
    std::string warning;  // what the slip adds to standard error
    int status;
  };
  const Case cases[] = {
      // Five implied decimals: "1e-17" in a grid file is 1.0E-22, as "1.e-22" is.
      {"Phyunits 1e-17, grid", GridFile(Ok("1e-17") + kTwoFits),
       GridFile(Ok("1.e-22") + kTwoFits), "", phy22, 0},
      {"Phyunits 1, grid",
       GridFile(Ok("1") + kTwoFits), GridFile(Ok("1.e-5") + kTwoFits), "",
       "quorvendale: warning: Phyunits \"1\" (grid.txt, line 6) has no decimal point, so five "
       "decimals are implied and it is read as 1.00000E-05; write \"1.\" for 1.00000E+00\n",
       0},
      // Free-form input has no implied decimals: nothing to warn about.
      {"Phyunits 1e-17, standard input", StandardInput(Ok("1e-17") + kTwoFits),
       StandardInput(Ok("1.e-17") + kTwoFits), "", "", 0},
      {"Phyunits 1e-17, arguments",
       Arguments("examples/fits/", "examples/base/", "examples/filters/", "1e-17"),
       Arguments("examples/fits/", "examples/base/", "examples/filters/", "1.e-17"), "", "", 0},
      // A directory without its '/': every fit file is missing, the run goes on.
      {"path_DIR, grid",
       GridFile(Settings("2", "examples/fits", "examples/base/", "examples/filters/", "1.E-17") +
                kTwoFits),
       GridFile(Settings("2", "examples/fits", "examples/base/", "examples/filters/", "1.E-17") +
                kTwoFits),
       "examples/fits", DirectoryWarning("path_DIR", "examples/fits"), 0},
      {"path_DIR, standard input",
       StandardInput(
           Settings("2", "examples/fits", "examples/base/", "examples/filters/", "1.E-17") +
           kTwoFits),
       StandardInput(
           Settings("2", "examples/fits", "examples/base/", "examples/filters/", "1.E-17") +
           kTwoFits),
       "examples/fits", DirectoryWarning("path_DIR", "examples/fits"), 0},
      {"path_DIR, arguments",
       Arguments("examples/fits", "examples/base/", "examples/filters/", "1.E-17"),
       Arguments("examples/fits", "examples/base/", "examples/filters/", "1.E-17"),
       "examples/fits", DirectoryWarning("path_DIR", "examples/fits"), 0},
      // base_SSP or Fil__Dir without it: the run stops at the first fit.
      {"base_SSP, grid",
       GridFile(Settings("2", "examples/fits/", "examples/base", "examples/filters/", "1.E-17") +
                kTwoFits),
       GridFile(Settings("2", "examples/fits/", "examples/base", "examples/filters/", "1.E-17") +
                kTwoFits),
       "examples/base", DirectoryWarning("base_SSP", "examples/base"), 1},
      {"Fil__Dir, arguments",
       Arguments("examples/fits/", "examples/base/", "examples/filters", "1.E-17"),
       Arguments("examples/fits/", "examples/base/", "examples/filters", "1.E-17"),
       "examples/filters", DirectoryWarning("Fil__Dir", "examples/filters"), 1},
      // More fit lines than N_models: the first N_models fits run.
      {"N_models 2 of 3 fit lines", GridFile(Ok() + kTwoFits + "galaxy_c.txt 7.3\n\n"),
       GridFile(Ok() + kTwoFits), "",
       "quorvendale: warning: N_models is 2 but grid.txt holds 3 fit lines, so only the first 2 "
       "are run; set N_models (line 1) to 3 to run them all\n",
       0},
  };
  for (const Case& c : cases) {
    Snapshot slip_files, control_files;
    const JobRun slip = RunForm(c.slip, slip_files);
    const JobRun control = RunForm(c.control, control_files, c.hidden);
    EXPECT_EQ(slip.status, c.status) << c.what;
    EXPECT_EQ(control.status, c.status) << c.what;
    EXPECT_EQ(slip.out, control.out) << c.what;
    EXPECT_TRUE(SameContents(slip_files, control_files)) << c.what;
    EXPECT_EQ(slip.err, c.warning + control.err) << c.what;
  }
}

// A fit line without its distance: the fits before it run as in a whole
// grid, then the run stops with an input error; both lines name the line at
// fault.
TEST_F(Slips, FitLineWithoutDistanceNamesItsLine) {
  const std::string fits = "galaxy_a.txt 18.5\n\ngalaxy_b.txt\ngalaxy_c.txt 7.3\n";
  const std::string whole = "galaxy_a.txt 18.5\n\ngalaxy_b.txt 42.0\ngalaxy_c.txt 7.3\n";
  const std::string named = " the fit line at line 12 (\"galaxy_b.txt\") has no distance that "
                            "can be read: write the fit name and its distance in Mpc (0 when "
                            "unknown) on the same line\n";
  const std::string kStdinFits = "galaxy_a.txt 18.5\ngalaxy_b.txt\ngalaxy_c.txt 7.3\n";
  const std::string kStdinWhole = "galaxy_a.txt 18.5\ngalaxy_b.txt 42.0\ngalaxy_c.txt 7.3\n";
  std::string named_stdin = named;
  named_stdin.replace(named_stdin.find("12"), 2, "11");
  struct Case {
    const char* what;
    Form slip, control;
    std::string err;
  };
  const Case cases[] = {
      {"grid", GridFile(Settings("3", "examples/fits/", "examples/base/", "examples/filters/",
                                 "1.E-17") + fits),
       GridFile(Settings("3", "examples/fits/", "examples/base/", "examples/filters/",
                         "1.E-17") + whole),
       "quorvendale: grid.txt:" + named +
           "quorvendale: grid.txt: record 12: expected a fit line: the fit name and the "
           "distance\n"},
      // Standard input is not looked ahead in: the fit line taken to start on
      // the line after the last fit read, here without a blank line between.
      {"standard input", StandardInput(Ok() + kStdinFits), StandardInput(Ok() + kStdinWhole),
       "quorvendale: standard input:" + named_stdin +
           "quorvendale: standard input: record 11: expected a fit line: the fit name and the "
           "distance\n"},
  };
  for (const Case& c : cases) {
    Snapshot slip_files, control_files;
    const JobRun slip = RunForm(c.slip, slip_files);
    const JobRun control = RunForm(c.control, control_files);
    EXPECT_EQ(slip.status, 2) << c.what;
    EXPECT_EQ(slip.err, c.err) << c.what;
    // Standard output and tables up to the fit at fault, as in the whole run.
    const std::size_t b = control.out.find("    ... arq_synt: examples/fits/galaxy_b.txt");
    ASSERT_NE(b, std::string::npos) << c.what;
    EXPECT_EQ(slip.out, control.out.substr(0, b)) << c.what;
    for (const char* table : {"examples/fits/galaxy_a.txt.MAG.out", "examples/fits/galaxy_a.txt.SPC.out"}) {
      ASSERT_TRUE(slip_files.count(table)) << c.what << " " << table;
      EXPECT_EQ(slip_files.at(table).content, control_files.at(table).content) << c.what;
    }
    EXPECT_FALSE(slip_files.count("examples/fits/galaxy_b.txt.MAG.out")) << c.what;
  }
}

// Failures that stop the run or end a fit name the file the tool looked for
// (as joined) and, for a list, the line of the list that named it.
TEST_F(Slips, FailuresNameTheFileAndTheListLine) {
  struct Case {
    const char* what;
    std::string removed;  // under examples/
    std::string fit_lines;
    int status;
    std::string err;
    std::string appended = "";  // added to `removed` instead of removing it
  };
  const Case cases[] = {
      {"filter file", "filters/Johnson_R.dat", kTwoFits, 1,
       "quorvendale: cannot open the filter file \"examples/filters/Johnson_R.dat\" named on "
       "line 5 of \"examples/filters/ListFilters.txt\"\n"},
      {"calibration spectrum", "filters/BD+17d4708.dat", kTwoFits, 1,
       "quorvendale: cannot open the calibration spectrum \"examples/filters/BD+17d4708.dat\"\n"},
      {"base spectrum", "base/SSP_standin_Z0.020_t1e+09.dat", kTwoFits, 1,
       "quorvendale: cannot open the base spectrum \"examples/base/SSP_standin_Z0.020_t1e+09.dat\" "
       "(base_SSP + the name on line 7 of the base list \"examples/base/base_list.txt\")\n"},
      {"base list", "base/base_list.txt", kTwoFits, 1,
       "quorvendale: the base list \"examples/base/base_list.txt\" (base_SSP + the list named on "
       "line 7 of the fit-output file) does not exist\n"},
      // A fit whose base cannot be loaded fails; the run goes on.
      {"base spectrum with a bad point", "base/SSP_standin_Z0.008_t1e+07.dat",
       "galaxy_a.txt 18.5\n", 0,
       "quorvendale: the base spectrum \"examples/base/SSP_standin_Z0.008_t1e+07.dat\" "
       "(base_SSP + the name on line 2 of the base list \"examples/base/base_list.txt\") cannot "
       "be read at line 660\n",
       "7000.0 abc\n"},
      {"fit file", "fits/galaxy_a.txt", kTwoFits, 0,
       "quorvendale: the fit-output file \"examples/fits/galaxy_a.txt\" (path_DIR + fit name) "
       "does not exist\n"},
  };
  for (const Case& c : cases) {
    Reset();
    if (c.appended.empty()) {
      fs::remove(dir_ / "examples" / c.removed);
    } else {
      std::ofstream(dir_ / "examples" / c.removed, std::ios::app) << c.appended;
    }
    Write("grid.txt", Settings(std::to_string(std::count(c.fit_lines.begin(),
                                                          c.fit_lines.end(), '\n')),
                               "examples/fits/", "examples/base/", "examples/filters/",
                               "1.0E-17") +
                          c.fit_lines);
    const JobRun r = Run({"grid.txt"});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// Words on standard error for calls and settings that went wrong silently or
// with the wrong words: each case's standard output and files are byte for
// byte those of its control (the same call where there is nothing to say,
// or the call as it should have been typed), its exit status is as given,
// and its standard error holds the expected line.
TEST_F(Slips, WordsOnStandardErrorLeaveTheRestAsItWas) {
  const std::string grid = Ok() + kTwoFits;
  const std::string blank_fits =
      Settings("2", "examples/fits/ (the fits)", "examples/base/", "examples/filters/",
               "1.0E-17") + kTwoFits;
  struct Case {
    const char* what;
    Form call;
    Form control;       // empty args and stdin: no control, nothing written
    int status;
    std::string line;   // a line standard error must hold
    bool same_err = false;  // standard error is the control's plus `line`
  };
  const Case cases[] = {
      {"missing grid", {{"no_grid.txt"}, ""}, {}, 1,
       "quorvendale: the grid file \"no_grid.txt\" does not exist (names are taken from the "
       "working directory)\n"},
      {"merge without arguments", {{"merge"}, ""}, {}, 2,
       "quorvendale merge: name the merged catalogue and the share catalogues\n"},
      {"merge to a name of no format", {{"merge", "out.txt", "a.fits"}, ""}, {}, 2,
       "quorvendale merge: the merged catalogue \"out.txt\" must end in .fits, .ecsv or .csv "
       "(in any case)\n"},
      {"misspelt option", {{"--catalg", "run.fits", "grid.txt"}, grid}, {}, 2,
       "quorvendale: unknown option --catalg (give -- before a file name that begins with "
       "--)\n"},
      {"option after the grid file", {{"grid.txt", "--catalog", "run.fits"}, grid}, {}, 2,
       "quorvendale: options come before the grid file: \"--catalog\" follows \"grid.txt\"\n"},
      {"option after the grid file, joined", {{"grid.txt", "--jobs=2"}, grid}, {}, 2,
       "quorvendale: options come before the grid file: \"--jobs=2\" follows \"grid.txt\"\n"},
      // A catalogue's extension in capitals: the same catalogue.
      {"catalogue .FITS", {{"--catalog", "run.FITS", "grid.txt"}, grid},
       {{"--catalog", "run.fits", "grid.txt"}, grid}, 0, "", true},
      {"catalogue .Ecsv", {{"--catalog", "run.Ecsv", "grid.txt"}, grid},
       {{"--catalog", "run.ecsv", "grid.txt"}, grid}, 0, "", true},
      // A blank inside a directory setting: the value ends there, with a word.
      {"blank in path_DIR, grid", GridFile(blank_fits), GridFile(grid), 0,
       "quorvendale: warning: path_DIR \"examples/fits/ (the fits)\" (grid.txt, line 2) holds a "
       "blank, and directory values end at their first blank, so \"examples/fits/\" is used; "
       "move the files to a directory whose name has no blank, or give a link to it without "
       "one\n",
       true},
      {"blank in path_DIR, standard input", StandardInput(blank_fits), StandardInput(grid), 0,
       "quorvendale: warning: path_DIR \"examples/fits/ (the fits)\" (standard input, line 2) "
       "holds a blank, and directory values end at their first blank, so \"examples/fits/\" is "
       "used; move the files to a directory whose name has no blank, or give a link to it "
       "without one\n",
       true},
      {"blank in base_SSP, arguments",
       Arguments("examples/fits/", "examples/base/ x", "examples/filters/", "1.E-17"),
       Arguments("examples/fits/", "examples/base/", "examples/filters/", "1.E-17"), 0,
       "quorvendale: warning: base_SSP \"examples/base/ x\" (argument 4) holds a blank, and "
       "directory values end at their first blank, so \"examples/base/\" is used; move the "
       "files to a directory whose name has no blank, or give a link to it without one\n",
       true},
  };
  for (const Case& c : cases) {
    Snapshot files, control_files;
    const JobRun r = RunForm(c.call, files);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.what << "\n" << r.err;
    if (c.control.args.empty() && c.control.stdin_text.empty()) {
      // Nothing computed: the console is at most the old console line, and
      // no file is written.
      EXPECT_TRUE(r.out.empty() || r.out.ends_with("    ... ERROR -> WRONG grid file\n"))
          << c.what << ": " << r.out;
      Snapshot fresh;
      RunForm({{"--version"}, ""}, fresh);
      EXPECT_TRUE(SameContents(files, fresh)) << c.what;
      if (c.status == 2) {
        EXPECT_NE(r.err.find("usage: quorvendale"), std::string::npos) << c.what;
      }
      continue;
    }
    const JobRun control = RunForm(c.control, control_files);
    EXPECT_EQ(r.status, control.status) << c.what;
    EXPECT_EQ(r.out, control.out) << c.what;
    EXPECT_TRUE(SameContents(files, control_files)) << c.what;
    if (c.same_err) {
      EXPECT_EQ(r.err, c.line + control.err) << c.what;
    }
  }
  // The catalogue under a name in capitals holds the bytes of the plain one.
  Snapshot unused;
  RunForm({{"--catalog", "run.FITS", "grid.txt"}, grid}, unused);
  const std::string upper = Read(dir_ / "run.FITS");
  RunForm({{"--catalog", "run.fits", "grid.txt"}, grid}, unused);
  EXPECT_FALSE(upper.empty());
  EXPECT_EQ(upper, Read(dir_ / "run.fits"));
  // merge --help: the merge form's usage on standard output.
  const JobRun help = Run({"merge", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: quorvendale merge OUT", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
}

// --strict: the same run, but a status of its own when a fit kept its log.
TEST_F(Slips, StrictRunSaysThatAFitMetAProblem) {
  const std::string grid = Ok() + "galaxy_a.txt 18.5\nno_such_fit.txt 1.0\n";
  Reset();
  Write("grid.txt", grid);
  const JobRun plain = Run({"grid.txt"});
  const Snapshot plain_files = Take();
  Reset();
  Write("grid.txt", grid);
  const JobRun strict = Run({"--strict", "grid.txt"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(strict.status, 3);
  EXPECT_EQ(strict.out, plain.out);
  EXPECT_TRUE(SameContents(Take(), plain_files));
  EXPECT_EQ(strict.err, plain.err +
                            "quorvendale: 1 of 2 fits met a problem (see their .LOG files); "
                            "exit status 3 (--strict)\n");
  // Nothing stopped: the summary line is the plain run's.
  EXPECT_EQ(strict.summary.substr(0, strict.summary.rfind(" in ")),
            plain.summary.substr(0, plain.summary.rfind(" in ")));
  EXPECT_EQ(strict.summary.find("stopped"), std::string::npos) << strict.summary;
  // Without a problem the status stays 0.
  Reset();
  Write("grid.txt", Ok() + kTwoFits);
  const JobRun clean = Run({"--strict", "grid.txt"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "");
}

}  // namespace
}  // namespace qv
