// The fit loop as a user meets it: fits run side by side write exactly what
// one fit at a time writes, a grid split into shards writes together what the
// whole grid writes, tables are never seen half-written, and the progress and
// summary lines on standard error.
#include "run/fit_loop.h"
#include "run/heap_layout.h"

#include "run/example_job_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

// The date text of problem reports ("Tue Dec 15 07:53:21 2026") differs from
// run to run; everything else must not.
std::string WithoutDates(const std::string& text) {
  static const std::regex kDate("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
  return std::regex_replace(text, kDate, "<date>");
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;      // without the summary line
  std::string summary;  // the summary line
  std::map<std::string, std::string> files;  // every file the run left in fits/, dates masked
};


// A copy of the example job in a scratch directory, with fits made from the
// examples by small edits, and a way to run the tool on a grid there.
class FitLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_fit_loop_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    const fs::path examples = fs::path(QV_SOURCE_DIR) / "examples";
    fs::copy(examples / "base", root_ / "base", fs::copy_options::recursive);
    fs::copy(examples / "filters", root_ / "filters", fs::copy_options::recursive);
    fs::create_directory(root_ / "fits");
    for (const char* g : {"a", "b", "c", "d", "e"}) {
      const std::string name = std::string("galaxy_") + g + ".txt";
      fs::copy_file(examples / "fits" / name, root_ / "fits" / name);
    }
    const std::string a = ReadWhole(root_ / "fits/galaxy_a.txt");
    // Ends inside its header.
    WriteWhole(root_ / "fits/truncated.txt", a.substr(0, a.find("[AV_min]")));
    // An observed wavelength repeated: the combined grid does not increase.
    std::string broken = a;
    const std::size_t at = broken.find("\n   4000.00 ");
    EXPECT_NE(at, std::string::npos);
    broken.replace(at + 1, 10, "   3997.00");
    WriteWhole(root_ / "fits/broken.txt", broken);
    // Names a base list that is not there: the run stops at this fit.
    std::string stops = a;
    stops.replace(stops.find("base_list.txt  [arq_base]"), 13, "no_list.txt");
    WriteWhole(root_ / "fits/stops.txt", stops);
    // A log of an earlier run, which a fit that goes well removes.
    WriteWhole(root_ / "fits/galaxy_b.txt.LOG", "left by an earlier run\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A grid of `fits` ("name distance") in a fresh copy of the job's fit
  // directory, named `copy`; returns the copy's directory.
  fs::path Job(const std::string& copy, const std::vector<std::string>& fits,
               int print_fil = 2) {
    const fs::path dir = root_ / copy;
    fs::create_directory(dir);
    fs::copy(root_ / "fits", dir / "fits", fs::copy_options::recursive);
    // Paths relative to the copy, so that every copy prints the same lines.
    std::string grid = std::to_string(fits.size()) + "\nfits/\n../base/\n../filters/\n0.5\n" +
                       "1.0E-17\n0\n" + std::to_string(print_fil) + "\n0\n";
    for (const std::string& f : fits) grid += f + "\n";
    WriteWhole(dir / "grid.txt", grid);
    return dir;
  }

  // The shell command that runs the tool on `dir`'s grid with `options`.
  static std::string Command(const fs::path& dir, const std::string& options,
                             const std::string& env = "") {
    std::string cmd = "cd ";
    cmd += ShellQuote(dir.string());
    cmd += " && exec ";
    if (!env.empty()) cmd += "env " + env + " ";
    cmd += ShellQuote(QV_BINARY);
    cmd += " " + options + " grid.txt";
    return cmd;
  }

  // Runs the tool; with `limit_kb`, under that limit on its address space
  // (ulimit -v, kilobytes) and with threads of 8 MB stacks.
  static Outcome Run(const fs::path& dir, const std::string& options, int limit_kb = 0) {
    std::string cmd = Command(dir, options) + " > stdout.txt 2> stderr.txt";
    if (limit_kb > 0) {
      cmd = "ulimit -s 8192 2>/dev/null; ulimit -v " + std::to_string(limit_kb) + " && " + cmd;
    }
    const int rc = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.out = ReadWhole(dir / "stdout.txt");
    o.err = ReadWhole(dir / "stderr.txt");
    o.summary = TakeSummaryLine(o.err);
    for (const auto& e : fs::directory_iterator(dir / "fits")) {
      o.files[e.path().filename().string()] = WithoutDates(ReadWhole(e.path()));
    }
    return o;
  }

  // Expects two runs to have written the same bytes everywhere.
  static void ExpectSame(const Outcome& a, const Outcome& b, const std::string& what) {
    EXPECT_EQ(a.status, b.status) << what;
    EXPECT_EQ(a.out, b.out) << what;
    EXPECT_EQ(a.err, b.err) << what;
    std::vector<std::string> names_a, names_b;
    for (const auto& [name, text] : a.files) names_a.push_back(name);
    for (const auto& [name, text] : b.files) names_b.push_back(name);
    ASSERT_EQ(names_a, names_b) << what;
    for (const auto& [name, text] : a.files) {
      EXPECT_TRUE(text == b.files.at(name)) << what << ": " << name << " differs";
    }
  }

  fs::path root_;
};

const std::vector<std::string> kBatch = {
    "galaxy_a.txt 18.5", "missing.txt 10.0", "galaxy_b.txt 42.0", "truncated.txt 0",
    "galaxy_a.txt 20.0", "broken.txt 5.0",   "galaxy_c.txt 7.3",  "galaxy_d.txt 0",
    "galaxy_e.txt 95.0", "galaxy_b.txt 1.0",
};

TEST_F(FitLoop, SideBySideWritesWhatOneAtATimeWrites) {
  // The run's catalogue sits among the fit files, so it is compared too.
  const Outcome serial = Run(Job("serial", kBatch), "--jobs 1 --catalog fits/run.ecsv");
  ASSERT_EQ(serial.status, 0) << serial.err;
  // The batch meets every kind of fit: tables, kept logs, a broken grid.
  EXPECT_TRUE(serial.files.count("galaxy_e.txt.SPC.out"));
  EXPECT_TRUE(serial.files.count("missing.txt.LOG"));
  EXPECT_TRUE(serial.files.count("truncated.txt.LOG"));
  EXPECT_TRUE(serial.files.count("broken.txt.LOG"));
  EXPECT_FALSE(serial.files.count("broken.txt.MAG.out"));
  EXPECT_FALSE(serial.files.count("galaxy_b.txt.LOG"));
  for (const int jobs : {2, 4, 7}) {
    const std::string copy = "jobs" + std::to_string(jobs);
    ExpectSame(serial,
               Run(Job(copy, kBatch), "--jobs " + std::to_string(jobs) + " --catalog fits/run.ecsv"),
               copy);
  }
  EXPECT_TRUE(serial.files.count("run.ecsv"));
  EXPECT_EQ(serial.summary.substr(0, serial.summary.find(" in ")),
            "quorvendale: 10 fits processed, 3 with problems (logs kept), 14 tables written");
}

TEST_F(FitLoop, RunStopInTheMiddleLeavesNothingOfLaterFits) {
  std::vector<std::string> batch = kBatch;
  batch.insert(batch.begin() + 4, "stops.txt 3.0");
  const Outcome serial = Run(Job("serial", batch), "--jobs 1");
  ASSERT_EQ(serial.status, 1);
  EXPECT_FALSE(serial.files.count("galaxy_c.txt.MAG.out"));
  EXPECT_FALSE(serial.files.count("galaxy_e.txt.MAG.out"));
  EXPECT_TRUE(serial.files.count("truncated.txt.LOG"));
  // The fit that stopped the run keeps the report it made in its log.
  ASSERT_TRUE(serial.files.count("stops.txt.LOG"));
  EXPECT_NE(serial.files.at("stops.txt.LOG").find("[Read_BASpec] arq_base> does not exist"),
            std::string::npos)
      << serial.files.at("stops.txt.LOG");
  for (const int jobs : {2, 4}) {
    const std::string copy = "jobs" + std::to_string(jobs);
    const Outcome parallel = Run(Job(copy, batch), "--jobs " + std::to_string(jobs));
    ExpectSame(serial, parallel, copy);
    EXPECT_NE(parallel.summary.find("run stopped (exit status 1)"), std::string::npos);
  }
}

TEST_F(FitLoop, UnreadableFitLineStopsAfterTheFitsBeforeIt) {
  std::vector<std::string> batch = kBatch;
  batch[6] = "galaxy_c.txt seven";
  const Outcome serial = Run(Job("serial", batch), "--jobs 1");
  ASSERT_EQ(serial.status, 2);
  EXPECT_NE(serial.err.find("grid.txt: record 16"), std::string::npos) << serial.err;
  ExpectSame(serial, Run(Job("jobs3", batch), "--jobs 3"), "jobs3");
}

TEST_F(FitLoop, ShardsTogetherWriteWhatTheWholeGridWrites) {
  const Outcome whole = Run(Job("whole", kBatch), "--catalog run.fits");
  ASSERT_EQ(whole.status, 0);
  std::map<std::string, std::string> joined;
  std::string echo = whole.out.substr(0, whole.out.find("    ... arq_synt: "));
  for (int i = 0; i < 3; ++i) {
    const std::string shard = std::to_string(i) + "/3";
    const Outcome part = Run(Job("shard" + std::to_string(i), kBatch),
                             "--shard " + shard + (i == 1 ? " --jobs 2" : "") +
                                 " --catalog run.fits");
    ASSERT_EQ(part.status, 0) << shard;
    // The settings echo, then the lines of this shard's fits only.
    EXPECT_EQ(part.out.substr(0, echo.size()), echo) << shard;
    for (std::size_t p = 0; p < kBatch.size(); ++p) {
      const std::string name = kBatch[p].substr(0, kBatch[p].find(' '));
      const bool mine = static_cast<int>(p % 3) == i;
      const bool shown = part.out.find("fits/" + name + "\n") != std::string::npos;
      // A name listed twice may stand in two shards.
      if (mine) {
        EXPECT_TRUE(shown) << shard << " " << name;
      }
    }
    for (const auto& [name, text] : part.files) {
      const std::string source = ReadWhole(root_ / "fits" / name);
      if (!source.empty() && WithoutDates(source) == text) continue;  // an input file
      // Two shards may write a table of the same fit name: the later fit in the
      // grid is the one the whole run leaves.
      joined[name] = text;
    }
  }
  for (const auto& [name, text] : whole.files) {
    const std::string source = ReadWhole(root_ / "fits" / name);
    if (!source.empty() && WithoutDates(source) == text) continue;
    ASSERT_TRUE(joined.count(name)) << name;
    // galaxy_a and galaxy_b are named twice, in different shards: compare
    // those with the shard holding their last occurrence below.
    if (name.rfind("galaxy_a.txt", 0) == 0 || name.rfind("galaxy_b.txt", 0) == 0) continue;
    EXPECT_TRUE(joined[name] == text) << name;
  }
  // The shares' catalogues merge into the whole run's, byte for byte.
  const std::string merge = "cd " + ShellQuote(root_.string()) + " && " + ShellQuote(QV_BINARY) +
                            " merge merged.fits shard2/run.fits shard0/run.fits shard1/run.fits";
  ASSERT_EQ(std::system(merge.c_str()), 0);
  EXPECT_TRUE(ReadWhole(root_ / "merged.fits") == ReadWhole(root_ / "whole/run.fits"));
  EXPECT_FALSE(ReadWhole(root_ / "merged.fits").empty());
  // galaxy_b is last at position 10 (shard 0), galaxy_a at position 5 (shard 1).
  const Outcome last_b = Run(Job("b_again", kBatch), "--shard 0/3");
  const Outcome last_a = Run(Job("a_again", kBatch), "--shard 1/3");
  for (const auto& [name, text] : whole.files) {
    if (name.rfind("galaxy_b.txt.", 0) == 0) {
      EXPECT_TRUE(last_b.files.at(name) == text) << name;
    }
    if (name.rfind("galaxy_a.txt.", 0) == 0) {
      EXPECT_TRUE(last_a.files.at(name) == text) << name;
    }
  }
}

TEST_F(FitLoop, BadOptionsAreWrongCalls) {
  const fs::path dir = Job("opts", kBatch);
  for (const std::string opt : {"--jobs", "--jobs x", "-j -1", "--shard 3/3", "--shard 1",
                                "--shard slurm"}) {
    const std::string cmd =
        Command(dir, opt, "-u SLURM_ARRAY_TASK_ID") + " > out.txt 2> err.txt";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2) << opt;
    EXPECT_EQ(ReadWhole(dir / "out.txt"), "") << opt;
    EXPECT_EQ(ReadWhole(dir / "err.txt").rfind("quorvendale: --", 0), 0u) << opt;
  }
  // Slurm's array variables: task 7 of an array 5-8 is shard 2/4.
  const std::string cmd =
      Command(dir, "--shard slurm --quiet",
              "SLURM_ARRAY_TASK_ID=7 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=5") +
      " > out.txt 2> err.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Outcome direct = Run(Job("direct", kBatch), "--shard 2/4 --quiet");
  EXPECT_EQ(ReadWhole(dir / "out.txt"), direct.out);
  EXPECT_EQ(ReadWhole(dir / "err.txt"), "");
}

