#!/usr/bin/python3
"""Check of tools/plot_catalog.py on a small catalogue written here, in ECSV
and in CSV (where `problem` reads back as text): the points of each panel are
the colours, magnitudes and masses of the fits computed here from the rows,
a fit without a distance is left out of the mass panel, a fit missing a
magnitude is left out and counted, and exactly the problem fits are crossed.

Usage: plot_catalog_test.py PLOT_SCRIPT
Exits 77 (skipped) when matplotlib or astropy is not installed.
"""
import importlib.util
import os
import shutil
import sys
import tempfile

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.figure
    import numpy as np
    from astropy.table import MaskedColumn, Table
except ImportError:
    print("skipped: python3-matplotlib or python3-astropy is not installed")
    sys.exit(77)

# fit number: (distance, problem, B, V, lgM2_all); None is a missing value.
FITS = {
    1: (10.0, False, 18.25, 17.5, 9.5),
    2: (20.0, True, 19.0, 18.75, 8.25),   # a problem fit that has magnitudes
    3: (0.0, False, 17.5, 17.0, -47.6),   # no distance: its logarithm is no mass
    4: (30.0, True, None, None, None),    # a problem fit without magnitudes
    5: (40.0, False, 20.0, None, 7.0),    # V missing: no colour
    6: (50.0, False, 16.5, 16.25, 10.0),
}


def write_catalogue(path):
    rows = []
    for n, (dist, problem, b, v, lg) in FITS.items():
        for filt, mag in (("Johnson_B.dat", b), ("Johnson_V.dat", v), ("Johnson_K.dat", 15.0)):
            rows.append((n, "fit_%d.txt" % n, dist, problem, filt, mag, lg))
    cols = list(zip(*rows))
    masked = lambda values: MaskedColumn([0.0 if x is None else x for x in values],
                                         mask=[x is None for x in values], dtype="f4")
    t = Table([cols[1], cols[0], cols[2], cols[3], cols[4], masked(cols[5]), masked(cols[6])],
              names=["fit", "fit_number", "distance", "problem", "filter", "comb_VEGA_std",
                     "lgM2_all"])
    t.write(path, overwrite=True)


def run_script(module, argv):
    saved = []
    original = matplotlib.figure.Figure.savefig

    def catch(fig, fname, *args, **kwargs):
        saved.append(fig)
        return original(fig, fname, *args, **kwargs)

    old_argv, sys.argv = sys.argv, ["plot_catalog.py"] + argv
    matplotlib.figure.Figure.savefig = catch
    try:
        status = module.main()
    finally:
        matplotlib.figure.Figure.savefig = original
        sys.argv = old_argv
    assert status == 0 and len(saved) == 1, "plot_catalog.py did not draw one figure"
    return saved[0]


def as_set(points):
    return sorted((round(float(x), 4), round(float(y), 4)) for x, y in points)


def check(fig, fmt):
    faults = []
    cmd, cm = fig.axes[:2]
    drawn, crossed = (np.asarray(c.get_offsets(), float) for c in cmd.collections[:2])
    with_colour = [n for n, f in FITS.items() if f[2] is not None and f[3] is not None]
    want = [(FITS[n][2] - FITS[n][3], FITS[n][3]) for n in with_colour]
    want_crossed = [(FITS[n][2] - FITS[n][3], FITS[n][3]) for n in with_colour if FITS[n][1]]
    if as_set(drawn) != as_set(want):
        faults.append("%s: colour-magnitude points %s, expected %s"
                      % (fmt, as_set(drawn), as_set(want)))
    if as_set(crossed) != as_set(want_crossed):
        faults.append("%s: problem fits crossed at %s, expected %s"
                      % (fmt, as_set(crossed), as_set(want_crossed)))
    drawn, crossed = (np.asarray(c.get_offsets(), float) for c in cm.collections[:2])
    with_mass = [n for n in with_colour if FITS[n][0] > 0]
    want = [(FITS[n][4], FITS[n][2] - FITS[n][3]) for n in with_mass]
    want_crossed = [(FITS[n][4], FITS[n][2] - FITS[n][3]) for n in with_mass if FITS[n][1]]
    if as_set(drawn) != as_set(want):
        faults.append("%s: colour-mass points %s, expected %s" % (fmt, as_set(drawn),
                                                                 as_set(want)))
    if as_set(crossed) != as_set(want_crossed):
        faults.append("%s: problem fits crossed at %s in the mass panel, expected %s"
                      % (fmt, as_set(crossed), as_set(want_crossed)))
    title = fig._suptitle.get_text()
    if "6 fits, 2 met a problem" not in title or "2 fits without both magnitudes" not in title:
        faults.append("%s: title %r does not count the fits as expected" % (fmt, title))
    return faults


def main():
    script = os.path.abspath(sys.argv[1])
    spec = importlib.util.spec_from_file_location("plot_catalog_under_test", script)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    work = tempfile.mkdtemp(prefix="qv_plot_catalog_")
    faults = []
    try:
        for fmt in ("ecsv", "csv"):
            path = os.path.join(work, "run." + fmt)
            write_catalogue(path)
            fig = run_script(module, [path, "-o", os.path.join(work, fmt + ".png")])
            faults += check(fig, fmt)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for fault in faults:
        print("FAIL:", fault)
    if not faults:
        print("catalogue plots checked in ECSV and CSV")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
