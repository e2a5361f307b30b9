// Runs the built tool on fits made by tools/make_fit.py from the example job's
// SSP base and filters, and checks its tables against expectations derived
// independently: physical properties of the spectra, magnitudes and masses
// worked out by hand from the generator's inputs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/test_data.h"

namespace {

namespace fs = std::filesystem;

const std::string kPython = "/usr/bin/python3";
const std::string kGenerator = std::string(QV_SOURCE_DIR) + "/tools/make_fit.py";
// The example job's base (8 SSPs: 10 Myr, 100 Myr, 1 Gyr and 10 Gyr at
// Z = 0.008 and 0.02, on 656 points, 900-30000 Å) and its 11 filters.
const std::string kBaseDir = qv::test_data::ExampleDir("base");
const std::string kFilterDir = qv::test_data::ExampleDir("filters");
constexpr std::size_t kFilters = 11;
constexpr std::size_t kGridPoints = 656;

constexpr double kMpcCm = 3.0856775814913673e24;  // one megaparsec in centimetres
constexpr double kSolarLuminosity = 3.828e33;     // erg per second (IAU nominal)
constexpr double kUndefined = -999.0;

// A population of three components of solar metallicity: 10 Myr (30 % of the
// light at 5500 Å), 1 Gyr (30 %) and 10 Gyr (40 %), observed 3600-8800 Å.
const std::string kPopulation =
    " --light 2:30,6:30,8:40 --window 3600 8800 --fnorm 40 --noise 0.002 --seed 7";

struct Settings {
  std::string t_cut = "1.0";       // gigayears, list input
  std::string phyunits = "1.0E-17";  // E15.5
  int ext_corr = 0;
  int print_fil = 2;
  int verbose = 0;
};

// One record of a magnitude table: the filter name (A10) and columns 2..20.
struct MagRow {
  std::string name;
  double c[21] = {};
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::map<std::string, MagRow> ReadMag(const fs::path& p) {
  static const int kStart[21] = {0,   4,   14,  29,  44,  59,  74,  89,  104, 119, 134,
                                 149, 164, 179, 194, 204, 219, 234, 249, 264, 279};
  std::map<std::string, MagRow> rows;
  for (const std::string& rec : Lines(ReadFile(p))) {
    EXPECT_EQ(rec.size(), 294u) << p;
    if (rec.size() != 294u) continue;
    MagRow row;
    row.name = rec.substr(4, 10);
    for (int c = 2; c <= 20; ++c) {
      const int width = c == 14 ? 10 : 15;
      row.c[c] = std::strtod(rec.substr(kStart[c], width).c_str(), nullptr);
    }
    rows[row.name] = row;
  }
  return rows;
}

std::vector<std::array<double, 9>> ReadSpc(const fs::path& p) {
  std::vector<std::array<double, 9>> rows;
  for (const std::string& rec : Lines(ReadFile(p))) {
    std::istringstream in(rec);
    std::array<double, 9> r{};
    for (double& v : r) in >> v;
    rows.push_back(r);
  }
  return rows;
}

// The flux sum of two magnitudes, as a magnitude.
double AddMags(double a, double b) {
  return -2.5 * std::log10(std::pow(10.0, -0.4 * a) + std::pow(10.0, -0.4 * b));
}

// What the fit file says: totals and per component the two mass shares
// (percent) and the age (years).
struct FitFile {
  double mass_tot1 = 0, mass_tot2 = 0;
  std::vector<double> mass1, mass2, age;
};

FitFile ReadFitFile(const fs::path& p) {
  const std::vector<std::string> l = Lines(ReadFile(p));
  FitFile f;
  f.mass_tot1 = std::strtod(l.at(54).c_str(), nullptr);
  f.mass_tot2 = std::strtod(l.at(55).c_str(), nullptr);
  const int n = std::atoi(l.at(9).c_str());
  for (int j = 0; j < n; ++j) {
    std::istringstream in(l.at(63 + j));
    std::string label;
    double light, m1, m2, age;
    in >> label >> light >> m1 >> m2 >> age;
    f.mass1.push_back(m1);
    f.mass2.push_back(m2);
    f.age.push_back(age);
  }
  return f;
}

// log10 of a mass total (in the fit file's units) in solar masses, for the
// flux factor `phyunits` and a distance in megaparsecs (0: none).
double MassLog(double total, double phyunits, double distance_mpc) {
  double v = std::log10(total * phyunits / kSolarLuminosity);
  if (distance_mpc > 0) {
    v += std::log10(4.0 * std::numbers::pi * std::pow(distance_mpc * kMpcCm, 2));
  }
  return v;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is needed to make the fits";
    dir_ = fs::temp_directory_path() /
           ("qv_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  // Writes the fit `name` into `dir` (default the test's folder) with the
  // generator's options `args`.
  void MakeFit(const std::string& name, const std::string& args, fs::path dir = {}) {
    if (dir.empty()) dir = dir_;
    const std::string cmd = kPython + " " + kGenerator + " " + (dir / name).string() +
                            " --base-dir " + base_dir_ + " " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // Writes a grid file for `fits` (name, distance) in `dir` and runs the tool
  // there. Returns the exit status; the console is kept in console_.
  int Run(const Settings& s, const std::vector<std::pair<std::string, std::string>>& fits,
          fs::path dir = {}) {
    if (dir.empty()) dir = dir_;
    std::ofstream grid(dir / "grid.txt");
    grid << fits.size() << '\n'
         << dir.string() << "/\n"
         << base_dir_ << '\n'
         << filter_dir_ << '\n'
         << s.t_cut << '\n'
         << s.phyunits << '\n'
         << s.ext_corr << '\n'
         << s.print_fil << '\n'
         << s.verbose << '\n';
    for (const auto& [name, distance] : fits) grid << name << ' ' << distance << '\n';
    grid.close();
    const std::string cmd = "cd " + dir.string() + " && " + QV_BINARY +
                            " grid.txt > console.txt 2> stderr.txt";
    const int status = std::system(cmd.c_str());
    console_ = ReadFile(dir / "console.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::map<std::string, MagRow> Mag(const std::string& fit) {
    return ReadMag(dir_ / (fit + ".MAG.out"));
  }

  fs::path dir_;
  std::string base_dir_ = kBaseDir;      // base_SSP of the runs
  std::string filter_dir_ = kFilterDir;  // Fil__Dir of the runs
  std::string console_;
};

// Filters that the observed spectrum covers whole.
const char* const kCovered[] = {"Johnson_B.", "Johnson_V.", "Cousins_R."};

TEST_F(EndToEndTest, ReddenedModeEveryLaw) {
  struct Law {
    const char* code;
    double e_bv_per_av;  // E(B−V)/A_V = 1/R_V of the published curve
  };
  const Law laws[] = {{"CAL", 1 / 4.05}, {"CCJ", 1 / 4.05}, {"CCM", 1 / 3.1},
                      {"GD1", 1 / 2.74}, {"GD2", 1 / 2.76}, {"GD3", 1 / 3.41},
                      {"XYZ", 1 / 4.05}};  // an unknown code is the extended Calzetti law
  const double av = 0.5;
  std::vector<std::pair<std::string, std::string>> fits = {{"dustfree.txt", "20.0"}};
  MakeFit("dustfree.txt", kPopulation + " --law CAL --av 0");
  for (const Law& l : laws) {
    const std::string name = std::string("law_") + l.code + ".txt";
    MakeFit(name, kPopulation + " --law " + l.code + " --av 0.5");
    fits.push_back({name, "20.0"});
  }
  ASSERT_EQ(Run(Settings{}, fits), 0) << console_;

  const auto free = Mag("dustfree.txt");
  ASSERT_EQ(free.size(), kFilters);
  for (const auto& [name, distance] : fits) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs::exists(dir_ / (name + ".LOG"))) << "a fit without problem keeps no log";
    ASSERT_TRUE(fs::exists(dir_ / (name + ".SPC.out")));
    const auto mag = Mag(name);
    ASSERT_EQ(mag.size(), kFilters);
    for (const char* f : kCovered) {
      // Observed and model spectra agree where the observation covers the band.
      EXPECT_GT(mag.at(f).c[3], 0.99) << f;
      EXPECT_NEAR(mag.at(f).c[10], 0.0, 0.01) << f;
    }
    for (const auto& [f, row] : mag) {
      // Young plus old light is all the light.
      if (row.c[7] == kUndefined || row.c[8] == kUndefined || row.c[9] == kUndefined) continue;
      EXPECT_NEAR(AddMags(row.c[8], row.c[9]), row.c[7], 2e-3) << f;
    }
  }

  const double bv_free = free.at("Johnson_B.").c[7] - free.at("Johnson_V.").c[7];
  for (const Law& l : laws) {
    SCOPED_TRACE(l.code);
    const auto mag = Mag(std::string("law_") + l.code + ".txt");
    const double e_bv = mag.at("Johnson_B.").c[7] - mag.at("Johnson_V.").c[7] - bv_free;
    EXPECT_NEAR(e_bv / av, l.e_bv_per_av, 0.04);
    // The dimming is relative to the normalisation wavelength (5500 Å) and
    // grows towards the ultraviolet.
    const double dv = mag.at("Johnson_V.").c[7] - free.at("Johnson_V.").c[7];
    const double db = mag.at("Johnson_B.").c[7] - free.at("Johnson_B.").c[7];
    const double du = mag.at("Johnson_U.").c[7] - free.at("Johnson_U.").c[7];
    const double dk = mag.at("Bessell_K.").c[7] - free.at("Bessell_K.").c[7];
    EXPECT_NEAR(dv, 0.0, 0.05);
    EXPECT_GT(db, dv);
    EXPECT_GT(du, db);
    EXPECT_LT(dk, 0.0) << "the infrared is dimmed less than 5500 Å";
  }

  // The extended Calzetti law differs from the plain one only outside
  // 1200-22000 Å, and an unknown code selects it.
  const auto cal = Mag("law_CAL.txt"), ccj = Mag("law_CCJ.txt");
  EXPECT_EQ(cal.at("Johnson_V.").c[7], ccj.at("Johnson_V.").c[7]);
  EXPECT_EQ(cal.at("Johnson_B.").c[7], ccj.at("Johnson_B.").c[7]);
  EXPECT_NE(cal.at("Johnson_K.").c[7], ccj.at("Johnson_K.").c[7]);
  EXPECT_EQ(ReadFile(dir_ / "law_XYZ.txt.MAG.out"), ReadFile(dir_ / "law_CCJ.txt.MAG.out"));
  EXPECT_EQ(ReadFile(dir_ / "law_XYZ.txt.SPC.out"), ReadFile(dir_ / "law_CCJ.txt.SPC.out"));
}

TEST_F(EndToEndTest, MassLogarithmsMatchTheFitFile) {
  MakeFit("mass.txt", kPopulation);
  Settings s;
  s.t_cut = "1.0";  // the 1 Gyr component is old: the cut belongs to the old side
  ASSERT_EQ(Run(s, {{"mass.txt", "20.0"}}), 0) << console_;
  const FitFile ff = ReadFitFile(dir_ / "mass.txt");
  double y1 = 0, y2 = 0, o1 = 0, o2 = 0;
  for (size_t j = 0; j < ff.age.size(); ++j) {
    (ff.age[j] >= 1.0e9 ? o1 : y1) += ff.mass1[j];
    (ff.age[j] >= 1.0e9 ? o2 : y2) += ff.mass2[j];
  }
  ASSERT_GT(y1, 0);
  ASSERT_GT(o1, 0);
  const MagRow row = Mag("mass.txt").at("Johnson_V.");
  const double kTol = 2e-3;
  EXPECT_NEAR(row.c[15], MassLog(ff.mass_tot2, 1e-17, 20.0), kTol);
  EXPECT_NEAR(row.c[16], MassLog(ff.mass_tot1, 1e-17, 20.0), kTol);
  EXPECT_NEAR(row.c[17], MassLog(ff.mass_tot2 * y2 / 100, 1e-17, 20.0), kTol);
  EXPECT_NEAR(row.c[18], MassLog(ff.mass_tot1 * y1 / 100, 1e-17, 20.0), kTol);
  EXPECT_NEAR(row.c[19], MassLog(ff.mass_tot2 * o2 / 100, 1e-17, 20.0), kTol);
  EXPECT_NEAR(row.c[20], MassLog(ff.mass_tot1 * o1 / 100, 1e-17, 20.0), kTol);
  // A galaxy-sized mass, and less mass alive now than ever formed.
  EXPECT_GT(row.c[16], 6.0);
  EXPECT_LT(row.c[16], 12.0);
  EXPECT_LT(row.c[15], row.c[16]);
}

TEST_F(EndToEndTest, ExtinctionCorrectedModeKeepsModelColours) {
  MakeFit("cal0.txt", kPopulation + " --law CAL --av 0");
  MakeFit("cal5.txt", kPopulation + " --law CAL --av 0.5");
  MakeFit("ccm5.txt", kPopulation + " --law CCM --av 0.5");
  Settings s;
  s.ext_corr = 1;
  ASSERT_EQ(Run(s, {{"cal0.txt", "20.0"}, {"cal5.txt", "20.0"}, {"ccm5.txt", "20.0"}}), 0)
      << console_;
  const auto a = Mag("cal0.txt");
  for (const char* name : {"cal5.txt", "ccm5.txt"}) {
    SCOPED_TRACE(name);
    const auto b = Mag(name);
    // The observed spectrum is corrected, so it still matches the models.
    for (const char* f : kCovered) EXPECT_NEAR(b.at(f).c[10], 0.0, 0.01) << f;
    // The models stay unreddened: every band brightens by the same
    // A_V·q(5500 Å) ≈ 0.5 magnitudes, so colours do not change.
    const double dv = b.at("Johnson_V.").c[7] - a.at("Johnson_V.").c[7];
    EXPECT_NEAR(dv, -0.5, 0.02);
    for (const auto& [f, row] : b) {
      if (row.c[7] == kUndefined) continue;
      EXPECT_NEAR(row.c[7] - a.at(f).c[7], dv, 2e-3) << f;
    }
  }
}

TEST_F(EndToEndTest, AgeCutSplitsYoungAndOld) {
  MakeFit("pop.txt", kPopulation);
  struct Case {
    const char* t_cut;
    bool any_young, any_old;
  };
  const Case cases[] = {{"0.001", false, true}, {"0.5", true, true}, {"20.0", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("t_cutGyr ") + c.t_cut);
    Settings s;
    s.t_cut = c.t_cut;
    ASSERT_EQ(Run(s, {{"pop.txt", "20.0"}}), 0) << console_;
    for (const auto& [f, row] : Mag("pop.txt")) {
      if (row.c[7] == kUndefined) continue;
      if (!c.any_young) {
        EXPECT_EQ(row.c[8], kUndefined) << f;
        EXPECT_EQ(row.c[9], row.c[7]) << f;
        EXPECT_EQ(row.c[17], kUndefined);
        EXPECT_EQ(row.c[18], kUndefined);
        EXPECT_NEAR(row.c[19], row.c[15], 2e-4);
        EXPECT_NEAR(row.c[20], row.c[16], 2e-4);
      } else if (!c.any_old) {
        EXPECT_EQ(row.c[9], kUndefined) << f;
        EXPECT_EQ(row.c[8], row.c[7]) << f;
        EXPECT_NEAR(row.c[17], row.c[15], 2e-4);
        EXPECT_NEAR(row.c[18], row.c[16], 2e-4);
        EXPECT_EQ(row.c[19], kUndefined);
        EXPECT_EQ(row.c[20], kUndefined);
      } else {
        EXPECT_NEAR(AddMags(row.c[8], row.c[9]), row.c[7], 2e-3) << f;
      }
    }
    if (c.any_young && c.any_old) {
      // The 10 Myr population is far bluer than the old ones.
      const auto m = Mag("pop.txt");
      const double young_uv = m.at("Johnson_U.").c[8] - m.at("Johnson_V.").c[8];
      const double old_uv = m.at("Johnson_U.").c[9] - m.at("Johnson_V.").c[9];
      EXPECT_LT(young_uv + 1.0, old_uv);
      // Young stars weigh little: the young mass is well below the old one.
      EXPECT_LT(m.at("Johnson_V.").c[18] + 1.0, m.at("Johnson_V.").c[20]);
    }
  }
}

TEST_F(EndToEndTest, OldComponentsWithoutSecondMassCountAsYoung) {
  // Only the 10 Myr component holds any of the second mass total: the old
  // share of it is 0, so every component is taken as young.
  MakeFit("nomass.txt", kPopulation + " --mass2 2:100");
  Settings s;
  s.t_cut = "0.5";
  ASSERT_EQ(Run(s, {{"nomass.txt", "20.0"}}), 0) << console_;
  for (const auto& [f, row] : Mag("nomass.txt")) {
    if (row.c[7] == kUndefined) continue;
    EXPECT_EQ(row.c[8], row.c[7]) << f;
    EXPECT_EQ(row.c[9], kUndefined) << f;
    EXPECT_EQ(row.c[19], kUndefined);
    EXPECT_EQ(row.c[20], kUndefined);
    EXPECT_NEAR(row.c[18], row.c[16], 2e-4);
  }
}

TEST_F(EndToEndTest, OutputSelectionVerbosityAndDistance) {
  MakeFit("far.txt", kPopulation);
  MakeFit("near.txt", kPopulation);
  struct Case {
    int print_fil, verbose;
    bool mag, spc;
  };
  const Case cases[] = {{0, 0, false, false}, {1, 0, true, false}, {2, 1, true, true}};
  std::string mag_text;
  for (const Case& c : cases) {
    SCOPED_TRACE("PrintFil " + std::to_string(c.print_fil));
    for (const char* f : {"far.txt.MAG.out", "far.txt.SPC.out"}) fs::remove(dir_ / f);
    Settings s;
    s.print_fil = c.print_fil;
    s.verbose = c.verbose;
    ASSERT_EQ(Run(s, {{"far.txt", "20.0"}, {"near.txt", "0"}}), 0) << console_;
    EXPECT_EQ(fs::exists(dir_ / "far.txt.MAG.out"), c.mag);
    EXPECT_EQ(fs::exists(dir_ / "far.txt.SPC.out"), c.spc);
    // One warning, for the fit without a distance.
    size_t warnings = 0;
    for (size_t p = 0; (p = console_.find("    ... QV__WARN: No distance computed\n", p)) !=
                       std::string::npos;
         ++p) {
      ++warnings;
    }
    EXPECT_EQ(warnings, c.mag ? 1u : 0u);
    EXPECT_EQ(console_.find("    ... N_models: ") != std::string::npos, c.verbose == 0);
    size_t tags = 0;
    for (size_t p = 0; (p = console_.find("    [Quorvendale]\n", p)) != std::string::npos; ++p) {
      ++tags;
    }
    EXPECT_EQ(tags, c.verbose == 1 ? 2u : 0u);
    if (c.mag) {
      // The tables do not depend on the verbosity.
      const std::string text = ReadFile(dir_ / "far.txt.MAG.out");
      if (mag_text.empty()) mag_text = text;
      EXPECT_EQ(text, mag_text);
    }
  }
  // Without a distance the logarithms lack log10(4π d²), d in centimetres.
  const MagRow far = Mag("far.txt").at("Johnson_V."), near = Mag("near.txt").at("Johnson_V.");
  const double d_term = std::log10(4.0 * std::numbers::pi * std::pow(20.0 * kMpcCm, 2));
  for (int c = 15; c <= 20; ++c) EXPECT_NEAR(far.c[c] - near.c[c], d_term, 1e-3) << c;
}

TEST_F(EndToEndTest, BadPointsAndModelBeyondBothEnds) {
  // Observed at the base grid points of 3600-7600 Å (201 points, NOl_trim
  // 181), with 5 % noise so that observed and model fluxes differ. Bad points
  // at trimmed positions 3, 40 and NOl_trim − 5 (observed 13, 50 and 186).
  MakeFit("bad.txt",
          " --light 2:30,6:30,8:40 --window 3600 7600 --on-grid --fnorm 40 --noise 0.05"
          " --seed 3 --bad 13:-5.0,50:-5.0,186:-5.0");
  ASSERT_EQ(Run(Settings{}, {{"bad.txt", "20.0"}}), 0) << console_;
  const auto spc = ReadSpc(dir_ / "bad.txt.SPC.out");
  ASSERT_EQ(spc.size(), kGridPoints);
  size_t nobs = 0;
  while (nobs < spc.size() && spc[nobs][2] != 0.0) ++nobs;
  ASSERT_EQ(nobs, 201u);

  // The combined grid is the model grid: observed points sit on grid points
  // and the model fills in below and above the trimmed observed range.
  int first = -1;  // row of trimmed position 1 (observed point 11)
  for (size_t k = 0; k < spc.size(); ++k) {
    EXPECT_EQ(spc[k][0], spc[k][4]) << "row " << k + 1;
    if (spc[k][0] == spc[10][2]) first = static_cast<int>(k);
  }
  ASSERT_GT(first, 100);
  EXPECT_LT(spc[0][0], 3600.0);
  EXPECT_GT(spc.back()[0], 7600.0);
  const double bad_flux = -5.0 * 40 * 1e-17;
  for (size_t k = 0; k < spc.size(); ++k) {
    const int p = static_cast<int>(k) - first + 1;  // trimmed position
    const bool observed = p >= 1 && p <= 181;
    const bool patched = p >= 35 && p <= 45;
    SCOPED_TRACE("row " + std::to_string(k + 1) + ", position " + std::to_string(p));
    if (!observed || patched) {
      EXPECT_EQ(spc[k][1], spc[k][5]) << "model flux";
    } else if (p == 3 || p == 176) {
      EXPECT_NEAR(spc[k][1], bad_flux, 1e-20) << "kept: too near an end";
    } else {
      EXPECT_NE(spc[k][1], spc[k][5]) << "observed flux";
      EXPECT_NEAR(spc[k][1] / spc[k][5], 1.0, 0.3);
    }
  }
  // Columns 3 and 4 hold the observed points, then 0.0.
  for (size_t k = nobs; k < spc.size(); ++k) EXPECT_EQ(spc[k][3], 0.0) << "row " << k + 1;
}

TEST_F(EndToEndTest, AFitDoesNotDependOnTheFitsBeforeIt) {
  // The same fit alone, and third after a longer observed spectrum with
  // another law and a fit whose normalisation wavelength lies off the base.
  const fs::path alone = dir_ / "alone", third = dir_ / "third";
  fs::create_directories(alone);
  fs::create_directories(third);
  // 521 observed points: fewer than the 656 model grid points, so the
  // spectrum table shows rows beyond the observed spectrum.
  const std::string x = kPopulation + " --law CCM --av 0.3 --step 10";
  MakeFit("x.txt", x, alone);
  MakeFit("x.txt", x, third);
  MakeFit("p.txt",
          " --light 1:50,7:50 --window 3000 9000 --step 1 --fnorm 90 --law GD2 --av 1.0",
          third);
  MakeFit("q.txt", kPopulation + " --lbd-norm 3.0e6", third);
  ASSERT_EQ(Run(Settings{}, {{"x.txt", "15.0"}}, alone), 0);
  ASSERT_EQ(Run(Settings{}, {{"p.txt", "30.0"}, {"q.txt", "0"}, {"x.txt", "15.0"}}, third), 0);
  for (const char* t : {"x.txt.MAG.out", "x.txt.SPC.out"}) {
    const std::string a = ReadFile(alone / t);
    EXPECT_FALSE(a.empty()) << t;
    EXPECT_EQ(a, ReadFile(third / t)) << t;
  }
  // The failed fit keeps its log, and its table shows no magnitude at all.
  EXPECT_TRUE(fs::exists(third / "q.txt.LOG"));
  for (const auto& [f, row] : ReadMag(third / "q.txt.MAG.out")) {
    for (int c = 6; c <= 9; ++c) EXPECT_EQ(row.c[c], kUndefined) << f << " column " << c;
  }
}

TEST_F(EndToEndTest, ABrokenCombinedGridEndsOnlyItsFit) {
  MakeFit("broken.txt", kPopulation + " --repeat-lambda 500");
  MakeFit("fine.txt", kPopulation);
  ASSERT_EQ(Run(Settings{}, {{"broken.txt", "20.0"}, {"fine.txt", "20.0"}}), 0);
  EXPECT_NE(console_.find("    ... Lambda is not monotonic!\n"
                          "    ... Aqui a coisa foi pro beleléu!\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "broken.txt.MAG.out"));
  EXPECT_FALSE(fs::exists(dir_ / "broken.txt.SPC.out"));
  const std::vector<std::string> log = Lines(ReadFile(dir_ / "broken.txt.LOG"));
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[log.size() - 4], "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@");
  EXPECT_EQ(log[log.size() - 3], "    ... Lambda is not monotonic!");
  EXPECT_EQ(log[log.size() - 2], "    ... Aqui a coisa foi pro beleléu!");
  EXPECT_EQ(log.back().size(), 4u + 24u) << "plain date line";
  EXPECT_EQ(Mag("fine.txt").size(), kFilters);
  EXPECT_FALSE(fs::exists(dir_ / "fine.txt.LOG"));
}

// The spectrum table holds every point of the observed, the combined and the
// model spectrum, each padded with 0.0 past its own end: observed spectra
// longer and shorter than the 656-point model grid, a window reaching past
// the base (its spectra stay loaded, the fit fails) and a base list the base
// reader refuses (no model grid at all).
TEST_F(EndToEndTest, SpectrumTableHoldsEverySpectrumWhole) {
  // A copy of the example base with a list of more than 300 SSPs beside it.
  base_dir_ = (dir_ / "base").string() + "/";
  fs::copy(kBaseDir, base_dir_);
  std::ofstream(base_dir_ + "big_list.txt") << "301\n";
  struct Case {
    const char* name;
    const char* args;
    std::size_t nobs;   // observed points the generator writes
    std::size_t ngrid;  // model grid points
    bool problem;       // the fit keeps a log
  };
  const Case cases[] = {
      {"long.txt", " --window 3600 8800 --step 1 --law CCM --av 0.3", 5201, kGridPoints, false},
      {"ongrid.txt", " --window 3600 7600 --on-grid", 201, kGridPoints, false},
      {"pastbase.txt", " --window 29000 31000 --lbd-norm 29500 --step 2", 1001, kGridPoints,
       true},
      {"nobase.txt", " --window 3600 7600 --step 4", 1001, 0, true},
  };
  std::vector<std::pair<std::string, std::string>> fits;
  for (const Case& c : cases) {
    MakeFit(c.name, std::string(" --light 2:30,6:30,8:40") + c.args);
    fits.push_back({c.name, "20.0"});
  }
  {
    // The fit names the list the base reader refuses.
    std::string text = ReadFile(dir_ / "nobase.txt");
    text.replace(text.find("base_list.txt  [arq_base]"), 13, "big_list.txt ");
    std::ofstream(dir_ / "nobase.txt") << text;
  }
  ASSERT_EQ(Run(Settings{}, fits), 0) << console_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(dir_ / (std::string(c.name) + ".LOG")), c.problem);
    // The observed spectrum as the fit file holds it (wavelength, flux
    // before Phyunits; o_fnorm is 1).
    const std::vector<std::string> file = Lines(ReadFile(dir_ / c.name));
    std::size_t first = 0;
    while (first < file.size() && file[first].find("[NOl_obs]") == std::string::npos) ++first;
    ASSERT_EQ(file.size(), first + 1 + c.nobs);
    const auto spc = ReadSpc(dir_ / (std::string(c.name) + ".SPC.out"));
    std::size_t ncomb = 0;
    while (ncomb < spc.size() && spc[ncomb][0] != 0.0) ++ncomb;
    EXPECT_GT(ncomb, 0u);
    EXPECT_EQ(spc.size(), std::max({c.ngrid, ncomb, c.nobs}));
    ASSERT_GE(spc.size(), c.nobs);
    for (std::size_t k = 0; k < spc.size(); ++k) {
      SCOPED_TRACE("row " + std::to_string(k + 1));
      if (k < c.nobs) {
        std::istringstream in(file[first + 1 + k]);
        double lambda = 0, flux = 0;
        in >> lambda >> flux;
        ASSERT_EQ(spc[k][2], static_cast<float>(lambda));
        ASSERT_NEAR(spc[k][3], flux * 1e-17, 1e-6 * std::fabs(flux * 1e-17));
      } else {
        ASSERT_EQ(spc[k][2], 0.0);
        ASSERT_EQ(spc[k][3], 0.0);
      }
      if (k < ncomb) {
        if (k > 0) {
          ASSERT_GT(spc[k][0], spc[k - 1][0]) << "the combined grid increases";
        }
      } else {
        ASSERT_EQ(spc[k][1], 0.0);
      }
      if (k < c.ngrid) {
        ASSERT_GT(spc[k][4], 0.0);
      } else {
        for (int col = 4; col < 9; ++col) ASSERT_EQ(spc[k][col], 0.0) << "column " << col + 1;
      }
    }
    if (c.ngrid > 0) {
      // The model fills in the combined spectrum beyond the observed window.
      EXPECT_EQ(spc[c.ngrid - 1][4], 30000.0);
      EXPECT_EQ(spc[ncomb - 1][0], 30000.0);
    }
  }
}

// The published base (51 SSPs) and the 21 filters of the reference data,
// GALEX and SDSS included: every law dims the near ultraviolet by more than
// twice the colour excess, and young plus old light is all the light.
using SharedDataEndToEnd = EndToEndTest;

TEST_F(SharedDataEndToEnd, PublishedBaseAndFiltersEveryLaw) {
  QV_REQUIRE_SHARED_DATA();
  base_dir_ = qv::test_data::SharedDataDir("base");
  filter_dir_ = qv::test_data::SharedDataDir("filters");
  // 10 Myr, 1 Gyr and 13 Gyr of solar metallicity in the published base.
  const std::string population =
      " --light 11:30,32:30,50:40 --window 3600 7600 --fnorm 40 --noise 0.002 --seed 7";
  std::vector<std::pair<std::string, std::string>> fits = {{"dustfree.txt", "20.0"}};
  MakeFit("dustfree.txt", population + " --law CAL --av 0");
  const char* const laws[] = {"CAL", "CCJ", "CCM", "GD1", "GD2", "GD3"};
  for (const char* law : laws) {
    const std::string name = std::string("law_") + law + ".txt";
    MakeFit(name, population + " --law " + law + " --av 0.5");
    fits.push_back({name, "20.0"});
  }
  ASSERT_EQ(Run(Settings{}, fits), 0) << console_;
  const auto free = Mag("dustfree.txt");
  ASSERT_EQ(free.size(), 21u);
  for (const char* law : laws) {
    SCOPED_TRACE(law);
    const auto mag = Mag(std::string("law_") + law + ".txt");
    ASSERT_EQ(mag.size(), 21u);
    for (const char* f : {"SDSS_g.dat", "SDSS_r.dat"}) {
      EXPECT_GT(mag.at(f).c[3], 0.99) << f;
      EXPECT_NEAR(mag.at(f).c[10], 0.0, 0.01) << f;
    }
    for (const auto& [f, row] : mag) {
      if (row.c[7] == kUndefined || row.c[8] == kUndefined || row.c[9] == kUndefined) continue;
      EXPECT_NEAR(AddMags(row.c[8], row.c[9]), row.c[7], 2e-3) << f;
    }
    const double e_bv = mag.at("Johnson_B.").c[7] - mag.at("Johnson_V.").c[7] -
                        (free.at("Johnson_B.").c[7] - free.at("Johnson_V.").c[7]);
    const double dnuv = mag.at("GALEX_NUV.").c[7] - free.at("GALEX_NUV.").c[7];
    EXPECT_GT(dnuv, 2.0 * e_bv);
  }
}

}  // namespace

TEST_F(EndToEndTest, ExampleJobRunsAndMatchesItsGenerator) {
  const fs::path src = fs::path(QV_SOURCE_DIR) / "examples";
  const fs::path copy = dir_ / "examples";
  fs::copy(src, copy, fs::copy_options::recursive);
  for (const auto& e : fs::directory_iterator(copy / "fits")) {
    const std::string n = e.path().filename().string();
    if (n.ends_with(".out") || n.ends_with(".LOG")) fs::remove(e.path());
  }
  const std::string cmd = "cd " + dir_.string() + " && " + QV_BINARY +
                          " examples/grid.txt > console.txt 2> stderr.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string console = ReadFile(dir_ / "console.txt");
  EXPECT_EQ(console.find("    ... QV__WARN: No distance computed\n"),
            console.rfind("    ... QV__WARN: No distance computed\n"));
  for (const char* fit : {"galaxy_a", "galaxy_b", "galaxy_c", "galaxy_d", "galaxy_e"}) {
    SCOPED_TRACE(fit);
    const fs::path stem = copy / "fits" / (std::string(fit) + ".txt");
    EXPECT_FALSE(fs::exists(stem.string() + ".LOG"));
    EXPECT_TRUE(fs::exists(stem.string() + ".SPC.out"));
    const auto mag = ReadMag(stem.string() + ".MAG.out");
    ASSERT_EQ(mag.size(), 11u);
    EXPECT_NEAR(mag.at("Johnson_V.").c[10], 0.0, 0.02);
  }

  // The committed files are what the generator writes.
  const fs::path fresh = dir_ / "fresh";
  // The generator copies Vega and the filter curves from its data folder's
  // filters/: the example's own copies serve as that folder.
  const std::string gen = kPython + " " + QV_SOURCE_DIR + "/tools/make_example.py --data " +
                          src.string() + " --out " + fresh.string();
  ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
  for (const auto& e : fs::recursive_directory_iterator(fresh)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), fresh);
    EXPECT_EQ(ReadFile(e.path()), ReadFile(src / rel)) << rel;
  }
}