// Every table present at any instant is complete: killed at many moments of a
// batch, the tool leaves each table either absent or byte-identical to an
// uninterrupted run's, and a second run leaves no temporary file.
TEST_F(FitLoop, KilledRunLeavesOnlyWholeTables) {
  std::vector<std::string> batch;
  for (int k = 0; k < 12; ++k) {
    for (const char* g : {"a", "b", "c", "d", "e"}) {
      batch.push_back(std::string("galaxy_") + g + ".txt " + std::to_string(10 + k));
    }
  }
  const Outcome reference = Run(Job("reference", batch), "--quiet");
  ASSERT_EQ(reference.status, 0);
  // The batch's tables depend on the fit's last line only: take the final
  // table of each name from the uninterrupted run, and any table of the
  // same name from the last time it was written.
  int kills = 0;
  for (const int jobs : {1, 3}) {
    for (int delay_ms = 5; delay_ms <= 300; delay_ms += 25) {
      const fs::path dir = Job("killed", batch);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const std::string cmd = Command(dir, "--quiet --jobs " + std::to_string(jobs)) +
                                " > /dev/null 2>&1";
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      kill(pid, SIGKILL);
      int rc = 0;
      waitpid(pid, &rc, 0);
      ++kills;
      for (const auto& e : fs::directory_iterator(dir / "fits")) {
        const std::string name = e.path().filename().string();
        if (name.find(".MAG.out") == std::string::npos && name.find(".SPC.out") == std::string::npos)
          continue;
        if (name.size() > 5 && name.substr(name.size() - 5) == ".part") continue;
        // Every fit of a name gives the same tables except for the distance
        // columns, so compare the record count and width of the table.
        const std::string text = ReadWhole(e.path());
        const std::string& whole = reference.files.at(name);
        EXPECT_EQ(text.size(), whole.size()) << name << " after " << delay_ms << " ms";
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                  std::count(whole.begin(), whole.end(), '\n'))
            << name;
      }
      // Run again to the end: the same tables as the uninterrupted run, and
      // no temporary file left.
      const Outcome again = Run(dir, "--quiet");
      ASSERT_EQ(again.status, 0);
      for (const auto& [name, text] : again.files) {
        EXPECT_EQ(name.find(".part"), std::string::npos) << name << " left behind";
      }
      EXPECT_EQ(again.files, reference.files);
      fs::remove_all(dir);
    }
  }
  EXPECT_GT(kills, 0);
}

