// Processes one fit with the core library and prints its magnitudes: for
// every filter one line with the fit and filter names, the filter's mean
// wavelength (ångström) and coverages, and the magnitudes of the combined
// spectrum, the whole model and its young and old parts in the seven systems,
// comma-separated and in the order and digits of the tool's CSV catalogue
// (shortest text that reads back as the same float; empty for a value that
// was not formed).
//
//   fit_magnitudes PATH_DIR BASE_SSP FIL__DIR T_CUTGYR PHYUNITS EXT_CORR FIT_NAME DISTANCE
//
// The directories are prefixes, as in a grid file (end them with '/').
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/reports/console.h"
#include "common/version.h"
#include "fit/process_fit.h"

namespace {

constexpr float kNotFormed = -999.0f;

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
  if (value == kNotFormed) return;
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  line.append(buf, r.ptr);
}

float At(const std::vector<float>& values, std::size_t i) {
  return i < values.size() ? values[i] : kNotFormed;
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
  qv::FitState fit;
  fit.fit_name = argv[7];
  if (!ParseFloat(argv[4], run.t_cutGyr) || !ParseFloat(argv[5], run.Phyunits) ||
      !ParseInt(argv[6], run.Ext_Corr) || !ParseFloat(argv[8], fit.distance)) {
    std::fprintf(stderr, "fit_magnitudes: T_CUTGYR, PHYUNITS and DISTANCE are reals, "
                         "EXT_CORR an integer\n");
    return 2;
  }
  run.t_cut_years = run.t_cutGyr * 1.0E9f;
  run.PrintFil = 0;  // no tables: this program prints what it needs

  // The fit's console lines are kept out of this program's output, and a
  // stop that would end the tool's run comes back as an exception.
  std::string console;
  qv::CaptureConsole(&console);
  qv::ThrowOnRunStop(true);
  try {
    qv::ProcessFit(run, fit);
  } catch (const qv::RunStop& stop) {
    std::fprintf(stderr, "fit_magnitudes: the fit stopped the run (status %d)\n", stop.status);
    return 1;
  }
  qv::CaptureConsole(nullptr);
  if (!fit.measured) {
    std::fprintf(stderr, "fit_magnitudes: no magnitudes were formed (see %s.LOG)\n",
                 fit.arq_synt.c_str());
    return 1;
  }

  const qv::FilterSet& filters = fit.filters;
  for (std::int32_t m = 0; m < filters.Nfilters; ++m) {
    std::string name = filters.name_fil[m];
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string line = fit.fit_name + "," + name;
    AppendValue(line, At(filters.lamb_eff, m));
    AppendValue(line, At(fit.Cov_Filt, m));
    AppendValue(line, At(fit.Cov_Flux, m));
    for (const qv::MagSlot& slot : fit.slots) {
      for (int j = 0; j < qv::kNumSystems; ++j) {
        AppendValue(line, m < static_cast<std::int32_t>(slot.mag.size()) ? slot.mag[m][j]
                                                                            : kNotFormed);
      }
    }
    std::puts(line.c_str());
  }
  return 0;
}
