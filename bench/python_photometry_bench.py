#!/usr/bin/python3
"""Photometry of many spectra from Python: quorvendale's FilterSet.photometry
at jobs=1 and jobs=2, synphot's Observation(...).effstim per spectrum per
filter, and a vectorised numpy trapezoid, in one run on the same spectra.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_photometry_bench.py \
        [N_SPECTRA] [N_POINTS] [N_SYNPHOT]

Defaults: 10000 spectra of 3300 points (900 to 30000 Å) through the 21
filters of ../shared/data/filters; synphot on the first 20 spectra. Prints
wall-clock and processor seconds and spectra per second for each (jobs=1 and
jobs=2 alternate QV_BENCH_REPEATS times, default 3, the fastest counting), the ratios, the peak memory each adds (traced
numpy allocations, in a separate untimed call) and the load average. The
numpy floor slices each filter's wavelength range out of the whole (n_spectra,
n_points) array and integrates it in one call per filter, in float64: it
keeps neither the tool's single-precision order, nor its coverages, nor its
calibrations (its result is only -2.5 log10 of the mean flux density).
"""
import os
import resource
import sys
import time
import tracemalloc

import numpy as np

import quorvendale as qv

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.environ.get("QV_SHARED_DATA", os.path.join(ROOT, "..", "shared", "data"))


def make_spectra(n_spectra, n_points, seed=1):
    """Mixtures of three blackbodies with 2 % noise, erg s^-1 cm^-2 Å^-1."""
    rng = np.random.default_rng(seed)
    lam = np.linspace(900.0, 30000.0, n_points)
    lam_cm = lam * 1e-8
    shapes = np.vstack([1.0 / lam_cm**5 / np.expm1(1.4387769 / (lam_cm * t))
                        for t in (3500.0, 6000.0, 15000.0)])
    shapes /= shapes.max(axis=1, keepdims=True)
    weights = rng.uniform(0.1, 1.0, (n_spectra, 3))
    flux = (weights @ shapes) * 1e-16
    flux *= 1.0 + 0.02 * rng.standard_normal(flux.shape)
    return lam, flux.astype(np.float32)


def read_filter(path):
    data = np.loadtxt(path, skiprows=15, ndmin=2)
    return data[:, 0], data[:, 1]


def numpy_floor(lam, flux, bands):
    """-2.5 log10 of ∫F T dλ / ∫T dλ per spectrum and filter, by hand."""
    out = np.empty((flux.shape[0], len(bands)))
    for m, (lf, tf) in enumerate(bands):
        i0, i1 = np.searchsorted(lam, [lf[0], lf[-1]])
        x = lam[i0:i1]
        t = np.interp(x, lf, tf)
        mean = np.trapz(flux[:, i0:i1] * t, x, axis=1) / np.trapz(t, x)
        with np.errstate(divide="ignore", invalid="ignore"):
            out[:, m] = -2.5 * np.log10(mean)
    return out


def synphot_run(lam, flux, bands):
    import astropy.units as u
    from synphot import Observation, SourceSpectrum, SpectralElement, units
    from synphot.models import Empirical1D
    elements = [SpectralElement(Empirical1D, points=lf * u.AA, lookup_table=tf / lf,
                                keep_neg=True) for lf, tf in bands]
    out = np.empty((flux.shape[0], len(bands)))
    for s in range(flux.shape[0]):
        source = SourceSpectrum(Empirical1D, points=lam * u.AA,
                                lookup_table=flux[s].astype(np.float64) * units.FLAM)
        for m, band in enumerate(elements):
            out[s, m] = Observation(source, band, force="taper").effstim(units.FLAM).value
    return out


def timed(call):
    start, cpu = time.perf_counter(), time.process_time()
    result = call()
    timed.cpu = time.process_time() - cpu
    return time.perf_counter() - start, result


def traced_peak(call):
    tracemalloc.start()
    call()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    return peak / 2**20


