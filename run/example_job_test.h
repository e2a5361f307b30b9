// Test fixture shared by the tests that drive the built tool on a scratch
// copy of the example job (examples/): runs it with arguments and standard
// input, and takes snapshots of the files in the scratch directory.
#ifndef QV_RUN_EXAMPLE_JOB_TEST_H_
#define QV_RUN_EXAMPLE_JOB_TEST_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qv {

// The whole content of a file ("" when it cannot be read).
inline std::string ReadWhole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates or replaces a file with `text`.
inline void WriteWhole(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// `s` quoted for the shell.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// Takes the run's closing summary line ("quorvendale: ... fits processed,
// ... in S s"), whose timing differs from run to run, off the end of its
// standard error, and returns it ("" when there is none).
inline std::string TakeSummaryLine(std::string& err) {
  const std::size_t end = err.size();
  if (end == 0 || err.back() != '\n') return "";
  const std::size_t start = err.rfind('\n', end - 2) == std::string::npos
                                ? 0
                                : err.rfind('\n', end - 2) + 1;
  const std::string line = err.substr(start);
  if (line.rfind("quorvendale: ", 0) != 0 || line.find(" fits processed, ") == std::string::npos)
    return "";
  err.resize(start);
  return line;
}

struct JobRun {
  int status = -1;
  std::string out;
  std::string err;      // standard error without the summary line
  std::string summary;  // the summary line
};

// Per file of the scratch directory (relative path): its content, with the
// date lines of .LOG files left out, and its modification time.
struct FileInfo {
  std::string content;
  std::filesystem::file_time_type mtime;
};
using Snapshot = std::map<std::string, FileInfo>;

class ExampleJob : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_example_job_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    Reset();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A fresh copy of the example job in the scratch directory, tables removed.
  void Reset() {
    namespace fs = std::filesystem;
    fs::remove_all(dir_ / "examples");
    fs::copy(fs::path(QV_SOURCE_DIR) / "examples", dir_ / "examples", fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "examples")) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".MAG.out") || name.ends_with(".SPC.out") || name.ends_with(".LOG")) {
        fs::remove(e.path());
      }
    }
  }

  static std::string Read(const std::filesystem::path& p) { return ReadWhole(p); }
  void Write(const std::string& name, const std::string& text) const {
    WriteWhole(dir_ / name, text);
  }

  static std::string Quote(const std::string& s) { return ShellQuote(s); }

  // Runs the tool in the scratch directory.
  JobRun Run(const std::vector<std::string>& args, const std::string& stdin_text = "") const {
    Write("stdin.in", stdin_text);
    std::string cmd = "cd ";
    cmd += Quote(dir_.string());
    cmd += " && ";
    cmd += Quote(QV_BINARY);
    for (const std::string& a : args) {
      cmd += ' ';
      cmd += Quote(a);
    }
    cmd += " < stdin.in > stdout.out 2> stderr.out";
    const int rc = std::system(cmd.c_str());
    JobRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = Read(dir_ / "stdout.out");
    r.err = Read(dir_ / "stderr.out");
    r.summary = TakeSummaryLine(r.err);
    return r;
  }

  // Every file under examples/, as it stands.
  Snapshot Take() const {
    namespace fs = std::filesystem;
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), dir_).string();
      if (!rel.starts_with("examples/")) continue;  // the grid and the captures
      std::string content = Read(e.path());
      if (rel.ends_with(".LOG")) content = WithoutDateLines(content);
      s[rel] = FileInfo{content, e.last_write_time()};
    }
    return s;
  }

  // The lines of a log without those that end with the year (the date lines).
  static std::string WithoutDateLines(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
      const bool date = line.size() >= 5 && line[line.size() - 5] == ' ' &&
                        line.compare(line.size() - 4, 2, "20") == 0;
      if (!date) out += line + "\n";
    }
    return out;
  }

  // Whether two snapshots hold the same files with the same contents.
  static bool SameContents(const Snapshot& a, const Snapshot& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [name, info] : a) {
      const auto it = b.find(name);
      if (it == b.end() || it->second.content != info.content) return false;
    }
    return true;
  }

  std::filesystem::path dir_;
};

}  // namespace qv

#endif  // QV_RUN_EXAMPLE_JOB_TEST_H_
