/*
 * Checks the existence test against a real temporary directory and file, and the array resets
 * against small vectors. The first test creates its own directory, runs a table of names silently,
 * then compares the printed block character by character and removes what it made. The second runs
 * the flag values, a section of an array and a large array.
 */
#include "reports/file_checks.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/writer.h"
#include "reports/console.h"

namespace qv {
namespace {

TEST(VerDirArcTest, ExistenceAndDiagnosticBlock) {
  char tmpl[] = "/tmp/qv_file_checks_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string file = dir + "/fit.out";
  WriteFileOrDie(file, "x\n");
  struct Case {
    std::string name;
    bool exists;
  };
  const Case cases[] = {
      {file, true},       {file + "      ", true}, {dir, true},
      {dir + "/", true},  {file + "x", false},     {"", false},
      {"         ", false},
  };
  CollectedOutput out;
  for (const Case& c : cases) {
    // Starting from the opposite of the expected answer makes a call that never writes `filexist`
    // fail.
    bool filexist = !c.exists;
    Ver_Dir_Arc(c.name, filexist, 0, &out);
    EXPECT_EQ(filexist, c.exists) << "[" << c.name << "]";
  }
  EXPECT_EQ(out.console(), "");  // show 0 prints nothing
  bool filexist = false;
  // Leading blanks belong to the name, so this path is not found and the flag prints F; only the
  // trailing blanks vanish from the echo.
  Ver_Dir_Arc("  " + file + "   ", filexist, 1, &out);
  Ver_Dir_Arc("    ", filexist, 1, &out);
  EXPECT_EQ(out.console(), "    [Ver_Dir_Arc]\n    ... filename: " + file +
                         "\n    ... filexist: F\n    [Ver_Dir_Arc]\n"
                         "    [Ver_Dir_Arc]\n    ... filename: \n    ... filexist: F\n    [Ver_Dir_Arc]\n");
  out.Clear();
  Ver_Dir_Arc(file, filexist, 1, &out);
  EXPECT_TRUE(filexist);
  EXPECT_EQ(out.console(), "    [Ver_Dir_Arc]\n    ... filename: " + file +
                         "\n    ... filexist: T\n    [Ver_Dir_Arc]\n");
  // The file goes first because rmdir removes only an empty directory.
  unlink(file.c_str());
  rmdir(tmpl);
}

TEST(CleanTest, ArraysBecomeZeroOrUndefined) {
  struct Case {
    bool with_flag;
    std::int32_t flag;
    float expected;
  };
  const Case cases[] = {
      {false, 0, 0.0f}, {true, 0, 0.0f}, {true, 2, 0.0f}, {true, -1, 0.0f}, {true, 1, -999.0f},
  };
  for (const Case& c : cases) {
    std::vector<float> a = {1.0f, -2.0f, 3.5f, -999.0f, 7.0f};
    if (c.with_flag) {
      CleanAClear(a, c.flag);
    } else {
      // Leaves the flag out to exercise its default of 0.
      CleanAClear(a);
    }
    for (float v : a) EXPECT_EQ(v, c.expected) << "flag " << (c.with_flag ? c.flag : -99);
  }
  // A section of an array: only the section changes.
  std::vector<float> b(10, 5.0f);
  // Offset 2 and length 3 cover indexes 2 to 4.
  CleanAClear(std::span<float>(b).subspan(2, 3), 1);
  EXPECT_EQ(b, (std::vector<float>{5, 5, -999, -999, -999, 5, 5, 5, 5, 5}));
  std::vector<float> m(10000 * 300, 1.0f);
  CleanMClear(m);
  EXPECT_EQ(std::count(m.begin(), m.end(), -999.0f), 3000000);
}

}  // namespace
}  // namespace qv
