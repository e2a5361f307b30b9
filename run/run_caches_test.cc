// Fits processed with the run's caches of parsed base and filter files give
// the same console lines, tables and logs as fits processed without them, in
// any order, and files changed between fits are read again.
#include "fit/fit_caches.h"
#include "fit/fit_state.h"

#include <gtest/gtest.h>

#include "run/example_job_test.h"
#include <stdlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "reports/console.h"
#include "reports/report.h"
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

  // Runs the tool on a grid of the fits `names` (PrintFil 2) from the folder
  // `out_dir`, into which their tables and logs are then moved; returns its
  // exit status.
  int RunTool(const fs::path& out_dir, const std::vector<std::string>& names) {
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

// The text of a spectrum or filter file with other values at the same size:
// in the second column of each data line, each digit 1-9 of the mantissa
// becomes the next one (9 becomes 1). Zeros, signs and exponents are left as
// they are, so every value keeps its sign and stays finite.
std::string SameSizeEdit(const std::string& text) {
  std::string out = text;
  std::size_t line = 0;
  while (line < out.size()) {
    const std::size_t end = std::min(out.find('\n', line), out.size());
    if (out[line] != '#') {
      std::size_t i = out.find_first_not_of(" \t", line);
      i = i < end ? out.find_first_of(" \t", i) : end;  // past the first column
      i = i < end ? out.find_first_not_of(" \t", i) : end;
      for (; i < end && out[i] != ' ' && out[i] != '\t' && out[i] != 'e' && out[i] != 'E'; ++i) {
        if (out[i] >= '1' && out[i] <= '9') out[i] = out[i] == '9' ? '1' : out[i] + 1;
      }
    }
    line = end + 1;
  }
  return out;
}

// Sets the access and modification times of `path` to those of `times`.
void PutTimesBack(const fs::path& path, const struct stat& times) {
  const struct timespec ts[2] = {times.st_atim, times.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

// A file mapped into memory, shared with the file and writable, as another
// program would hold it while it edits the file in place.
class SharedMapping {
 public:
  explicit SharedMapping(const fs::path& path) {
    fd_ = open(path.c_str(), O_RDWR);
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && st.st_size > 0) {
      size_ = static_cast<std::size_t>(st.st_size);
      map_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    }
  }
  ~SharedMapping() {
    if (map_ != MAP_FAILED) munmap(map_, size_);
    if (fd_ >= 0) close(fd_);
  }
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;

  // Writes the same-size edit of the file's text through the mapping.
  void Edit() {
    ASSERT_NE(map_, MAP_FAILED);
    char* bytes = static_cast<char*>(map_);
    const std::string text = SameSizeEdit(std::string(bytes, size_));
    std::memcpy(bytes, text.data(), size_);
    ASSERT_EQ(msync(map_, size_, MS_SYNC), 0);
  }

 private:
  int fd_ = -1;
  void* map_ = MAP_FAILED;
  std::size_t size_ = 0;
};

// Rewrites `p` in place with its same-size edit, then puts its access and
// modification times back, as `cp -p` or `touch -r` leave a file.
void RewriteWithTimesPutBack(const fs::path& p) {
  struct stat old;
  ASSERT_EQ(stat(p.c_str(), &old), 0);
  const std::string text = SameSizeEdit(ReadWhole(p));
  std::ofstream(p, std::ios::binary) << text;
  PutTimesBack(p, old);
}

// Replaces `p` by a new file with its same-size edit and its times, renamed
// over it.
void RenameEditOver(const fs::path& p) {
  struct stat old;
  ASSERT_EQ(stat(p.c_str(), &old), 0);
  const fs::path next = p.string() + ".next";
  std::ofstream(next, std::ios::binary) << SameSizeEdit(ReadWhole(p));
  PutTimesBack(next, old);
  fs::rename(next, p);
}

// Every change to a base spectrum or a filter file between two fits of one
// run is seen, even one that keeps the file's size and modification time or
// that no one opens the file for: the later fit's outputs are those of a fit
// made without kept parses.
TEST_F(RunCachesTest, ChangesThatKeepSizeAndModificationTimeAreSeen) {
  enum Kind { kInPlace, kMapped, kRenamedOver };
  const std::pair<Kind, const char*> changes[] = {
      {kInPlace, "rewritten in place, its times put back"},
      {kMapped, "written through a shared mapping made before the earlier fit"},
      {kRenamedOver, "replaced by a file renamed over it, with its times"},
  };
  const fs::path files[] = {dir_ / "base" / "SSP_standin_Z0.008_t1e+10.dat",
                            dir_ / "filters" / "Johnson_V.dat"};
  RunCaches caches;
  for (const fs::path& file : files) {
    for (const auto& [kind, name] : changes) {
      SCOPED_TRACE(file.filename().string() + " " + name);
      std::optional<SharedMapping> mapping;
      if (kind == kMapped) mapping.emplace(file);
      struct stat old;
      ASSERT_EQ(stat(file.c_str(), &old), 0);
      const FitFiles before = Process("x.txt", &caches);
      ASSERT_FALSE(before.mag.empty());
      // Past the kernel's clock tick of the stamps the fit took.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      switch (kind) {
        case kInPlace: RewriteWithTimesPutBack(file); break;
        case kMapped: mapping->Edit(); break;
        case kRenamedOver: RenameEditOver(file); break;
      }
      struct stat now;
      ASSERT_EQ(stat(file.c_str(), &now), 0);
      ASSERT_EQ(now.st_size, old.st_size);
      if (kind != kMapped) {
        ASSERT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
        ASSERT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
      }
      const FitFiles plain = Process("x.txt", nullptr);
      EXPECT_FALSE(plain == before) << "the change should show in the outputs";
      const FitFiles cached = Process("x.txt", &caches);
      EXPECT_TRUE(cached == plain) << (cached.mag == plain.mag ? "" : "magnitudes differ");
    }
  }
}

// The tool run on a grid of several fits sharing one base gives each fit the
// tables it gets when run alone.
TEST_F(RunCachesTest, GridOfFitsMatchesFitsRunAlone) {
  const std::vector<std::string> names = {"p.txt", "q.txt", "x.txt", "p.txt"};
  ASSERT_EQ(RunTool(dir_ / "grid", names), 0);
  for (const auto& [name, args] : kFits) {
    const fs::path alone = dir_ / ("alone_" + std::string(name));
    ASSERT_EQ(RunTool(alone, {name}), 0) << name;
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

// The same through the program: while the tool waits to read the second fit
// of its run (a named pipe), a base spectrum is rewritten in place with its
// times put back and a filter file is written through a shared mapping made
// before the run; the second fit's tables are those of a run that starts
// after the changes.
TEST_F(RunCachesTest, ChangesBetweenFitsOfOneRunOfTheToolAreSeen) {
  const fs::path pipe = dir_ / "y.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string fit_text = ReadWhole(dir_ / "x.txt");
  SharedMapping mapping(dir_ / "filters" / "Johnson_V.dat");
  auto run = std::async(std::launch::async, [&] { return RunTool(dir_ / "run", {"x.txt", "y.txt"}); });
  // The tool opens the pipe once its first fit is done.
  int fd = -1;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
         run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < give_up) {
  }
  ASSERT_GE(fd, 0) << "the tool did not open the second fit's file";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  RewriteWithTimesPutBack(dir_ / "base" / "SSP_standin_Z0.008_t1e+10.dat");
  mapping.Edit();
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ASSERT_EQ(write(fd, fit_text.data(), fit_text.size()), static_cast<ssize_t>(fit_text.size()));
  close(fd);
  ASSERT_EQ(run.get(), 0);

  fs::remove(pipe);
  std::ofstream(pipe, std::ios::binary) << fit_text;
  ASSERT_EQ(RunTool(dir_ / "fresh", {"x.txt", "y.txt"}), 0);
  for (const char* suffix : {".MAG.out", ".SPC.out"}) {
    EXPECT_NE(ReadWhole(dir_ / "run" / ("x.txt" + std::string(suffix))),
              ReadWhole(dir_ / "fresh" / ("x.txt" + std::string(suffix))))
        << "the changes should show in the tables " << suffix;
    EXPECT_EQ(ReadWhole(dir_ / "run" / ("y.txt" + std::string(suffix))),
              ReadWhole(dir_ / "fresh" / ("y.txt" + std::string(suffix))))
        << suffix;
  }
}

}  // namespace
}  // namespace qv
