/*
 * Exercises writing, appending and deleting on real files, and the error raised when a path cannot
 * be opened. The first test runs a table of steps on one path and reads the file back after each,
 * so a step starts from what the previous one left. The second catches the thrown Error and checks
 * its kind and its text.
 */
#include "common/error.h"
#include "records/writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "records/reader.h"
#include "reports/console.h"

namespace qv {
namespace {

// mkdtemp fills in the template once, so the tests share one new folder; if it fails, names fall
// directly under /tmp.
std::string Scratch(const std::string& name) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qv_writer_test_XXXXXX";
    return std::string(mkdtemp(tmpl) != nullptr ? tmpl : "/tmp");
  }();
  return dir + "/" + name;
}

// The marker keeps a missing file apart from an empty one, which reads back as "".
std::string Contents(const std::string& path) {
  RecordSource src;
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

TEST(WriterTest, UnwritableFileStopsTheRun) {
  const std::string path = Scratch("no/such/dir/out.txt");
  for (int append = 0; append < 2; ++append) {
    try {
      if (append == 1) {
        AppendFileOrDie(path, "x");
      } else {
        // The open that fails here is that of the temporary file, yet the message must name the
        // path the caller gave.
        WriteFileOrDie(path, "x");
      }
      ADD_FAILURE() << "no run stop";
    } catch (const Error& stop) {
      EXPECT_EQ(stop.kind(), ErrorKind::kInputOutput);
      EXPECT_NE(std::string(stop.what()).find("no/such/dir/out.txt"), std::string::npos) << std::string(stop.what());
      EXPECT_NE(std::string(stop.what()).find("No such file or directory"), std::string::npos) << std::string(stop.what());
    }
  }
}

}  // namespace
}  // namespace qv
