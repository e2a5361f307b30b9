/*
 * Checks the three extinction laws in two ways: bit for bit against the branch formulas written
 * out again here, and within a tolerance against a Python package. The tables pair a law and a
 * wavelength with the branch expected to serve it; the law takes the wavelength, while the branch
 * function takes x, computed as 10000 over the wavelength in float just as the law does. A TempLog
 * collects the reports, and IsKeepOn shows whether a call was out of range. The package comparison
 * is skipped when Python or the package is absent.
 */
#include "reddening/analytic_laws.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
using testing_support::kCcjReport;
using testing_support::kCcmReport;
using testing_support::LambdaBeside;
using testing_support::LambdaForX;
using testing_support::TempLog;

// The branches of the laws, evaluated as the law values are defined: integer
// powers as products from the left, coefficient times finished power, terms
// summed left to right, then the outer operations, all in float.
constexpr float kK = 0.6565431f;
// Serves both Calzetti laws between their lower limit for this branch and 6300 Å. The parentheses
// spell out plain left-to-right grouping; another grouping may round differently and change the
// last bit.
float CalBlue(float x) {
  const float x3 = (x * x) * x;
  return 1.0f + kK * (((-2.156f + 1.509f * x) - 0.198f * (x * x)) + 0.011f * x3);
}
float CalRed(float x) { return 1.0f + kK * (-1.857f + 1.04f * x); }
// The division by 4.05 comes last, on the finished sum; dividing the coefficients beforehand could
// round differently.
float CcjFarUv(float x) {
  const float x3 = (x * x) * x;
  return (((5.472f + 0.671f * x) - 0.009218f * (x * x)) + 0.00262f * x3) / 4.05f;
}
// The 3.1 here and in the other Ccm functions must equal the RV that CallLaw passes.
float CcmFarUv(float x) {
  const float y = x - 8.0f;
  const float y3 = (y * y) * y;
  const float a = ((-1.073f - 0.628f * y) + 0.137f * (y * y)) - 0.070f * y3;
  const float b = ((13.670f + 4.257f * y) - 0.420f * (y * y)) + 0.374f * y3;
  return a + b / 3.1f;
}
// At x = 5.9 y is zero, so Fa and Fb vanish and the curve has no step there. At x = 4.67 s is zero
// and the bump terms peak, at 0.104 / 0.341, about 0.305, in a, and 1.206 / 0.263, about 4.59, in
// b.
float CcmUv(float x) {
  float Fa = 0.0f, Fb = 0.0f;
  if (x >= 5.9f) {
    const float y = x - 5.9f;
    Fa = -0.04473f * (y * y) - 0.009779f * ((y * y) * y);
    Fb = 0.2130f * (y * y) + 0.1207f * ((y * y) * y);
  }
  const float s = (x - 4.67f) * (x - 4.67f);
  const float a = ((1.752f - 0.316f * x) - 0.104f / (s + 0.341f)) + Fa;
  const float b = ((-3.090f + 1.825f * x) + 1.206f / (s + 0.263f)) + Fb;
  return a + b / 3.1f;
}
float CcmOptical(float x) {
  const float y = x - 1.82f;
  float p[8];
  p[1] = y;
  // Each power is the one before times y, the same chain of products as in the law; std::pow could
  // round differently. p[0] is not set and not read.
  for (int k = 2; k < 8; ++k) p[k] = p[k - 1] * y;
  const float a = 1.0f + 0.17699f * p[1] - 0.50447f * p[2] - 0.02427f * p[3] +
                  0.72085f * p[4] + 0.01979f * p[5] - 0.77530f * p[6] + 0.32999f * p[7];
  const float b = 1.41338f * p[1] + 2.28305f * p[2] + 1.07233f * p[3] - 5.38434f * p[4] -
                  0.62251f * p[5] + 5.30260f * p[6] - 2.09002f * p[7];
  return a + b / 3.1f;
}
float CcmInfrared(float x) {
  const float p = std::pow(x, 1.61f);
  return 0.574f * p + (-0.527f * p) / 3.1f;
}
// Gives the zero that an out-of-range call returns. Its address also marks the out-of-range rows
// in the case table.
float OutOfRange(float) { return 0.0f; }

// Stricter than ==, which treats 0.0 and -0.0 as equal.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