def main(argv):
    n_spectra = int(argv[1]) if len(argv) > 1 else 10000
    n_points = int(argv[2]) if len(argv) > 2 else 3300
    n_synphot = int(argv[3]) if len(argv) > 3 else 20
    filter_dir = os.path.join(DATA, "filters")
    if not os.path.isfile(os.path.join(filter_dir, "ListFilters.txt")):
        print(f"python_photometry_bench: skipped: {filter_dir} is absent")
        return 0
    filters = qv.FilterSet(filter_dir)
    bands = [read_filter(os.path.join(filter_dir, name)) for name in filters.names]
    lam, flux = make_spectra(n_spectra, n_points)
    load_before = os.getloadavg()

    # The two settings of jobs alternate, REPEATS times each; the fastest run
    # of each counts, so that both meet the same machine load.
    repeats = int(os.environ.get("QV_BENCH_REPEATS", "3"))
    best = {1: (float("inf"), 0.0), 2: (float("inf"), 0.0)}
    tables = {}
    for _ in range(repeats):
        for jobs in (1, 2):
            t, tables[jobs] = timed(lambda: filters.photometry(lam, flux, jobs=jobs))
            best[jobs] = min(best[jobs], (t, timed.cpu))
    table = tables[1]
    rows = [("quorvendale jobs=1", n_spectra, *best[1]),
            ("quorvendale jobs=2", n_spectra, *best[2])]
    same = all(np.array_equal(np.ma.filled(tables[1][c], 0), np.ma.filled(tables[2][c], 0))
               for c in tables[1].colnames if c != "filter")
    # The part of a call that runs on one thread whatever jobs is (input
    # checks, the table): the processor time of the call less that of the
    # compiled measurement alone.
    lam32 = lam.astype(np.float32)
    names = np.array(filters.names, dtype=str)
    core_cpu = min(timed(lambda: filters._core.measure(lam32, flux, 1, names)) and timed.cpu
                   for _ in range(repeats))
    serial = max(0.0, best[1][1] - core_cpu)
    tn, floor = timed(lambda: numpy_floor(lam, flux, bands))
    rows.append(("numpy vectorised", n_spectra, tn, timed.cpu))
    try:
        import synphot  # noqa: F401
        ts, _ = timed(lambda: synphot_run(lam, flux[:n_synphot], bands))
        rows.append((f"synphot effstim ({n_synphot} spectra)", n_synphot, ts, timed.cpu))
    except ImportError:
        ts = None
    load_after = os.getloadavg()

    # Agreement of the floor with the tool's unrounded magnitudes.
    no_calib = np.asarray(table["NO_calib"].filled(np.nan)).reshape(n_spectra, len(bands))
    diff = np.nanmax(np.abs(no_calib - floor))

    n_traced = min(2000, n_spectra)
    peak_qv = traced_peak(lambda: filters.photometry(lam, flux[:n_traced], jobs=1))
    peak_np = traced_peak(lambda: numpy_floor(lam, flux[:n_traced], bands))

    print(f"{n_spectra} spectra x {n_points} points, {len(bands)} filters; "
          f"{os.cpu_count()} processors; load average {load_before[0]:.2f} before, "
          f"{load_after[0]:.2f} after")
    print(f"{'method':34s} {'seconds':>9s} {'cpu s':>9s} {'spectra/s':>11s}")
    for name, n, t, cpu in rows:
        print(f"{name:34s} {t:9.3f} {cpu:9.3f} {n / t:11.1f}")
    rate = {name: n / t for name, n, t, _ in rows}
    q1, q2 = rate["quorvendale jobs=1"], rate["quorvendale jobs=2"]
    print(f"jobs=2 / jobs=1: {q2 / q1:.2f}x (same numbers: {same}); one-thread part of a call "
          f"{serial * 1e3:.0f} ms of {best[1][1] * 1e3:.0f} ms processor time, so at most "
          f"{best[1][1] / (serial + (best[1][1] - serial) / 2):.2f}x on two free processors")
    print(f"jobs=1 / numpy vectorised: {q1 / rate['numpy vectorised']:.2f}x")
    if ts is not None:
        s = n_synphot / ts
        print(f"jobs=1 / synphot: {q1 / s:.0f}x   jobs=2 / synphot: {q2 / s:.0f}x")
    print(f"numpy floor vs NO_calib: largest difference {diff:.2e} mag")
    print(f"traced peak memory for {n_traced} spectra: photometry {peak_qv:.1f} MiB, "
          f"numpy floor {peak_np:.1f} MiB (input {flux[:n_traced].nbytes / 2**20:.1f} MiB)")
    print(f"process peak resident memory: "
          f"{resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MiB "
          f"(input {flux.nbytes / 2**20:.0f} MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
