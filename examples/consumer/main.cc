// Processes one fit with the core library and prints what the tool's
// catalogue holds of it: for every filter one line with the fit and filter
// names, the filter's mean wavelength (ångström) and coverages, the
// magnitudes of the combined spectrum, the whole model and its young and old
// parts in the seven systems, and the fit's six mass logarithms (when it has
// a distance), comma-separated, in the order and digits of the tool's CSV
// catalogue (the shortest text that reads back as the same float; empty for a
// value that was not formed).
//
//   fit_magnitudes PATH_DIR BASE_SSP FIL__DIR T_CUTGYR PHYUNITS EXT_CORR FIT_NAME DISTANCE
//
// The directories are prefixes, as in a grid file (end them with '/').
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/version.h"
#include "fit/process_fit.h"

namespace {

bool ParseFloat(std::string_view text, float& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ParseInt(std::string_view text, int& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

void AppendValue(std::string& line, float value) {
  line += ',';
  if (std::isnan(value)) return;  // not formed
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  line.append(buf, r.ptr);
}

float At(const std::vector<float>& values, std::size_t i) {
  return i < values.size() ? values[i] : qv::kNotFormed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr,
                 "usage: fit_magnitudes PATH_DIR BASE_SSP FIL__DIR T_CUTGYR PHYUNITS EXT_CORR "
                 "FIT_NAME DISTANCE\n(built on quorvendale %s)\n",
                 qv::kVersion);
    return 2;
  }
  qv::RunSettings run;
  run.N_models = 1;
  run.path_DIR = argv[1];
  run.base_SSP = argv[2];
  run.Fil__Dir = argv[3];
  float distance = 0.0f;
  if (!ParseFloat(argv[4], run.t_cutGyr) || !ParseFloat(argv[5], run.Phyunits) ||
      !ParseInt(argv[6], run.Ext_Corr) || !ParseFloat(argv[8], distance)) {
    std::fprintf(stderr, "fit_magnitudes: T_CUTGYR, PHYUNITS and DISTANCE are reals, "
                         "EXT_CORR an integer\n");
    return 2;
  }
  run.PrintFil = 0;  // no tables: this program prints what it needs

  // The fit writes nothing and prints nothing: all it made is in the result.
  const qv::FitResult fit = qv::ProcessFit(run, argv[7], distance);
  if (fit.stop) {
    std::fprintf(stderr, "fit_magnitudes: %s\n", fit.stop->what());
    return 1;
  }
  if (!fit.measured) {
    std::fprintf(stderr, "fit_magnitudes: no magnitudes were formed:\n");
    for (const std::string& report : fit.Reports()) std::fputs(report.c_str(), stderr);
    return 1;
  }

  // Not formed (empty) for a fit without a distance.
  const qv::MassLogs& lg = fit.mass_logs;
  const float mass_logs[] = {lg.lgM2_all, lg.lgM1_all, lg.lgM2_you,
                             lg.lgM1_you, lg.lgM2_old, lg.lgM1_old};
  for (std::size_t m = 0; m < fit.filters.size(); ++m) {
    std::string line = fit.name + "," + fit.filters[m];
    AppendValue(line, At(fit.lambda_mean, m));
    AppendValue(line, At(fit.Cov_Filt, m));
    AppendValue(line, At(fit.Cov_Flux, m));
    for (int s : {qv::kCombinedSpectrum, qv::kWholeModel, qv::kYoungModel, qv::kOldModel}) {
      const qv::MagSlot& slot = fit.magnitudes[s];
      for (int j = 0; j < qv::kNumSystems; ++j) {
        AppendValue(line, m < slot.mag.size() ? slot.mag[m][j] : qv::kNotFormed);
      }
    }
    for (float v : mass_logs) AppendValue(line, v);
    std::puts(line.c_str());
  }
  return 0;
}
