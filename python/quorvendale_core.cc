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
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "batch/catalog_run.h"
#include "batch/fit_context.h"
#include "reports/file_checks.h"
#include "reports/console.h"
#include "records/reader.h"
#include "run/config.h"
#include "catalog/fit_table.h"
#include "fit/age_bins.h"
#include "fit/fit_output.h"
#include "fit/fit_state.h"
#include "fit/process_fit.h"
#include "photometry/filter_files.h"
#include "photometry/filter_flux.h"
#include "photometry/filter_library.h"
#include "photometry/magnitudes.h"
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

// A name or text the library read or made, as Python text. The library takes
// names as bytes and any byte may stand in them; they are decoded as Python
// decodes file names, UTF-8 with every other byte kept as a lone surrogate
// ("surrogateescape"), so that os.fsencode gives the bytes back and open()
// finds the file the tool would.
py::str Decoded(std::string_view text) {
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                     "surrogateescape");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::list Decoded(const std::vector<std::string>& texts) {
  py::list list;
  for (const std::string& text : texts) list.append(Decoded(text));
  return list;
}

// An error message as Python text: a byte that is not UTF-8 shows as \xNN,
// which every console and notebook can print.
PyObject* MessageText(const char* text) {
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)),
                              "backslashreplace");
}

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

py::array_t<float> ToArrayOf(const std::vector<float>& values) {
  py::array_t<float> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// The filter set read by the tool's reader, with what the photometry of many
// spectra needs.
// A directory as the tool's prefix: ending with its separator, without a
// blank (which ends a directory for the tool).
std::string DirectoryPrefix(std::string dir, const char* what) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (dir.find(' ') != std::string::npos) {
    throw std::invalid_argument(std::string("the ") + what + " \"" + dir +
                                "\" holds a blank, which ends a directory for the tool");
  }
  return dir;
}

class PyFilterSet {
 public:
  // The set of `filter_dir`/ListFilters.txt; its 'lib:' entries are found in
  // the folder `library` (none when empty).
  PyFilterSet(std::string filter_dir, const std::string& library) {
    filter_dir = DirectoryPrefix(std::move(filter_dir), "filter directory");
    std::int32_t keep_on = 1;
    CollectedOutput output;
    try {
      ReadFilters(filter_dir, Int_Rule, set_, keep_on, output, 0, nullptr, library);
    } catch (const Error& error) {
      throw ReadFailure(StopMessage(error, output.console()));
    }
    if (keep_on != 1) {
      throw ReadFailure("the filter set in \"" + filter_dir +
                        "\" could not be calibrated: " + output.console());
    }
  }

  // A set of the curves given (float32 wavelengths in ångström, strictly
  // increasing, and transmissions, checked by the caller), each photon
  // counting where `photon` says so, calibrated on the spectra of
  // `calibration_dir`, or without calibration spectra when it is empty (then
  // AB magnitudes are made from the filters' areas alone).
  static PyFilterSet FromCurves(const std::vector<std::string>& names,
                                const std::vector<py::array_t<float, py::array::c_style |
                                                                        py::array::forcecast>>& waves,
                                const std::vector<py::array_t<float, py::array::c_style |
                                                                        py::array::forcecast>>& trans,
                                const std::vector<bool>& photon, std::string calibration_dir) {
    if (names.size() != waves.size() || names.size() != trans.size() ||
        names.size() != photon.size() ||
        names.size() > static_cast<std::size_t>(kMaxFilters)) {
      throw std::invalid_argument("one name, wavelength array and transmission array per "
                                  "filter, at most 300 filters");
    }
    PyFilterSet p;
    FilterSet& set = p.set_;
    const std::size_t n = names.size();
    set.Nfilters = static_cast<std::int32_t>(n);
    set.name_fil = names;
    set.t_lambda.resize(n);
    set.t_fluxes.resize(n);
    set.npt_fil.resize(n);
    set.weighting.resize(n);
    for (std::size_t m = 0; m < n; ++m) {
      set.weighting[m] = photon[m] ? Weighting::kPhoton : Weighting::kEnergy;
      if (waves[m].ndim() != 1 || trans[m].ndim() != 1 || waves[m].size() != trans[m].size() ||
          waves[m].size() < 2 || waves[m].size() > kMaxFilterPoints) {
        throw std::invalid_argument("filter " + names[m] +
                                    ": wavelengths and transmissions of one length, 2 to "
                                    "10000 points");
      }
      set.t_lambda[m].assign(waves[m].data(), waves[m].data() + waves[m].size());
      set.t_fluxes[m].assign(trans[m].data(), trans[m].data() + trans[m].size());
      set.npt_fil[m] = static_cast<std::int32_t>(waves[m].size());
    }
    p.calibrated_ = !calibration_dir.empty();
    if (p.calibrated_) {
      calibration_dir = DirectoryPrefix(std::move(calibration_dir), "calibration directory");
    }
    std::int32_t keep_on = 1;
    CollectedOutput output;
    try {
      CalibrateCurves(calibration_dir, Int_Rule, set, keep_on, output);
    } catch (const Error& error) {
      throw ReadFailure(StopMessage(error, output.console()));
    }
    if (keep_on != 1) {
      throw std::invalid_argument("the filters could not be calibrated: " + output.console());
    }
    if (!p.calibrated_) {
      p.ab_zero_.resize(n);
      for (std::size_t m = 0; m < n; ++m) {
        p.ab_zero_[m] = ABZeroPoint(set.T_w_Area[m], set.T_n_Area[m]);
      }
    }
    return p;
  }

