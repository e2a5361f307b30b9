#include "common/error.h"
#include "catalog/catalog_writer.h"

#include <fitsio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "records/writer.h"
#include "reports/console.h"

namespace qv {
namespace {

using cattest::CopyExamples;
using cattest::ReadAll;
using cattest::SyntheticFit;
using cattest::SyntheticRun;
using cattest::TempDir;
namespace fs = std::filesystem;

void WriteRun(const std::string& path, std::int32_t n) {
  CatalogWriter w;
  ASSERT_TRUE(OpenCatalog(path, SyntheticRun(n), w));
  for (std::int32_t p = 1; p <= n; ++p) AppendCatalogFit(w, SyntheticFit(p));
  CollectedOutput out;
  ASSERT_TRUE(FinishCatalog(w, out));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool NoPartFiles(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().string().find(".part") != std::string::npos) return false;
  }
  return true;
}

TEST(CatalogWriter, FormatComesFromTheExtension) {
  TempDir dir;
  CatalogWriter w;
  for (const char* name : {"cat.txt", "cat", "cat.fits.gz", ".csv", "catfits"}) {
    EXPECT_FALSE(OpenCatalog(dir / name, SyntheticRun(1), w)) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// The text rows: one per fit and filter, one for a fit without filters or not
// measured; -999.0, a NaN and an infinity are missing (empty in CSV, "" in
// ECSV); texts are quoted where they hold the delimiter, a quote or a blank.
TEST(CatalogWriter, TextRowsMarkMissingValuesAndQuoteTexts) {
  TempDir dir;
  WriteRun(dir / "cat.csv", 6);
  WriteRun(dir / "cat.ecsv", 6);
  const std::vector<std::string> csv = Lines(ReadAll(dir / "cat.csv"));
  // Header, fits 1, 2, 4 with 3 rows, fits 3 and 6 (not measured) and 5 (no
  // filter) with one.
  ASSERT_EQ(csv.size(), 1u + 3 + 3 + 1 + 3 + 1 + 1);
  EXPECT_EQ(csv[0].substr(0, 44), "fit,fit_number,distance,A_V,law,Ext_Corr,pro");
  EXPECT_EQ(csv[1].substr(0, 61),
            "fit_1.txt,1,10.1,0.3,CAL,0,False,Filter_0.dat,4000,0.44010684");
  EXPECT_EQ(csv[4].substr(0, 31), "\"fit,with \"\"quote\"\"\",2,10.2,0.3");
  const std::string not_measured = "fit_3.txt,3,,,,,True,,,," + std::string(35, ',');
  EXPECT_EQ(csv[7], not_measured);
  EXPECT_NE(csv[5].find(",17.18,,17.23,"), std::string::npos) << csv[5];  // young VEGA_std
  // old_WFPC2sys, then old_FOCA_sys (infinite) and old_NO_calib (a NaN), then lgM2_all.
  EXPECT_NE(csv[6].find(",17.36,,,7,"), std::string::npos) << csv[6];
  EXPECT_EQ(csv[11].substr(0, 40), "fit_5.txt,5,10.5,0.3,CAL,0,False,,,,,,,,");

  const std::string ecsv = ReadAll(dir / "cat.ecsv");
  EXPECT_EQ(ecsv.rfind("# %ECSV 1.0\n# ---\n# datatype:\n", 0), 0u);
  EXPECT_NE(ecsv.find("# - {name: comb_ABsystem, unit: mag, datatype: float32, description: "
                      "'combined spectrum, ABsystem'}\n"),
            std::string::npos);
  EXPECT_NE(ecsv.find("# - {path_DIR: 'fits/it''s/'}\n# - {base_SSP: 'base/'}\n"),
            std::string::npos);
  EXPECT_NE(ecsv.find("# - {Phyunits: 1.0e-17}\n"), std::string::npos);
  EXPECT_NE(ecsv.find("# - {nfits: 6}\n"), std::string::npos);
  EXPECT_EQ(ecsv.find("shard"), std::string::npos);
  EXPECT_NE(ecsv.find("\nfit_3.txt 3 \"\" \"\" \"\" \"\" True \"\" \"\""), std::string::npos);
  EXPECT_NE(ecsv.find(" 17.35 \"\" \"\" 7 "), std::string::npos);
  EXPECT_TRUE(NoPartFiles(dir.path));
}

// The FITS table: a row per fit and filter, missing values (and values that
// are not finite) NaN, the integer column's null, settings as keywords.
TEST(CatalogWriter, FitsTableHoldsRowsUnitsAndSettings) {
  TempDir dir;
  const std::string path = dir / "cat.fits";
  WriteRun(path, 6);
  fitsfile* f = nullptr;
  int status = 0;
  fits_open_diskfile(&f, path.c_str(), READONLY, &status);
  char extname[] = "QV_CATALOG";
  fits_movnam_hdu(f, BINARY_TBL, extname, 0, &status);
  LONGLONG rows = 0;
  fits_get_num_rowsll(f, &rows, &status);
  EXPECT_EQ(rows, 12);
  int col = 0;
  char young[] = "young_VEGA_std";
  fits_get_colnum(f, CASEINSEN, young, &col, &status);
  float v[3] = {0, 0, 0};
  float nulval = 0;
  int anynul = 0;
  fits_read_col(f, TFLOAT, col, 4, 1, 3, &nulval, v, &anynul, &status);
  EXPECT_FLOAT_EQ(v[0], 17.22f);
  EXPECT_TRUE(std::isnan(v[1]));  // -999.0 in the fit
  char foca[] = "old_FOCA_sys";
  int foca_col = 0;
  fits_get_colnum(f, CASEINSEN, foca, &foca_col, &status);
  float infinite = 0;
  fits_read_col(f, TFLOAT, foca_col, 3, 1, 1, &nulval, &infinite, &anynul, &status);
  EXPECT_TRUE(std::isnan(infinite));  // infinite in the fit
  char unit[FLEN_VALUE] = {0};
  const std::string tunit = "TUNIT" + std::to_string(col);
  fits_read_key(f, TSTRING, tunit.c_str(), unit, nullptr, &status);
  EXPECT_STREQ(unit, "mag");
  char* dir_value = nullptr;
  fits_read_key_longstr(f, "FIL__DIR", &dir_value, nullptr, &status);
  ASSERT_NE(dir_value, nullptr);
  EXPECT_EQ(std::string(dir_value), SyntheticRun(1).Fil__Dir);
  fits_free_memory(dir_value, &status);
  int ext_corr[2] = {5, 5};
  int nul_int = 99;
  char* names[2] = {nullptr, nullptr};
  char name_buf[2][81];
  names[0] = name_buf[0];
  names[1] = name_buf[1];
  fits_read_col(f, TINT, 6, 7, 1, 2, &nul_int, ext_corr, &anynul, &status);
  fits_read_col(f, TSTRING, 1, 7, 1, 2, nullptr, names, &anynul, &status);
  EXPECT_EQ(ext_corr[0], 99);  // fit 3 is not measured: its value is the null
  EXPECT_EQ(ext_corr[1], 0);
  EXPECT_STREQ(name_buf[0], "fit_3.txt");
  EXPECT_EQ(status, 0);
  fits_close_file(f, &status);
}

TEST(CatalogWriter, TargetAppearsOnlyWhenFinished) {
  for (const char* name : {"cat.fits", "cat.ecsv", "cat.csv"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir / name;
    { std::ofstream(path) << "previous"; }
    CatalogWriter w;
    ASSERT_TRUE(OpenCatalog(path, SyntheticRun(2000), w));
    for (std::int32_t p = 1; p <= 2000; ++p) AppendCatalogFit(w, SyntheticFit(p));
    EXPECT_EQ(ReadAll(path), "previous");
    EXPECT_FALSE(NoPartFiles(dir.path));
    AbandonCatalog(w);
    EXPECT_EQ(ReadAll(path), "previous");
    EXPECT_TRUE(NoPartFiles(dir.path));

    ASSERT_TRUE(OpenCatalog(path, SyntheticRun(2), w));
    AppendCatalogFit(w, SyntheticFit(1));
    AppendCatalogFit(w, SyntheticFit(2));
    CollectedOutput out;
    ASSERT_TRUE(FinishCatalog(w, out));
    EXPECT_NE(ReadAll(path), "previous");
    EXPECT_TRUE(NoPartFiles(dir.path));
  }
}

// A run that stops (a Error passing the writer) or cannot write leaves no
// file under the catalogue's name and no temporary file.
TEST(CatalogWriterDeathTest, StoppedOrFailingRunLeavesNoCatalogue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* name : {"cat.fits", "cat.ecsv", "cat.csv"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir / name;
    try {
      CatalogWriter w;
      OpenCatalog(path, SyntheticRun(100), w);
      for (std::int32_t p = 1; p <= 100; ++p) AppendCatalogFit(w, SyntheticFit(p));
      throw Error(ErrorKind::kRunInput, "");
    } catch (const Error& stop) {
      EXPECT_EQ(stop.kind(), ErrorKind::kRunInput);
    }
    EXPECT_TRUE(fs::is_empty(dir.path));

    // A file size limit makes the writes fail part-way.
    EXPECT_EXIT(
        {
          signal(SIGXFSZ, SIG_IGN);
          rlimit limit;
          limit.rlim_cur = limit.rlim_max = 200000;
          setrlimit(RLIMIT_FSIZE, &limit);
          try {
            CollectedOutput out;
            CatalogWriter w;
            OpenCatalog(path, SyntheticRun(5000), w);
            for (std::int32_t p = 1; p <= 5000; ++p) AppendCatalogFit(w, SyntheticFit(p));
            FinishCatalog(w, out);
          } catch (const Error& stop) {
            std::fputs(stop.what(), stderr);
            std::exit(2);
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(2), "cannot write the catalogue");
    EXPECT_TRUE(fs::is_empty(dir.path));

    EXPECT_EXIT(
        {
          try {
            CatalogWriter w;
            OpenCatalog(dir / ("no/such/dir/" + std::string(name)), SyntheticRun(1), w);
          } catch (const Error& stop) {
            std::fputs(stop.what(), stderr);
            std::exit(stop.kind() == ErrorKind::kInputOutput ? 2 : 1);
          }
        },
        // CFITSIO's own text and the system's reason, or the system's alone.
        ::testing::ExitedWithCode(2), "cannot write the catalogue.*No such file or directory");
  }
}

// Runs the tool in `dir` through the shell; returns its exit status.
int RunTool(const fs::path& dir, const std::string& args) {
  std::string command = "cd '";
  command += dir.string();
  command += "' && '";
  command += QV_BINARY;
  command += "' ";
  command += args;
  command += " > /dev/null 2> stderr.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --catalog in the three ways to run: rows per fit and filter, one row for a
// fit whose file is missing, and a usage error for a name without a format.
TEST(CatalogWriter, ToolWritesTheCatalogueInEveryWayToRun) {
  TempDir dir;
  CopyExamples(dir);
  {
    std::ofstream grid(dir / "grid.txt");
    grid << "3\nexamples/fits/\nexamples/base/\nexamples/filters/\n0.5\n1.0E-17\n0\n0\n0\n"
         << "galaxy_a.txt 18.5\nmissing.txt 3.0\ngalaxy_c.txt 7.3\n";
  }
  struct Case {
    std::string args;
    std::size_t lines;  // the column line and the rows
  } cases[] = {
      {"--catalog grid.csv grid.txt", 1 + 11 + 1 + 11},
      {"--catalog stdin.csv < grid.txt", 1 + 11 + 1 + 11},
      {"--catalog one.csv galaxy_c.txt 7.3 examples/fits/ examples/base/ examples/filters/ "
       "0.5 1.0E-17 0 0 0",
       1 + 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(RunTool(dir.path, c.args), 0);
    const std::string name = c.args.substr(10, c.args.find(' ', 10) - 10);
    const std::vector<std::string> lines = Lines(ReadAll(dir / name));
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines[1].rfind(c.lines == 12 ? "galaxy_c.txt,1,7.3,0.2,GD1,0,False,Johnson_U.dat,"
                                           : "galaxy_a.txt,1,18.5,0.3,CAL,0,False,Johnson_U.dat,",
                             0),
              0u)
        << lines[1];
    if (c.lines > 12) {
      EXPECT_EQ(lines[12], "missing.txt,2,,,,,True" + std::string(39, ','));
    }
  }
  // The merge entry: one whole run's catalogue merges into itself.
  EXPECT_EQ(RunTool(dir.path, "merge merged.csv grid.csv"), 0);
  EXPECT_EQ(ReadAll(dir / "merged.csv"), ReadAll(dir / "grid.csv"));
  EXPECT_EQ(RunTool(dir.path, "merge merged.ecsv grid.csv"), 2);
  EXPECT_NE(ReadAll(dir / "stderr.txt").find("is not in the format of"), std::string::npos);

  EXPECT_EQ(RunTool(dir.path, "--catalog grid.txt.bak grid.txt"), 2);
  EXPECT_NE(ReadAll(dir / "stderr.txt").find("--catalog needs a file name ending in"),
            std::string::npos);
  EXPECT_TRUE(NoPartFiles(dir.path));
}

// --age-bins: the bins' magnitude columns after the others, the edges in the
// header, and the shares in the per-fit table; the shares of a run merge into
// the whole run's catalogue and table byte for byte, in every format, and
// shares of other edges are refused.
TEST(CatalogWriter, ToolWritesAgeBinsThroughSharesAndMerge) {
  TempDir dir;
  CopyExamples(dir);
  {
    std::ofstream grid(dir / "grid.txt");
    grid << "3\nexamples/fits/\nexamples/base/\nexamples/filters/\n0.5\n1.0E-17\n0\n0\n0\n"
         << "galaxy_a.txt 18.5\nmissing.txt 3.0\ngalaxy_c.txt 7.3\n";
  }
  const std::string bins = "--quiet --age-bins 0.01,0.1,1,5 ";
  for (const std::string ext : {".fits", ".ecsv", ".csv"}) {
    SCOPED_TRACE(ext);
    ASSERT_EQ(RunTool(dir.path, bins + "--catalog whole" + ext + " grid.txt > /dev/null"), 0);
    for (const char* share : {"0", "1"}) {
      ASSERT_EQ(RunTool(dir.path, bins + "--shard " + share + "/2 --catalog s" + share + ext +
                                      " grid.txt > /dev/null"),
                0);
    }
    ASSERT_EQ(RunTool(dir.path, "merge merged" + ext + " s1" + ext + " s0" + ext), 0);
    EXPECT_EQ(ReadAll(dir / ("merged" + ext)), ReadAll(dir / ("whole" + ext)));
    if (ext != ".fits") {
      const std::string table = ReadAll(dir / ("whole.properties" + ext));
      EXPECT_EQ(ReadAll(dir / ("merged.properties" + ext)), table);
      EXPECT_NE(table.find("bin5_mass2"), std::string::npos);
      const std::vector<std::string> lines = Lines(ReadAll(dir / ("whole" + ext)));
      std::size_t names = 0;
      while (names < lines.size() && lines[names].rfind("fit", 0) != 0) ++names;
      ASSERT_LT(names + 1, lines.size());
      const std::string d = ext == ".csv" ? "," : " ";
      EXPECT_NE(lines[names].find("law_coverage" + d + "bin1_VEGA_std" + d), std::string::npos);
      EXPECT_TRUE(lines[names].ends_with(d + "bin5_NO_calib")) << lines[names];
      if (ext == ".ecsv") {
        EXPECT_NE(ReadAll(dir / "whole.ecsv").find("# - {age_bins_gyr: [0.01, 0.1, 1.0, 5.0]}\n"),
                  std::string::npos);
      }
    }
    // Shares of other edges are not one run's.
    ASSERT_EQ(RunTool(dir.path, "--quiet --age-bins 0.01,0.1 --shard 1/2 --catalog t1" + ext +
                                    " grid.txt > /dev/null"),
              0);
    EXPECT_EQ(RunTool(dir.path, "merge other" + ext + " s0" + ext + " t1" + ext), 2);
  }
  EXPECT_TRUE(NoPartFiles(dir.path));
}

// A catalogue target that cannot take the catalogue is refused before the
// first fit, by a run and by --check; a link is written through.
TEST(CatalogWriter, ToolRefusesABadTargetBeforeAnyFit) {
  TempDir dir;
  CopyExamples(dir);
  {
    std::ofstream grid(dir / "grid.csv");
    grid << "1\nexamples/fits/\nexamples/base/\nexamples/filters/\n0.5\n1.0E-17\n0\n1\n0\n"
         << "galaxy_a.txt 18.5\n";
  }
  fs::create_directory(dir / "folder.csv");
  ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0644), 0);
  fs::create_symlink("folder.csv", dir / "link_to_folder.csv");
  const bool root = ::geteuid() == 0;
  if (!root) {
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  struct Case {
    std::string target;
    std::string why;
  } cases[] = {
      {"folder.csv", "it is a directory"},
      {"link_to_folder.csv", "it is a directory"},
      {"pipe.csv", "not a regular file"},
      {"grid.csv", "it is the grid file of this run"},
      {"no/such/folder/run.csv", "No such file or directory"},
      {root ? "" : "locked/run.csv", "Permission denied"},
  };
  for (const Case& c : cases) {
    if (c.target.empty()) continue;
    for (const char* check : {"", "--check "}) {
      SCOPED_TRACE(check + c.target);
      EXPECT_EQ(RunTool(dir.path, std::string(check) + "--catalog " + c.target + " grid.csv"), 2);
      const std::string err = ReadAll(dir / "stderr.txt");
      EXPECT_EQ(err.rfind("quorvendale: cannot write the catalogue \"" + c.target + "\": ", 0), 0u)
          << err;
      EXPECT_NE(err.find(c.why), std::string::npos) << err;
      EXPECT_FALSE(fs::exists(dir / "examples/fits/galaxy_a.txt.MAG.out")) << "a fit ran";
    }
  }
  // A link is written through: the link stays and names the catalogue.
  fs::create_symlink("real.csv", dir / "link.csv");
  ASSERT_EQ(RunTool(dir.path, "--catalog link.csv grid.csv"), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(Lines(ReadAll(dir / "real.csv")).size(), 12u);
  EXPECT_TRUE(NoPartFiles(dir.path));
}

// The tool killed with SIGKILL in the middle of a run: the catalogue's name
// holds nothing, or the catalogue of an earlier run, whole.
TEST(CatalogWriter, ToolKilledMidRunLeavesNoHalfCatalogue) {
  TempDir dir;
  CopyExamples(dir);
  {
    std::ofstream grid(dir / "grid.txt");
    grid << "20000\nexamples/fits/\nexamples/base/\nexamples/filters/\n0.5\n1.0E-17\n0\n0\n0\n";
    for (int i = 0; i < 20000; ++i) grid << "galaxy_a.txt 18.5\n";
  }
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier catalogue" : "no earlier catalogue");
    const std::string path = dir / "run.ecsv";
    if (earlier) std::ofstream(path) << "an earlier catalogue\n";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.path.c_str()) != 0) _exit(127);
      if (!freopen("/dev/null", "w", stdout)) _exit(127);
      execl(QV_BINARY, QV_BINARY, "--catalog", "run.ecsv", "grid.txt", nullptr);
      _exit(127);
    }
    // Wait until the catalogue has rows past its first block, then kill.
    const std::string part = TemporaryNameOf(path, pid);
    bool writing = false;
    for (int i = 0; i < 6000 && !writing; ++i) {
      std::error_code ec;
      writing = fs::file_size(part, ec) > (1u << 20) && !ec;
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << "the run never wrote its catalogue";
    ASSERT_TRUE(WIFSIGNALED(status));
    if (earlier) {
      EXPECT_EQ(ReadAll(path), "an earlier catalogue\n");
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
    fs::remove(part);
  }
}

}  // namespace
}  // namespace qv