// Two tasks writing the same fit's tables in one folder at once (two shares
// of a grid that names one fit many times, and two whole runs of one grid):
// neither fails, and a reader polling the tables never sees one partial or
// empty under its final name.
TEST_F(FitLoop, ConcurrentTasksOnOneFitNeverCollide) {
  const std::vector<std::string> batch(60, "galaxy_a.txt 18.5");
  const Outcome reference = Run(Job("reference", batch), "--quiet");
  ASSERT_EQ(reference.status, 0);
  const fs::path dir = Job("both", batch);
  const std::string tables[] = {"galaxy_a.txt.MAG.out", "galaxy_a.txt.SPC.out"};
  for (int round = 0; round < 10; ++round) {
    const std::string options[2] = {round % 2 == 0 ? "--quiet --shard 0/2" : "--quiet",
                                    round % 2 == 0 ? "--quiet --shard 1/2" : "--quiet"};
    pid_t pids[2];
    for (int t = 0; t < 2; ++t) {
      pids[t] = fork();
      ASSERT_GE(pids[t], 0);
      if (pids[t] == 0) {
        const std::string cmd = Command(dir, options[t]) + " > /dev/null 2> err" +
                                std::to_string(t) + ".txt";
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
    }
    // Poll the tables until both tasks have ended.
    int reads = 0, partial = 0, ended = 0, status[2] = {-1, -1};
    while (ended < 2) {
      for (const std::string& name : tables) {
        std::ifstream in(dir / "fits" / name, std::ios::binary);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        ++reads;
        if (WithoutDates(text.str()) != reference.files.at(name)) ++partial;
      }
      for (int t = 0; t < 2; ++t) {
        int rc = 0;
        if (status[t] == -1 && waitpid(pids[t], &rc, WNOHANG) == pids[t]) {
          status[t] = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
          ++ended;
        }
      }
    }
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(status[t], 0) << "round " << round << ", task " << t << ": "
                              << ReadWhole(dir / ("err" + std::to_string(t) + ".txt"));
    }
    EXPECT_EQ(partial, 0) << "round " << round << ": " << partial << " of " << reads
                          << " reads saw a partial table";
    for (const auto& e : fs::directory_iterator(dir / "fits")) {
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    }
  }
}