  std::vector<std::string> Names() const { return set_.name_fil; }
  bool Calibrated() const { return calibrated_; }

  // Per filter, whether it counts photons.
  std::vector<bool> Photon() const {
    std::vector<bool> photon(set_.name_fil.size());
    for (std::size_t m = 0; m < photon.size(); ++m) {
      photon[m] = WeightingOf(set_, m) == Weighting::kPhoton;
    }
    return photon;
  }

  // Filter m's curve as the set holds it: wavelengths (Å) and transmissions.
  py::tuple Curve(std::size_t m) const {
    if (m >= set_.t_lambda.size()) throw py::index_error("no such filter");
    const std::vector<float>& l = set_.t_lambda[m];
    const std::vector<float>& t = set_.t_fluxes[m];
    py::array_t<float> wave(static_cast<py::ssize_t>(l.size()));
    py::array_t<float> trans(static_cast<py::ssize_t>(t.size()));
    std::copy(l.begin(), l.end(), wave.mutable_data());
    std::copy(t.begin(), t.end(), trans.mutable_data());
    return py::make_tuple(wave, trans);
  }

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
    return py::make_tuple(weighting, ToArrayOf(pivot), ToArrayOf(width), ToArrayOf(zp_ab),
                          ToArrayOf(zp_vega));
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
          if (!calibrated_) {
            // Without calibration spectra the AB magnitude is the zero point
            // from the areas less 2.5·log10 of the filter flux, which the
            // uncalibrated magnitude holds negated.
            for (std::size_t m = 0; m < n_fil; ++m) {
              std::array<float, kNumSystems>& mag = slot.mag[m];
              mag[kABSlot] = mag[kNoCalibSlot] > kUndefined ? ab_zero_[m] + mag[kNoCalibSlot]
                                                            : kUndefined;
            }
          }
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
      // A thread that cannot be started (threads or address space run
      // short) ends the call with an error once the threads started are
      // done: none is left running or unjoined.
      std::string not_started;
      for (std::size_t t = 1; t < threads; ++t) {
        try {
          pool.emplace_back(guarded_work);
        } catch (const std::exception& e) {
          not_started = "could not start thread " + std::to_string(t + 1) + " of " +
                        std::to_string(threads) + " (" + e.what() + "); ask for fewer jobs";
          next.store(n_spec);
          break;
        }
      }
      if (not_started.empty()) guarded_work();
      for (std::thread& t : pool) t.join();
      if (!not_started.empty()) throw std::runtime_error(not_started);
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
  PyFilterSet() = default;

  // The slots of the AB and uncalibrated magnitudes.
  static constexpr int kABSlot = 2;
  static constexpr int kNoCalibSlot = 6;

  FilterSet set_;
  bool calibrated_ = true;
  std::vector<float> ab_zero_;  // per filter, for a set without calibration spectra
};

