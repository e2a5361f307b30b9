// The quiet parses of the filter-set files: what each read and where it
// stopped, on whole and damaged files.
#include "photometry/filter_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A scratch file, removed with the test.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& name)
      : path_((fs::path(::testing::TempDir()) /
               ("qv_filter_files_" + name + "_" + std::to_string(::getpid())))
                  .string()) {}
  ~ScratchFile() { fs::remove(path_); }
  const std::string& Write(const std::string& text) const {
    std::ofstream(path_, std::ios::binary) << text;
    return path_;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Header() {
  std::string h;
  for (int i = 0; i < kFilterHeaderRecords; ++i) h += "# " + std::to_string(i + 1) + "\n";
  return h;
}

TEST(FilterFiles, CalibrationSpectra) {
  using Stop = CalibrationSpectrum::Stop;
  struct Row {
    const char* text;
    Stop stop;
    IoStatus status;
    std::int32_t record;
    bool at_end;
    std::size_t points;
  };
  const Row rows[] = {
      {"Vega 2\n1000 1\n2000 3\n", Stop::kComplete, IoStatus::kOk, 3, false, 2},
      {"'the Sun'\n2\n1000 1\n2000 3\n", Stop::kComplete, IoStatus::kOk, 4, false, 2},
      {"", Stop::kHeader, IoStatus::kEnd, 0, true, 0},
      {"Vega\n", Stop::kHeader, IoStatus::kEnd, 1, true, 0},
      {"Vega 2.5\n", Stop::kHeader, IoStatus::kError, 1, false, 0},
      {"Vega 0\n", Stop::kHeader, IoStatus::kOk, 1, false, 0},
      {"Vega 10001\n", Stop::kHeader, IoStatus::kOk, 1, false, 0},
      {"Vega 3\n1000 1\n2000 x\n3000 1\n", Stop::kPoint, IoStatus::kError, 3, false, 1},
      {"Vega 3\n1000 1\n2000 1\n", Stop::kPoint, IoStatus::kEnd, 3, true, 2},
  };
  const ScratchFile f("calibration");
  for (const Row& row : rows) {
    const CalibrationSpectrum s = ParseCalibration(f.Write(row.text));
    EXPECT_EQ(s.stop, row.stop) << row.text;
    EXPECT_EQ(s.status, row.status) << row.text;
    EXPECT_EQ(s.where.record, row.record) << row.text;
    EXPECT_EQ(s.where.at_end, row.at_end) << row.text;
    EXPECT_EQ(s.lambda.size(), row.points) << row.text;
    EXPECT_EQ(s.flux.size(), row.points) << row.text;
    EXPECT_EQ(IsComplete(s), row.stop == Stop::kComplete) << row.text;
  }
  const CalibrationSpectrum whole = ParseCalibration(f.Write("Vega 2\n1000 1.5\n2000 3\n"));
  EXPECT_EQ(whole.label, "Vega");
  EXPECT_EQ(whole.lambda, (std::vector<float>{1000.0f, 2000.0f}));
  EXPECT_EQ(whole.flux, (std::vector<float>{1.5f, 3.0f}));
  EXPECT_TRUE(whole.increasing);
  EXPECT_EQ(ParseCalibration(f.path() + ".none").stop, Stop::kNotOpened);
}

TEST(FilterFiles, FilterCurves) {
  struct Row {
    std::string text;
    bool unreadable;
    std::int32_t record;
    std::size_t points;
  };
  const Row rows[] = {
      {Header() + "4000 1\n5000 0.5\n", false, 17, 2},
      {Header() + "4000 1\n5000 abc\n6000 1\n", true, 17, 1},
      {"# one\n# two\n", false, 2, 0},
      {"", false, 0, 0},
  };
  const ScratchFile f("curve");
  for (const Row& row : rows) {
    const FilterCurve c = ParseFilterFile(f.Write(row.text));
    EXPECT_TRUE(c.opened) << row.text;
    EXPECT_EQ(c.unreadable, row.unreadable) << row.text;
    EXPECT_EQ(c.where.record, row.record) << row.text;
    EXPECT_EQ(c.lambda.size(), row.points) << row.text;
    EXPECT_EQ(IsComplete(c), !row.unreadable) << row.text;
  }
  // At most 10000 points are read; the rest of the file is not looked at.
  std::string many = Header();
  for (int i = 0; i < kMaxFilterPoints + 5; ++i) many += std::to_string(1000 + i) + " 1\n";
  many += "bad bad\n";
  const FilterCurve full = ParseFilterFile(f.Write(many));
  EXPECT_EQ(full.lambda.size(), static_cast<std::size_t>(kMaxFilterPoints));
  EXPECT_FALSE(full.unreadable);
  EXPECT_FALSE(ParseFilterFile(f.path() + ".none").opened);
  // Damaged and whole files around the edges of the blocks points are read in.
  for (int n : {511, 512, 513, 1100}) {
    std::string text = Header();
    for (int i = 0; i < n; ++i) text += std::to_string(1000 + i) + " 0.5\n";
    const FilterCurve whole = ParseFilterFile(f.Write(text));
    EXPECT_FALSE(whole.unreadable) << n;
    EXPECT_EQ(whole.lambda.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(whole.trans.back(), 0.5f) << n;
    const FilterCurve damaged = ParseFilterFile(f.Write(text + "9 oops\n1 1\n"));
    EXPECT_TRUE(damaged.unreadable) << n;
    EXPECT_EQ(damaged.lambda.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(damaged.where.record, kFilterHeaderRecords + n + 1) << n;
  }
}

TEST(FilterFiles, FilterLists) {
  const ScratchFile f("list");
  const FilterList whole = ParseFilterList(f.Write("2\nbox.dat\n'peak.dat'\n"));
  ASSERT_TRUE(IsComplete(whole));
  ASSERT_EQ(whole.entries.size(), 2u);
  EXPECT_EQ(whole.entries[1].name, "peak.dat");
  EXPECT_EQ(whole.entries[1].where.record, 3);

  // Reading stops after the first name that cannot be read.
  const FilterList short_list = ParseFilterList(f.Write("3\nbox.dat\n"));
  EXPECT_FALSE(IsComplete(short_list));
  ASSERT_EQ(short_list.entries.size(), 2u);
  EXPECT_EQ(short_list.entries[1].status, IoStatus::kEnd);
  EXPECT_EQ(short_list.entries[1].where.record, 2);
  EXPECT_TRUE(short_list.entries[1].where.at_end);

  // No name is read after a count that is not one.
  for (const char* text : {"", "two\nbox.dat\n", "301\nbox.dat\n", "-1\nbox.dat\n"}) {
    const FilterList l = ParseFilterList(f.Write(text));
    EXPECT_TRUE(l.entries.empty()) << text;
    EXPECT_EQ(IsComplete(l), std::string(text) == "-1\nbox.dat\n") << text;
  }
  EXPECT_FALSE(ParseFilterList(f.path() + ".none").opened);
}

// A header record declares a band's weighting with "Weighting:" and a word;
// a list entry may name one after the file name, which is ignored unless it
// is one of the two words.
TEST(FilterFiles, WeightingDeclarations) {
  using W = DeclaredWeighting;
  const struct {
    const char* record;
    W header;
  } headers[] = {
      {"# Weighting: photon", W::kPhoton},   {"#weighting:energy", W::kEnergy},
      {"  WEIGHTING :  Photon \r", W::kPhoton}, {"Weighting: photon", W::kPhoton},
      {"# Weighting: photons", W::kUnknown}, {"# Weighting:", W::kUnknown},
      {"# Weighting photon", W::kNone},      {"## Weighting: photon", W::kNone},
      {"# Transmission weighting: photon", W::kNone}, {"", W::kNone},
  };
  for (const auto& h : headers) {
    EXPECT_EQ(WeightingOfHeaderRecord(h.record, nullptr), h.header) << h.record;
  }
  const struct {
    const char* record;
    W entry;
  } entries[] = {
      {"SDSS_g.dat photon", W::kPhoton},    {"SDSS_g.dat,ENERGY", W::kEnergy},
      {"'SDSS g.dat'  'photon'", W::kPhoton}, {"SDSS_g.dat , photon\r", W::kPhoton},
      {"SDSS_g.dat", W::kNone},             {"SDSS_g.dat / photon", W::kNone},
      {"SDSS_g.dat the g band", W::kNone},  {"SDSS_g.dat photons", W::kNone},
  };
  for (const auto& e : entries) {
    EXPECT_EQ(WeightingOfListRecord(e.record), e.entry) << e.record;
  }

  // In files: the last declaring header record counts, with its line; a list
  // entry's word is read from the record its name came from, even after a
  // blank record.
  const ScratchFile f("weighting");
  std::string text = "# Weighting: energy\n# weighting: sometimes\n";
  for (int i = 2; i < kFilterHeaderRecords; ++i) text += "#\n";
  const FilterCurve c = ParseFilterFile(f.Write(text + "4000 1\n5000 1\n"));
  ASSERT_TRUE(IsComplete(c));
  EXPECT_EQ(c.lambda.size(), 2u);
  EXPECT_EQ(c.weighting, W::kUnknown);
  EXPECT_EQ(c.weighting_record, 2);
  EXPECT_EQ(c.weighting_word, "sometimes");
  const FilterList l = ParseFilterList(f.Write("3\nbox.dat photon\n\npeak.dat energy\nv.dat\n"));
  ASSERT_TRUE(IsComplete(l));
  ASSERT_EQ(l.entries.size(), 3u);
  EXPECT_EQ(l.entries[0].weighting, W::kPhoton);
  EXPECT_EQ(l.entries[1].name, "peak.dat");
  EXPECT_EQ(l.entries[1].weighting, W::kEnergy);
  EXPECT_EQ(l.entries[2].weighting, W::kNone);
}

// Every cut of a good file parses without reading past it, and parses
// complete only once it holds the start of its last needed value (a
// calibration spectrum's last flux is needed whole, a name's first character
// is enough).
TEST(FilterFiles, TruncatedFiles) {
  const ScratchFile f("cut");
  const std::string calibration = "Vega 3\n1000 1\n2000 2\n3000 1\n";
  const std::string list = "2\nbox.dat\npeak.dat\n";
  const std::string curve = Header() + "4000 1\n5000 0.5\n6000 1\n";
  for (std::size_t n = 0; n <= calibration.size(); ++n) {
    const CalibrationSpectrum s = ParseCalibration(f.Write(calibration.substr(0, n)));
    EXPECT_EQ(IsComplete(s), n + 1 >= calibration.size()) << n;
    EXPECT_LE(s.lambda.size(), 3u) << n;
  }
  for (std::size_t n = 0; n <= list.size(); ++n) {
    const FilterList l = ParseFilterList(f.Write(list.substr(0, n)));
    EXPECT_EQ(IsComplete(l), n > list.find("peak")) << n;
  }
  for (std::size_t n = 0; n <= curve.size(); ++n) {
    const FilterCurve c = ParseFilterFile(f.Write(curve.substr(0, n)));
    EXPECT_TRUE(IsComplete(c)) << n;
    EXPECT_LE(c.lambda.size(), 3u) << n;
  }
}

}  // namespace
}  // namespace qv
