// The model spectra of fits built on the example job's SSP base: the young/old
// split, normalisation at lbd_norm, the reddened and the extinction-corrected
// modes, checked against properties computed independently of the pipeline.
#include "fit/model.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "reports/console.h"
#include "common/test_data.h"
#include "reddening/reddening.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The example job's base: 8 SSPs on one grid of 656 points, 900-30000 Å.
const std::string kBaseDir = test_data::ExampleDir("base");

struct Component {
  float light, mass1, mass2, age;
};

// The 8 ages of the example base in list order (4 ages, two metallicities).
float BaseAge(int j) {
  static const float ages[4] = {1e7f, 1e8f, 1e9f, 1e10f};
  return ages[j / 2];
}

// Wavelengths and fluxes of one SSP file of the example base, read directly.
void ReadSsp(const std::string& name, std::vector<double>& lambda, std::vector<double>& flux) {
  std::ifstream in(kBaseDir + name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    double l = 0, f = 0;
    s >> l >> f;
    lambda.push_back(l);
    flux.push_back(f);
  }
}

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_model_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    run_.base_SSP = kBaseDir;
    run_.Fil__Dir = test_data::ExampleDir("filters");
    SetCut(1.0f);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void SetCut(float gyr) {
    run_.t_cutGyr = gyr;
  }

  // A fit on the example base: components paired with its first SSPs, the
  // window 3700-8000 Å, normalised at 4020 Å (a grid point), the observed
  // points on grid points of the window.
  FitState MakeFit(const std::vector<Component>& comps, float av, const std::string& law) {
    FitState fit;
    fit.log.out = &output_;
    FitOutput& f = fit.fit;
    f.arq_info[1] = "base_list.txt";
    f.Num_base = static_cast<std::int32_t>(comps.size());
    f.R_LawOPT = law;
    f.qlbdnorm = 1.0f;
    f.Olsynini = 3700.0f;
    f.Olsynfin = 8000.0f;
    f.lbd_norm = 4020.0f;
    f.o_fnorm = 2.0f;
    f.AV_fit = av;
    for (const Component& c : comps) {
      f.pop_light.push_back(c.light);
      f.pop_mass1.push_back(c.mass1);
      f.pop_mass2.push_back(c.mass2);
      f.pop_age.push_back(c.age);
      f.sum_mass2 = f.sum_mass2 + c.mass2;
    }
    for (int k = 0; k < 100; ++k) {
      f.o_lambda.push_back(3720.0f + 40.0f * static_cast<float>(k));
      f.o_fluxes.push_back(1.5f + 0.01f * static_cast<float>(k));
    }
    f.NOl_obs = static_cast<std::int32_t>(f.o_lambda.size());
    return fit;
  }

  // The whole base with light on a young and two old components.
  std::vector<Component> MixedBase() const {
    std::vector<Component> comps;
    for (int j = 0; j < 8; ++j) comps.push_back({0.0f, 0.0f, 0.0f, BaseAge(j)});
    comps[3] = {30.0f, 5.0f, 5.0f, BaseAge(3)};    // 100 Myr
    comps[4] = {45.0f, 35.0f, 40.0f, BaseAge(4)};  // 1 Gyr, old at the cut of 1 Gyr
    comps[7] = {25.0f, 60.0f, 55.0f, BaseAge(7)};  // 10 Gyr
    return comps;
  }

  // Runs the pipeline; the example base gives a grid of 656 points, so the
  // tests may index the models at known grid points.
  ::testing::AssertionResult Build(FitState& fit) {
    BuildModels(run_, fit);
    if (fit.NOl_grid != 656 || fit.allssp_f.size() != 656u || fit.red_term.size() < 656u) {
      return ::testing::AssertionFailure() << "grid of " << fit.NOl_grid << " points";
    }
    return ::testing::AssertionSuccess();
  }

  // Index of `lambda` on the model grid (which must hold it).
  static int GridIndex(const FitState& fit, float lambda) {
    for (int k = 0; k < fit.NOl_grid; ++k) {
      if (fit.base.b_lambda[k] == lambda) return k;
    }
    ADD_FAILURE() << lambda << " is not a grid point";
    return 0;
  }

  fs::path dir_;
  CollectedOutput output_;
  RunSettings run_;
};