enum class Law { kCal, kCcj, kCcm };

float CallLaw(Law law, float lambda, FitLog& log, std::int32_t& IsKeepOn) {
  switch (law) {
    case Law::kCal:
      return CALR_LawOPT(lambda, log, IsKeepOn);
    case Law::kCcj:
      return CCJR_LawOPT(lambda, log, IsKeepOn);
    default:
      return CCMR_LawOPT(lambda, 3.1f, log, IsKeepOn);
  }
}

// Which branch serves each wavelength at and around the range ends and the
// branch limits, bit for bit, and what an out-of-range wavelength costs.
TEST(AnalyticLaws, BranchAtEveryLimit) {
  // Merely a direction for std::nextafter: the step is to the neighbouring float, so 6300 becomes
  // about 6300.0005.
  const float above = 1.0e9f;
  struct Case {
    Law law;
    const char* name;
    float lambda;
    float (*branch)(float);
  };
  // Limits are tried at the value itself and at a neighbouring float. Where two CCM ranges both
  // include a limit, the law's earlier test wins: x = 8 belongs to the far ultraviolet, 3.3 to the
  // ultraviolet and 1.1 to the optical branch.
  const Case cases[] = {
      {Law::kCal, "CAL 1200", 1200.0f, CalBlue},
      {Law::kCal, "CAL below 1200", std::nextafter(1200.0f, 0.0f), OutOfRange},
      {Law::kCal, "CAL V band", 5500.0f, CalBlue},
      {Law::kCal, "CAL 6300", 6300.0f, CalBlue},
      {Law::kCal, "CAL above 6300", std::nextafter(6300.0f, above), CalRed},
      {Law::kCal, "CAL 22000", 22000.0f, CalRed},
      {Law::kCal, "CAL above 22000", std::nextafter(22000.0f, above), OutOfRange},
      {Law::kCal, "CAL 912", 912.0f, OutOfRange},
      {Law::kCcj, "CCJ 911", 911.0f, OutOfRange},
      {Law::kCcj, "CCJ below 912", std::nextafter(912.0f, 0.0f), OutOfRange},
      {Law::kCcj, "CCJ 912", 912.0f, CcjFarUv},
      {Law::kCcj, "CCJ 1500", 1500.0f, CcjFarUv},
      {Law::kCcj, "CCJ 1846", 1846.0f, CcjFarUv},
      {Law::kCcj, "CCJ above 1846", std::nextafter(1846.0f, above), CalBlue},
      {Law::kCcj, "CCJ 1847", 1847.0f, CalBlue},
      {Law::kCcj, "CCJ 6300", 6300.0f, CalBlue},
      {Law::kCcj, "CCJ above 6300", std::nextafter(6300.0f, above), CalRed},
      {Law::kCcj, "CCJ 22001", 22001.0f, CalRed},
      {Law::kCcj, "CCJ 31149", 31149.0f, CalRed},
      {Law::kCcj, "CCJ above 31149", std::nextafter(31149.0f, above), OutOfRange},
      {Law::kCcm, "CCM 999", 999.0f, OutOfRange},
      {Law::kCcm, "CCM below 1000", std::nextafter(1000.0f, 0.0f), OutOfRange},
      {Law::kCcm, "CCM x = 10", 1000.0f, CcmFarUv},
      {Law::kCcm, "CCM x = 8", 1250.0f, CcmFarUv},
      {Law::kCcm, "CCM x below 8", LambdaBeside(8.0f, false), CcmUv},
      {Law::kCcm, "CCM x above 5.9", LambdaBeside(5.9f, true), CcmUv},
      {Law::kCcm, "CCM x = 5.9", LambdaForX(5.9f), CcmUv},
      {Law::kCcm, "CCM x below 5.9", LambdaBeside(5.9f, false), CcmUv},
      {Law::kCcm, "CCM bump", 2175.0f, CcmUv},
      {Law::kCcm, "CCM x = 3.3", LambdaForX(3.3f), CcmUv},
      {Law::kCcm, "CCM x below 3.3", LambdaBeside(3.3f, false), CcmOptical},
      {Law::kCcm, "CCM V band", 5500.0f, CcmOptical},
      {Law::kCcm, "CCM x = 1.1", LambdaForX(1.1f), CcmOptical},
      {Law::kCcm, "CCM x below 1.1", LambdaBeside(1.1f, false), CcmInfrared},
      {Law::kCcm, "CCM 33333", 33333.0f, CcmInfrared},
      // The limit is x = 0.3 per micron, that is 10000/0.3 = 33333.33 Å.
      {Law::kCcm, "CCM x = 0.3", LambdaForX(0.3f), CcmInfrared},
      {Law::kCcm, "CCM x below 0.3", LambdaBeside(0.3f, false), OutOfRange},
      {Law::kCcm, "CCM 33334", 33334.0f, OutOfRange},
      {Law::kCcm, "CCM zero wavelength", 0.0f, OutOfRange},
      {Law::kCcm, "CCM negative wavelength", -5000.0f, OutOfRange},
  };
  for (const Case& c : cases) {
    // Zero is a fair input only for an out-of-range row; elsewhere it would make x infinite and
    // the comparison meaningless.
    if (c.branch != OutOfRange) {
      ASSERT_NE(c.lambda, 0.0f) << c.name << ": no such wavelength";
    }
    const std::string& report = c.law == Law::kCal   ? kCalReport
                                : c.law == Law::kCcj ? kCcjReport
                                                     : kCcmReport;
    const bool out = c.branch == OutOfRange;
    // Starting from both values shows that an in-range call leaves the flag alone, rather than
    // setting it to 1, and that an out-of-range call ends with 0.
    for (const std::int32_t keep_on : {1, 0}) {
      // A new log for each call, so the content checked below comes from this call alone.
      TempLog temp("branch");
      std::int32_t IsKeepOn = keep_on;
      const float q = CallLaw(c.law, c.lambda, temp.log, IsKeepOn);
      // For the zero wavelength this divides to infinity, which does no harm because OutOfRange
      // ignores its argument.
      const float expected = c.branch(10000.0f / c.lambda);
      EXPECT_TRUE(SameBits(q, expected))
          << c.name << " (lambda " << c.lambda << "): " << q << " vs " << expected;
      EXPECT_EQ(IsKeepOn, out ? 0 : keep_on) << c.name;
      EXPECT_EQ(temp.Content(), out ? report : "<missing>") << c.name;
    }
  }
}

