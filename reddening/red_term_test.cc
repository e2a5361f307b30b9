#include "reddening/red_term.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reports/console.h"
#include "reddening/law_test_support.h"
#include "reddening/reddening.h"

namespace qv {
namespace {

using testing_support::kCalReport;
using testing_support::kCcmReport;
using testing_support::TempLog;

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += text;
  return out;
}

std::vector<float> Grid(float first, float step, int count) {
  std::vector<float> grid;
  for (int k = 0; k < count; ++k) grid.push_back(first + step * static_cast<float>(k));
  return grid;
}

std::vector<float> Join(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool PositiveZero(float v) { return v == 0.0f && !std::signbit(v); }

// Runs EvalRedTerm and checks every slot: points whose law value is out of
// range and the point at lbd_norm hold +0, the others the ordinary term, and
// slots past the grid 0.
struct Scenario {
  const char* name;
  const char* code;
  LawCode law;
  std::vector<float> b_lambda;
  float lbd_norm;
  std::int32_t keep_on_before;
  std::int32_t keep_on_after;
  std::string log;  // expected reports, as the fit's log would hold them
};

void Check(const Scenario& s) {
  TempLog temp("scenario");
  std::vector<float> red_term = {7.0f, 7.0f};  // stale content must not survive
  float qlbdnorm = 123.0f;
  std::int32_t IsKeepOn = s.keep_on_before;
  EvalRedTerm(s.b_lambda, red_term, s.lbd_norm, qlbdnorm, s.code, temp.log, IsKeepOn);

  const LawValue norm = EvaluateLaw(s.law, s.lbd_norm);
  EXPECT_EQ(qlbdnorm, norm.q) << s.name;
  EXPECT_EQ(IsKeepOn, s.keep_on_after) << s.name;
  EXPECT_EQ(temp.Content(), s.log) << s.name;
  EXPECT_EQ(temp.out.console(), "") << s.name;
  EXPECT_EQ(temp.out.ErrorText(), "") << s.name;
  ASSERT_EQ(red_term.size(), s.b_lambda.size()) << s.name;
  std::size_t N = 0;
  for (const float lambda : s.b_lambda) N += lambda >= 0.0f ? 1 : 0;
  for (std::size_t i = 0; i < red_term.size(); ++i) {
    if (i >= N) {
      EXPECT_TRUE(PositiveZero(red_term[i])) << s.name << " slot " << i + 1;
      continue;
    }
    const LawValue value = EvaluateLaw(s.law, s.b_lambda[i]);
    if (!value.in_range || s.b_lambda[i] == s.lbd_norm) {
      EXPECT_TRUE(PositiveZero(red_term[i])) << s.name << " slot " << i + 1;
    } else {
      EXPECT_EQ(red_term[i], -((value.q - norm.q) * 0.4f)) << s.name << " slot " << i + 1;
    }
  }
}

TEST(EvalRedTerm, Scenarios) {
  const std::vector<float> red = Grid(6000.0f, 250.0f, 13);       // 6000 .. 9000 Å
  const std::vector<float> uv = Grid(1000.0f, 50.0f, 8);          // 1000 .. 1350 Å
  const std::vector<float> optical = Grid(3000.0f, 100.0f, 40);   // 3000 .. 6900 Å
  const Scenario scenarios[] = {
      {"ordinary fit", "CCM", LawCode::kCCM, optical, 5500.0f, 1, 1, "<missing>"},
      {"grid point at lbd_norm", "GD3", LawCode::kGD3, optical, 4000.0f, 1, 1, "<missing>"},
      // Every point from 1000 to 1150 Å costs one report and an unreddened
      // point; the fit's flag is not touched by them.
      {"CAL from 1000 A", "CAL", LawCode::kCAL, Join(uv, optical), 5500.0f, 1, 1,
       Repeat(kCalReport, 4)},
      {"CAL from 1000 A, fit already failed", "CAL", LawCode::kCAL, Join(uv, optical),
       5500.0f, 0, 0, Repeat(kCalReport, 4)},
      // Redward of lbd_norm a falling law makes every term positive.
      {"all terms positive", "CCM", LawCode::kCCM, red, 5000.0f, 1, 0, "<missing>"},
      {"all positive but one at lbd_norm", "CCM", LawCode::kCCM, Join({5000.0f}, red), 5000.0f,
       1, 1, "<missing>"},
      {"all positive but one out of range", "CCM", LawCode::kCCM, Join(red, {40000.0f}),
       5000.0f, 1, 1, kCcmReport},
      {"empty grid", "CCM", LawCode::kCCM, {}, 5500.0f, 1, 0, "<missing>"},
      {"empty grid, lbd_norm out of range", "CAL", LawCode::kCAL, {}, 1000.0f, 1, 0, kCalReport},
      // lbd_norm out of range: its report, q(lbd_norm) 0, terms -0.4·q(λ).
      {"lbd_norm out of range", "CAL", LawCode::kCAL, optical, 1000.0f, 1, 0, kCalReport},
      {"lbd_norm out of range and on the grid", "CAL", LawCode::kCAL, Join({1000.0f}, optical),
       1000.0f, 1, 0, Repeat(kCalReport, 2)},
      {"fill values past the grid", "GD1", LawCode::kGD1,
       Join(optical, {-999.0f, -999.0f, -999.0f}), 5500.0f, 1, 1, "<missing>"},
      {"grid of one point at lbd_norm", "GD2", LawCode::kGD2, {5500.0f}, 5500.0f, 1, 1,
       "<missing>"},
  };
  for (const Scenario& s : scenarios) Check(s);
}

// The law is chosen by its exact code with trailing blanks ignored; anything
// else names the CCJ law. 1100 Å tells CAL (out of range) from CCJ, 3000 Å
// tells the others apart.
TEST(EvalRedTerm, LawSelection) {
  struct Case {
    const char* code;
    LawCode law;
  };
  const Case cases[] = {
      {"CAL", LawCode::kCAL},     {"CAL   ", LawCode::kCAL}, {" CAL", LawCode::kCCJ},
      {"cal", LawCode::kCCJ},     {"CCJ", LawCode::kCCJ},    {"CCM", LawCode::kCCM},
      {"CCM  ", LawCode::kCCM},   {"ccm", LawCode::kCCJ},    {"GD1", LawCode::kGD1},
      {"GD2", LawCode::kGD2},     {"GD3 ", LawCode::kGD3},   {"GD4", LawCode::kCCJ},
      {"", LawCode::kCCJ},        {"CCMR", LawCode::kCCJ},   {"CA", LawCode::kCCJ},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectLaw(c.code), c.law) << "'" << c.code << "'";
    for (const float lambda : {1100.0f, 3000.0f}) {
      TempLog temp("select");
      std::vector<float> red_term;
      float qlbdnorm = -1.0f;
      std::int32_t IsKeepOn = 1;
      EvalRedTerm({}, red_term, lambda, qlbdnorm, c.code, temp.log, IsKeepOn);
      EXPECT_EQ(qlbdnorm, EvaluateLaw(c.law, lambda).q) << "'" << c.code << "' at " << lambda;
    }
  }
  // The laws really differ at those wavelengths.
  EXPECT_FALSE(EvaluateLaw(LawCode::kCAL, 1100.0f).in_range);
  EXPECT_TRUE(EvaluateLaw(LawCode::kCCJ, 1100.0f).in_range);
  const LawCode others[] = {LawCode::kCAL, LawCode::kCCM, LawCode::kGD1, LawCode::kGD2,
                            LawCode::kGD3};
  for (const LawCode a : others) {
    for (const LawCode b : others) {
      if (a != b) {
        EXPECT_NE(EvaluateLaw(a, 3000.0f).q, EvaluateLaw(b, 3000.0f).q);
      }
    }
  }
}

// A grid point whose law value equals q(lbd_norm) without being lbd_norm
// gets -0.0, which the tables print with its sign.
TEST(EvalRedTerm, EqualLawValueGivesNegativeZero) {
  float lbd_norm = 5000.0f;
  float other = 0.0f;
  for (int k = 0; k < 1000 && other == 0.0f; ++k) {
    const float next = std::nextafter(lbd_norm, 1.0e9f);
    if (EvaluateLaw(LawCode::kCCJ, next).q == EvaluateLaw(LawCode::kCCJ, lbd_norm).q) {
      other = next;
    } else {
      lbd_norm = next;
    }
  }
  ASSERT_NE(other, 0.0f) << "no neighbouring wavelengths share a law value";
  TempLog temp("negzero");
  std::vector<float> red_term;
  float qlbdnorm = 0.0f;
  std::int32_t IsKeepOn = 1;
  EvalRedTerm({lbd_norm, other}, red_term, lbd_norm, qlbdnorm, "CCJ", temp.log, IsKeepOn);
  ASSERT_EQ(red_term.size(), 2u);
  EXPECT_TRUE(PositiveZero(red_term[0]));
  EXPECT_TRUE(red_term[1] == 0.0f && std::signbit(red_term[1]));
  EXPECT_EQ(IsKeepOn, 1);
}

// With the CCM law and lbd_norm in the V band, q(lbd_norm) is the computed
// value, a little below 1.
TEST(EvalRedTerm, NormalisationValueIsNotForcedToOne) {
  TempLog temp("vband");
  std::vector<float> red_term;
  float qlbdnorm = 0.0f;
  std::int32_t IsKeepOn = 1;
  EvalRedTerm(Grid(4000.0f, 10.0f, 300), red_term, 5500.0f, qlbdnorm, "CCM", temp.log,
              IsKeepOn);
  EXPECT_TRUE(qlbdnorm < 1.0f && qlbdnorm > 0.99f) << qlbdnorm;
  EXPECT_EQ(IsKeepOn, 1);
}

// The same grid again and again with each law in turn, and grids that
// differ from it in one wavelength by one unit in the last place, or in their
// length, with the values kept from grid to grid and with none kept: every
// term is the law's own value at its wavelength, whatever was evaluated
// before.
TEST(EvalRedTerm, RepeatedGridsGiveEachLawsOwnValues) {
  const std::vector<float> grid = Grid(900.0f, 250.0f, 200);  // 900 to 50650 Å
  const std::vector<float> nudged = [&grid] {
    std::vector<float> g = grid;
    g[57] = std::nextafter(g[57], 1e9f);
    return g;
  }();
  const std::vector<float> shorter(grid.begin(), grid.end() - 1);
  const char* codes[] = {"CAL", "CCM", "GD1", "CCJ", "GD3", "CAL", "GD1"};
  const float lbd_norm = 5500.0f;
  KeptLawValues kept;
  for (KeptLawValues* use : {&kept, &kept, static_cast<KeptLawValues*>(nullptr)}) {
    for (const char* code : codes) {
      for (const std::vector<float>* g : {&grid, &nudged, &shorter, &grid}) {
        TempLog temp("again");
        std::vector<float> red_term;
        float qlbdnorm = 0.0f;
        std::int32_t IsKeepOn = 1;
        EvalRedTerm(*g, red_term, lbd_norm, qlbdnorm, code, temp.log, IsKeepOn, use);
        const LawCode law = SelectLaw(code);
        ASSERT_EQ(qlbdnorm, EvaluateLaw(law, lbd_norm).q) << code;
        int out_of_range = 0;
        for (std::size_t i = 0; i < g->size(); ++i) {
          const LawValue v = EvaluateLaw(law, (*g)[i]);
          const float want = v.in_range ? -((v.q - qlbdnorm) * 0.4f) : 0.0f;
          if (!v.in_range) ++out_of_range;
          ASSERT_EQ(std::memcmp(&red_term[i], &want, sizeof want), 0)
              << code << " at " << (*g)[i] << ": " << red_term[i] << " vs " << want;
        }
        EXPECT_EQ(temp.log.ends.size(), static_cast<std::size_t>(out_of_range)) << code;
      }
    }
  }
}

// Each law takes its documented ends, and its ends in float are the last
// wavelengths it takes: the next float outward is outside.
TEST(LawEnds, DocumentedEndsAndTheFloatsBeyond) {
  const struct {
    LawCode law;
    float first, last;  // as the README gives the range
  } laws[] = {{LawCode::kCAL, 1200.0f, 22000.0f}, {LawCode::kCCJ, 912.0f, 31149.0f},
              {LawCode::kCCM, 1000.0f, 33333.0f}, {LawCode::kGD1, 1194.0f, 21978.0f},
              {LawCode::kGD2, 1194.0f, 21978.0f}, {LawCode::kGD3, 1194.0f, 21978.0f}};
  for (const auto& l : laws) {
    const int code = static_cast<int>(l.law);
    EXPECT_TRUE(EvaluateLaw(l.law, l.first).in_range) << code;
    EXPECT_TRUE(EvaluateLaw(l.law, l.last).in_range) << code;
    const LawEnds ends = EndsOf(l.law);
    EXPECT_LE(ends.first, l.first) << code;
    EXPECT_GE(ends.last, l.last) << code;
    EXPECT_LT(ends.last, l.last * 1.0001f) << code;
    EXPECT_TRUE(EvaluateLaw(l.law, ends.first).in_range) << code;
    EXPECT_TRUE(EvaluateLaw(l.law, ends.last).in_range) << code;
    EXPECT_FALSE(EvaluateLaw(l.law, std::nextafter(ends.first, 0.0f)).in_range) << code;
    EXPECT_FALSE(EvaluateLaw(l.law, std::nextafter(ends.last, 1e9f)).in_range) << code;
  }
}

// With the law held beyond its ends the reddening term runs on without a
// step: across each end (the last float inside and the next one outside)
// the relative step is below 1e-6, and far beyond the term is the end's.
// Points outside are still reported, and without the hold they are 0.
TEST(EvalRedTerm, HeldBeyondTheLawsEnds) {
  for (const char* code : {"CAL", "CCJ", "CCM", "GD1", "GD2", "GD3"}) {
    const LawCode law = SelectLaw(code);
    const LawEnds ends = EndsOf(law);
    const std::vector<float> grid = {ends.first * 0.5f,
                                     std::nextafter(ends.first, 0.0f),
                                     ends.first,
                                     5500.0f,
                                     ends.last,
                                     std::nextafter(ends.last, 1e9f),
                                     ends.last * 1.5f};
    std::vector<float> held, plain;
    float q_held = 0.0f, q_plain = 0.0f;
    std::int32_t keep = 1;
    TempLog temp("hold");
    EvalRedTerm(grid, held, 5500.0f, q_held, code, temp.log, keep, nullptr, LawBeyond::kHold);
    EXPECT_EQ(keep, 1) << code;
    EXPECT_FALSE(temp.log.reports.empty()) << code << ": points outside are reported";
    EvalRedTerm(grid, plain, 5500.0f, q_plain, code, temp.log, keep, nullptr);
    ASSERT_EQ(held.size(), grid.size());
    for (const std::size_t across : {std::size_t{1}, std::size_t{5}}) {
      const std::size_t inside = across == 1 ? 2 : 4;
      EXPECT_LE(std::fabs(held[across] - held[inside]), 1e-6f * std::fabs(held[inside]))
          << code << " at " << grid[across];
      EXPECT_EQ(plain[across], 0.0f) << code;
    }
    EXPECT_EQ(held[0], held[2]) << code;
    EXPECT_EQ(held[6], held[4]) << code;
    EXPECT_NE(held[6], 0.0f) << code;
    for (const std::size_t inside : {std::size_t{2}, std::size_t{3}, std::size_t{4}}) {
      EXPECT_EQ(held[inside], plain[inside]) << code;
    }
  }
}

}  // namespace
}  // namespace qv