TEST_F(ModelTest, YoungPlusOldIsAll) {
  FitState fit = MakeFit(MixedBase(), 0.4f, "CCM");
  ASSERT_TRUE(Build(fit));
  int old_nonzero = 0;
  for (int k = 0; k < fit.NOl_grid; ++k) {
    const float all = fit.allssp_f[k];
    const float sum = fit.youssp_f[k] + fit.oldssp_f[k];
    EXPECT_NEAR(sum, all, 4e-7f * std::fabs(all) + 1e-30f) << "at " << fit.base.b_lambda[k];
    if (fit.oldssp_f[k] != 0.0f) ++old_nonzero;
  }
  EXPECT_GT(old_nonzero, 600);
  EXPECT_EQ(fit.you_light[3], 30.0f);
  EXPECT_EQ(fit.old_light[4], 45.0f);
  EXPECT_EQ(fit.old_light[7], 25.0f);
}

// The models are the light-weighted sums over every base spectrum, in float
// and in list order, whatever the shares: summed here afresh over all
// spectra, with or without light, they match the pipeline bit for bit. A
// spectrum without light that is not finite everywhere (a flux of 1e39 in
// its file is infinite as a float) still makes its sums not a number.
TEST_F(ModelTest, SpectraWithoutLightAddNothingUnlessNotFinite) {
  const fs::path base = dir_ / "base";
  fs::copy(kBaseDir, base);
  {
    // Component 0 carries no light in MixedBase.
    const fs::path file = base / "SSP_standin_Z0.008_t1e+07.dat";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const std::size_t at = s.find("\n5000.0 ");
    ASSERT_NE(at, std::string::npos);
    s.replace(s.find(' ', at + 1) + 1, s.find('\n', at + 1) - s.find(' ', at + 1) - 1, "1e39");
    std::ofstream(file) << s;
  }
  for (const bool damaged : {false, true}) {
    run_.base_SSP = damaged ? base.string() + "/" : kBaseDir;
    FitState fit = MakeFit(MixedBase(), 0.0f, "CAL");
    ASSERT_TRUE(Build(fit));
    const int n = fit.NOl_grid;
    std::vector<float> all(n, 0.0f), young(n, 0.0f), old(n, 0.0f);
    for (int j = 0; j < fit.base.Num_base; ++j) {
      const std::vector<float>& b = fit.base.b_fluxes[j];
      const std::int32_t kn = GridIndex(fit, 4020.0f);
      const float S = b[kn];  // the normalisation wavelength is a grid point
      const float w = fit.fit.pop_light[j] / 100.0f;
      const float wy = fit.you_light[j] / 100.0f;
      const float wo = fit.old_light[j] / 100.0f;
      for (int k = 0; k < n; ++k) {
        all[k] = all[k] + (b[k] * w) / S;
        young[k] = young[k] + (b[k] * wy) / S;
        old[k] = old[k] + (b[k] * wo) / S;
      }
    }
    int not_numbers = 0;
    for (int k = 0; k < n; ++k) {
      // AV 0: the reddening factor is exactly 1.
      const float want[3] = {(all[k] * 2.0f) * run_.Phyunits, (young[k] * 2.0f) * run_.Phyunits,
                             (old[k] * 2.0f) * run_.Phyunits};
      const float got[3] = {fit.allssp_f[k], fit.youssp_f[k], fit.oldssp_f[k]};
      for (int m = 0; m < 3; ++m) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[m]), std::bit_cast<std::uint32_t>(want[m]))
            << "model " << m << " at " << fit.base.b_lambda[k] << (damaged ? ", damaged" : "");
      }
      if (std::isnan(got[0])) ++not_numbers;
    }
    if (damaged) {
      EXPECT_GT(not_numbers, 0);
    } else {
      EXPECT_EQ(not_numbers, 0);
    }
  }
}

TEST_F(ModelTest, UnreddenedModelAtTheNormalisationWavelength) {
  for (float phyunits : {1.0f, 3.0f, 1.0e-5f}) {
    run_.Phyunits = phyunits;
    FitState fit = MakeFit(MixedBase(), 0.0f, "CAL");
    ASSERT_TRUE(Build(fit));
    const int kn = GridIndex(fit, 4020.0f);
    EXPECT_EQ(fit.red_term[kn], 0.0f);
    const double expected = 2.0 * phyunits * (30.0 + 45.0 + 25.0) / 100.0;
    EXPECT_NEAR(fit.allssp_f[kn], expected, 1e-6 * expected) << "Phyunits " << phyunits;
    EXPECT_NEAR(fit.youssp_f[kn], 2.0 * phyunits * 0.30, 1e-6 * expected)
        << "Phyunits " << phyunits;
    EXPECT_NEAR(fit.oldssp_f[kn], 2.0 * phyunits * 0.70, 1e-6 * expected)
        << "Phyunits " << phyunits;
  }
}