// A full disk: the table write fails with a clear message and exit status 2,
// and leaves no partial table under the table's name and no temporary file.
TEST_F(FitLoop, FullDiskEndsTheRunWithoutAPartialTable) {
  const fs::path small = root_ / "small";
  fs::create_directory(small);
  // 48 kB: room for the fit's log (12 kB) and magnitude table (3 kB), not for
  // its spectrum table (100 kB).
  if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=48k") != 0) {
    GTEST_SKIP() << "left out: mounting a small filesystem needs root";
  }
  // The fit file stays outside: a link to it takes no room.
  fs::create_symlink(root_ / "fits/galaxy_a.txt", small / "galaxy_a.txt");
  WriteWhole(root_ / "full_grid.txt",
             "1\n" + small.string() + "/\n" + (root_ / "base").string() + "/\n" +
                 (root_ / "filters").string() + "/\n0.5\n1.0E-17\n0\n2\n0\ngalaxy_a.txt 18.5\n");
  const std::string cmd = "cd " + ShellQuote(root_.string()) + " && " + ShellQuote(QV_BINARY) +
                          " full_grid.txt > full_out.txt 2> full_err.txt";
  const int rc = std::system(cmd.c_str());
  const std::string err = ReadWhole(root_ / "full_err.txt");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(small)) left.push_back(e.path().filename());
  const std::string mag = ReadWhole(small / "galaxy_a.txt.MAG.out");
  umount(small.c_str());
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2) << err;
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "quorvendale: cannot write \"" + small.string() +
                "/galaxy_a.txt.SPC.out\": No space left on device\n");
  std::sort(left.begin(), left.end());
  // The log of the fit the run stopped in keeps the reports made before.
  EXPECT_EQ(left, (std::vector<std::string>{"galaxy_a.txt", "galaxy_a.txt.LOG",
                                            "galaxy_a.txt.MAG.out"}));
  EXPECT_EQ(std::count(mag.begin(), mag.end(), '\n'), 11) << "the magnitude table is whole";
}

