/*
 * Checks whole-file write, append and delete by reading the file back after each call, and checks
 * that a failed write or append exits with status 2 and names the path. The tests take their paths
 * from one scratch directory per process.
 */
#include "common/records/writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/records/reader.h"
#include "common/reports/console.h"

namespace qv {
namespace {

std::string Scratch(const std::string& name) {
  static const std::string dir = [] {
    // mkdtemp fills in the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/qv_writer_test_XXXXXX";
    return std::string(mkdtemp(tmpl) != nullptr ? tmpl : "/tmp");
  }();
  return dir + "/" + name;
}

std::string Contents(const std::string& path) {
  RecordSource src;
  // The marker keeps a missing file distinct from an empty one, which reads as "".
  if (!OpenOld(path, src)) return "<missing>";
  return src.data;
}

TEST(WriterTest, WriteReplacesAppendAddsDeleteRemoves) {
  struct Step {
    enum { kWrite, kAppend, kDelete } op;
    const char* content;
    const char* after;
  };
  const Step steps[] = {
      {Step::kAppend, "a\n", "a\n"},                        // append creates a missing file
      {Step::kAppend, "b\n", "a\nb\n"},
      {Step::kWrite, "c\n", "c\n"},                         // write empties it first
      {Step::kWrite, "", ""},                               // a table with no record is empty
      {Step::kAppend, "", ""},
      {Step::kWrite, "long line\nline\n", "long line\nline\n"},
      {Step::kWrite, "x", "x"},
      {Step::kDelete, "", "<missing>"},
      {Step::kDelete, "", "<missing>"},                     // deleting a missing file is no error
  };
  // Every step works on what the previous one left, so order matters: step 1 appends "b\n" to step
  // 0's "a\n".
  const std::string path = Scratch("table.MAG.out");
  int k = 0;
  for (const Step& s : steps) {
    switch (s.op) {
      case Step::kWrite: WriteFileOrDie(path, s.content); break;
      case Step::kAppend: AppendFileOrDie(path, s.content); break;
      case Step::kDelete: DeleteFile(path); break;
    }
    EXPECT_EQ(Contents(path), s.after) << "step " << k;
    ++k;
  }
}

TEST(WriterDeathTest, UnwritableFileEndsTheRun) {
  // The threadsafe style reruns the test in a new process with its own scratch directory, so the
  // patterns name only the path's fixed tail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = Scratch("no/such/dir/out.txt");
  EXPECT_EXIT(WriteFileOrDie(path, "x"), ::testing::ExitedWithCode(2), "no/such/dir/out.txt");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ConsoleText("written first");
        AppendFileOrDie(path, "x");
      },
      ::testing::ExitedWithCode(2), "    written first\n.*no/such/dir/out.txt");
}

}  // namespace
}  // namespace qv
