// Signals that interrupt a run of 2000 fits side by side with a catalogue:
// at several moments, SIGTERM, SIGINT and SIGHUP stop it between two fits with exit
// status 128 + the signal, a summary line that says so, every table whole and
// no temporary file of any kind left; a rerun writes the bytes of a run never
// interrupted. A run started with SIGHUP ignored (nohup) is not stopped by
// it. A catalogue temporary file left by a killed process is named and
// removed by the next run.
#include "run/interrupt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "records/writer.h"
#include "run/example_job_test.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr int kFits = 2000;

std::string FitName(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "fit_%04d.txt", k);
  return name;
}

class Interrupt : public ExampleJob {
 protected:
  // 2000 fits: links to the example job's fit files under new names, and a
  // grid that names them all (magnitude tables only, so the run is quick).
  void MakeRun() {
    const char* sources[] = {"galaxy_a.txt", "galaxy_b.txt", "galaxy_c.txt", "galaxy_e.txt"};
    const fs::path fits = dir_ / "examples" / "fits";
    std::string grid = std::to_string(kFits) +
                       "\nexamples/fits/\nexamples/base/\nexamples/filters/\n0.5\n1.0E-17\n0\n1\n0\n";
    for (int k = 1; k <= kFits; ++k) {
      fs::create_hard_link(fits / sources[k % 4], fits / FitName(k));
      grid += FitName(k) + " 20.0\n";
    }
    Write("grid.txt", grid);
  }

  // Starts the tool in the scratch directory with `args`, its standard
  // output and error to files, and SIGHUP ignored when `ignore_hangup` (as
  // nohup starts a program); returns its process number.
  pid_t Start(const std::vector<std::string>& args, bool ignore_hangup = false) const {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      if (ignore_hangup) signal(SIGHUP, SIG_IGN);
      const int out = open("stdout.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("stderr.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(QV_BINARY));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QV_BINARY, argv.data());
      _exit(127);
    }
    return pid;
  }

  // Waits until fit k's magnitude table exists (its fit committed), or the
  // process ended; true in the first case.
  bool WaitForTable(pid_t pid, int k) const {
    const fs::path table = dir_ / "examples" / "fits" / (FitName(k) + ".MAG.out");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(table)) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  // Every ".part" file under the scratch directory.
  std::vector<std::string> PartFiles() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.path().string().find(".part") != std::string::npos) {
        found.push_back(e.path().string());
      }
    }
    return found;
  }

  // The run's outputs: tables and logs, the catalogue, the console.
  Snapshot Outputs() const {
    Snapshot s = Take();
    s["run.fits"] = FileInfo{Read(dir_ / "run.fits"), {}};
    s["stdout.out"] = FileInfo{Read(dir_ / "stdout.out"), {}};
    return s;
  }

  void RemoveOutputs() const {
    for (const auto& e : fs::directory_iterator(dir_ / "examples" / "fits")) {
      if (e.path().string().ends_with(".MAG.out") || e.path().string().ends_with(".LOG")) {
        fs::remove(e.path());
      }
    }
    fs::remove(dir_ / "run.fits");
  }

  const std::vector<std::string> args_ = {"--jobs", "2", "--catalog", "run.fits", "grid.txt"};
};