// Every value comes out bit for bit as the defined order of operations gives
// it, across each branch (the last bit shows in the spectrum table).
TEST(AnalyticLaws, BitsFollowTheDefinedOrder) {
  struct Sweep {
    Law law;
    const char* name;
    float lo, hi;  // wavelengths, Å
    float (*branch)(float);
  };
  // Sweeps stay within one branch. Thus 3030 Å gives x = 3.3003, still ultraviolet, and 3030.5 Å
  // gives 3.2998, already optical; 9090 Å and 9091 Å lie on either side of x = 1.1 in the same
  // way.
  const Sweep sweeps[] = {
      {Law::kCal, "CAL blue", 1200.0f, 6300.0f, CalBlue},
      {Law::kCal, "CAL red", 6300.5f, 22000.0f, CalRed},
      {Law::kCcj, "CCJ far UV", 912.0f, 1846.0f, CcjFarUv},
      {Law::kCcj, "CCJ blue", 1846.5f, 6300.0f, CalBlue},
      {Law::kCcj, "CCJ red", 6300.5f, 31149.0f, CalRed},
      {Law::kCcm, "CCM far UV", 1000.0f, 1250.0f, CcmFarUv},
      {Law::kCcm, "CCM UV", 1250.5f, 3030.0f, CcmUv},
      {Law::kCcm, "CCM optical", 3030.5f, 9090.0f, CcmOptical},
      {Law::kCcm, "CCM infrared", 9091.0f, 33333.0f, CcmInfrared},
  };
  TempLog temp("bits");
  for (const Sweep& s : sweeps) {
    int mismatches = 0;
    // 2001 wavelengths with both ends included; for the CAL blue sweep the step is 5100 / 2000 =
    // 2.55 Å.
    for (int k = 0; k <= 2000; ++k) {
      const float lambda = s.lo + (s.hi - s.lo) * (static_cast<float>(k) / 2000.0f);
      std::int32_t IsKeepOn = 1;
      const float q = CallLaw(s.law, lambda, temp.log, IsKeepOn);
      const float expected = s.branch(10000.0f / lambda);
      // The count rises on each mismatch, but just the first three of a sweep are printed, so a
      // wrong formula does not flood the output.
      if (!SameBits(q, expected) && ++mismatches <= 3) {
        ADD_FAILURE() << s.name << " at " << lambda << ": " << q << " vs " << expected;
      }
    }
    EXPECT_EQ(mismatches, 0) << s.name;
  }
  // The log is shared by the sweeps, so a single out-of-range call in one of them would show here.
  EXPECT_EQ(temp.Content(), "<missing>");
}

