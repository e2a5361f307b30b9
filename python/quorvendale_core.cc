// The compiled part of the Python package: a thin layer that converts numpy
// arrays and calls the library's own readers and photometry, so that every
// number is the command's. Tables, units and input checks are made in Python
// (python/quorvendale/); this layer returns plain arrays and texts.
//
// Library calls write their console lines to an Output the caller hands in
// (here one kept in memory) and stop a run by throwing RunStop. Every call
// here catches the stop and raises a Python exception with the library's own
// message (which names the file and the line): the interpreter never ends.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "reports/file_checks.h"
#include "reports/console.h"
#include "catalog/fit_table.h"
#include "fit/fit_output.h"
#include "fit/fit_state.h"
#include "fit/process_fit.h"
#include "photometry/filter_flux.h"
#include "photometry/photometry.h"
#include "reddening/red_term.h"

namespace py = pybind11;

namespace qv {
namespace {

// Raised for a file the library could not read; the Python side exposes it as
// quorvendale.ReadError.
struct ReadFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The library's message for an error, or the console text when the error
// came with no message (its console lines said it), without a final line end.
std::string StopMessage(const Error& error, std::string_view console) {
  const std::string_view text = error.what();
  std::string message(text.empty() ? console : text);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

py::array_t<float> ToFloats(const std::vector<float>& values) {
  py::array_t<float> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// The filter set read by the tool's reader, with what the photometry of many
// spectra needs.
class PyFilterSet {
 public:
  explicit PyFilterSet(std::string filter_dir) {
    // The tool joins names to the directory text directly.
    if (!filter_dir.empty() && filter_dir.back() != '/') filter_dir += '/';
    if (filter_dir.find(' ') != std::string::npos) {
      throw std::invalid_argument("the filter directory \"" + filter_dir +
                                  "\" holds a blank, which ends a directory for the tool");
    }
    std::int32_t keep_on = 1;
    CollectedOutput output;
    try {
      ReadFilters(filter_dir, Int_Rule, set_, keep_on, output, 0, nullptr);
    } catch (const Error& error) {
      throw ReadFailure(StopMessage(error, output.console()));
    }
    if (keep_on != 1) {
      throw ReadFailure("the filter set in \"" + filter_dir +
                        "\" could not be calibrated: " + output.console());
    }
  }

  std::vector<std::string> Names() const { return set_.name_fil; }

  py::array_t<float> LambdaMean() const {
    py::array_t<float> out(static_cast<py::ssize_t>(set_.lamb_eff.size()));
    std::copy(set_.lamb_eff.begin(), set_.lamb_eff.end(), out.mutable_data());
    return out;
  }

  // Per filter: its weighting ("photon" or "energy"), then its pivot
  // wavelength, effective width and AB and Vega zero points (BandProperties,
  // -999.0 where not formed).
  py::tuple Properties() const {
    const std::size_t n = set_.name_fil.size();
    std::vector<std::string> weighting(n);
    std::vector<float> pivot(n), width(n), zp_ab(n), zp_vega(n);
    for (std::size_t m = 0; m < n; ++m) {
      const BandProperties p = BandPropertiesOf(set_, m);
      weighting[m] = p.weighting == Weighting::kPhoton ? "photon" : "energy";
      pivot[m] = p.lambda_pivot;
      width[m] = p.width;
      zp_ab[m] = p.zp_ab;
      zp_vega[m] = p.zp_vega;
    }
    return py::make_tuple(weighting, ToFloats(pivot), ToFloats(width), ToFloats(zp_ab),
                          ToFloats(zp_vega));
  }

  // Magnitudes (7, n_spectra, n_filters), each system's values together as
  // one table column takes them, and the two coverages (n_spectra,
  // n_filters) of every spectrum of `flux` (n_spectra, n_points) on the
  // wavelengths `wave` (n_points), each spectrum through EvalFilters as the
  // fit pipeline measures one, after a check that every flux value is a
  // finite number (made here, by the threads, rather than as one more pass
  // over the whole array on one thread). `jobs` threads share the spectra; each
  // spectrum's numbers do not depend on which thread made them. Returns also
  // the console text of any spectrum whose evaluation reported a problem.
  //
  // Given `row_names` (the filter names as a numpy text array, one per
  // filter), it also returns the columns of a table with one row per
  // (spectrum, filter): the spectrum's index, the filter's name and mean
  // wavelength. The threads fill them with the rest, so that no pass over
  // all rows is left to one thread.
  py::tuple Measure(py::array_t<float, py::array::c_style | py::array::forcecast> wave,
                    py::array_t<float, py::array::c_style | py::array::forcecast> flux,
                    int jobs, py::object row_names) const {
    if (wave.ndim() != 1 || flux.ndim() != 2 || flux.shape(1) != wave.shape(0)) {
      throw std::invalid_argument("wavelength must be 1-D and flux (n_spectra, n_points)");
    }
    const bool rows = !row_names.is_none();
    py::array names;
    if (rows) {
      names = py::array::ensure(row_names, py::array::c_style);
      if (!names || names.ndim() != 1 || names.dtype().kind() != 'U' ||
          names.shape(0) != std::max(0, set_.Nfilters)) {
        throw std::invalid_argument("row_names must be a 1-D text array of the filter names");
      }
    }
    if (wave.shape(0) > std::numeric_limits<std::int32_t>::max()) {
      throw std::invalid_argument("too many points in one spectrum");
    }
    const std::size_t n_spec = static_cast<std::size_t>(flux.shape(0));
    const std::int32_t n_pts = static_cast<std::int32_t>(wave.shape(0));
    const std::size_t n_fil = static_cast<std::size_t>(std::max(0, set_.Nfilters));
    py::array_t<float> mags({static_cast<std::size_t>(kNumSystems), n_spec, n_fil});
    py::array_t<float> cov_filt({n_spec, n_fil});
    py::array_t<float> cov_flux({n_spec, n_fil});
    const std::size_t n_rows = rows ? n_spec * n_fil : 0;
    py::array_t<std::int64_t> row_spectrum(n_rows);
    py::array row_filter(rows ? names.dtype() : py::dtype::of<std::int32_t>(),
                         py::array::ShapeContainer{static_cast<py::ssize_t>(n_rows)});
    py::array_t<float> row_lambda(n_rows);
    const std::size_t name_size = rows ? static_cast<std::size_t>(names.itemsize()) : 0;
    const char* name_data = rows ? static_cast<const char*>(names.data()) : nullptr;
    std::int64_t* spectrum_out = row_spectrum.mutable_data();
    char* filter_out = static_cast<char*>(row_filter.mutable_data());
    float* lambda_out = row_lambda.mutable_data();
    const float* ls = wave.data();
    const float* fs = flux.data();
    float* m_out = mags.mutable_data();
    float* cf_out = cov_filt.mutable_data();
    float* cx_out = cov_flux.mutable_data();
    std::vector<std::string> problems;
    std::mutex problems_mutex;
    std::atomic<std::size_t> next{0};
    constexpr std::size_t kBlock = 16;
    // The first flux value that is not a finite number, by spectrum, then
    // point: found by the threads as they go, reported once all are done.
    std::size_t bad_spectrum = n_spec, bad_point = 0;
    std::mutex bad_mutex;

    auto work = [&]() {
      CollectedOutput output;
      MagSlot slot;
      std::vector<float> cf, cx, zp;
      // The spectra share their wavelengths: each worker keeps what the
      // filters need of them once.
      KeptStretches stretches;
      for (;;) {
        const std::size_t first = next.fetch_add(kBlock);
        if (first >= n_spec) break;
        const std::size_t last = std::min(n_spec, first + kBlock);
        for (std::size_t s = first; s < last; ++s) {
          const float* spectrum = fs + s * static_cast<std::size_t>(n_pts);
          const float* bad = std::find_if_not(spectrum, spectrum + n_pts,
                                              [](float f) { return std::isfinite(f); });
          if (bad != spectrum + n_pts) {
            std::lock_guard<std::mutex> lock(bad_mutex);
            if (s < bad_spectrum) {
              bad_spectrum = s;
              bad_point = static_cast<std::size_t>(bad - spectrum);
            }
            continue;
          }
          std::int32_t keep_on = 1;
          output.Clear();
          EvalFilters(ls, spectrum, n_pts, set_, Int_Rule, slot, cf, cx, zp, keep_on, &output,
                      true, &stretches);
          for (std::size_t m = 0; m < n_fil; ++m) {
            const std::size_t at = s * n_fil + m;
            for (int j = 0; j < kNumSystems; ++j) m_out[j * n_spec * n_fil + at] = slot.mag[m][j];
            cf_out[at] = cf[m];
            cx_out[at] = cx[m];
          }
          if (rows) {
            for (std::size_t m = 0; m < n_fil; ++m) {
              const std::size_t at = s * n_fil + m;
              spectrum_out[at] = static_cast<std::int64_t>(s);
              std::memcpy(filter_out + at * name_size, name_data + m * name_size, name_size);
              lambda_out[at] = set_.lamb_eff[m];
            }
          }
          if (keep_on != 1) {
            std::lock_guard<std::mutex> lock(problems_mutex);
            problems.push_back("spectrum " + std::to_string(s) + ": " + output.console());
          }
        }
      }
    };

    {
      py::gil_scoped_release release;
      const std::size_t threads =
          std::min<std::size_t>(static_cast<std::size_t>(std::max(1, jobs)),
                                std::max<std::size_t>(1, (n_spec + kBlock - 1) / kBlock));
      std::vector<std::thread> pool;
      std::exception_ptr failure;
      std::mutex failure_mutex;
      auto guarded_work = [&]() {
        try {
          work();
        } catch (...) {
          std::lock_guard<std::mutex> lock(failure_mutex);
          if (!failure) failure = std::current_exception();
        }
      };
      for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(guarded_work);
      guarded_work();
      for (std::thread& t : pool) t.join();
      if (failure) std::rethrow_exception(failure);
    }
    if (bad_spectrum < n_spec) {
      throw std::invalid_argument(
          "flux holds a value that is not a finite single-precision number (spectrum " +
          std::to_string(bad_spectrum) + ", point " + std::to_string(bad_point) + ")");
    }
    std::sort(problems.begin(), problems.end());
    if (rows) {
      return py::make_tuple(mags, cov_filt, cov_flux, problems, row_spectrum, row_filter,
                            row_lambda);
    }
    return py::make_tuple(mags, cov_filt, cov_flux, problems);
  }

 private:
  FilterSet set_;
};

// q = A(λ)/A(V) of the law `code` at every wavelength (Å), NaN where the
// wavelength lies outside the law's range, or with `hold` the law's value at
// the range's nearest end there.
py::array_t<float> Extinction(const std::string& code,
                              py::array_t<float, py::array::c_style | py::array::forcecast> wave,
                              bool hold) {
  static const std::pair<std::string_view, LawCode> kLaws[] = {
      {"CAL", LawCode::kCAL}, {"CCJ", LawCode::kCCJ}, {"CCM", LawCode::kCCM},
      {"GD1", LawCode::kGD1}, {"GD2", LawCode::kGD2}, {"GD3", LawCode::kGD3}};
  const auto* found = std::find_if(std::begin(kLaws), std::end(kLaws),
                                   [&](const auto& law) { return law.first == code; });
  if (found == std::end(kLaws)) {
    throw std::invalid_argument("unknown extinction law \"" + code +
                                "\": one of CAL, CCJ, CCM, GD1, GD2, GD3");
  }
  py::array_t<float> q(wave.request().shape);
  const float* l = wave.data();
  float* out = q.mutable_data();
  const py::ssize_t n = wave.size();
  {
    py::gil_scoped_release release;
    for (py::ssize_t i = 0; i < n; ++i) {
      const LawValue v = EvaluateLaw(found->second, l[i],
                                     hold ? LawBeyond::kHold : LawBeyond::kUnreddened);
      out[i] = v.in_range ? v.q : std::numeric_limits<float>::quiet_NaN();
    }
  }
  return q;
}

template <typename T>
py::array_t<T> ToArray(const std::vector<T>& values) {
  py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// The fit-output file `path` as read by the tool's reader, fluxes as they
// stand in the file (not yet scaled by fobs_norm): a dict of its values.
py::dict ReadFit(const std::string& path) {
  FitOutput out;
  FitOutputExtras extras;
  std::int32_t stop_line = 0;
  bool ok = false;
  std::string over;
  try {
    ok = ParseFitOutput(path, out, stop_line, &extras, &over);
  } catch (const Error& error) {
    throw ReadFailure(StopMessage(error, {}));
  }
  if (!ok) {
    throw ReadFailure("the fit-output file \"" + path + "\" " +
                      (stop_line == 0 ? std::string("cannot be opened")
                                      : "cannot be read at line " + std::to_string(stop_line)) +
                      (over.empty() ? std::string() : ": " + over));
  }
  py::dict d;
  d["files"] = std::vector<std::string>(std::begin(out.arq_info), std::end(out.arq_info));
  d["law"] = out.R_LawOPT;
  d["q_norm"] = out.qlbdnorm;
  d["l_ini"] = out.Olsynini;
  d["l_fin"] = out.Olsynfin;
  d["l_norm"] = out.lbd_norm;
  d["llow_norm"] = extras.llow_norm;
  d["lupp_norm"] = extras.lupp_norm;
  d["fobs_norm"] = out.o_fnorm;
  d["mass_tot1"] = out.mass_tot1;
  d["mass_tot2"] = out.mass_tot2;
  d["A_V"] = out.AV_fit;
  d["pop_light"] = ToArray(out.pop_light);
  d["pop_mass1"] = ToArray(out.pop_mass1);
  d["pop_mass2"] = ToArray(out.pop_mass2);
  d["pop_age"] = ToArray(out.pop_age);
  d["pop_Z"] = ToArray(extras.pop_Z);
  d["pop_LM"] = ToArray(extras.pop_LM);
  d["pop_Mstars"] = ToArray(extras.pop_Mstars);
  d["basename"] = out.basename;
  d["o_lambda"] = ToArray(out.o_lambda);
  d["o_fluxes"] = ToArray(out.o_fluxes);
  d["o_model"] = ToArray(extras.o_model);
  d["o_weight"] = ToArray(extras.o_weight);
  return d;
}

template <typename T, std::size_t N>
py::array_t<T> ToArray(const std::array<T, N>& values) {
  py::array_t<T> out(static_cast<py::ssize_t>(N));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// One fit through the pipeline with the run settings given (directories as
// the tool's prefixes, ending with their separator), writing nothing: the
// fit's result as a dict. A run stop (a base or filter file that cannot be
// read) raises ReadError with the library's message.
py::dict ProcessOneFit(const std::string& fit_dir, const std::string& name,
                       const std::string& base_dir, const std::string& filter_dir,
                       float t_cut_gyr, float phyunits, float distance, bool ext_corr,
                       bool law_beyond_hold) {
  RunSettings run;
  run.N_models = 1;
  run.path_DIR = fit_dir;
  run.base_SSP = base_dir;
  run.Fil__Dir = filter_dir;
  // As the program reads and fixes its settings.
  run.t_cutGyr = t_cut_gyr;
  run.Phyunits = phyunits <= 0.0f ? 1.0f : phyunits;
  run.Ext_Corr = ext_corr ? 1 : 0;
  run.PrintFil = 0;
  run.Fverbose = 0;
  run.law_beyond_hold = law_beyond_hold;
  run.properties = true;
  FitResult r;
  {
    py::gil_scoped_release release;
    r = ProcessFit(run, name, distance);
  }
  if (r.stop) throw ReadFailure(StopMessage(*r.stop, r.console));
  const std::size_t n_fil = r.filters.size();
  py::array_t<float> mags({static_cast<std::size_t>(kNumSpectra), n_fil,
                           static_cast<std::size_t>(kNumSystems)});
  float* m = mags.mutable_data();
  for (int s = 0; s < kNumSpectra; ++s) {
    for (std::size_t f = 0; f < n_fil; ++f) {
      for (int j = 0; j < kNumSystems; ++j) {
        const auto& slot = r.magnitudes[s].mag;
        *m++ = f < slot.size() ? slot[f][j] : kNotFormed;
      }
    }
  }
  auto per_filter = [n_fil](std::vector<float> v) {
    v.resize(n_fil, kNotFormed);
    return ToArray(v);
  };
  const MassLogs& g = r.mass_logs;
  py::dict d;
  d["name"] = r.name;
  d["distance"] = r.distance;
  d["problem"] = r.problem;
  d["measured"] = r.measured;
  d["problems"] = r.Reports();
  d["console"] = r.console;
  d["A_V"] = r.A_V;
  d["law"] = r.law;
  d["observed_wavelength"] = ToArray(r.observed_wavelength);
  d["observed_flux"] = ToArray(r.observed_flux);
  d["wavelength"] = ToArray(r.wavelength);
  d["model"] = ToArray(r.model);
  d["young"] = ToArray(r.young);
  d["old"] = ToArray(r.old);
  d["red_term"] = ToArray(r.red_term);
  d["combined_wavelength"] = ToArray(r.combined_wavelength);
  d["combined_flux"] = ToArray(r.combined_flux);
  d["filters"] = r.filters;
  std::vector<std::string> weighting(n_fil, "energy");
  for (std::size_t f = 0; f < n_fil && f < r.photon_counting.size(); ++f) {
    if (r.photon_counting[f]) weighting[f] = "photon";
  }
  d["weighting"] = weighting;
  d["lambda_mean"] = per_filter(r.lambda_mean);
  d["Cov_Filt"] = per_filter(r.Cov_Filt);
  d["Cov_Flux"] = per_filter(r.Cov_Flux);
  d["magnitudes"] = mags;
  d["mass_logs"] = ToArray(std::array<float, 6>{g.lgM2_all, g.lgM1_all, g.lgM2_you,
                                                g.lgM1_you, g.lgM2_old, g.lgM1_old});
  // The per-fit table's row of this fit, keyed by its column names, with the
  // same values (not a number where the table shows a missing value).
  const std::vector<CatalogColumn> cols = FitTableColumns(r.filters);
  const FitTableRow row = MakeFitTableRow(r, 1, n_fil);
  py::dict properties;
  for (std::size_t k = 2; k < cols.size(); ++k) {
    const float v = k - 2 < row.values.size() ? row.values[k - 2] : kNotFormed;
    properties[py::str(cols[k].name)] = v == kUndefined ? kNotFormed : v;
  }
  d["properties"] = properties;
  d["cum_age"] = ToArray(r.properties.cum_age);
  d["cum_M1"] = ToArray(r.properties.cum_M1);
  d["cum_M2"] = ToArray(r.properties.cum_M2);
  return d;
}

}  // namespace
}  // namespace qv

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of quorvendale: the tool's readers, laws and photometry.";
  // The library's errors (a file it could not read or write) are ReadError
  // too, wherever a call lets one through.
  static PyObject* read_error =
      py::register_exception<qv::ReadFailure>(m, "ReadError", PyExc_OSError).ptr();
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const qv::Error& error) {
      PyErr_SetString(read_error, error.what());
    }
  });
  m.attr("n_systems") = qv::kNumSystems;
  m.attr("systems") = std::vector<std::string>(std::begin(qv::kSystemNames),
                                               std::end(qv::kSystemNames));
  py::class_<qv::PyFilterSet>(m, "FilterSet")
      .def(py::init<std::string>(), py::arg("filter_dir"))
      .def_property_readonly("names", &qv::PyFilterSet::Names)
      .def_property_readonly("lambda_mean", &qv::PyFilterSet::LambdaMean)
      .def("properties", &qv::PyFilterSet::Properties)
      .def("measure", &qv::PyFilterSet::Measure, py::arg("wavelength"), py::arg("flux"),
           py::arg("jobs") = 1, py::arg("row_names") = py::none());
  m.def("extinction", &qv::Extinction, py::arg("law"), py::arg("wavelength"),
        py::arg("hold") = false);
  m.def("read_fit", &qv::ReadFit, py::arg("path"));
  m.def("process_fit", &qv::ProcessOneFit, py::arg("fit_dir"), py::arg("name"),
        py::arg("base_dir"), py::arg("filter_dir"), py::arg("t_cut_gyr"), py::arg("phyunits"),
        py::arg("distance"), py::arg("ext_corr"), py::arg("law_beyond_hold") = false);
}