// The curve of a filter file as the tool reads it (wavelengths in ångström,
// transmissions) and whether its header declares photon counting; ReadError
// when it cannot be read whole, holds fewer than two points or declares a
// weighting other than photon or energy.
py::tuple ReadFilterFile(const std::string& path) {
  const FilterCurve c = ParseFilterFile(path);
  if (!c.opened) throw ReadFailure("cannot open the filter file \"" + path + "\"");
  if (c.unreadable) {
    throw ReadFailure("cannot read line " + std::to_string(c.where.record) +
                      " of the filter file \"" + path + "\"");
  }
  if (c.lambda.size() < 2) {
    throw ReadFailure("the filter file \"" + path +
                      "\" holds fewer than two points after its 15 header lines");
  }
  if (c.weighting == DeclaredWeighting::kUnknown) {
    throw ReadFailure("the filter file \"" + path + "\" declares the weighting \"" +
                      c.weighting_word + "\" on line " + std::to_string(c.weighting_record) +
                      ": it is photon or energy");
  }
  return py::make_tuple(ToArrayOf(c.lambda), ToArrayOf(c.trans),
                        c.weighting == DeclaredWeighting::kPhoton);
}

// The file of a filter identifier in the library folder `library`.
std::string LibraryPath(const std::string& library, const std::string& identifier) {
  if (!IsFilterIdentifier(identifier)) {
    throw std::invalid_argument("\"" + identifier +
                                "\" is not a filter identifier of the form "
                                "Facility/Instrument.Band");
  }
  return LibraryFilterPath(library, identifier);
}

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
  d["files"] = Decoded(std::vector<std::string>(std::begin(out.arq_info), std::end(out.arq_info)));
  d["law"] = Decoded(out.R_LawOPT);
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
  d["basename"] = Decoded(out.basename);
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

// Run settings for library calls, as the program reads and fixes its own:
// no tables, no console, `Phyunits` of 0 or less taken as 1, and age-bin
// edges the program would refuse refused here too.
RunSettings LibraryRun(const std::string& fit_dir, const std::string& base_dir,
                       const std::string& filter_dir, float t_cut_gyr, float phyunits,
                       bool ext_corr, const std::vector<float>& age_bins) {
  if (!age_bins.empty()) {
    const std::string problem = AgeBinEdgesProblem(age_bins);
    if (!problem.empty()) throw py::value_error("age_bins: " + problem);
  }
  RunSettings run;
  run.N_models = 1;
  run.path_DIR = fit_dir;
  run.base_SSP = base_dir;
  run.Fil__Dir = filter_dir;
  run.t_cutGyr = t_cut_gyr;
  run.Phyunits = phyunits <= 0.0f ? 1.0f : phyunits;
  run.Ext_Corr = ext_corr ? 1 : 0;
  run.PrintFil = 0;
  run.Fverbose = 0;
  run.age_bins_gyr = age_bins;
  return run;
}

