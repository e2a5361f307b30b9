// Age bins: which bin an age falls in, the light and mass shares, and the
// bins' spectra and magnitudes through the whole pipeline on the example job,
// checked against the young and old parts and the whole model.
#include "fit/age_bins.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/test_data.h"
#include "fit/process_fit.h"

namespace qv {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(AgeBins, AnAgeAtAnEdgeIsInTheOlderBin) {
  const std::vector<float> edges = AgeBinEdgesYears({0.01f, 0.1f, 1.0f, 5.0f});
  struct Case {
    float age;
    std::int32_t bin;
  };
  const Case cases[] = {
      {0.0f, 0},    {-1.0e8f, 0}, {kNaN, 0},    {9.99e6f, 0}, {1.0e7f, 1}, {5.0e7f, 1},
      {1.0e8f, 2},  {9.9e8f, 2},  {1.0e9f, 3},  {4.99e9f, 3}, {5.0e9f, 4}, {1.3e10f, 4},
      {kInf, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(AgeBinOf(edges, c.age), c.bin) << "age " << c.age;
  // The edge in years is formed as the age cut is, so an edge equal to the
  // cut splits where the cut does.
  RunSettings run;
  run.t_cutGyr = 0.3f;
  EXPECT_EQ(AgeBinEdgesYears({0.3f})[0], AgeCutYears(run));
}

TEST(AgeBins, EdgesMustBePositiveAndIncreasing) {
  const std::vector<std::vector<float>> good = {
      {0.5f}, {0.01f, 0.1f, 1.0f, 5.0f}, {1e-6f, 20.0f}, {1.0f, std::nextafter(1.0f, 2.0f)}};
  for (const auto& edges : good) {
    EXPECT_EQ(AgeBinEdgesProblem(edges), "") << ::testing::PrintToString(edges);
  }
  const std::vector<std::vector<float>> bad = {
      {},           {0.0f},       {-1.0f},      {kNaN},       {kInf},
      {1.0f, 1.0f}, {2.0f, 1.0f}, {0.1f, kNaN}, {0.1f, 1e30f}, {1.0f, 0.5f, 2.0f}};
  std::vector<float> too_many;
  for (int k = 1; k <= kMaxAgeBinEdges + 1; ++k) too_many.push_back(0.1f * static_cast<float>(k));
  EXPECT_NE(AgeBinEdgesProblem(too_many), "");
  for (const auto& edges : bad) {
    EXPECT_NE(AgeBinEdgesProblem(edges), "") << ::testing::PrintToString(edges);
  }
}

TEST(AgeBins, SharesOfLightAndMassPerBin) {
  FitOutput f;
  // Light, first and second mass (percent) and age of five components; the
  // third sits exactly on the edge at 1 Gyr.
  const float comps[5][4] = {{50.0f, 5.0f, 10.0f, 1.0e7f},
                             {20.0f, 15.0f, 10.0f, 2.0e8f},
                             {20.0f, 30.0f, 40.0f, 1.0e9f},
                             {10.0f, 50.0f, 40.0f, 1.0e10f},
                             {0.0f, 0.0f, 0.0f, 1.0e7f}};
  for (const auto& c : comps) {
    f.pop_light.push_back(c[0]);
    f.pop_mass1.push_back(c[1]);
    f.pop_mass2.push_back(c[2]);
    f.pop_age.push_back(c[3]);
  }
  f.Num_base = 5;
  const std::vector<float> edges = AgeBinEdgesYears({0.1f, 1.0f, 20.0f});
  const AgeBinFractions s = AgeBinShares(f, edges);
  const std::vector<float> light = {0.5f, 0.2f, 0.3f, 0.0f};
  const std::vector<float> mass1 = {0.05f, 0.15f, 0.8f, 0.0f};
  const std::vector<float> mass2 = {0.1f, 0.1f, 0.8f, 0.0f};
  EXPECT_EQ(s.light, light);
  EXPECT_EQ(s.mass1, mass1);
  EXPECT_EQ(s.mass2, mass2);

  // Percentages that do not add up to 100 still give shares that sum to 1;
  // a column without any light gives shares that are not formed.
  f.pop_light = {33.3f, 33.3f, 0.07f, 12.0f, 0.0f};
  f.pop_mass2 = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const AgeBinFractions t = AgeBinShares(f, edges);
  float sum = 0.0f;
  for (float v : t.light) sum += v;
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  for (float v : t.mass2) EXPECT_TRUE(std::isnan(v));
}

// Fits of the example job (examples/grid.txt) through ProcessFit.
class AgeBinFits : public ::testing::Test {
 protected:
  static RunSettings ExampleRun(std::int32_t ext_corr) {
    RunSettings run;
    run.N_models = 1;
    run.path_DIR = test_data::ExampleDir("fits");
    run.base_SSP = test_data::ExampleDir("base");
    run.Fil__Dir = test_data::ExampleDir("filters");
    run.t_cutGyr = 0.5f;
    run.Phyunits = 1.0e-17f;
    run.Ext_Corr = ext_corr;
    return run;
  }
  static const std::vector<std::string>& Fits() {
    static const std::vector<std::string> names = {"galaxy_a.txt", "galaxy_b.txt", "galaxy_c.txt",
                                                   "galaxy_d.txt", "galaxy_e.txt"};
    return names;
  }
};

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::bit_cast<std::uint32_t>(a[k]) != std::bit_cast<std::uint32_t>(b[k])) return false;
  }
  return true;
}

