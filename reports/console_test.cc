#include "reports/console.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "records/reader.h"

namespace qv {
namespace {

TEST(ConsoleTest, CollectedLinesAndErrorsReplayInTheirOrder) {
  static const Format kEcho = CompileFormat("(4x,a,a)");
  CollectedOutput out;
  out.Text("[Quorvendale]");
  out.Error("first error\n");
  out.Line(kEcho, {"... N_models: ", "3"});
  out.Write("raw record\n");
  out.Error("second error\n");
  out.Error("third error\n");
  out.Line(CompileFormat("(4x,a)"), {"one", "two"});
  EXPECT_EQ(out.console(), "    [Quorvendale]\n    ... N_models: 3\nraw record\n    one\n    two\n");
  EXPECT_EQ(out.ErrorText(), "first error\nsecond error\nthird error\n");

  // A replay into another sink keeps where each error fell.
  struct Interleaved final : Output {
    std::string all;
    void Error(std::string_view text) override {
      all += '<';
      all.append(text);
      all += '>';
    }
    void Wrote() override {
      all += buffer_;
      buffer_.clear();
    }
  } to;
  ReplayOutput(out, to);
  EXPECT_EQ(to.all,
            "    [Quorvendale]\n<first error\n>    ... N_models: 3\nraw record\n"
            "<second error\n><third error\n>    one\n    two\n");
}

// Standard output goes out whole and in order when the streams go away,
// however much of it was buffered, and before any standard-error text.
TEST(ConsoleDeathTest, StandardStreamsFlushWholeAndInOrder) {
  // The child is a fork of this process, so it writes where the parent looks.
  GTEST_FLAG_SET(death_test_style, "fast");
  char tmpl[] = "/tmp/qv_console_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/stdout.txt";
  const int kLines = 20000;
  EXPECT_EXIT(
      {
        if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::_Exit(9);
        {
          StandardStreams streams;
          for (int i = 0; i < kLines; ++i) streams.Text("line " + std::to_string(i));
        }
        std::exit(1);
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
