/*
 * Checks ParseSpectrumFile by writing texts to a scratch file and comparing the returned record
 * with what each text should give. Fixed texts cover the ways reading can end, and one file is cut
 * at every byte length. The last test rereads each text one statement at a time with ListRead and
 * demands the same bits. The unset marker is a NaN, so values that may hold it are compared as
 * strings or bit patterns.
 */
#include "base/spectrum_file.h"

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/reader.h"
#include "gtest/gtest.h"

namespace qv {
namespace {

class SpectrumFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = testing::TempDir() + "qv_spectrum_file_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  SpectrumFile Parse(const std::string& text) {
    const std::string path = dir_ + "ssp.dat";
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the parse opens it. Each call overwrites the previous text.
    std::ofstream(path, std::ios::binary) << text;
    return ParseSpectrumFile(path);
  }

  std::string dir_;
};

// A value the parse left unset is shown as "unset" so that tables can list it.
std::vector<std::string> Shown(const std::vector<float>& values) {
  // A NaN is unequal even to itself, so float vectors holding the marker could not be matched
  // directly; strings can.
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
  // A failed statement still adds an entry to both vectors, hence the closing u after a clean end
  // of file. With "1000 1\n2000\n" the second statement takes 2000, finds no flux before the file
  // ends, and leaves {1000, 2000} and {1, u} with one point. In ", 5" the leading comma is a null
  // value: lambda stays unset, yet the statement counts as a point.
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
  // The last text ends inside a comment with no line feed. A blank record after the comments is
  // enough to end the count, as "#\n\n" in the table above shows.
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
  // No statement failed, so there is no extra entry as there is at the end of a file.
  EXPECT_EQ(f.lambda.size(), 10000u);
  EXPECT_EQ(f.lambda.back(), 10000.0f);
  f = Parse(text + "not a point\n");  // never read
  EXPECT_EQ(f.end, SpectrumEnd::kCapacity);
  EXPECT_EQ(f.points, 10000);
}

// A file cut at any byte parses without harm, with at most one statement
// beyond its points.
TEST_F(SpectrumFileTest, TruncatedFilesParseSafely) {
  // The third point spans two records: 3000, then 4.0 from the next line, whose 9 is dropped. So
  // no cut can give more than three points.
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

// The points a file gives, statement by statement as list input reads
// them, against the parse: files ending, or meeting a damaged point, at and
// around the parse's block edges, and a file cut at every byte.
TEST_F(SpectrumFileTest, PointsAreThoseOfOneStatementAtATime) {
  auto reference = [](const std::string& text, std::vector<float>& lambda,
                      std::vector<float>& flux) {
    RecordSource src;
    src.data = text;
    std::string_view record;
    while (src.pos < src.data.size() && src.data[src.pos] == '#') NextRecord(src, record);
    lambda.clear();
    flux.clear();
    for (int k = 0; k < kSpectrumCapacity; ++k) {
      float l = UnsetValue();
      float f = UnsetValue();
      const IoStatus status = ListRead(src, {ListItem::Real(&l), ListItem::Real(&f)});
      // Both values are stored before the status is tested, so a failed statement leaves its
      // partial entry, as it does in the parse.
      lambda.push_back(l);
      flux.push_back(f);
      if (status != IoStatus::kOk) return;
    }
  };
  std::vector<std::string> texts;
  for (int n : {0, 1, 511, 512, 513, 1024, 1500}) {
    std::string text = "# head\n";
    for (int k = 1; k <= n; ++k) text += std::to_string(k) + ".5 " + std::to_string(k) + "e-3\n";
    texts.push_back(text);
    texts.push_back(text + "7.5\n");          // one value: the next record ends the file
    texts.push_back(text + "7.5 oops\n9 9\n");  // a damaged point
    texts.push_back(text + "3*1.5\n9 9");     // a repeat count, then a last record without
                                               // a line feed
  }
  // Index 3 is the repeat-count text for n = 0. It is copied because push_back may reallocate
  // texts while small is still in use.
  const std::string small = texts[3];
  for (std::size_t n = 0; n <= small.size(); ++n) texts.push_back(small.substr(0, n));
  for (const std::string& text : texts) {
    const SpectrumFile f = Parse(text);
    // Comments with no record after them end the parse before any point.
    if (f.end == SpectrumEnd::kCommentsUnended) continue;
    std::vector<float> lambda, flux;
    reference(text, lambda, flux);
    const std::string where = "text of " + std::to_string(text.size()) + " bytes";
    ASSERT_EQ(f.lambda.size(), lambda.size()) << where;
    ASSERT_EQ(f.flux.size(), flux.size()) << where;
    for (std::size_t k = 0; k < lambda.size(); ++k) {
      // Comparing bits lets two unset markers match, which == would reject.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(f.lambda[k]), std::bit_cast<std::uint32_t>(lambda[k]))
          << where << ", point " << k;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(f.flux[k]), std::bit_cast<std::uint32_t>(flux[k]))
          << where << ", point " << k;
    }
  }
}

}  // namespace
}  // namespace qv