// One fit through the pipeline with the run settings given (directories as
// the tool's prefixes, ending with their separator), writing nothing: the
// fit's result as a dict. A run stop (a base or filter file that cannot be
// read) raises ReadError with the library's message.
py::dict ProcessOneFit(const std::string& fit_dir, const std::string& name,
                       const std::string& base_dir, const std::string& filter_dir,
                       float t_cut_gyr, float phyunits, float distance, bool ext_corr,
                       const std::vector<float>& age_bins, bool law_beyond_hold,
                       FitContext* context) {
  RunSettings run =
      LibraryRun(fit_dir, base_dir, filter_dir, t_cut_gyr, phyunits, ext_corr, age_bins);
  run.law_beyond_hold = law_beyond_hold;
  run.properties = true;
  FitResult r;
  {
    py::gil_scoped_release release;
    if (context != nullptr) {
      // Parses and memos of earlier calls, used again only while sound.
      BorrowedCaches caches(*context);
      r = ProcessFit(run, name, distance, caches.get());
    } else {
      r = ProcessFit(run, name, distance);
    }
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
  d["name"] = Decoded(r.name);
  d["distance"] = r.distance;
  d["problem"] = r.problem;
  d["measured"] = r.measured;
  d["problems"] = Decoded(r.Problems());
  d["notes"] = Decoded(r.Notes());
  d["log"] = Decoded(r.reports);
  d["console"] = Decoded(r.console);
  d["A_V"] = r.A_V;
  d["law"] = Decoded(r.law);
  d["observed_wavelength"] = ToArray(r.observed_wavelength);
  d["observed_flux"] = ToArray(r.observed_flux);
  d["wavelength"] = ToArray(r.wavelength);
  d["model"] = ToArray(r.model);
  d["young"] = ToArray(r.young);
  d["old"] = ToArray(r.old);
  d["red_term"] = ToArray(r.red_term);
  d["combined_wavelength"] = ToArray(r.combined_wavelength);
  d["combined_flux"] = ToArray(r.combined_flux);
  d["filters"] = Decoded(r.filters);
  std::vector<std::string> weighting(n_fil, "energy");
  for (std::size_t f = 0; f < n_fil && f < r.photon_counting.size(); ++f) {
    if (r.photon_counting[f]) weighting[f] = "photon";
  }
  d["weighting"] = weighting;
  d["lambda_mean"] = per_filter(r.lambda_mean);
  d["Cov_Filt"] = per_filter(r.Cov_Filt);
  d["Cov_Flux"] = per_filter(r.Cov_Flux);
  d["law_coverage"] = per_filter(r.law_coverage);
  d["magnitudes"] = mags;
  d["mass_logs"] = ToArray(std::array<float, 6>{g.lgM2_all, g.lgM1_all, g.lgM2_you,
                                                g.lgM1_you, g.lgM2_old, g.lgM1_old});
  // The per-fit table's row of this fit, keyed by its column names, with the
  // same values (not a number where the table shows a missing value).
  const std::vector<CatalogColumn> cols = FitTableColumns(r.filters, true, run.age_bins_gyr);
  const FitTableRow row = MakeFitTableRow(r, 1, n_fil);
  py::dict properties;
  for (std::size_t k = 2; k < cols.size(); ++k) {
    const float v = k - 2 < row.values.size() ? row.values[k - 2] : kNotFormed;
    properties[py::str(cols[k].name)] = v == kUndefined ? kNotFormed : v;
  }
  d["properties"] = properties;
  // The age bins: shares, spectra (bins x grid points) and magnitudes
  // (bins x filters x systems), as the result holds them.
  if (!age_bins.empty()) {
    const AgeBins& b = r.bins;
    const std::size_t nbins = b.spectra.size();
    const std::size_t ngrid = r.wavelength.size();
    py::array_t<float> spectra({nbins, ngrid});
    float* sp = spectra.mutable_data();
    for (std::size_t i = 0; i < nbins; ++i) {
      for (std::size_t k = 0; k < ngrid; ++k) {
        *sp++ = k < b.spectra[i].size() ? b.spectra[i][k] : kNotFormed;
      }
    }
    py::array_t<float> bin_mags({nbins, n_fil, static_cast<std::size_t>(kNumSystems)});
    float* bm = bin_mags.mutable_data();
    for (std::size_t i = 0; i < nbins; ++i) {
      for (std::size_t f = 0; f < n_fil; ++f) {
        for (int j = 0; j < kNumSystems; ++j) {
          const auto& slot = b.magnitudes[i].mag;
          *bm++ = f < slot.size() ? slot[f][j] : kNotFormed;
        }
      }
    }
    py::dict bins;
    bins["edges"] = ToArray(b.edges_gyr);
    bins["light"] = ToArray(b.light);
    bins["mass1"] = ToArray(b.mass1);
    bins["mass2"] = ToArray(b.mass2);
    bins["spectra"] = spectra;
    bins["magnitudes"] = bin_mags;
    d["bins"] = bins;
  }
  d["cum_age"] = ToArray(r.properties.cum_age);
  d["cum_M1"] = ToArray(r.properties.cum_M1);
  d["cum_M2"] = ToArray(r.properties.cum_M2);
  return d;
}

// The settings and fit lines of the grid file `path`, read by the program's
// own readers: a dict of the nine settings, and the fit names and distances.
// A file that cannot be opened, or a setting or fit line that cannot be
// read, raises ReadError (the run would stop there).
py::dict ReadGrid(const std::string& path) {
  RunSettings run;
  std::vector<std::string> names;
  std::vector<float> distances;
  {
    py::gil_scoped_release release;
    RecordSource lines;
    if (!FileExists(path) || !OpenOld(path, lines)) {
      throw ReadFailure("cannot read the grid file \"" + path + "\"");
    }
    try {
      ReadSettings(lines, PhyunitsRead::kE15_5, /*end_is_missing=*/false, run);
      for (std::int32_t k = 0; k < run.N_models; ++k) {
        std::string name;
        float distance = 0.0f;
        ReadFitLine(lines, name, distance);
        names.push_back(std::move(name));
        distances.push_back(distance);
      }
    } catch (const Error& error) {
      throw ReadFailure(StopMessage(error, {}));
    }
  }
  py::dict d;
  d["N_models"] = run.N_models;
  d["path_DIR"] = run.path_DIR;
  d["base_SSP"] = run.base_SSP;
  d["Fil__Dir"] = run.Fil__Dir;
  d["t_cutGyr"] = run.t_cutGyr;
  d["Phyunits"] = run.Phyunits;
  d["Ext_Corr"] = run.Ext_Corr;
  d["PrintFil"] = run.PrintFil;
  d["Fverbose"] = run.Fverbose;
  d["names"] = names;
  d["distances"] = ToArray(distances);
  return d;
}

// The catalogue's columns: (name, type, unit, description), type one of
// "str", "int32", "float32", "bool".
// Each column of `cols` as (name, numpy type, unit, description).
std::vector<std::tuple<std::string, std::string, std::string, std::string>> ColumnKinds(
    const std::vector<CatalogColumn>& cols) {
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> out;
  for (const CatalogColumn& c : cols) {
    const char* type = c.type == ColumnType::kString  ? "str"
                       : c.type == ColumnType::kInt32 ? "int32"
                       : c.type == ColumnType::kBool  ? "bool"
                                                      : "float32";
    out.emplace_back(c.name, type, c.unit, c.description);
  }
  return out;
}

std::vector<std::tuple<std::string, std::string, std::string, std::string>> ColumnsOfCatalog() {
  return ColumnKinds(CatalogColumns());
}

// Appends the code points of the UTF-8 text `text` to `out`; a byte that
// does not begin a valid sequence stands for itself as U+DC80..U+DCFF, as
// Python's "surrogateescape" decodes file names.
void DecodeUtf8(std::string_view text, std::vector<std::uint32_t>& out) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = b[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      ok = (b[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (b[i + k] & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    static constexpr std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= kLeast[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (ok) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(0xDC00u + c);
      ++i;
    }
  }
}

// The texts as a numpy text array (dtype "<U<longest>"), as a table reader
// gives a text column.
py::array TextArray(const std::vector<std::string>& texts) {
  std::vector<std::uint32_t> points;
  std::vector<std::size_t> ends;
  ends.reserve(texts.size());
  std::size_t width = 1;
  std::size_t start = 0;
  for (const std::string& t : texts) {
    DecodeUtf8(t, points);
    width = std::max(width, points.size() - start);
    start = points.size();
    ends.push_back(start);
  }
  py::array out(py::dtype("<U" + std::to_string(width)),
                py::array::ShapeContainer{static_cast<py::ssize_t>(texts.size())});
  auto* data = static_cast<std::uint32_t*>(out.mutable_data());
  std::fill(data, data + texts.size() * width, 0u);
  std::size_t from = 0;
  for (std::size_t r = 0; r < texts.size(); ++r) {
    std::copy(points.begin() + static_cast<std::ptrdiff_t>(from),
              points.begin() + static_cast<std::ptrdiff_t>(ends[r]), data + r * width);
    from = ends[r];
  }
  return out;
}

// The per-fit table of a run: its columns as (name, numpy type, unit,
// description) and, per column, its values and missing flags (a float
// column misses where the table's text shows an empty field).
py::dict FitTableData(const CatalogRun& result) {
  const std::vector<CatalogColumn>& cols = result.fit_table_columns;
  const std::vector<FitTableRow>& rows = result.fit_table;
  const py::ssize_t n = static_cast<py::ssize_t>(rows.size());
  py::list columns;
  std::vector<std::string> names;
  std::vector<std::int32_t> numbers;
  for (const FitTableRow& row : rows) {
    names.push_back(row.name);
    numbers.push_back(row.number);
  }
  py::array_t<bool> none(n);
  std::fill(none.mutable_data(), none.mutable_data() + n, false);
  columns.append(py::make_tuple(TextArray(names), none));
  columns.append(py::make_tuple(ToArray(numbers), none));
  for (std::size_t k = 2; k < cols.size(); ++k) {
    py::array_t<float> values(n);
    py::array_t<bool> missing(n);
    for (py::ssize_t i = 0; i < n; ++i) {
      const std::vector<float>& v = rows[static_cast<std::size_t>(i)].values;
      const float x = k - 2 < v.size() ? v[k - 2] : kUndefined;
      values.mutable_data()[i] = x;
      missing.mutable_data()[i] = x == kUndefined || !std::isfinite(x);
    }
    columns.append(py::make_tuple(values, missing));
  }
  py::dict d;
  d["kinds"] = ColumnKinds(cols);
  d["columns"] = columns;
  return d;
}

// Raised from a progress call whose Python exception (a KeyboardInterrupt,
// or one the callback raised) waits in the interpreter's error indicator.
struct PythonRaised {};

// The fits `names` at `distances` with these settings, on `jobs` threads,
// as the run's catalogue: a dict of its columns (values and missing flags,
// in catalogue order), its row count and its problem fits' reports. The GIL
// is released while fits run; the calling thread takes it back about ten
// times a second, to look for an interrupt (Ctrl-C) and call `progress`
// (done, total) when given, and once after the last fit.
py::dict RunCatalogRows(const std::string& fit_dir, const std::string& base_dir,
                        const std::string& filter_dir, float t_cut_gyr, float phyunits,
                        bool ext_corr, const std::vector<std::string>& names,
                        const std::vector<float>& distances, int jobs, FitContext& context,
                        py::object progress, bool properties,
                        const std::vector<float>& age_bins, bool law_beyond_hold) {
  RunSettings run =
      LibraryRun(fit_dir, base_dir, filter_dir, t_cut_gyr, phyunits, ext_corr, age_bins);
  run.law_beyond_hold = law_beyond_hold;
  if (names.size() != distances.size()) {
    throw std::invalid_argument("one distance per fit name is needed");
  }
  run.N_models = static_cast<std::int32_t>(
      std::min<std::size_t>(names.size(), std::numeric_limits<std::int32_t>::max()));
  run.properties = properties;
  std::vector<ListedFit> fits(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) fits[k] = {names[k], distances[k]};
  const std::int64_t total = static_cast<std::int64_t>(fits.size());
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  auto look = [&](std::int64_t done) {
    const Clock::time_point now = Clock::now();
    if (done < total && now - last < std::chrono::milliseconds(100)) return true;
    last = now;
    py::gil_scoped_acquire acquire;
    if (PyErr_CheckSignals() != 0) throw PythonRaised{};
    if (!progress.is_none()) {
      try {
        progress(done, total);
      } catch (py::error_already_set& e) {
        e.restore();
        throw PythonRaised{};
      }
    }
    return true;
  };
  CatalogRun result;
  try {
    py::gil_scoped_release release;
    result = RunCatalog(run, fits, jobs, context, look);
  } catch (const PythonRaised&) {
    throw py::error_already_set();
  } catch (const Error& error) {
    throw ReadFailure(StopMessage(error, {}));
  }
  py::list columns;
  const std::vector<CatalogColumn> kinds = CatalogColumns(run);
  for (std::size_t c = 0; c < kinds.size(); ++c) {
    CatalogColumnValues empty;
    const CatalogColumnValues& v = c < result.rows.columns.size() ? result.rows.columns[c] : empty;
    py::object values;
    switch (kinds[c].type) {
      case ColumnType::kString: values = TextArray(v.texts); break;
      case ColumnType::kInt32: values = ToArray(v.ints); break;
      case ColumnType::kBool: {
        py::array_t<bool> flags(static_cast<py::ssize_t>(v.flags.size()));
        std::transform(v.flags.begin(), v.flags.end(), flags.mutable_data(),
                       [](std::uint8_t f) { return f != 0; });
        values = flags;
        break;
      }
      case ColumnType::kFloat32: values = ToArray(v.reals); break;
    }
    py::array_t<bool> missing(static_cast<py::ssize_t>(v.missing.size()));
    std::transform(v.missing.begin(), v.missing.end(), missing.mutable_data(),
                   [](std::uint8_t f) { return f != 0; });
    columns.append(py::make_tuple(values, missing));
  }
  py::list problems;
  for (const FitProblem& p : result.problems) problems.append(py::make_tuple(p.fit_number, p.text));
  py::dict d;
  d["kinds"] = ColumnKinds(kinds);
  d["columns"] = columns;
  d["nrows"] = result.rows.rows;
  d["problems"] = problems;
  if (properties) d["properties"] = FitTableData(result);
  return d;
}

}  // namespace
}  // namespace qv

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of quorvendale: the tool's readers, laws and photometry.";
  // The library's errors (a file it could not read or write) are ReadError
  // too, wherever a call lets one through. Messages name files, whose bytes
  // need not be UTF-8.
  static PyObject* read_error =
      py::register_exception<qv::ReadFailure>(m, "ReadError", PyExc_OSError).ptr();
  py::register_exception_translator([](std::exception_ptr p) {
    auto raise = [](PyObject* type, const char* what) {
      PyObject* text = qv::MessageText(what);
      if (text == nullptr) return;  // the decoding error is raised instead
      PyErr_SetObject(type, text);
      Py_DECREF(text);
    };
    try {
      if (p) std::rethrow_exception(p);
    } catch (const qv::ReadFailure& error) {
      raise(read_error, error.what());
    } catch (const qv::Error& error) {
      raise(read_error, error.what());
    }
  });
  m.attr("n_systems") = qv::kNumSystems;
  m.attr("systems") = std::vector<std::string>(std::begin(qv::kSystemNames),
                                               std::end(qv::kSystemNames));
  py::class_<qv::PyFilterSet>(m, "FilterSet")
      .def(py::init<std::string, std::string>(), py::arg("filter_dir"),
           py::arg("library") = std::string())
      .def_static("from_curves", &qv::PyFilterSet::FromCurves, py::arg("names"),
                  py::arg("wavelengths"), py::arg("transmissions"), py::arg("photon"),
                  py::arg("calibration_dir") = std::string())
      .def_property_readonly("photon", &qv::PyFilterSet::Photon)
      .def_property_readonly("names", &qv::PyFilterSet::Names)
      .def_property_readonly("calibrated", &qv::PyFilterSet::Calibrated)
      .def("curve", &qv::PyFilterSet::Curve, py::arg("index"))
      .def_property_readonly("lambda_mean", &qv::PyFilterSet::LambdaMean)
      .def("properties", &qv::PyFilterSet::Properties)
      .def("measure", &qv::PyFilterSet::Measure, py::arg("wavelength"), py::arg("flux"),
           py::arg("jobs") = 1, py::arg("row_names") = py::none());
  m.def("extinction", &qv::Extinction, py::arg("law"), py::arg("wavelength"),
        py::arg("hold") = false);
  m.def("read_filter_file", &qv::ReadFilterFile, py::arg("path"));
  m.def("library_path", &qv::LibraryPath, py::arg("library"), py::arg("identifier"));
  m.attr("library_variable") = qv::kFilterLibraryVariable;
  m.def("read_fit", &qv::ReadFit, py::arg("path"));
  py::class_<qv::FitContext>(m, "Context")
      .def(py::init<>())
      .def("clear", &qv::FitContext::Clear, py::call_guard<py::gil_scoped_release>())
      .def_property_readonly("idle_caches", &qv::FitContext::IdleCaches);
  m.def("process_fit", &qv::ProcessOneFit, py::arg("fit_dir"), py::arg("name"),
        py::arg("base_dir"), py::arg("filter_dir"), py::arg("t_cut_gyr"), py::arg("phyunits"),
        py::arg("distance"), py::arg("ext_corr"), py::arg("age_bins") = std::vector<float>(),
        py::arg("law_beyond_hold") = false, py::arg("context") = nullptr);
  m.def("read_grid", &qv::ReadGrid, py::arg("path"));
  m.def("catalog_columns", &qv::ColumnsOfCatalog);
  m.def("run_catalog", &qv::RunCatalogRows, py::arg("fit_dir"), py::arg("base_dir"),
        py::arg("filter_dir"), py::arg("t_cut_gyr"), py::arg("phyunits"), py::arg("ext_corr"),
        py::arg("names"), py::arg("distances"), py::arg("jobs"), py::arg("context"),
        py::arg("progress") = py::none(), py::arg("properties") = false,
        py::arg("age_bins") = std::vector<float>(), py::arg("law_beyond_hold") = false);
}