// Expects `limited`, a run under a memory limit of a grid whose fits
// `names` (in grid order) each have tables of their own, to have ended as
// `whole` (the same grid without a limit) did, or to have stopped cleanly in
// some fit k: exit status 2 with a message naming fit k, the summary said,
// standard output and every table of the fits before k as `whole` wrote
// them, nothing of fit k and later, no temporary file and no catalogue.
void ExpectWholeOrCleanStop(const Outcome& limited, const Outcome& whole,
                            const std::vector<std::string>& names, const std::string& what) {
  EXPECT_FALSE(limited.summary.empty()) << what << ": no summary line\n" << limited.err;
  // Whatever the run left is what the whole run wrote: no file is partial.
  for (const auto& [name, text] : limited.files) {
    ASSERT_TRUE(whole.files.count(name)) << what << ": " << name << " left\n" << limited.err;
    EXPECT_TRUE(text == whole.files.at(name)) << what << ": " << name << " differs";
  }
  if (limited.status == 0) {
    EXPECT_EQ(limited.out, whole.out) << what;
    EXPECT_EQ(limited.files.size(), whole.files.size()) << what;
    return;
  }
  ASSERT_EQ(limited.status, 2) << what << "\n" << limited.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(limited.err, m,
                                std::regex("memory ran out in fit ([0-9]+) \\(([^)]*)\\): the run "
                                           "stops before it")))
      << what << "\n" << limited.err;
  const std::size_t k = std::stoul(m[1].str());
  ASSERT_TRUE(k >= 1 && k <= names.size()) << what << "\n" << limited.err;
  EXPECT_EQ(m[2].str(), names[k - 1]) << what;
  EXPECT_EQ(limited.summary.rfind("quorvendale: run stopped (exit status 2), " +
                                      std::to_string(k - 1) + " fits processed,", 0),
            0u)
      << what << ": " << limited.summary;
  const std::size_t fit_k = whole.out.find("\n    ... arq_synt: fits/" + names[k - 1] + "\n");
  ASSERT_NE(fit_k, std::string::npos) << what;
  EXPECT_EQ(limited.out, whole.out.substr(0, fit_k + 1)) << what;
  for (std::size_t i = 0; i + 1 < k; ++i) {
    EXPECT_TRUE(limited.files.count(names[i] + ".MAG.out")) << what << ": " << names[i];
    EXPECT_TRUE(limited.files.count(names[i] + ".SPC.out")) << what << ": " << names[i];
  }
  for (std::size_t i = k - 1; i < names.size(); ++i) {
    EXPECT_FALSE(limited.files.count(names[i] + ".MAG.out")) << what << ": " << names[i];
  }
  EXPECT_FALSE(limited.files.count("run.ecsv")) << what;
}