TEST_F(ModelTest, SingleComponentReproducesItsSsp) {
  struct Case {
    int j;
    const char* file;
  };
  const Case cases[] = {{1, "SSP_standin_Z0.020_t1e+07.dat"},
                        {4, "SSP_standin_Z0.008_t1e+09.dat"},
                        {7, "SSP_standin_Z0.020_t1e+10.dat"}};
  for (const Case& c : cases) {
    std::vector<Component> comps;
    for (int j = 0; j < 8; ++j) comps.push_back({0.0f, 0.0f, 0.0f, BaseAge(j)});
    comps[c.j] = {100.0f, 100.0f, 100.0f, BaseAge(c.j)};
    FitState fit = MakeFit(comps, 0.0f, "CCM");
    ASSERT_TRUE(Build(fit));
    std::vector<double> lambda, flux;
    ReadSsp(c.file, lambda, flux);
    ASSERT_EQ(static_cast<int>(lambda.size()), fit.NOl_grid) << c.file;
    const int kn = GridIndex(fit, 4020.0f);
    for (int k = 0; k < fit.NOl_grid; ++k) {
      const double expected = 2.0 * flux[k] / flux[kn];
      EXPECT_NEAR(fit.allssp_f[k], expected, 1e-6 * expected) << c.file << " at " << lambda[k];
    }
  }
}

// The reddened model divided by the unreddened one at λ is the extinction
// factor 10^(-0.4·AV·(q(λ) - q(lbd_norm))), q taken from the law itself.
TEST_F(ModelTest, ReddenedOverUnreddenedIsTheExtinctionFactor) {
  for (const char* law : {"CAL", "CCM"}) {
    FitState plain = MakeFit(MixedBase(), 0.0f, law);
    ASSERT_TRUE(Build(plain));
    const float av = 0.7f;
    FitState red = MakeFit(MixedBase(), av, law);
    ASSERT_TRUE(Build(red));
    ASSERT_EQ(plain.NOl_grid, red.NOl_grid);
    FitLog log;
  log.out = &output_;
    std::int32_t keep = 1;
    auto q = [&](float lambda) {
      return std::string(law) == "CAL" ? CALR_LawOPT(lambda, log, keep)
                                       : CCMR_LawOPT(lambda, 3.1f, log, keep);
    };
    const double q_norm = q(4020.0f);
    int checked = 0;
    for (int k = 0; k < red.NOl_grid; ++k) {
      const float lambda = red.base.b_lambda[k];
      if (lambda < 1300.0f || lambda > 20000.0f || plain.allssp_f[k] <= 0.0f) continue;
      const double expected = std::pow(10.0, -0.4 * av * (q(lambda) - q_norm));
      EXPECT_NEAR(red.allssp_f[k] / plain.allssp_f[k], expected, 2e-6 * expected)
          << law << " at " << lambda;
      ++checked;
    }
    EXPECT_GT(checked, 300) << law;
    EXPECT_EQ(keep, 1) << law;
  }
}

// In the extinction-corrected mode the observed fluxes are multiplied by
// 10^(0.4·AV·q(λ)) and the unreddened models are brought to the corrected
// flux at lbd_norm.
TEST_F(ModelTest, ExtinctionCorrectedMode) {
  run_.Ext_Corr = 1;
  const float av = 0.5f;
  FitState fit = MakeFit(MixedBase(), av, "CAL");
  const std::vector<float> read = fit.fit.o_fluxes;
  ASSERT_TRUE(Build(fit));
  EXPECT_EQ(fit.IsKeepOn, 1);
  FitLog log;
  log.out = &output_;
  std::int32_t keep = 1;
  for (std::size_t k = 0; k < read.size(); ++k) {
    const float lambda = fit.fit.o_lambda[k];
    const double expected = read[k] * std::pow(10.0, 0.4 * av * CALR_LawOPT(lambda, log, keep));
    EXPECT_NEAR(fit.fit.o_fluxes[k], expected, 2e-6 * expected) << "at " << lambda;
  }
  const int kn = GridIndex(fit, 4020.0f);
  const double at_norm = 2.0 * std::pow(10.0, 0.4 * av * CALR_LawOPT(4020.0f, log, keep));
  EXPECT_NEAR(fit.allssp_f[kn], at_norm, 2e-6 * at_norm);
}

// The mode switch: a negative extinction keeps the reddened mode, a zero one
// gives factors of exactly 1, bit for bit the same as the reddened mode.
TEST_F(ModelTest, CorrectedModeNeedsExtinctionOfZeroOrMore) {
  for (float av : {-0.1f, 0.0f}) {
    run_.Ext_Corr = 0;
    FitState reddened = MakeFit(MixedBase(), av, "CCM");
    ASSERT_TRUE(Build(reddened));
    run_.Ext_Corr = 1;
    FitState corrected = MakeFit(MixedBase(), av, "CCM");
    const std::vector<float> read = corrected.fit.o_fluxes;
    ASSERT_TRUE(Build(corrected));
    EXPECT_EQ(corrected.allssp_f, reddened.allssp_f) << "AV " << av;
    EXPECT_EQ(corrected.youssp_f, reddened.youssp_f) << "AV " << av;
    EXPECT_EQ(corrected.oldssp_f, reddened.oldssp_f) << "AV " << av;
    EXPECT_EQ(corrected.fit.o_fluxes, read) << "AV " << av;
  }
}

