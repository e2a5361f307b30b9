#include "base/spectrum_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace qv {
namespace {

class SpectrumFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "qv_spectrum_file_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  SpectrumFile Parse(const std::string& text) {
    const std::string path = dir_ + "ssp.dat";
    std::ofstream(path, std::ios::binary) << text;
    return ParseSpectrumFile(path);
  }

  std::string dir_;
};

// A value the parse left unset is shown as "unset" so that tables can list it.
std::vector<std::string> Shown(const std::vector<float>& values) {
  std::vector<std::string> out;
  for (float v : values) out.push_back(IsUnset(v) ? "unset" : std::to_string(v));
  return out;
}

TEST_F(SpectrumFileTest, ParsesCommentsPointsAndHowReadingEnded) {
  struct Case {
    const char* text;
    SpectrumEnd end;
    int comments;
    int points;
    std::vector<float> lambda;  // NaN marks an item left unset
    std::vector<float> flux;
  };
  const float u = UnsetValue();
  const Case cases[] = {
      {"1000 1\n2000 2\n", SpectrumEnd::kEndOfFile, 0, 2, {1000, 2000, u}, {1, 2, u}},
      {"# a\n# b\n#c\n1000 1\n", SpectrumEnd::kEndOfFile, 3, 1, {1000, u}, {1, u}},
      {"1000 1 7 8\n\n2000 2\n", SpectrumEnd::kEndOfFile, 0, 2, {1000, 2000, u}, {1, 2, u}},
      {"1000\n1\n2000 2", SpectrumEnd::kEndOfFile, 0, 2, {1000, 2000, u}, {1, 2, u}},
      {"1000 1\n2000\n", SpectrumEnd::kEndOfFile, 0, 1, {1000, 2000}, {1, u}},
      {"1000 1\n# late\n", SpectrumEnd::kBadPoint, 0, 1, {1000, u}, {1, u}},
      {"1000 1\n2000 x\n", SpectrumEnd::kBadPoint, 0, 1, {1000, 2000}, {1, u}},
      {", 5\n2000 2\n", SpectrumEnd::kEndOfFile, 0, 2, {u, 2000, u}, {5, 2, u}},
      {" # not a comment\n", SpectrumEnd::kBadPoint, 0, 0, {u}, {u}},
      {"#\n\n", SpectrumEnd::kEndOfFile, 1, 0, {u}, {u}},
  };
  for (const Case& c : cases) {
    const SpectrumFile f = Parse(c.text);
    const std::string where = std::string("\"") + c.text + "\"";
    EXPECT_EQ(f.end, c.end) << where;
    EXPECT_EQ(f.comment_lines, c.comments) << where;
    EXPECT_EQ(f.points, c.points) << where;
    EXPECT_EQ(Shown(f.lambda), Shown(c.lambda)) << where;
    EXPECT_EQ(Shown(f.flux), Shown(c.flux)) << where;
  }
}

TEST_F(SpectrumFileTest, FilesWithoutARecordAfterTheirCommentsCannotBeCounted) {
  for (const char* text : {"", "# only\n", "#a\n#b"}) {
    const SpectrumFile f = Parse(text);
    EXPECT_EQ(f.end, SpectrumEnd::kCommentsUnended) << '"' << text << '"';
    EXPECT_TRUE(f.stop_at_end) << '"' << text << '"';
  }
  EXPECT_EQ(ParseSpectrumFile(dir_ + "missing.dat").end, SpectrumEnd::kNotOpened);
  EXPECT_EQ(ParseSpectrumFile(dir_).end, SpectrumEnd::kNotOpened);
}

TEST_F(SpectrumFileTest, StopsAtTheTenThousandthPoint) {
  std::string text = "# head\n";
  for (int k = 1; k <= 10000; ++k) text += std::to_string(k) + " 1.5\n";
  SpectrumFile f = Parse(text);
  EXPECT_EQ(f.end, SpectrumEnd::kCapacity);
  EXPECT_EQ(f.points, 10000);
  EXPECT_EQ(f.lambda.size(), 10000u);
  EXPECT_EQ(f.lambda.back(), 10000.0f);
  f = Parse(text + "not a point\n");  // never read
  EXPECT_EQ(f.end, SpectrumEnd::kCapacity);
  EXPECT_EQ(f.points, 10000);
}

// A file cut at any byte parses without harm, with at most one statement
// beyond its points.
TEST_F(SpectrumFileTest, TruncatedFilesParseSafely) {
  const std::string full = "# comment one\n# two\n1000.5 1.5e3\n2000 , 2.25\n3000\n4.0 9\n";
  for (std::size_t n = 0; n <= full.size(); ++n) {
    const SpectrumFile f = Parse(full.substr(0, n));
    const std::string where = "cut at " + std::to_string(n);
    EXPECT_EQ(f.lambda.size(), f.flux.size()) << where;
    if (f.end == SpectrumEnd::kEndOfFile || f.end == SpectrumEnd::kBadPoint) {
      EXPECT_EQ(f.lambda.size(), static_cast<std::size_t>(f.points) + 1) << where;
    }
    EXPECT_LE(f.points, 3) << where;
  }
}

}  // namespace
}  // namespace qv
