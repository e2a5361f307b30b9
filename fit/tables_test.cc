#include "fit/tables.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "reports/console.h"
#include "reports/report.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qv_tables_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A fit with `names.size()` filters and the given VEGA_std magnitudes of
  // the combined, all, young and old spectra (one row per filter).
  FitState MakeFit(const std::vector<std::string>& names,
                   const std::vector<std::array<float, 4>>& mags) {
    FitState f;
    f.out_stem = (dir_ / "fit").string();
    f.filters.Nfilters = static_cast<std::int32_t>(names.size());
    f.filters.name_fil = names;
    for (size_t m = 0; m < names.size(); ++m) {
      f.filters.lamb_eff.push_back(5000.0f + 100.0f * static_cast<float>(m));
      f.Cov_Filt.push_back(1.0f);
      f.Cov_Flux.push_back(0.75f);
      f.ZP_Vega.push_back(-20.5f);
      for (int s = 0; s < 4; ++s) {
        std::array<float, kNumSystems> row;
        row.fill(0.0f);
        row[0] = mags[m][s];
        f.slots[s].mag.push_back(row);
      }
    }
    f.fit.mass_tot1 = 1.0e10f;
    f.fit.mass_tot2 = 2.0e10f;
    f.base.Num_base = 2;
    f.you_mass1 = {30.0f, 0.0f};
    f.you_mass2 = {20.0f, 0.0f};
    f.old_mass1 = {0.0f, 70.0f};
    f.old_mass2 = {0.0f, 80.0f};
    f.distance = 10.0f;
    return f;
  }

  // A table as the program writes it: formatted, then written to its file.
  // What formatting prints is kept in output_.
  void WriteMagnitudeTable(const RunSettings& run, FitState f) {
    f.log.out = &output_;
    std::ofstream(f.out_stem + ".MAG.out", std::ios::binary) << FormatMagnitudeTable(run, f);
  }
  void WriteSpectrumTable(FitState f) {
    f.log.out = &output_;
    std::ofstream(f.out_stem + ".SPC.out", std::ios::binary) << FormatSpectrumTable(f);
  }

  std::string Read(const std::string& suffix) {
    std::ifstream in(dir_ / ("fit" + suffix));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  RunSettings run_;  // Phyunits 1.0
  CollectedOutput output_;
};

// The lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Column c (1..20) of a magnitude-table record, as text and as a number.
std::string Field(const std::string& rec, int c) {
  static const int kStart[21] = {0,   4,   14,  29,  44,  59,  74,  89,  104, 119, 134,
                                 149, 164, 179, 194, 204, 219, 234, 249, 264, 279};
  const int width = c == 1 ? 10 : (c == 14 ? 10 : 15);
  return rec.substr(kStart[c], width);
}
double Num(const std::string& rec, int c) { return std::strtod(Field(rec, c).c_str(), nullptr); }

TEST_F(TablesTest, MagnitudeDifferencesAndFlagFollowTheMarkers) {
  struct Case {
    std::array<float, 4> m;      // M1..M4
    double c10, c11, c12, c13, c14;
  };
  const Case cases[] = {
      {{20.0f, 19.5f, -999.0f, 21.0f}, 0.5, -999.0, -1.0, -1.5, 0.0},
      {{-999.0f, 19.5f, 19.0f, 20.0f}, -999.0, -999.0, -999.0, -0.5, 1.0},
      {{20.0f, 19.5f, 19.0f, -999.0f}, 0.5, 1.0, -999.0, 1018.5, 0.0},
      {{19.5f, 19.5f, 19.0f, 20.0f}, 0.0, 0.5, -0.5, -0.5, 1.0},
  };
  std::vector<std::string> names;
  std::vector<std::array<float, 4>> mags;
  for (const Case& c : cases) {
    names.push_back("Johnson_V.dat");
    mags.push_back(c.m);
  }
  WriteMagnitudeTable(run_, MakeFit(names, mags));
  const std::vector<std::string> recs = Lines(Read(".MAG.out"));
  ASSERT_EQ(recs.size(), std::size(cases));
  for (size_t i = 0; i < recs.size(); ++i) {
    const Case& c = cases[i];
    const std::string& r = recs[i];
    SCOPED_TRACE("M = " + std::to_string(c.m[0]) + " " + std::to_string(c.m[1]) + " " +
                 std::to_string(c.m[2]) + " " + std::to_string(c.m[3]));
    EXPECT_EQ(r.size(), 294u);
    EXPECT_NEAR(Num(r, 10), c.c10, 1e-4);
    EXPECT_NEAR(Num(r, 11), c.c11, 1e-4);
    EXPECT_NEAR(Num(r, 12), c.c12, 1e-4);
    EXPECT_NEAR(Num(r, 13), c.c13, 1e-4);
    EXPECT_EQ(Field(r, 14), c.c14 == 0.0 ? "       0.0" : "       1.0");
  }
}