// Values a user can check by eye; in range, IsKeepOn and the log are untouched.
TEST(AnalyticLaws, NamedValues) {
  TempLog temp("named");
  std::int32_t IsKeepOn = 1;
  const float cal_v = CALR_LawOPT(5500.0f, temp.log, IsKeepOn);
  const float ccj_v = CCJR_LawOPT(5500.0f, temp.log, IsKeepOn);
  const float ccm_v = CCMR_LawOPT(5500.0f, 3.1f, temp.log, IsKeepOn);
  // At 5500 Å x is about 1.818 and the bracket in the blue branch comes to about -0.0008, so q is
  // about 0.9995. CCM has y of about -0.0018 there and gives about 0.99885, hence its wider bound.
  EXPECT_TRUE(cal_v < 1.0f && cal_v > 0.999f) << cal_v;
  EXPECT_TRUE(ccj_v < 1.0f && ccj_v > 0.999f) << ccj_v;
  EXPECT_TRUE(ccm_v < 1.0f && ccm_v > 0.99f) << ccm_v;
  // x is about 10.965, the polynomial sums to about 15.175, and dividing by 4.05 gives 3.747.
  EXPECT_NEAR(CCJR_LawOPT(912.0f, temp.log, IsKeepOn), 3.75f, 0.01f);
  // At the upper limit the red line has almost reached zero: x is about 0.32104 and q about 5e-6,
  // still positive.
  const float tail = CCJR_LawOPT(31149.0f, temp.log, IsKeepOn);
  EXPECT_TRUE(tail > 0.0f && tail < 1.0e-4f) << tail;
  // Discontinuity at 6300 Å: the linear branch starts above the polynomial.
  const float at = CALR_LawOPT(6300.0f, temp.log, IsKeepOn);
  const float after = CALR_LawOPT(std::nextafter(6300.0f, 7000.0f), temp.log, IsKeepOn);
  // The two branches give brackets of about -0.2156 and -0.2062 at this point; their difference
  // times 0.6565 is a step of about 0.0062.
  EXPECT_GT(after - at, 0.005f);
  EXPECT_EQ(IsKeepOn, 1);
  EXPECT_EQ(temp.Content(), "<missing>");
}

// Each out-of-range call adds one whole report after those kept before it.
TEST(AnalyticLaws, ReportsAppendInCallOrder) {
  TempLog temp("append");
  std::int32_t IsKeepOn = 1;
  EXPECT_EQ(CALR_LawOPT(100.0f, temp.log, IsKeepOn), 0.0f);
  // In range, so it must return its value and add no report, although the flag is already 0 from
  // the call before.
  EXPECT_EQ(CCMR_LawOPT(5500.0f, 3.1f, temp.log, IsKeepOn), CcmOptical(10000.0f / 5500.0f));
  // 50000 Å gives x = 0.2, under the CCM limit of 0.3. The next two calls lie above 31149 and
  // 22000 Å, the upper limits of their laws.
  EXPECT_EQ(CCMR_LawOPT(50000.0f, 3.1f, temp.log, IsKeepOn), 0.0f);
  EXPECT_EQ(CCJR_LawOPT(40000.0f, temp.log, IsKeepOn), 0.0f);
  EXPECT_EQ(CALR_LawOPT(30000.0f, temp.log, IsKeepOn), 0.0f);
  // The in-range call in between must not have set the flag back to 1.
  EXPECT_EQ(IsKeepOn, 0);
  EXPECT_EQ(temp.Content(), kCalReport + kCcmReport + kCcjReport + kCalReport);
  EXPECT_EQ(SplitReports(temp.log),
            (std::vector<std::string>{kCalReport, kCcmReport, kCcjReport, kCalReport}));
}

