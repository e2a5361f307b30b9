// Fits processed with the run's caches of parsed base and filter files give
// the same console lines, tables and logs as fits processed without them, in
// any order, and files changed between fits are read again.
#include "fit/fit_caches.h"
#include "fit/fit_state.h"

#include <gtest/gtest.h>

#include "run/example_job_test.h"
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/reports/console.h"
#include "common/reports/report.h"
#include "common/test_data.h"
#include "fit/process_fit.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

const std::string kPython = "/usr/bin/python3";
const std::string kGenerator = std::string(QV_SOURCE_DIR) + "/tools/make_fit.py";

// Three fits on the example job's base: a reddened one, one with another law and a
// longer observed spectrum, and one whose normalisation wavelength lies off
// the base (a problem report is kept in its log).
const std::pair<const char*, const char*> kFits[] = {
    {"x.txt",
     " --light 2:20,4:30,7:50 --law CCM --av 0.4 --lbd-norm 4020 --window 3700 8900"
     " --obs-range 3700 8900 --step 5 --noise 0.02 --seed 1"},
    {"p.txt", " --light 1:50,7:50 --window 3000 9000 --step 1 --fnorm 90 --law GD2 --av 1.0"},
    {"q.txt", " --light 2:30,6:30,8:40 --window 3600 7600 --lbd-norm 3.0e6 --seed 7"},
};

// What a fit leaves behind: console lines and the bytes of its files.
struct FitFiles {
  std::string console, mag, spc, log;
  bool operator==(const FitFiles&) const = default;
};

class RunCachesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is needed to make the fits";
    char tmpl[] = "/tmp/qv_run_caches_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Copies of the base and filters, so that the test may change them.
    fs::copy(test_data::ExampleDir("base"), dir_ / "base");
    fs::copy(test_data::ExampleDir("filters"), dir_ / "filters");
    for (const auto& [name, args] : kFits) {
      const std::string cmd = kPython + " " + kGenerator + " " + (dir_ / name).string() +
                              " --base-dir " + (dir_ / "base").string() + "/" + args;
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    SetDateTextForTesting("Tue Dec 15 04:15:20 2026");
    run_.path_DIR = dir_.string() + "/";
    run_.base_SSP = dir_.string() + "/base/";
    run_.Fil__Dir = dir_.string() + "/filters/";
    run_.t_cutGyr = 1.0f;
    run_.Phyunits = 1.0E-17f;
    run_.PrintFil = 2;
  }
  void TearDown() override {
    SetDateTextForTesting("");
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }

  // Processes one fit and collects its outputs, which are then removed so
  // that the next call writes them afresh.
  FitFiles Process(const std::string& name, RunCaches* caches) {
    FitFiles out;
    FitState fit;
    fit.fit_name = name;
    fit.distance = 20.0f;
    const FitResult result = ProcessFit(run_, fit, caches);
    out.console = result.console;
    out.mag = result.magnitude_table;
    out.spc = result.spectrum_table;
    if (result.problem) out.log = result.reports;
    return out;
  }

  // Rewrites a file with other content and a later modification time.
  void Rewrite(const fs::path& p, const std::string& text) {
    const fs::file_time_type before = fs::last_write_time(p);
    std::ofstream(p, std::ios::binary) << text;
    fs::last_write_time(p, before + std::chrono::seconds(2));
  }

  fs::path dir_;
  RunSettings run_;
};

TEST_F(RunCachesTest, CachedFitsGiveTheSameOutputsInAnyOrder) {
  for (std::int32_t verbose : {0, 1}) {
    run_.Fverbose = verbose;
    std::vector<FitFiles> plain;
    for (const auto& [name, args] : kFits) plain.push_back(Process(name, nullptr));
    ASSERT_FALSE(plain[0].mag.empty());
    ASSERT_FALSE(plain[0].spc.empty());
    ASSERT_FALSE(plain[2].log.empty()) << "the third fit should keep a problem report";
    // Each fit twice with one cache, in two orders: first read and kept read.
    RunCaches caches;
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 0; k < 3; ++k) {
        const int i = pass == 0 ? k : 2 - k;
        const FitFiles cached = Process(kFits[i].first, &caches);
        EXPECT_TRUE(cached == plain[i])
            << kFits[i].first << ", verbose " << verbose << ", pass " << pass
            << (cached.console == plain[i].console ? "" : ": console differs");
      }
    }
  }
}