TEST_F(TablesTest, RecordLayout) {
  // Names are held in 600-character buffers: A10 shows the first ten
  // characters, a short name followed by blanks.
  FitState f = MakeFit({"Johnson_V.dat", "U.dat"},
                       {{20.0f, 19.5f, 19.0f, 21.0f}, {20.0f, 19.5f, 19.0f, 21.0f}});
  WriteMagnitudeTable(run_, f);
  const std::vector<std::string> recs = Lines(Read(".MAG.out"));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].substr(0, 14), "    Johnson_V.");
  EXPECT_EQ(recs[1].substr(0, 14), "    U.dat     ");
  EXPECT_EQ(Field(recs[0], 2), "        0.75000");
  EXPECT_EQ(Field(recs[0], 3), "        1.00000");
  EXPECT_EQ(Field(recs[1], 4), "     5100.00000");
  EXPECT_EQ(Field(recs[0], 5), "   -0.20500E+02");
  EXPECT_EQ(Field(recs[0], 6), "    0.20000E+02");
}

TEST_F(TablesTest, MassLogarithmsInSolarUnitsAtTheDistance) {
  // 10 Mpc: log10(4π d²) + 2 log10(Mpc in cm) − log10(Lsun in erg/s), from
  // the physical constants, in double precision.
  const double mpc_cm = 3.0856775814913673e24;
  const double lsun = 3.828e33;
  const double d_term = std::log10(4.0 * std::numbers::pi * 100.0) + 2.0 * std::log10(mpc_cm);
  FitState f = MakeFit({"Johnson_V.dat"}, {{20.0f, 19.5f, 19.0f, 21.0f}});
  f.fit.mass_tot2 = 1.0f;
  f.fit.mass_tot1 = 1.0e10f;
  WriteMagnitudeTable(run_, f);
  const std::string r = Lines(Read(".MAG.out")).at(0);
  EXPECT_NEAR(Num(r, 15), d_term - std::log10(lsun), 2e-3);  // about 18.5
  EXPECT_NEAR(Num(r, 15), 18.4953, 1e-3);
  EXPECT_NEAR(Num(r, 16), 10.0 + d_term - std::log10(lsun), 2e-3);
  // Young: 20 % of mass_tot2, 30 % of mass_tot1; old: 80 % and 70 %.
  EXPECT_NEAR(Num(r, 17), std::log10(0.2) + d_term - std::log10(lsun), 2e-3);
  EXPECT_NEAR(Num(r, 18), std::log10(0.3e10) + d_term - std::log10(lsun), 2e-3);
  EXPECT_NEAR(Num(r, 19), std::log10(0.8) + d_term - std::log10(lsun), 2e-3);
  EXPECT_NEAR(Num(r, 20), std::log10(0.7e10) + d_term - std::log10(lsun), 2e-3);

  // Phyunits scales the masses: ×1000 adds 3 to every logarithm.
  RunSettings scaled;
  scaled.Phyunits = 1000.0f;
  WriteMagnitudeTable(scaled, f);
  const std::string s = Lines(Read(".MAG.out")).at(0);
  for (int c = 15; c <= 20; ++c) EXPECT_NEAR(Num(s, c) - Num(r, c), 3.0, 2e-4) << "column " << c;
}