// The laws' reports are for the fit's log only: nothing of them reaches the
// console or standard error. Each is kept whole, a wavelength met again
// making its report again.
TEST(AnalyticLaws, ReportsAreKeptForTheLogOnly) {
  TempLog temp("kept");
  std::int32_t IsKeepOn = 1;
  CCJR_LawOPT(500.0f, temp.log, IsKeepOn);
  CCJR_LawOPT(500.0f, temp.log, IsKeepOn);
  EXPECT_EQ(temp.Content(), kCcjReport + kCcjReport);
  // `ends` holds running end positions in the log text, not lengths, so the second entry is twice
  // the size of one report.
  EXPECT_EQ(temp.log.ends, (std::vector<std::size_t>{kCcjReport.size(), 2 * kCcjReport.size()}));
  EXPECT_EQ(temp.out.console(), "");
  EXPECT_EQ(temp.out.ErrorText(), "");
}

// ---------------------------------------------------------------------------
// Comparison with an independent implementation of the published curves:
// Debian's python3-extinction, run by /usr/bin/python3. Its functions return
// A(λ) in magnitudes for a given A_V, so A_V = 1 gives q = A(λ)/A(V).

constexpr const char* kPython = "/usr/bin/python3";

// Exit status 3 is kept for a failed import, which RunPeer tells apart from other failures.
// atleast_1d keeps a file with one wavelength an array, and %.17g writes enough digits to give
// back the same double.
constexpr const char* kPeerScript = R"(
import sys
try:
    import numpy
    import extinction
except ImportError:
    sys.exit(3)
law, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
wave = numpy.atleast_1d(numpy.loadtxt(source, dtype=numpy.float64))
if law == "ccm89":
    q = extinction.ccm89(wave, 1.0, 3.1)
else:
    q = extinction.calzetti00(wave, 1.0, 4.05)
with open(target, "w") as out:
    for value in q:
        out.write("%.17g\n" % value)
)";

// Runs the peer on `lambdas`; false (with `why`) when it cannot be run.
bool RunPeer(const char* law, const std::vector<float>& lambdas, std::vector<double>& q,
             std::string& why) {
  // The process id and the law keep the files of parallel runs and of different laws apart.
  const std::string stem =
      ::testing::TempDir() + "qv_peer_" + std::to_string(::getpid()) + "_" + law;
  const std::string script = stem + ".py", source = stem + ".in", target = stem + ".out";
  std::FILE* f = std::fopen(script.c_str(), "w");
  // The comma expression sets `why` and then returns false.
  if (f == nullptr) return why = "cannot write " + script, false;
  std::fputs(kPeerScript, f);
  std::fclose(f);
  f = std::fopen(source.c_str(), "w");
  if (f == nullptr) return why = "cannot write " + source, false;
  // Nine significant digits bring back the same float, so the peer works on exactly the
  // wavelengths the law is given.
  for (const float lambda : lambdas) std::fprintf(f, "%.9g\n", static_cast<double>(lambda));
  std::fclose(f);
  const std::string command = std::string(kPython) + " " + script + " " + law + " " + source +
                              " " + target + " 2>/dev/null";
  const int status = std::system(command.c_str());
  q.clear();
  // The result file is read only after exit status 0, so output from a failed run is not taken for
  // values.
  if (status == 0 && (f = std::fopen(target.c_str(), "r")) != nullptr) {
    double value = 0.0;
    while (std::fscanf(f, "%lf", &value) == 1) q.push_back(value);
    std::fclose(f);
  }
  // The files are removed before the status is judged, so a failed run leaves none of them behind
  // either.
  std::remove(script.c_str());
  std::remove(source.c_str());
  std::remove(target.c_str());
  if (status != 0) {
    // std::system returns a wait status, so the exit code must be taken out with WEXITSTATUS
    // before it is compared with 3.
    why = WIFEXITED(status) && WEXITSTATUS(status) == 3
              ? "python3-extinction is not installed (apt-get install python3-extinction)"
              : "the python3-extinction peer failed: " + command;
    return false;
  }
  return true;
}

