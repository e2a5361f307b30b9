/*
 * Checks EvalFilters on spectra whose magnitudes can be worked out by hand, then on the real Vega
 * spectrum. The synthetic cases pair a one-filter set from OneBox with a constant spectrum from
 * Flat, so the filter flux is simply the constant. Calls go through Measure, which passes the
 * vectors of an Outputs as they stand: empty ones show how they grow, prefilled ones show what is
 * overwritten or left alone. The keep flag goes in and comes back by reference, so it must be set
 * before each call.
 */
#include "photometry/magnitudes.h"

#include <gtest/gtest.h>

#include "reports/console.h"

#include <cmath>
#include <string>
#include <vector>

#include "records/reader.h"
#include "common/test_data.h"
#include "photometry/filter_flux.h"
#include "photometry/filters.h"
#include "photometry/integration.h"

namespace qv {
namespace {

// A set of one filter, a box over [4000, 6000] Å, with a chosen calibration.
FilterSet OneBox(float T_F_Vega, float M_ABVega, float T_G_Vega) {
  // EvalFilters takes the shortest of seven of these vectors as its filter count, so leaving out,
  // say, T_G_Vega would evaluate no filter at all. It does not itself read name_fil, T_n_Area or
  // lamb_eff.
  FilterSet set;
  set.Nfilters = 1;
  set.name_fil = {"box.dat"};
  set.t_lambda = {{4000.0f, 6000.0f}};
  set.t_fluxes = {{1.0f, 1.0f}};
  set.npt_fil = {2};
  // Width 2000 Å times transmission 1; it must follow any change to the box above.
  set.T_l_Area = {2000.0f};
  set.T_n_Area = {1.0f};
  set.M_ABVega = {M_ABVega};
  set.T_G_Vega = {T_G_Vega};
  set.T_F_Vega = {T_F_Vega};
  set.lamb_eff = {5000.0f};
  return set;
}

struct Spectrum {
  std::vector<float> x, y;
};

Spectrum Flat(float from, float to, float value) {
  Spectrum s;
  // Both ends are included: 3000 to 7000 gives 81 samples. Multiples of 50 are exact in float at
  // these sizes, so the last step lands on the end itself.
  for (float x = from; x <= to; x += 50.0f) {
    s.x.push_back(x);
    s.y.push_back(value);
  }
  return s;
}

struct Outputs {
  MagSlot slot;
  std::vector<float> cov_filt, cov_flux, zp;
};

void Measure(const Spectrum& s, const FilterSet& set, Outputs& out, std::int32_t& keep) {
  EvalFilters(s.x.data(), s.y.data(), static_cast<std::int32_t>(s.x.size()), set,
              kIntRuleTrapezoid, out.slot, out.cov_filt, out.cov_flux, out.zp, keep, nullptr);
}

TEST(EvalFilters, SevenSystems) {
  // Flux 1e-3 over the whole box: the filter flux is 1e-3 (to rounding).
  const float T_F_Vega = 2e-3f;
  const float M_AB = 0.5f;
  const float T_G = 1.25f;
  const Spectrum flat = Flat(3000.0f, 7000.0f, 1e-3f);
  std::int32_t keep = 1;
  const FilterSet set = OneBox(T_F_Vega, M_AB, T_G);
  Outputs out;
  Measure(flat, set, out, keep);
  ASSERT_EQ(out.slot.mag.size(), 1u);
  const float L = 2.5f * std::log10(1e-3f);
  const float z1 = 2.5f * std::log10(T_F_Vega);
  // With L = -7.5 and z1 about -6.747, the seven values are about 0.753, 0.779, 1.253, 2.003,
  // -13.6, -13.675 and 7.5.
  const float expected[kNumSystems] = {z1 - L,         0.026f + z1 - L, z1 + M_AB - L,
                                       T_G + z1 - L,   -21.1f - L,      -21.175f - L,
                                       -L};
  for (int j = 0; j < kNumSystems; ++j) {
    EXPECT_NEAR(out.slot.mag[0][j], expected[j], 1e-4f) << kSystemNames[j];
  }
  // Exact, unlike the magnitudes, because the zero point comes from T_F_Vega by this same float
  // expression and involves no integral.
  EXPECT_EQ(out.zp[0], z1);
  EXPECT_NEAR(out.cov_filt[0], 1.0f, 1e-6f);
  EXPECT_EQ(out.cov_flux[0], out.cov_filt[0]);
  EXPECT_EQ(keep, 1);
}

TEST(EvalFilters, UndefinedMagnitudes) {
  struct Row {
    const char* what;
    Spectrum spectrum;
    float T_F_Vega, T_G_Vega;
    bool defined[kNumSystems];
  };
  // A flux that is not positive undefines all seven systems. A Vega flux of 0 makes z1 minus
  // infinity and a negative one makes it NaN; neither is above -999, so the four systems built on
  // z1 drop out while the three with constant zero points remain. A T_G_Vega of -999 affects the
  // fourth system alone.
  const Row rows[] = {
      {"spectrum ends before the filter", Flat(1000.0f, 4000.0f, 1.0f), 1.0f, 2.0f,
       {false, false, false, false, false, false, false}},
      {"spectrum begins after the filter", Flat(6000.0f, 9000.0f, 1.0f), 1.0f, 2.0f,
       {false, false, false, false, false, false, false}},
      {"no flux in the filter", Flat(3000.0f, 7000.0f, -1.0f), 1.0f, 2.0f,
       {false, false, false, false, false, false, false}},
      {"no Thuan-Gunn calibration", Flat(3000.0f, 7000.0f, 1.0f), 1.0f, -999.0f,
       {true, true, true, false, true, true, true}},
      {"Vega flux zero", Flat(3000.0f, 7000.0f, 1.0f), 0.0f, 2.0f,
       {false, false, false, false, true, true, true}},
      {"Vega flux negative", Flat(3000.0f, 7000.0f, 1.0f), -1.0f, 2.0f,
       {false, false, false, false, true, true, true}},
  };
  for (const Row& row : rows) {
    std::int32_t keep = 1;
    Outputs out;
    Measure(row.spectrum, OneBox(row.T_F_Vega, 0.1f, row.T_G_Vega), out, keep);
    for (int j = 0; j < kNumSystems; ++j) {
      if (row.defined[j]) {
        EXPECT_NE(out.slot.mag[0][j], -999.0f) << row.what << ", " << kSystemNames[j];
      } else {
        EXPECT_EQ(out.slot.mag[0][j], -999.0f) << row.what << ", " << kSystemNames[j];
      }
    }
    // The zero point is written whatever the spectrum.
    const float z1 = 2.5f * std::log10(row.T_F_Vega);
    // NaN compares unequal even to itself, so the negative Vega flux needs its own branch; minus
    // infinity compares equal and takes the other.
    if (std::isnan(z1)) {
      EXPECT_TRUE(std::isnan(out.zp[0])) << row.what;
    } else {
      EXPECT_EQ(out.zp[0], z1) << row.what;
    }
    // An undefined magnitude is not a failure: the flag stays set even where the spectrum misses
    // the filter.
    EXPECT_EQ(keep, 1) << row.what;
  }
  // A spectrum missing the filter samples none of it.
  std::int32_t keep = 1;
  Outputs out;
  Measure(rows[0].spectrum, OneBox(1.0f, 0.1f, 2.0f), out, keep);
  EXPECT_EQ(out.cov_filt[0], 0.0f);
  EXPECT_EQ(out.cov_flux[0], 0.0f);
}

TEST(EvalFilters, ClearedFlagOnEntryWritesNothing) {
  const Spectrum flat = Flat(3000.0f, 7000.0f, 1.0f);
  Outputs out;
  // Two entries for a one-filter set, with distinct values, so that a stray write or reset would
  // show.
  out.slot.mag.assign(2, {1, 2, 3, 4, 5, 6, 7});
  out.cov_filt = {8.0f};
  out.cov_flux = {9.0f};
  out.zp = {10.0f, 11.0f};
  std::int32_t keep = 0;
  Measure(flat, OneBox(1.0f, 0.1f, 2.0f), out, keep);
  EXPECT_EQ(keep, 0);
  ASSERT_EQ(out.slot.mag.size(), 2u);
  EXPECT_EQ(out.slot.mag[0][0], 1.0f);
  EXPECT_EQ(out.slot.mag[1][6], 7.0f);
  EXPECT_EQ(out.cov_filt, std::vector<float>{8.0f});
  EXPECT_EQ(out.cov_flux, std::vector<float>{9.0f});
  EXPECT_EQ(out.zp, (std::vector<float>{10.0f, 11.0f}));
}

TEST(EvalFilters, EveryZeroPointResetBeforeTheFilters) {
  const Spectrum flat = Flat(3000.0f, 7000.0f, 1.0f);
  Outputs out;
  out.zp = {10.0f, 11.0f, 12.0f};
  std::int32_t keep = 1;
  Measure(flat, OneBox(1.0f, 0.1f, 2.0f), out, keep);
  // The one filter gets 2.5·log10(1) = 0; the surplus entries are reset but not removed.
  EXPECT_EQ(out.zp, (std::vector<float>{0.0f, -999.0f, -999.0f}));
}

// A file of the example job's filter directory (the real Vega and curves).
std::string Data(const char* name) { return test_data::ExampleDir("filters") + name; }

// Vega measured through the filters calibrated on it.
TEST(EvalFilters, VegaThroughItself) {
  FilterSet set;
  std::int32_t keep = 1;
  CollectedOutput console;
  // The rule must match the one in Measure, since the exact zero expected below needs both fluxes
  // integrated alike.
  ReadFilters(Data(""), kIntRuleTrapezoid, set, keep, console);
  ASSERT_EQ(keep, 1);
  Spectrum vega;
  RecordSource src;
  ASSERT_TRUE(OpenOld(Data("VegaLR.dat"), src));
  std::string label;
  std::int32_t n = 0;
  ASSERT_EQ(ListRead(src, {ListItem::Text(&label), ListItem::Int(&n)}), IoStatus::kOk);
  // Sized before the loop because ListRead stores through pointers to the elements.
  vega.x.resize(n);
  vega.y.resize(n);
  for (std::int32_t i = 0; i < n; ++i) {
    ASSERT_EQ(ListRead(src, {ListItem::Real(&vega.x[i]), ListItem::Real(&vega.y[i])}),
              IoStatus::kOk);
  }
  Outputs out;
  Measure(vega, set, out, keep);
  ASSERT_EQ(keep, 1);
  ASSERT_EQ(out.slot.mag.size(), static_cast<std::size_t>(set.Nfilters));
  for (int m = 0; m < set.Nfilters; ++m) {
    // Exactly zero only if the measured flux equals T_F_Vega bit for bit, so that the same
    // logarithm is subtracted from itself. The next two add an offset to z1 before subtracting,
    // which rounds, hence their tolerance.
    EXPECT_EQ(out.slot.mag[m][0], 0.0f) << set.name_fil[m];
    EXPECT_NEAR(out.slot.mag[m][1], 0.026f, 1e-5f) << set.name_fil[m];
    EXPECT_NEAR(out.slot.mag[m][2], set.M_ABVega[m], 1e-5f) << set.name_fil[m];
  }
}

}  // namespace
}  // namespace qv
