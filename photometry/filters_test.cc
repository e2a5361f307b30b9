#include "common/error.h"
#include "photometry/filters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "reports/console.h"
#include "common/test_data.h"
#include "photometry/filter_cache.h"
#include "photometry/integration.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The example job's filter directory: Vega, the Johnson, Cousins and Bessell
// curves, and stand-in spectra of the Sun and BD+17 4708.
const std::string kDataDir = test_data::ExampleDir("filters");

// A filter directory written by the test: calibration spectra, a list and
// filter files, all small enough to follow by hand.
class FilterDir {
 public:
  explicit FilterDir(const std::string& name)
      : path_(fs::path(::testing::TempDir()) / ("qv_filters_" + name + "_" +
                                                std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    // Vega: flat 1e-9 from 1000 to 20000 Å; the Sun flat 1e-6; BD+17d4708
    // flat 1e-12 but only up to 10000 Å.
    Write("VegaLR.dat", "Vega 20\n" + Flat(1000, 20, 1000, "1.0e-9"));
    Write("Sun_LR.dat", "'the Sun' 20\n" + Flat(1000, 20, 1000, "1.0e-6"));
    Write("BD+17d4708.dat", "BD\n10\n" + Flat(1000, 10, 1000, "1.0e-12"));
    Write("box.dat", Header() + "4000.0 1.0\n6000.0 1.0\n");
    Write("peak.dat", Header() + "12000 0\n13000 1\n14000 0\n");
    Write("ListFilters.txt", "2\nbox.dat\n'peak.dat'\n");
  }
  ~FilterDir() { fs::remove_all(path_); }

  void Write(const std::string& file, const std::string& text) const {
    std::ofstream(path_ / file, std::ios::binary) << text;
  }
  void Remove(const std::string& file) const { fs::remove(path_ / file); }
  std::string dir() const { return path_.string() + "/"; }

  static std::string Header() {
    std::string h;
    for (int i = 0; i < 15; ++i) h += "# header record " + std::to_string(i + 1) + "\n";
    return h;
  }
  static std::string Flat(int from, int count, int step, const std::string& value) {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::to_string(from + i * step) + " " + value + "\n";
    return s;
  }

 private:
  fs::path path_;
};

std::string Console(const std::string& dir, FilterSet& set, std::int32_t& keep,
                    std::int32_t show) {
  CollectedOutput out;
  ReadFilters(dir, kIntRuleTrapezoid, set, keep, out, show);
  EXPECT_EQ(out.ErrorText(), "");
  return out.console();
}

TEST(ReadFilters, SmallSetWithEchoLines) {
  const FilterDir d("echo");
  FilterSet set;
  std::int32_t keep = 1;
  // The directory text is used up to its first blank.
  const std::string console = Console(d.dir() + "   ignored", set, keep, 1);
  ASSERT_EQ(keep, 1);
  ASSERT_EQ(set.Nfilters, 2);
  EXPECT_EQ(set.name_fil, (std::vector<std::string>{"box.dat", "peak.dat"}));
  EXPECT_EQ(set.npt_fil, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(set.t_lambda[1], (std::vector<float>{12000.0f, 13000.0f, 14000.0f}));
  EXPECT_EQ(set.t_fluxes[1], (std::vector<float>{0.0f, 1.0f, 0.0f}));
  // A two-point box of transmission 1: area b - a, mean wavelength (a + b) / 2.
  EXPECT_EQ(set.T_l_Area[0], 2000.0f);
  EXPECT_EQ(set.lamb_eff[0], 5000.0f);
  EXPECT_FLOAT_EQ(set.T_F_Vega[0], 1e-9f);
  // BD+17d4708 does not reach the second filter.
  EXPECT_EQ(set.T_G_Vega[1], -999.0f);
  // Checked with a separate float32 computation: T_n_Area = c·(1/4000² + 1/6000²)/2
  // · 2000 Å = 2.70646e14 Hz and -2.5·log10(2000·1e-9 / 2.70646e14) - 48.6 = 1.72843
  // for the box; c/13000² · 1000 Å = 1.77392e13 Hz and -0.47766 for the peak;
  // T_G_Vega = 9.5 - 2.5·log10(1e-9 / 1e-12) = 2.
  EXPECT_EQ(console,
            "    [ReadFilters]\n"
            "    ... Nfilters: 2\n"
            "    ... axfilter: box.dat\n"
            "    ... T_l_Area: 2000.00000\n"
            "    ... T_n_Area: 0.27065E+15\n"
            "    ... M_ABVega: 1.72843\n"
            "    ... T_G_Vega: 2.00000\n"
            "    ... lamb_eff: 5000.00000\n"
            "    ... axfilter: peak.dat\n"
            "    ... T_l_Area: 1000.00000\n"
            "    ... T_n_Area: 0.17739E+14\n"
            "    ... M_ABVega: -0.47766\n"
            "    ... T_G_Vega: -999.00000\n"
            "    ... lamb_eff: 13000.00000\n"
            "    [ReadFilters]\n");
  // Without show nothing is printed.
  FilterSet quiet;
  EXPECT_EQ(Console(d.dir(), quiet, keep, 0), "");
}

// Photon-counting bands, named in the list or declared in a file's header
// (the list wins), calibrated with the weight λT. Through the box [4000,
// 6000] Å on Vega's flat 1e-9: ∫λT dλ = 1e7 Å², the mean of a flat flux is
// the flux, and the frequency area is the trapezoid of T·c/λ on the box's
// two points.
TEST(ReadFilters, PhotonCountingBands) {
  const FilterDir d("photon");
  std::string photon_header = "# Weighting: photon\n";
  for (int i = 1; i < 15; ++i) photon_header += "#\n";
  d.Write("box_p.dat", photon_header + "4000.0 1.0\n6000.0 1.0\n");
  d.Write("ListFilters.txt", "4\nbox.dat photon\nbox_p.dat\nbox_p.dat energy\nbox.dat\n");
  FilterSet set;
  std::int32_t keep = 1;
  const std::string console = Console(d.dir(), set, keep, 0);
  ASSERT_EQ(keep, 1);
  EXPECT_EQ(set.weighting, (std::vector<Weighting>{Weighting::kPhoton, Weighting::kPhoton,
                                                   Weighting::kEnergy, Weighting::kEnergy}));
  const double c = 2.99792458e18;  // Å/s
  const double frequency_area = c * (1.0 / 4000.0 + 1.0 / 6000.0) / 2.0 * 2000.0;
  const double ab = -2.5 * std::log10(1e7 * 1e-9 / frequency_area) - 48.6;
  for (int m : {0, 1}) {
    EXPECT_EQ(set.T_l_Area[m], 2000.0f) << m;
    EXPECT_EQ(set.T_w_Area[m], 1e7f) << m;
    EXPECT_NEAR(set.T_n_Area[m] / frequency_area, 1.0, 1e-6) << m;
    EXPECT_FLOAT_EQ(set.T_F_Vega[m], 1e-9f) << m;
    EXPECT_NEAR(set.M_ABVega[m], ab, 1e-5) << m;
    EXPECT_FLOAT_EQ(set.T_G_Vega[m], 2.0f) << m;
    EXPECT_EQ(set.lamb_eff[m], 5000.0f) << m;
  }
  // The energy-counting entries keep every bit of an undeclared band.
  FilterSet plain;
  d.Write("ListFilters.txt", "1\nbox.dat\n");
  Console(d.dir(), plain, keep, 0);
  for (int m : {2, 3}) {
    EXPECT_EQ(set.T_n_Area[m], plain.T_n_Area[0]) << m;
    EXPECT_EQ(set.M_ABVega[m], plain.M_ABVega[0]) << m;
    EXPECT_EQ(set.T_F_Vega[m], plain.T_F_Vega[0]) << m;
    EXPECT_EQ(set.T_w_Area[m], plain.T_l_Area[0]) << m;
  }
}

TEST(ReadFilters, FilterFileLengths) {
  const FilterDir d("lengths");
  std::string ten, many;
  for (int i = 0; i < 10; ++i) ten += std::to_string(5000 + 10 * i) + " 0.5\n";
  for (int i = 0; i < 10005; ++i) many += std::to_string(3000 + i) + " 1\n";
  d.Write("ten.dat", FilterDir::Header() + ten);
  d.Write("many.dat", FilterDir::Header() + many);
  d.Write("ListFilters.txt", "2\nten.dat\nmany.dat\n");
  FilterSet set;
  std::int32_t keep = 1;
  Console(d.dir(), set, keep, 0);
  ASSERT_EQ(set.Nfilters, 2);
  EXPECT_EQ(set.npt_fil, (std::vector<std::int32_t>{10, 10000}));
  EXPECT_EQ(set.t_lambda[1].back(), 12999.0f);
  EXPECT_EQ(set.T_l_Area[0], 45.0f);
  EXPECT_EQ(keep, 1);
}

TEST(ReadFilters, EmptyListAndClearedFlag) {
  // A count of 0 lists no filter; so does a negative count, which the echo
  // shows as read.
  std::int32_t keep = 1;
  for (const std::string count : {"0", "-1"}) {
    const FilterDir d("empty" + count);
    d.Write("ListFilters.txt", count + "\n");
    FilterSet set;
    set.Nfilters = 5;
    keep = 1;
    const std::string console = Console(d.dir(), set, keep, 1);
    EXPECT_NE(console.find("    ... Nfilters: " + count + "\n"), std::string::npos) << count;
    EXPECT_EQ(set.Nfilters, 0) << count;
    EXPECT_TRUE(set.name_fil.empty()) << count;
    EXPECT_EQ(keep, 1) << count;
  }

  // A fit that already failed reads nothing: a fresh set stays empty, a
  // filled one unchanged.
  FilterSet fresh;
  keep = 0;
  EXPECT_EQ(Console(kDataDir, fresh, keep, 1), "");
  EXPECT_EQ(fresh.Nfilters, 0);
  FilterSet filled;
  filled.Nfilters = 1;
  filled.name_fil = {"kept.dat"};
  Console(kDataDir, filled, keep, 0);
  EXPECT_EQ(filled.Nfilters, 1);
  EXPECT_EQ(filled.name_fil, std::vector<std::string>{"kept.dat"});
  EXPECT_EQ(keep, 0);
}

TEST(ReadFilters, NonIncreasingFilterClearsTheFlag) {
  const FilterDir d("order");
  d.Write("box.dat", FilterDir::Header() + "4000 1\n5000 1\n5000 1\n6000 1\n");
  FilterSet set;
  std::int32_t keep = 1;
  const std::string console = Console(d.dir(), set, keep, 0);
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(set.T_l_Area[0], -999.0f);
  EXPECT_NE(console.find(kIntegralNotIncreasing), std::string::npos);
  // The next filter is still calibrated.
  EXPECT_EQ(set.T_l_Area[1], 1000.0f);
}

// A read that must end the run: the stop it throws, with the console lines
// written before it in `console`.
Error ReadStop(const std::string& dir, std::string& console) {
  CollectedOutput out;
  try {
    FilterSet set;
    std::int32_t keep = 1;
    ReadFilters(dir, kIntRuleTrapezoid, set, keep, out, 0);
  } catch (const Error& stop) {
    console = out.console();
    return stop;
  }
  console = out.console();
  ADD_FAILURE() << "the run was not stopped";
  return Error(ErrorKind::kInputOutput, "");
}

TEST(ReadFilters, FailuresEndTheRun) {
  const std::string q = "    " + std::string(65, '?') + "\n";
  const std::string list_lines = q + "    [ReadFilters] WARNING! PROBLEM - Filters List @\n" + q;
  const std::string calibration_lines =
      q + "    [ReadFilters] WARNING! NO SPECTRUM READ @@@@@@@\n" + q + list_lines;
  struct Row {
    const char* what;
    const char* file;  // the file replaced, or removed when `text` is null
    const char* text;
    bool header;       // `text` follows the 15 header records of a filter file
    bool calibration;  // a calibration failure, else a list failure
    const char* error; // the standard-error line naming the file (a pattern)
  };
  const std::string vega = "the calibration spectrum \".*/VegaLR\\.dat\" does not start with a "
                           "label and its number of points \\(1 to 10000\\) on line 1";
  const std::string count = "the filter list \".*/ListFilters\\.txt\" does not start with its "
                            "number of filters \\(at most 300\\)";
  const std::string one_point = "the filter file \".*/peak\\.dat\" named on line 3 of "
                                "\".*/ListFilters\\.txt\" holds fewer than two points after "
                                "its 15 header lines";
  std::string unknown_weighting = "#\n#\n# Weighting: sometimes\n";
  for (int i = 3; i < 15; ++i) unknown_weighting += "#\n";
  unknown_weighting += "4000 1\n6000 1\n";
  const Row rows[] = {
      {"Vega missing", "VegaLR.dat", nullptr, false, true,
       "cannot open the calibration spectrum \".*/VegaLR\\.dat\""},
      {"the Sun missing", "Sun_LR.dat", nullptr, false, true,
       "cannot open the calibration spectrum \".*/Sun_LR\\.dat\""},
      {"bad point in BD+17d4708", "BD+17d4708.dat", "BD 3\n1000 1\n2000 x\n3000 1\n", false,
       true,
       "cannot read a wavelength and a flux on line 3 of the calibration spectrum "
       "\".*/BD\\+17d4708\\.dat\""},
      {"count not an integer", "VegaLR.dat", "Vega 2.0\n1000 1\n2000 1\n", false, true,
       vega.c_str()},
      {"too many points", "VegaLR.dat", "Vega 10001\n1000 1\n", false, true, vega.c_str()},
      {"no point", "VegaLR.dat", "Vega 0\n", false, true, vega.c_str()},
      {"list missing", "ListFilters.txt", nullptr, false, false,
       "cannot open the filter list \".*/ListFilters\\.txt\""},
      {"count of filters not an integer", "ListFilters.txt", "two\nbox.dat\n", false, false,
       count.c_str()},
      {"too many filters", "ListFilters.txt", "301\nbox.dat\n", false, false, count.c_str()},
      {"filter file missing", "box.dat", nullptr, false, false,
       "cannot open the filter file \".*/box\\.dat\" named on line 2 of "
       "\".*/ListFilters\\.txt\""},
      {"bad point in a filter", "box.dat", "4000 1\n5000 abc\n6000 1\n", true, false,
       "cannot read line 17 of the filter file \".*/box\\.dat\" named on line 2 of "
       "\".*/ListFilters\\.txt\""},
      {"filter of one point", "peak.dat", "13000 1\n", true, false, one_point.c_str()},
      {"filter ending in its header", "peak.dat", "# one\n# two\n", false, false,
       one_point.c_str()},
      {"unknown weighting", "box.dat", unknown_weighting.c_str(), false, false,
       "the filter file \".*/box\\.dat\" named on line 2 of \".*/ListFilters\\.txt\" "
       "declares the weighting \"sometimes\" on line 3: it is photon or energy"},
  };
  for (const Row& row : rows) {
    const FilterDir d(std::string("stop") + std::to_string(&row - rows));
    if (row.text == nullptr) {
      d.Remove(row.file);
    } else {
      d.Write(row.file, (row.header ? FilterDir::Header() : std::string()) + row.text);
    }
    std::string console;
    const Error stop = ReadStop(d.dir(), console);
    EXPECT_EQ(stop.kind(), ErrorKind::kRunInput) << row.what;
    EXPECT_EQ(console, row.calibration ? calibration_lines : list_lines) << row.what;
    EXPECT_TRUE(
        std::regex_match(std::string(stop.what()), std::regex(row.error)))
        << row.what << ": " << std::string(stop.what());
  }
}

TEST(ReadFilters, FilesEndingTooEarlyStopTheRun) {
  struct Row {
    const char* what;
    const char* file;
    const char* text;
  };
  const Row rows[] = {
      {"calibration without count", "Sun_LR.dat", "'the Sun'\n"},
      {"calibration short of points", "VegaLR.dat", "Vega 3\n1000 1\n2000 1\n"},
      {"empty list", "ListFilters.txt", ""},
      {"list short of names", "ListFilters.txt", "3\nbox.dat\npeak.dat\n"},
  };
  for (const Row& row : rows) {
    const FilterDir d(std::string("eof") + std::to_string(&row - rows));
    d.Write(row.file, row.text);
    std::string console;
    const Error stop = ReadStop(d.dir(), console);
    EXPECT_EQ(stop.kind(), ErrorKind::kInputOutput) << row.what;
    EXPECT_NE(std::string(stop.what()).find(row.file), std::string::npos) << row.what << ": " << std::string(stop.what());
  }
}

// The list is parsed whole but judged as it is read beside its filter files:
// a failing filter file named before a list line that cannot be read is the
// failure reported, with or without the cache.
TEST(ReadFilters, TheFirstFailureMetIsReported) {
  const FilterDir d("first");
  d.Write("ListFilters.txt", "3\nbox.dat\npeak.dat\n");
  d.Remove("box.dat");
  for (const bool cached : {false, true}) {
    FilterCache cache;
    CollectedOutput out;
    Error stop(ErrorKind::kInputOutput, "");
    try {
      FilterSet set;
      std::int32_t keep = 1;
      ReadFilters(d.dir(), kIntRuleTrapezoid, set, keep, out, 0, cached ? &cache : nullptr);
    } catch (const Error& s) {
      stop = s;
    }
    EXPECT_EQ(stop.kind(), ErrorKind::kRunInput) << std::string(stop.what());
    EXPECT_NE(std::string(stop.what()).find("cannot open the filter file"), std::string::npos)
        << std::string(stop.what());
  }
  // With the filter file back, the list line is the first failure.
  d.Write("box.dat", FilterDir::Header() + "4000.0 1.0\n6000.0 1.0\n");
  std::string console;
  const Error stop = ReadStop(d.dir(), console);
  EXPECT_EQ(stop.kind(), ErrorKind::kInputOutput);
  EXPECT_NE(std::string(stop.what()).find("record 4: end of input, expected a filter file name"),
            std::string::npos)
      << std::string(stop.what());
}

// One row of a filter set's expectations.
struct SetRow {
  const char* name;
  std::int32_t points;
  float M_ABVega;  // as listed with the data to 0.01 mag (Johnson K: the synphot value)
};

// Checks a set read with its calibration against its expected rows.
void ExpectSet(const FilterSet& set, const std::vector<SetRow>& rows) {
  ASSERT_EQ(set.Nfilters, static_cast<std::int32_t>(rows.size()));
  for (std::size_t m = 0; m < rows.size(); ++m) {
    EXPECT_EQ(set.name_fil[m], rows[m].name);
    EXPECT_EQ(set.npt_fil[m], rows[m].points) << rows[m].name;
    EXPECT_NEAR(set.M_ABVega[m], rows[m].M_ABVega, 0.01f) << rows[m].name;
    EXPECT_GT(set.T_F_Vega[m], 0.0f) << rows[m].name;
    EXPECT_GT(set.T_n_Area[m], 0.0f) << rows[m].name;
    EXPECT_GT(set.lamb_eff[m], set.t_lambda[m].front()) << rows[m].name;
    EXPECT_LT(set.lamb_eff[m], set.t_lambda[m].back()) << rows[m].name;
  }
}

// The 11 filters of the example job, calibrated on the real Vega.
TEST(ReadFilters, ExampleSet) {
  FilterSet set;
  std::int32_t keep = 1;
  EXPECT_EQ(Console(kDataDir, set, keep, 0), "");
  ASSERT_EQ(keep, 1);
  ExpectSet(set, {{"Johnson_U.dat", 24, 0.72f},
                  {"Johnson_B.dat", 40, -0.12f},
                  {"Johnson_V.dat", 54, 0.00f},
                  {"Johnson_R.dat", 23, 0.24f},
                  {"Johnson_I.dat", 27, 0.49f},
                  {"Cousins_R.dat", 65, 0.18f},
                  {"Cousins_I.dat", 39, 0.43f},
                  {"Bessell_J.dat", 21, 0.90f},
                  {"Bessell_H.dat", 20, 1.38f},
                  {"Bessell_K.dat", 25, 1.89f},
                  {"Johnson_K.dat", 17, 1.86f}});
  // The stand-in BD+17 4708 is a blackbody scaled to Vega's flux density
  // less 9.46 magnitudes at 5556 Å, about 9.51 through the whole V curve; at
  // 9.5 in the Thuan-Gunn system it puts Vega near 9.5 - 9.51.
  EXPECT_NEAR(set.T_G_Vega[2], -0.01f, 0.02f);
  // Published AB - Vega offsets: V 0.02, B -0.09, K 1.85 (within 0.05 mag).
  EXPECT_NEAR(set.M_ABVega[2], 0.02f, 0.05f);
  EXPECT_NEAR(set.M_ABVega[1], -0.09f, 0.05f);
  EXPECT_NEAR(set.M_ABVega[9], 1.85f, 0.05f);
  EXPECT_NEAR(set.M_ABVega[10], 1.85f, 0.05f);
}

// The 21 filters of the reference data, with the real BD+17 4708.
TEST(SharedDataFilters, ReferenceSet) {
  QV_REQUIRE_SHARED_DATA();
  FilterSet set;
  std::int32_t keep = 1;
  EXPECT_EQ(Console(test_data::SharedDataDir("filters"), set, keep, 0), "");
  ASSERT_EQ(keep, 1);
  ExpectSet(set, {{"GALEX_FUV.dat", 471, 2.11f}, {"GALEX_NUV.dat", 1321, 1.65f},
                  {"Johnson_U.dat", 24, 0.72f},  {"Johnson_B.dat", 40, -0.12f},
                  {"Johnson_V.dat", 54, 0.00f},  {"Johnson_R.dat", 23, 0.24f},
                  {"Johnson_I.dat", 27, 0.49f},  {"Cousins_R.dat", 65, 0.18f},
                  {"Cousins_I.dat", 39, 0.43f},  {"SDSS_u.dat", 47, 0.93f},
                  {"SDSS_g.dat", 45, -0.11f},    {"SDSS_r.dat", 41, 0.14f},
                  {"SDSS_i.dat", 45, 0.36f},     {"SDSS_z.dat", 51, 0.52f},
                  {"Bessell_J.dat", 21, 0.90f},  {"Bessell_H.dat", 20, 1.38f},
                  {"Bessell_K.dat", 25, 1.89f},  {"Johnson_K.dat", 17, 1.86f},
                  {"2MASS_J.dat", 107, 0.90f},   {"2MASS_H.dat", 58, 1.38f},
                  {"2MASS_Ks.dat", 76, 1.86f}});
  // BD+17d4708 at V = 9.5 in the Thuan-Gunn system puts Vega near 9.5 - 9.45.
  EXPECT_NEAR(set.T_G_Vega[4], 0.05f, 0.02f);
}

// Vega's AB magnitudes agree with an independent computation by synphot
// (Debian's python3-synphot) from the same files. synphot weights by
// T(λ)·λ (photon counting), the tool by T(λ) (energy counting); the peer
// script hands synphot the throughput T(λ)/λ, so that its integral becomes
// ∫F·T dλ / ∫T dλ, and takes the AB magnitude against a source of AB
// magnitude 0 through that same throughput.
TEST(ReadFilters, AgreesWithSynphot) {
  if (std::system("/usr/bin/python3 -c 'import synphot' > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-synphot is not installed (apt-get install -y python3-synphot)";
  }
  FilterSet set;
  std::int32_t keep = 1;
  CollectedOutput out;
  ReadFilters(kDataDir, kIntRuleTrapezoid, set, keep, out, 0);
  ASSERT_EQ(keep, 1);
  std::map<std::string, float> tool;
  std::string command = "/usr/bin/python3 " + std::string(QV_SOURCE_DIR) +
                        "/photometry/vega_ab_peer.py " + kDataDir;
  for (int m = 0; m < set.Nfilters; ++m) {
    const std::string& name = set.name_fil[m];
    if (name.starts_with("Johnson_") || name.starts_with("Cousins_") ||
        name.starts_with("Bessell_")) {
      tool[name] = set.M_ABVega[m];
      command += " " + name;
    }
  }
  ASSERT_EQ(tool.size(), 11u);
  FILE* peer = ::popen(command.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  char name[256];
  double mag = 0.0;
  std::size_t compared = 0;
  while (std::fscanf(peer, "%255s %lf", name, &mag) == 2) {
    ASSERT_EQ(tool.count(name), 1u) << name;
    EXPECT_NEAR(tool[name], mag, 0.002) << name;
    std::printf("    %-14s tool %9.5f  synphot %9.5f  diff %+.5f\n", name,
                static_cast<double>(tool[name]), mag, static_cast<double>(tool[name]) - mag);
    ++compared;
  }
  EXPECT_EQ(::pclose(peer), 0);
  EXPECT_EQ(compared, tool.size());
}

}  // namespace
}  // namespace qv
