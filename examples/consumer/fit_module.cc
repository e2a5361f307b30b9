// A shared module over the core, as a Python extension or a plugin would be:
// it links the static libraries into a shared object, which works only when
// they were compiled as position-independent code. One C function, so that a
// loader can find it: the number of filters whose magnitudes one fit formed,
// or -1 when the fit formed none.
#include "fit/process_fit.h"

extern "C" int qv_fit_filter_count(const char* path_dir, const char* base_ssp,
                                   const char* fil_dir, const char* fit_name, float t_cut_gyr,
                                   float phyunits, float distance) {
  qv::RunSettings run;
  run.N_models = 1;
  run.path_DIR = path_dir;
  run.base_SSP = base_ssp;
  run.Fil__Dir = fil_dir;
  run.t_cutGyr = t_cut_gyr;
  run.Phyunits = phyunits;
  const qv::FitResult fit = qv::ProcessFit(run, fit_name, distance);
  return fit.measured ? static_cast<int>(fit.filters.size()) : -1;
}