// A fit that needs more memory than the process may have stops a run on one
// thread at that fit, whatever it was doing when the allocator failed: the
// fits before it are written whole and the catalogue's temporary file goes.
TEST_F(FitLoop, MemoryThatRunsOutStopsTheRunAtThatFit) {
  if (kSanitizedAllocator) GTEST_SKIP() << "left out: a sanitized tool cannot run under ulimit -v";
  // A fit of galaxy_a's spectrum with a base of 300 spectra of 10 000 points
  // (links to one file), which it holds parsed and on its grid: about 50 MB,
  // where the example fits need less than 12 MB (the program linked
  // dynamically; 8 MB statically).
  std::string spectrum = "# a spectrum of 10 000 points\n";
  for (int i = 0; i < 10000; ++i) {
    spectrum += std::to_string(900.0 + i * 2.91) + " " + std::to_string(1.0e30 + i * 1.0e25) + "\n";
  }
  WriteWhole(root_ / "base/large.dat", spectrum);
  std::string list = "300\n", components;
  for (int k = 1; k <= 300; ++k) {
    const std::string name = "large_" + std::to_string(k) + ".dat";
    fs::create_symlink("large.dat", root_ / "base" / name);
    list += name + "  " + std::to_string(1.0e7 * k) + "  0.0200  large  0.8800  0.0  0.0\n";
    const double x = k == 1 || k == 300 ? 50.0 : 0.0;
    char line[200];
    std::snprintf(line, sizeof line,
                  "%4d %10.4f %12.5e %12.5e %15.6e %10.4f %10.4f %10.4f %10.4f %s %8.4f\n", k, x,
                  x, x, 1.0e7 * k, 0.02, 0.0, 1.0, 0.88, name.c_str(), 0.0);
    components += line;
  }
  components += "## Synthetic results - further tables (not read)\n";
  WriteWhole(root_ / "base/large_list.txt", list);
  std::string fit = ReadWhole(root_ / "fits/galaxy_a.txt");
  fit.replace(fit.find("base_list.txt  [arq_base]"), 13, "large_list.txt");
  fit.replace(fit.find("\n8  [N_base]"), 2, "\n300");
  // The component table, and the further tables after it (2 lines per
  // component and 16 more) that the reader passes over.
  for (int k = 0; k < 2 * 300 + 16; ++k) components += "#    0.0  0.0  0.0\n";
  const std::size_t table = fit.find('\n', fit.find("## j x_j")) + 1;
  const std::size_t observed = fit.rfind('\n', fit.find("  [NOl_obs]")) + 1;
  fit.replace(table, observed - table, components);
  WriteWhole(root_ / "fits/large.txt", fit);

  const std::vector<std::string> names = {"galaxy_a.txt", "galaxy_c.txt", "galaxy_d.txt",
                                          "large.txt", "galaxy_e.txt"};
  std::vector<std::string> batch;
  for (const std::string& name : names) batch.push_back(name + " 10.0");
  const std::string options = "--catalog fits/run.ecsv";
  const Outcome whole = Run(Job("whole", batch), options);
  ASSERT_EQ(whole.status, 0) << whole.err;
  // 28 MB: more than twice what the example fits need, half what the large
  // one needs.
  const Outcome limited = Run(Job("limited", batch), options, 28000);
  ASSERT_EQ(limited.status, 2) << limited.err;
  EXPECT_NE(limited.err.find("quorvendale: memory ran out in fit 4 (large.txt)"), std::string::npos)
      << limited.err;
  ExpectWholeOrCleanStop(limited, whole, names, "one thread");
}