bool SameBits(const MagSlot& a, const MagSlot& b) {
  if (a.mag.size() != b.mag.size()) return false;
  for (std::size_t m = 0; m < a.mag.size(); ++m) {
    if (!SameBits(std::vector<float>(a.mag[m].begin(), a.mag[m].end()),
                  std::vector<float>(b.mag[m].begin(), b.mag[m].end()))) {
      return false;
    }
  }
  return true;
}

TEST_F(AgeBinFits, OneEdgeAtTheCutGivesTheYoungAndOldPartsBitForBit) {
  for (std::int32_t ext_corr : {0, 1}) {
    RunSettings run = ExampleRun(ext_corr);
    // At the cut (0.5 Gyr) and at an age the base holds (0.1 Gyr), so that
    // components sit exactly on the edge.
    for (float cut : {0.5f, 0.1f}) {
      run.t_cutGyr = cut;
      run.age_bins_gyr = {cut};
      for (const std::string& name : Fits()) {
        const std::string label = name + " Ext_Corr " + std::to_string(ext_corr) + " cut " +
                                  std::to_string(cut);
        const FitResult r = ProcessFit(run, name, 10.0f);
        ASSERT_TRUE(r.measured) << label;
        ASSERT_EQ(r.bins.spectra.size(), 2u) << label;
        EXPECT_TRUE(SameBits(r.bins.spectra[0], r.young)) << label;
        EXPECT_TRUE(SameBits(r.bins.spectra[1], r.old)) << label;
        ASSERT_EQ(r.bins.magnitudes.size(), 2u) << label;
        EXPECT_TRUE(SameBits(r.bins.magnitudes[0], r.magnitudes[kYoungModel])) << label;
        EXPECT_TRUE(SameBits(r.bins.magnitudes[1], r.magnitudes[kOldModel])) << label;
      }
    }
  }
}

TEST_F(AgeBinFits, BinsSumToTheWholeModelAndTheirSharesToOne) {
  for (std::int32_t ext_corr : {0, 1}) {
    RunSettings run = ExampleRun(ext_corr);
    run.age_bins_gyr = {0.01f, 0.1f, 1.0f, 5.0f};
    for (const std::string& name : Fits()) {
      const std::string label = name + " Ext_Corr " + std::to_string(ext_corr);
      const FitResult r = ProcessFit(run, name, 10.0f);
      ASSERT_TRUE(r.measured) << label;
      ASSERT_EQ(r.bins.spectra.size(), 5u) << label;
      ASSERT_FALSE(r.model.empty()) << label;
      double worst = 0.0;
      for (std::size_t k = 0; k < r.model.size(); ++k) {
        double sum = 0.0;
        for (const auto& bin : r.bins.spectra) sum += bin[k];
        worst = std::max(worst, std::abs(sum - r.model[k]) / std::abs(r.model[k]));
      }
      EXPECT_LT(worst, 2e-6) << label;
      for (const auto* shares : {&r.bins.light, &r.bins.mass1, &r.bins.mass2}) {
        ASSERT_EQ(shares->size(), 5u) << label;
        double sum = 0.0;
        for (float v : *shares) sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-6) << label;
      }
      EXPECT_EQ(r.bins.edges_gyr, run.age_bins_gyr);
    }
  }
}