TEST_F(RunCachesTest, FilesChangedBetweenFitsAreReadAgain) {
  RunCaches caches;
  const FitFiles before = Process("x.txt", &caches);
  ASSERT_FALSE(before.mag.empty());

  // The base spectra and Vega, all redder: each flux is multiplied by its
  // wavelength over 5000 Å.
  const auto redder = [](const std::string& text) {
    std::istringstream in(text);
    std::ostringstream out;
    for (std::string line; std::getline(in, line);) {
      double l = 0, f = 0;
      if (!line.empty() && line[0] != '#' && std::sscanf(line.c_str(), "%lf %lf", &l, &f) == 2) {
        out << line.substr(0, line.find_first_of(" \t", line.find_first_not_of(" \t"))) << ' '
            << f * l / 5000.0 << '\n';
      } else {
        out << line << '\n';
      }
    }
    return out.str();
  };
  for (const auto& e : fs::directory_iterator(dir_ / "base")) {
    if (e.path().filename() != "base_list.txt") Rewrite(e.path(), redder(ReadWhole(e.path())));
  }
  const fs::path vega = dir_ / "filters" / "VegaLR.dat";
  const std::string vega_text = ReadWhole(vega);
  const std::size_t header_end = vega_text.find('\n') + 1;
  Rewrite(vega, vega_text.substr(0, header_end) + redder(vega_text.substr(header_end)));

  const FitFiles plain = Process("x.txt", nullptr);
  EXPECT_TRUE(plain.mag != before.mag) << "the changed files should change the magnitudes";
  EXPECT_TRUE(plain.spc != before.spc) << "the changed SSPs should change the spectra";
  EXPECT_TRUE(Process("x.txt", &caches) == plain);
}

// The tool run on a grid of several fits sharing one base gives each fit the
// tables it gets when run alone.
TEST_F(RunCachesTest, GridOfFitsMatchesFitsRunAlone) {
  const auto run_grid = [&](const fs::path& out_dir, const std::vector<std::string>& names) {
    fs::create_directories(out_dir);
    std::ofstream grid(out_dir / "grid.txt");
    grid << names.size() << '\n'
         << dir_.string() << "/\n"
         << dir_.string() << "/base/\n"
         << dir_.string() << "/filters/\n1.0\n1.0E-17\n0\n2\n0\n";
    for (const std::string& n : names) grid << n << " 20.0\n";
    grid.close();
    const std::string cmd = "cd " + out_dir.string() + " && " + QV_BINARY +
                            " grid.txt > console.txt 2> stderr.txt";
    const int status = std::system(cmd.c_str());
    // The tables are written beside the fits: move them to this run's folder.
    for (const std::string& n : names) {
      for (const char* suffix : {".MAG.out", ".SPC.out", ".LOG"}) {
        const fs::path p = dir_ / (n + suffix);
        if (fs::exists(p)) fs::rename(p, out_dir / (n + suffix));
      }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::vector<std::string> names = {"p.txt", "q.txt", "x.txt", "p.txt"};
  ASSERT_EQ(run_grid(dir_ / "grid", names), 0);
  for (const auto& [name, args] : kFits) {
    const fs::path alone = dir_ / ("alone_" + std::string(name));
    ASSERT_EQ(run_grid(alone, {name}), 0) << name;
    for (const char* suffix : {".MAG.out", ".SPC.out"}) {
      const std::string table = ReadWhole(alone / (std::string(name) + suffix));
      EXPECT_FALSE(table.empty()) << name << suffix;
      EXPECT_EQ(table, ReadWhole(dir_ / "grid" / (std::string(name) + suffix))) << name << suffix;
    }
    EXPECT_EQ(fs::exists(alone / (std::string(name) + ".LOG")),
              fs::exists(dir_ / "grid" / (std::string(name) + ".LOG")))
        << name;
  }
}

}  // namespace
}  // namespace qv