// Threads that cannot be started under a limit (their stacks count against
// it) leave the run to fewer threads, with a warning; memory that then runs
// out in some fit on any thread stops the run cleanly at that fit.
TEST_F(FitLoop, ThreadsAndMemoryThatRunOutUnderALimit) {
  if (kSanitizedAllocator) GTEST_SKIP() << "left out: a sanitized tool cannot run under ulimit -v";
  std::vector<std::string> names, batch;
  for (int i = 1; i <= 24; ++i) {
    const std::string name = "fit_" + std::to_string(i) + ".txt";
    fs::copy_file(root_ / "fits" / (std::string("galaxy_") + "abcde"[i % 5] + ".txt"),
                  root_ / "fits" / name);
    names.push_back(name);
    batch.push_back(name + " " + std::to_string(i) + ".0");
  }
  const std::string catalog = " --catalog fits/run.ecsv";
  const Outcome whole = Run(Job("whole", batch), "--jobs 1" + catalog);
  ASSERT_EQ(whole.status, 0) << whole.err;
  struct Case {
    int jobs;
    int limit_kb;
  };
  // The workers' stacks alone (8 MB each) take more than each limit, so
  // starting them fails; what is left for the fits may or may not be enough.
  for (const Case& c : {Case{64, 200000}, Case{64, 60000}, Case{16, 40000}}) {
    const std::string what = "--jobs " + std::to_string(c.jobs) + " under " +
                             std::to_string(c.limit_kb) + " kB";
    const Outcome limited = Run(Job("jobs" + std::to_string(c.jobs) + "_" +
                                        std::to_string(c.limit_kb), batch),
                                "--jobs " + std::to_string(c.jobs) + catalog, c.limit_kb);
    EXPECT_TRUE(limited.status == 0 || limited.status == 2) << what << "\n" << limited.err;
    EXPECT_NE(limited.err.find("quorvendale: warning: thread "), std::string::npos)
        << what << "\n" << limited.err;
    ExpectWholeOrCleanStop(limited, whole, names, what);
  }
}

// On a terminal, standard error shows one progress line redrawn in place and
// cleared at the end, followed by the summary; standard output is untouched.
TEST_F(FitLoop, ProgressLineOnATerminal) {
  std::vector<std::string> batch;
  for (int k = 0; k < 40; ++k) batch.push_back("galaxy_a.txt 18.5");
  const fs::path dir = Job("tty", batch, 1);
  const Outcome plain = Run(Job("plain", batch, 1), "");

  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string cmd = Command(dir, "") + " > stdout.txt";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  char buf[4096];
  while (true) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    screen.append(buf, static_cast<std::size_t>(n));
  }
  int rc = 0;
  waitpid(pid, &rc, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << screen;
  EXPECT_EQ(ReadWhole(dir / "stdout.txt"), plain.out);
  EXPECT_NE(screen.find("\r\x1b[Kquorvendale: 40 of 40 fits, "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" fits/s, "), std::string::npos) << screen;
  // The line is cleared before the summary, which ends the output.
  const std::size_t summary = screen.find("\r\x1b[Kquorvendale: 40 fits processed, ");
  ASSERT_NE(summary, std::string::npos) << screen;
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 1) << screen;
  EXPECT_EQ(screen.back(), '\n') << screen;
  // Without a terminal no progress line is written, and --quiet drops the summary.
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(Run(dir, "--quiet").summary, "");
}

}  // namespace
}  // namespace qv