TEST_F(AgeBinFits, AnEmptyBinHasAZeroSpectrumAndNoMagnitudes) {
  // galaxy_c has light at 10 Myr, 100 Myr and 10 Gyr and none at 1 Gyr: with
  // edges at 0.001, 0.5 and 2 Gyr the first bin (below 1 Myr) and the third
  // (0.5 to 2 Gyr) are empty; the edges at 20 and 30 Gyr leave every
  // component below the last two bins.
  RunSettings run = ExampleRun(0);
  run.age_bins_gyr = {0.001f, 0.5f, 2.0f, 20.0f, 30.0f};
  const FitResult r = ProcessFit(run, "galaxy_c.txt", 7.3f);
  ASSERT_TRUE(r.measured);
  const std::vector<bool> empty = {true, false, true, false, true, true};
  ASSERT_EQ(r.bins.spectra.size(), empty.size());
  const std::vector<float> light = {0.0f, 0.9f, 0.0f, 0.1f, 0.0f, 0.0f};
  for (std::size_t i = 0; i < empty.size(); ++i) {
    EXPECT_FLOAT_EQ(r.bins.light[i], light[i]) << "bin " << i;
    bool all_zero = true;
    for (float v : r.bins.spectra[i]) all_zero = all_zero && v == 0.0f;
    EXPECT_EQ(all_zero, empty[i]) << "bin " << i;
    ASSERT_EQ(r.bins.magnitudes[i].mag.size(), r.filters.size()) << "bin " << i;
    for (const auto& row : r.bins.magnitudes[i].mag) {
      for (float mag : row) {
        if (empty[i]) {
          EXPECT_TRUE(std::isnan(mag)) << "bin " << i;
        }
      }
    }
  }
  // The young bin's V magnitude is formed.
  EXPECT_FALSE(std::isnan(r.bins.magnitudes[1].mag[0][0]));
}

TEST_F(AgeBinFits, AllYoungOrAllOldIsTheWholeModelInOneBin) {
  // One edge above every age (all young) or below every age (all old): the
  // full bin is the whole model bit for bit, the other has a zero spectrum
  // and no magnitude.
  struct Case {
    float edge;
    std::size_t full;
  };
  for (const Case c : {Case{50.0f, 0}, Case{0.001f, 1}}) {
    for (std::int32_t ext_corr : {0, 1}) {
      RunSettings run = ExampleRun(ext_corr);
      run.age_bins_gyr = {c.edge};
      for (const std::string& name : Fits()) {
        const std::string label = name + " edge " + std::to_string(c.edge);
        const FitResult r = ProcessFit(run, name, 10.0f);
        ASSERT_EQ(r.bins.spectra.size(), 2u) << label;
        const std::size_t other = 1 - c.full;
        EXPECT_TRUE(SameBits(r.bins.spectra[c.full], r.model)) << label;
        EXPECT_TRUE(SameBits(r.bins.magnitudes[c.full], r.magnitudes[kWholeModel])) << label;
        EXPECT_EQ(r.bins.light[c.full], 1.0f) << label;
        EXPECT_EQ(r.bins.mass1[other], 0.0f) << label;
        for (float v : r.bins.spectra[other]) ASSERT_EQ(v, 0.0f) << label;
        for (const auto& row : r.bins.magnitudes[other].mag) {
          for (float mag : row) EXPECT_TRUE(std::isnan(mag)) << label;
        }
      }
    }
  }
}

TEST_F(AgeBinFits, WithoutEdgesNothingElseChanges) {
  RunSettings run = ExampleRun(0);
  run.PrintFil = 2;
  for (const std::string& name : Fits()) {
    const FitResult plain = ProcessFit(run, name, 18.5f);
    RunSettings binned = run;
    binned.age_bins_gyr = {0.05f, 2.0f};
    const FitResult r = ProcessFit(binned, name, 18.5f);
    EXPECT_TRUE(plain.bins.spectra.empty() && plain.bins.light.empty() &&
                plain.bins.magnitudes.empty())
        << name;
    EXPECT_EQ(r.console, plain.console) << name;
    // The reports without their date lines: the two runs may fall in different seconds.
    EXPECT_EQ(r.Problems(), plain.Problems()) << name;
    EXPECT_EQ(r.Notes(), plain.Notes()) << name;
    EXPECT_EQ(r.problem, plain.problem) << name;
    EXPECT_EQ(r.magnitude_table, plain.magnitude_table) << name;
    EXPECT_EQ(r.spectrum_table, plain.spectrum_table) << name;
    EXPECT_TRUE(SameBits(r.model, plain.model)) << name;
    for (int s = 0; s < kNumSpectra; ++s) {
      EXPECT_TRUE(SameBits(r.magnitudes[s], plain.magnitudes[s])) << name << " slot " << s;
    }
  }
}

TEST_F(AgeBinFits, AFitThatCannotBeReadHasNoBins) {
  RunSettings run = ExampleRun(0);
  run.age_bins_gyr = {1.0f};
  const FitResult r = ProcessFit(run, "no_such_fit.txt", 1.0f);
  EXPECT_FALSE(r.measured);
  ASSERT_EQ(r.bins.light.size(), 2u);
  EXPECT_TRUE(std::isnan(r.bins.light[0]) && std::isnan(r.bins.mass2[1]));
  ASSERT_EQ(r.bins.spectra.size(), 2u);
  EXPECT_TRUE(r.bins.spectra[0].empty());
  EXPECT_TRUE(r.bins.magnitudes[1].mag.empty());
}

}  // namespace
}  // namespace qv