// Wavelengths (Å) spread evenly in x = 10000/λ over [x_lo, x_hi].
void SpreadInX(float x_lo, float x_hi, int count, std::vector<float>& out) {
  for (int k = 0; k < count; ++k) {
    // Points sit at the middle of equal steps, so the ends are not hit: 60 points over 8.001 to
    // 9.999 are 0.0333 apart and start at about 8.0177.
    const double x = x_lo + (x_hi - x_lo) * (k + 0.5) / count;
    out.push_back(static_cast<float>(10000.0 / x));
  }
}

// `peer_law` goes to the script as its first argument, where "ccm89" selects that curve and other
// text selects calzetti00.
struct PeerCase {
  const char* peer_law;
  Law law;
  const char* name;
  std::vector<float> lambdas;
};

// Must return void, because the fatal assertions and GTEST_SKIP leave by a plain return. That
// return ends this function alone, not the test that called it.
void CompareWithPeer(const PeerCase& c) {
  std::vector<double> peer;
  std::string why;
  if (!RunPeer(c.peer_law, c.lambdas, peer, why)) {
    // Matches the start of the message set in RunPeer; if the wording changes there, a missing
    // package would fail the test instead of skipping it.
    if (why.rfind("python3-extinction is not installed", 0) == 0) GTEST_SKIP() << why;
    FAIL() << why;
  }
  // Fatal, since the loop below indexes `peer` by the positions of `lambdas`.
  ASSERT_EQ(peer.size(), c.lambdas.size()) << c.name;
  double worst = 0.0;
  TempLog temp("peer");
  FitLog& log = temp.log;
  for (std::size_t k = 0; k < c.lambdas.size(); ++k) {
    std::int32_t IsKeepOn = 1;
    const float q = CallLaw(c.law, c.lambdas[k], log, IsKeepOn);
    ASSERT_EQ(IsKeepOn, 1) << c.name << " lambda " << c.lambdas[k];
    // The peer computes in double and the law in float, so they are compared within a tolerance
    // and not by bits.
    EXPECT_NEAR(q, peer[k], 1.0e-5) << c.name << " lambda " << c.lambdas[k];
    worst = std::fmax(worst, std::fabs(q - peer[k]));
  }
  std::printf("[   PEER   ] %s: %zu wavelengths, largest |q - peer| = %.3g\n", c.name,
              c.lambdas.size(), worst);
}

TEST(AnalyticLaws, AgreeWithPythonExtinction) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << kPython << " is not available";
  std::vector<float> ccm;
  // Far ultraviolet, optical and infrared; the ultraviolet branch is left out
  // because this law centres both bump terms at x = 4.67.
  SpreadInX(8.001f, 9.999f, 60, ccm);
  SpreadInX(1.101f, 3.299f, 100, ccm);
  SpreadInX(0.301f, 1.099f, 60, ccm);
  std::vector<float> calzetti;
  for (int k = 0; k < 240; ++k) {
    // Wavelengths grow by a constant factor, from 1200.5 Å at k = 0 to about 21999 Å at k = 239,
    // inside the CAL range at both ends.
    const float lambda = 1200.5f * std::pow(21999.0f / 1200.5f, static_cast<float>(k) / 239.0f);
    // The curve jumps by about 0.006 at 6300 Å, far more than the 1e-5 allowed, so close to it a
    // different choice of branch would count as an error.
    if (std::fabs(lambda - 6300.0f) > 1.0f) calzetti.push_back(lambda);
  }
  std::vector<float> extended;
  for (const float lambda : calzetti) {
    // Below 1846 Å the extended law uses its own polynomial, which is not the curve the peer is
    // asked for.
    if (lambda > 1847.0f) extended.push_back(lambda);
  }
  const PeerCase cases[] = {
      {"ccm89", Law::kCcm, "CCM", ccm},
      {"calzetti00", Law::kCal, "CAL", calzetti},
      {"calzetti00", Law::kCcj, "CCJ", extended},
  };
  for (const PeerCase& c : cases) {
    // Guards against lists so thinned by the filters that the comparison proves little; the CCM
    // list has 60 + 100 + 60 = 220 entries.
    ASSERT_GE(c.lambdas.size(), c.law == Law::kCcj ? 150u : 200u) << c.name;
    CompareWithPeer(c);
    // A skip inside CompareWithPeer returns here, and the remaining cases would need the same
    // absent package.
    if (IsSkipped()) return;
  }
}

}  // namespace
}  // namespace qv