// A normalisation wavelength below the grid fails every base's
// renormalisation: two console lines per base, IsKeepOn 0, and the sums are
// still formed with the marker -999.0 as divisor.
TEST_F(ModelTest, NormalisationOutsideTheGridGoesOn) {
  FitState fit = MakeFit(MixedBase(), 0.0f, "CCM");
  fit.fit.lbd_norm = 50.0f;
  ASSERT_TRUE(Build(fit));
  EXPECT_EQ(fit.IsKeepOn, 0);
  const std::string line = "    [StatsReNorm] \u03bb is out of range @@@@@@\n";
  int count = 0;
  for (std::size_t p = output_.console().find(line); p != std::string::npos;
       p = output_.console().find(line, p + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 8);
  const int k = GridIndex(fit, 4020.0f);
  EXPECT_LT(fit.allssp_f[k], 0.0f);
  EXPECT_TRUE(std::isfinite(fit.allssp_f[k]));
}

TEST_F(ModelTest, YoungOldSplitRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<Component> comps;  // paired with the first SSPs of the base
    std::vector<bool> old;         // expected: which components are old
  };
  const Case cases[] = {
      {"age exactly at the cut is old",
       {{50.0f, 50.0f, 50.0f, 1.0e9f}, {50.0f, 50.0f, 50.0f, 0.99e9f}},
       {true, false}},
      {"all younger than the cut",
       {{60.0f, 60.0f, 60.0f, 1.0e6f}, {40.0f, 40.0f, 40.0f, 1.0e8f}},
       {false, false}},
      {"old components without second mass count as young",
       {{60.0f, 60.0f, 0.0f, 5.0e9f}, {40.0f, 40.0f, 100.0f, 1.0e8f}},
       {false, false}},
      {"no second mass at all: split by age",
       {{60.0f, 60.0f, 0.0f, 5.0e9f}, {40.0f, 40.0f, 0.0f, 1.0e8f}},
       {true, false}},
      {"a NaN age is young",
       {{60.0f, 60.0f, 60.0f, nan}, {40.0f, 40.0f, 40.0f, 2.0e9f}},
       {false, true}},
  };
  for (const Case& c : cases) {
    FitState fit = MakeFit(c.comps, 0.2f, "CCM");
    ASSERT_TRUE(Build(fit));
    bool any_old = false;
    for (std::size_t j = 0; j < c.comps.size(); ++j) {
      const Component& p = c.comps[j];
      const bool old = c.old[j];
      any_old = any_old || old;
      EXPECT_EQ(fit.old_light[j], old ? p.light : 0.0f) << c.what << ", component " << j + 1;
      EXPECT_EQ(fit.old_mass1[j], old ? p.mass1 : 0.0f) << c.what << ", component " << j + 1;
      EXPECT_EQ(fit.old_mass2[j], old ? p.mass2 : 0.0f) << c.what << ", component " << j + 1;
      EXPECT_EQ(fit.you_light[j], old ? 0.0f : p.light) << c.what << ", component " << j + 1;
      EXPECT_EQ(fit.you_mass1[j], old ? 0.0f : p.mass1) << c.what << ", component " << j + 1;
      EXPECT_EQ(fit.you_mass2[j], old ? 0.0f : p.mass2) << c.what << ", component " << j + 1;
    }
    // The base holds 8 SSPs: the shares of the components the fit does not
    // list are 0.0, so they add nothing to the models.
    ASSERT_GE(fit.you_light.size(), 8u) << c.what;
    ASSERT_GE(fit.old_mass2.size(), 8u) << c.what;
    for (std::size_t j = c.comps.size(); j < 8; ++j) {
      EXPECT_EQ(fit.you_light[j], 0.0f) << c.what << ", component " << j + 1;
      EXPECT_EQ(fit.old_light[j], 0.0f) << c.what << ", component " << j + 1;
      EXPECT_EQ(fit.old_mass2[j], 0.0f) << c.what << ", component " << j + 1;
    }
    if (!any_old) {
      EXPECT_EQ(fit.youssp_f, fit.allssp_f) << c.what;
      EXPECT_EQ(fit.oldssp_f, std::vector<float>(fit.NOl_grid, 0.0f)) << c.what;
    }
  }
}

}  // namespace
}  // namespace qv