TEST_F(Interrupt, SignalsStopBetweenFitsAndLeaveNoTemporaryFile) {
  MakeRun();
  const JobRun whole = Run(args_);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Snapshot reference = Outputs();
  ASSERT_GT(reference.at("run.fits").content.size(), 100000u);

  struct Case {
    int signal;
    int after_fit;  // sent once this fit's table exists
  };
  const Case cases[] = {
      {SIGTERM, 1}, {SIGINT, 150}, {SIGHUP, 400}, {SIGTERM, 900}, {SIGINT, 1700}};
  for (const Case& c : cases) {
    const std::string what = SignalName(c.signal) + " after fit " + std::to_string(c.after_fit);
    RemoveOutputs();
    const pid_t pid = Start(args_);
    ASSERT_GT(pid, 0);
    const bool in_time = WaitForTable(pid, c.after_fit);
    if (in_time) kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid) << what;
    ASSERT_TRUE(in_time) << what << ": the run ended before the signal could be sent";
    ASSERT_TRUE(WIFEXITED(status)) << what;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << what;
    std::string err = Read(dir_ / "stderr.out");
    const std::string summary = TakeSummaryLine(err);
    EXPECT_EQ(summary.rfind("quorvendale: run interrupted by " + SignalName(c.signal) +
                                " (exit status " + std::to_string(128 + c.signal) + "), ",
                            0),
              0u)
        << what << ": " << summary;
    EXPECT_EQ(PartFiles(), std::vector<std::string>()) << what;
    EXPECT_FALSE(fs::exists(dir_ / "run.fits")) << what;
    // Every table there is whole: the one of the uninterrupted run. The
    // console is that run's up to the fit it stopped before.
    const Snapshot now = Outputs();
    int tables = 0;
    for (const auto& [name, info] : now) {
      if (!name.ends_with(".MAG.out")) continue;
      ++tables;
      EXPECT_EQ(info.content, reference.at(name).content) << what << " " << name;
    }
    EXPECT_GE(tables, c.after_fit) << what;
    EXPECT_LT(tables, kFits) << what;
    const std::string& console = now.at("stdout.out").content;
    EXPECT_EQ(console, reference.at("stdout.out").content.substr(0, console.size())) << what;
    // The rerun: the bytes of a run never interrupted.
    const JobRun rerun = Run(args_);
    EXPECT_EQ(rerun.status, 0) << what;
    EXPECT_EQ(rerun.err, "") << what;
    EXPECT_TRUE(SameContents(Outputs(), reference)) << what;
  }
}

// Under nohup a hang-up is no interruption: the run ends normally and writes
// what a run that never received it writes.
TEST_F(Interrupt, HangUpIgnoredAtStartStaysIgnored) {
  MakeRun();
  const JobRun whole = Run(args_);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Snapshot reference = Outputs();

  RemoveOutputs();
  const pid_t pid = Start(args_, /*ignore_hangup=*/true);
  ASSERT_GT(pid, 0);
  const bool in_time = WaitForTable(pid, 200);
  if (in_time) kill(pid, SIGHUP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(in_time) << "the run ended before the signal could be sent";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string err = Read(dir_ / "stderr.out");
  EXPECT_EQ(TakeSummaryLine(err).find("interrupted"), std::string::npos);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(SameContents(Outputs(), reference));
}

TEST_F(Interrupt, CatalogueTemporaryOfAKilledRunIsNamedAndRemoved) {
  MakeRun();
  const JobRun whole = Run(args_);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Snapshot reference = Outputs();

  RemoveOutputs();
  const pid_t pid = Start(args_);
  ASSERT_GT(pid, 0);
  const bool in_time = WaitForTable(pid, 300);
  if (in_time) kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(in_time) << "the run ended before it could be killed";
  const std::string left = TemporaryNameOf("run.fits", pid);
  ASSERT_TRUE(fs::exists(dir_ / left));

  // A temporary file of a process that still runs (this one) is named and kept.
  const std::string alive = TemporaryNameOf("run.fits", getpid());
  Write(alive, "x");
  const JobRun rerun = Run(args_);
  EXPECT_EQ(rerun.status, 0);
  const std::string removed = "quorvendale: removed \"" + left +
                              "\", a temporary file of this catalogue left by process " +
                              std::to_string(pid) + ", which ended before finishing it\n";
  const std::string kept = "quorvendale: warning: \"" + alive +
                           "\" is the temporary file of process " + std::to_string(getpid()) +
                           ", which still runs and writes the same catalogue\n";
  EXPECT_NE(rerun.err.find(removed), std::string::npos) << rerun.err;
  EXPECT_NE(rerun.err.find(kept), std::string::npos) << rerun.err;
  EXPECT_EQ(rerun.err.size(), removed.size() + kept.size()) << rerun.err;
  EXPECT_FALSE(fs::exists(dir_ / left));
  EXPECT_TRUE(fs::exists(dir_ / alive));
  fs::remove(dir_ / alive);
  EXPECT_TRUE(SameContents(Outputs(), reference));
}

}  // namespace
}  // namespace qv
