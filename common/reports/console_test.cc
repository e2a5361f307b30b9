#include "common/reports/console.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/records/reader.h"

namespace qv {
namespace {

TEST(ConsoleTest, CapturedLinesKeepTheirOrder) {
  static const Format kEcho = CompileFormat("(4x,a,a)");
  std::string out;
  CaptureConsole(&out);
  ConsoleText("[Quorvendale]");
  ConsoleLine(kEcho, {"... N_models: ", "3"});
  ConsoleWrite("raw record\n");
  ConsoleLine(CompileFormat("(4x,a)"), {"one", "two"});
  CaptureConsole(nullptr);
  EXPECT_EQ(out, "    [Quorvendale]\n    ... N_models: 3\nraw record\n    one\n    two\n");
}

// Console output goes out whole and in order when the run ends, however
// much of it was buffered.
TEST(ConsoleDeathTest, EndRunFlushesAndExitsWithItsStatus) {
  // The child is a fork of this process, so it writes where the parent looks.
  GTEST_FLAG_SET(death_test_style, "fast");
  char tmpl[] = "/tmp/qv_console_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/stdout.txt";
  const int kLines = 20000;
  EXPECT_EXIT(
      {
        if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::_Exit(9);
        for (int i = 0; i < kLines; ++i) ConsoleText("line " + std::to_string(i));
        EndRun(1);
      },
      ::testing::ExitedWithCode(1), "");
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += "    line " + std::to_string(i) + "\n";
  RecordSource src;
  ASSERT_TRUE(OpenOld(path, src));
  EXPECT_TRUE(src.data == expected) << "the console file holds " << src.data.size() << " bytes, expected "
                                    << expected.size();
  std::remove(path.c_str());
  rmdir(tmpl);
}

}  // namespace
}  // namespace qv