TEST_F(TablesTest, WithoutDistanceWarnsOnceAndLeavesTheDistanceOut) {
  for (float d : {0.0f, -5.0f, std::nanf("")}) {
    FitState f = MakeFit({"Johnson_V.dat", "Johnson_B.dat"},
                         {{20.0f, 19.5f, 19.0f, 21.0f}, {20.0f, 19.5f, 19.0f, 21.0f}});
    f.distance = d;
    f.fit.mass_tot2 = 1.0e10f;
    output_.Clear();
    WriteMagnitudeTable(run_, f);
    EXPECT_EQ(output_.console(), "    ... QV__WARN: No distance computed\n") << "distance " << d;
    const std::string r = Lines(Read(".MAG.out")).at(0);
    EXPECT_NEAR(Num(r, 15), 10.0 - 33.582745, 1e-3) << "distance " << d;  // five digits
  }
  FitState f = MakeFit({"Johnson_V.dat"}, {{20.0f, 19.5f, 19.0f, 21.0f}});
  output_.Clear();
  WriteMagnitudeTable(run_, f);
  EXPECT_EQ(output_.console(), "");
}

TEST_F(TablesTest, MissingYoungOrOldPartsGiveTheMarker) {
  struct Case {
    const char* name;
    std::vector<float> you1, you2, old1, old2;
    std::int32_t num_base;
    bool young_defined, old_defined;
  };
  const Case cases[] = {
      {"all young", {30.0f, 70.0f}, {20.0f, 80.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, 2, true, false},
      {"all old", {0.0f, 0.0f}, {0.0f, 0.0f}, {30.0f, 70.0f}, {20.0f, 80.0f}, 2, false, true},
      {"no base loaded", {30.0f, 0.0f}, {20.0f, 0.0f}, {0.0f, 70.0f}, {0.0f, 80.0f}, 0, false,
       false},
  };
  for (const Case& c : cases) {
    FitState f = MakeFit({"Johnson_V.dat"}, {{20.0f, 19.5f, 19.0f, 21.0f}});
    f.you_mass1 = c.you1;
    f.you_mass2 = c.you2;
    f.old_mass1 = c.old1;
    f.old_mass2 = c.old2;
    f.base.Num_base = c.num_base;
    WriteMagnitudeTable(run_, f);
    const std::string r = Lines(Read(".MAG.out")).at(0);
    if (c.young_defined) {
      EXPECT_NEAR(Num(r, 17), Num(r, 15), 1e-4) << c.name;
      EXPECT_NEAR(Num(r, 18), Num(r, 16), 1e-4) << c.name;
    } else {
      EXPECT_EQ(Field(r, 17), "   -0.99900E+03") << c.name;
      EXPECT_EQ(Field(r, 18), "   -0.99900E+03") << c.name;
    }
    if (c.old_defined) {
      EXPECT_NEAR(Num(r, 19), Num(r, 15), 1e-4) << c.name;
      EXPECT_NEAR(Num(r, 20), Num(r, 16), 1e-4) << c.name;
    } else {
      EXPECT_EQ(Field(r, 19), "   -0.99900E+03") << c.name;
      EXPECT_EQ(Field(r, 20), "   -0.99900E+03") << c.name;
    }
  }

  // Only a part of 0 or less is missing: a share that is not a number gives a
  // logarithm that is not a number, not the marker.
  FitState f = MakeFit({"Johnson_V.dat"}, {{20.0f, 19.5f, 19.0f, 21.0f}});
  f.you_mass2 = {std::nanf(""), 0.0f};
  f.old_mass1 = {0.0f, std::nanf("")};
  WriteMagnitudeTable(run_, f);
  const std::string r = Lines(Read(".MAG.out")).at(0);
  EXPECT_EQ(Field(r, 17), "            NaN");
  EXPECT_EQ(Field(r, 20), "            NaN");
  EXPECT_NE(Field(r, 18), "            NaN");
  EXPECT_NE(Field(r, 19), "            NaN");
}

TEST_F(TablesTest, NoFilterGivesAnEmptyTableReplacingAnOldOne) {
  { std::ofstream(dir_ / "fit.MAG.out") << "stale table of an earlier run\n"; }
  FitState f = MakeFit({}, {});
  WriteMagnitudeTable(run_, f);
  ASSERT_TRUE(fs::exists(dir_ / "fit.MAG.out"));
  EXPECT_EQ(fs::file_size(dir_ / "fit.MAG.out"), 0u);
}

// A fit for the spectrum table: a model grid of `ngrid` points (1000 Å
// apart), `nobs` observed and `ncomb` combined points. Every vector holds two
// stale values past its spectrum's length (77), which must never show.
FitState SpectrumFit(const fs::path& dir, int ngrid, int nobs, int ncomb) {
  FitState f;
  f.out_stem = (dir / "fit").string();
  f.NOl_grid = ngrid;
  for (int k = 0; k < ngrid; ++k) {
    const float x = static_cast<float>(k + 1);
    f.base.b_lambda.push_back(1000.0f * x);
    f.allssp_f.push_back(x);
    f.youssp_f.push_back(0.5f * x);
    f.oldssp_f.push_back(0.5f * x);
    f.red_term.push_back(0.25f - 0.125f * static_cast<float>(k));
  }
  f.fit.NOl_obs = nobs;
  for (int k = 0; k < nobs; ++k) {
    f.fit.o_lambda.push_back(2500.0f + 100.0f * static_cast<float>(k));
    f.fit.o_fluxes.push_back(7.0f + static_cast<float>(k));
  }
  f.NOl_comb = ncomb;
  for (int k = 0; k < ncomb; ++k) {
    f.onlambda.push_back(1000.0f + 500.0f * static_cast<float>(k));
    f.onfluxes.push_back(1.0f + 2.0f * static_cast<float>(k));
  }
  for (std::vector<float>* v : {&f.base.b_lambda, &f.allssp_f, &f.youssp_f, &f.oldssp_f,
                                &f.red_term, &f.fit.o_lambda, &f.fit.o_fluxes, &f.onlambda,
                                &f.onfluxes}) {
    v->insert(v->end(), {77.0f, 77.0f});
  }
  return f;
}

// The table has as many records as the longest of the model grid, the
// observed and the combined spectrum; each spectrum's columns are 0.0 past
// its own last point, so no point of any of them is lost.
TEST_F(TablesTest, SpectrumTableKeepsTheLongestSpectrumWhole) {
  struct Case {
    const char* what;
    int ngrid, nobs, ncomb;
  };
  const Case cases[] = {
      {"model grid longest", 5, 3, 4},
      {"observed spectrum longer than the grid", 2, 6, 3},
      {"combined spectrum longer than the grid", 3, 2, 7},
      {"all three of one length", 4, 4, 4},
      {"a fit whose base failed: no model grid", 0, 3, 3},
      {"no point at all", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSpectrumTable(SpectrumFit(dir_, c.ngrid, c.nobs, c.ncomb));
    const std::vector<std::string> recs = Lines(Read(".SPC.out"));
    const int nrec = std::max({c.ngrid, c.nobs, c.ncomb});
    ASSERT_EQ(recs.size(), static_cast<std::size_t>(nrec));
    for (int k = 0; k < nrec; ++k) {
      const double x = k + 1;
      const bool comb = k < c.ncomb, obs = k < c.nobs, grid = k < c.ngrid;
      const double want[9] = {comb ? 1000.0 + 500.0 * k : 0.0,
                              comb ? 1.0 + 2.0 * k : 0.0,
                              obs ? 2500.0 + 100.0 * k : 0.0,
                              obs ? 7.0 + k : 0.0,
                              grid ? 1000.0 * x : 0.0,
                              grid ? x : 0.0,
                              grid ? 0.5 * x : 0.0,
                              grid ? 0.5 * x : 0.0,
                              grid ? 0.25 - 0.125 * k : 0.0};
      EXPECT_EQ(recs[k].size(), 153u) << "record " << k + 1;
      std::istringstream in(recs[k]);
      for (int col = 0; col < 9; ++col) {
        double v = -1.0;
        in >> v;
        EXPECT_EQ(v, want[col]) << "record " << k + 1 << " column " << col + 1;
      }
    }
  }
}

// With the model grid the longest, the table is byte for byte the one of
// NOl_grid records (here as the tool wrote it before the table could grow),
// negative zero and the marker of a grid slot never filled included.
TEST_F(TablesTest, SpectrumTableOfTheLongestGridIsUnchanged) {
  FitState f = SpectrumFit(dir_, 4, 3, 2);
  f.red_term[2] = -0.0f;
  f.base.b_lambda.resize(3);  // the fourth grid slot shows the marker
  WriteSpectrumTable(f);
  EXPECT_EQ(Read(".SPC.out"),
            "   1000.00000       1.00000000       2500.00000       7.00000000       1000.00000     "
            "  1.00000000      0.500000000      0.500000000      0.250000000    \n"
            "   1500.00000       3.00000000       2600.00000       8.00000000       2000.00000     "
            "  2.00000000       1.00000000       1.00000000      0.125000000    \n"
            "   0.00000000       0.00000000       2700.00000       9.00000000       3000.00000     "
            "  3.00000000       1.50000000       1.50000000      -0.00000000    \n"
            "   0.00000000       0.00000000       0.00000000       0.00000000      -999.000000     "
            "  4.00000000       2.00000000       2.00000000     -0.125000000    \n");
}

// Every number of the tables and the catalogue row that is not finite is
// named in one report, with its first value, where and how often; a fit
// whose numbers are all finite makes none.
TEST_F(TablesTest, NumbersThatAreNotFiniteAreReported) {
  struct Case {
    const char* what;
    void (*spoil)(FitState&, RunSettings&);
    std::vector<std::string> lines;  // after "    ... not a finite number: "
  };
  const Case cases[] = {
      {"all finite", [](FitState&, RunSettings&) {}, {}},
      // The distance is finite, but its square is not.
      {"distance 3e38", [](FitState& f, RunSettings&) { f.distance = 3.0e38f; },
       {"lgM2_all = Infinity", "lgM1_all = Infinity", "lgM2_you = Infinity",
        "lgM1_you = Infinity", "lgM2_old = Infinity", "lgM1_old = Infinity"}},
      {"distance NaN", [](FitState& f, RunSettings&) { f.distance = std::nanf(""); },
       {"distance = NaN"}},
      {"Phyunits NaN", [](FitState&, RunSettings& r) { r.Phyunits = std::nanf(""); },
       {"lgM2_all = NaN", "lgM1_all = NaN", "lgM2_you = NaN", "lgM1_you = NaN",
        "lgM2_old = NaN", "lgM1_old = NaN"}},
      {"a mass total of 0", [](FitState& f, RunSettings&) { f.fit.mass_tot1 = 0.0f; },
       {"lgM1_all = -Infinity", "lgM1_you = -Infinity", "lgM1_old = -Infinity"}},
      {"A_V NaN", [](FitState& f, RunSettings&) { f.fit.AV_fit = std::nanf(""); },
       {"A_V = NaN"}},
      // A magnitude only the catalogue holds (young, ABsystem), of the second filter.
      {"one magnitude", [](FitState& f, RunSettings&) { f.slots[2].mag[1][2] = -INFINITY; },
       {"young_ABsystem = -Infinity (filter B.dat; 1 of 2 filters)"}},
      {"coverage",
       [](FitState& f, RunSettings&) { f.Cov_Flux = {std::nanf(""), std::nanf("")}; },
       {"Cov_Flux = NaN (filter V.dat; 2 of 2 filters)"}},
      // Finite magnitudes whose difference is not.
      {"difference", [](FitState& f, RunSettings&) {
         f.slots[0].mag[0][0] = 3.0e38f;
         f.slots[1].mag[0][0] = -3.0e38f;
       },
       {"M1 - M2 = Infinity (filter V.dat; 1 of 2 filters)"}},
      {"spectrum", [](FitState& f, RunSettings&) {
         f.NOl_comb = 3;
         f.onlambda = {4000.0f, 4001.0f, 4002.0f};
         f.onfluxes = {1.0f, INFINITY, INFINITY};
       },
       {"combined_flux = Infinity (point 2; 2 of 3 points)"}},
  };
  SetDateTextForTesting("Tue Dec  5 04:15:20 2026");
  for (const Case& c : cases) {
    FitState f = MakeFit({"V.dat", "B.dat"},
                         {{20.0f, 19.5f, 19.0f, 21.0f}, {20.5f, 20.0f, 19.5f, 21.5f}});
    RunSettings run;
    c.spoil(f, run);
    const bool reported = ReportNonFiniteValues(run, f);
    EXPECT_EQ(reported, !c.lines.empty()) << c.what;
    std::string expected;
    if (!c.lines.empty()) {
      expected = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
      for (const std::string& l : c.lines) expected += "    ... not a finite number: " + l + "\n";
      expected += "    Tue Dec  5 04:15:20 2026\n";
    }
    EXPECT_EQ(f.log.reports, expected) << c.what;
  }
  SetDateTextForTesting("");
}

}  // namespace
}  // namespace qv
