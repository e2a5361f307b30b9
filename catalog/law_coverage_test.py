#!/usr/bin/python3
"""Checks the catalogue's law_coverage column and mass logarithms, read with
astropy, against values computed here.

Usage: law_coverage_test.py TOOL EXAMPLES_DIR [SHARED_DATA_DIR]

Runs the example job with two more fits made with tools/make_fit.py, a CAL
fit and a CCM fit on the example base (whose grid runs to 30000 A), and, when
the reference data is there, 2MASS Ks among the filters. For every row the
share of the filter's transmission-weighted area inside the law's published
range is computed from the filter file with numpy and compared with the
column; the CCM fit's shares are all 1; the CAL fit's K bands fall below 1
(the band above 22000 A unreddened); the summary line counts the fits with
such a band. A fit without a distance has its mass logarithms missing, and
their unit reads in ECSV as astropy's dex(solMass); the FITS catalogue gives
them no unit, and astropy reads it without a warning.
Exits 77 (skipped) when astropy is not installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import warnings

try:
    import numpy as np
    import astropy.units as u
    from astropy.table import Table
except ImportError:
    print("skipped: python3-astropy is not installed (apt-get install python3-astropy)")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import make_fit  # noqa: E402

# The laws' ranges as published (angstrom): CAL 1200-22000, the extended
# Calzetti law 912-31149, CCM x = 0.3-10 per micron, the Gordon tables x =
# 0.455-8.375 per micron, taken from 1194 A (just short of 1e4 / 8.375).
RANGES = {"CAL": (1200.0, 22000.0), "CCJ": (912.0, 31149.0), "CCM": (1000.0, 1e4 / 0.3),
          "GD1": (1194.0, 1e4 / 0.455), "GD2": (1194.0, 1e4 / 0.455),
          "GD3": (1194.0, 1e4 / 0.455)}
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def read_filter(path):
    data = np.loadtxt(path, skiprows=15, ndmin=2)
    return data[:, 0].astype(float), data[:, 1].astype(float)


def share_inside(lam, trans, lo, hi):
    """Transmission-weighted share of the band between lo and hi: the curve
    resampled finely (linear between its points), the part inside summed
    against the whole."""
    fine = np.union1d(np.linspace(lam[0], lam[-1], 200001), [x for x in (lo, hi)
                                                              if lam[0] < x < lam[-1]])
    t = np.interp(fine, lam, trans)
    seg = 0.5 * (t[1:] + t[:-1]) * np.diff(fine)
    mid = 0.5 * (fine[1:] + fine[:-1])
    inside = (mid >= lo) & (mid <= hi)
    return float(seg[inside].sum() / seg.sum())


def main():
    tool, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shared = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else ""
    if os.environ.get("QV_NO_SHARED_DATA") == "1":
        shared = ""
    work = tempfile.mkdtemp(prefix="qv_law_coverage_")
    try:
        ex = os.path.join(work, "examples")
        shutil.copytree(examples, ex)
        filters = os.path.join(ex, "filters")
        ks = os.path.join(shared, "filters", "2MASS_Ks.dat") if shared else ""
        k_band = "Bessell_K.dat"
        if ks and os.path.exists(ks):
            shutil.copy(ks, filters)
            with open(os.path.join(filters, "ListFilters.txt")) as f:
                lines = f.read().splitlines()
            lines[0] = str(int(lines[0].split()[0]) + 1)
            lines.insert(1 + int(lines[0]) - 1, "2MASS_Ks.dat")
            with open(os.path.join(filters, "ListFilters.txt"), "w") as f:
                f.write("\n".join(lines) + "\n")
            k_band = "2MASS_Ks.dat"
        else:
            print("left out: 2MASS Ks (no reference data); the CAL fit is checked in Bessell K")
        for name, law in (("cal_fit.txt", "CAL"), ("ccm_fit.txt", "CCM")):
            make_fit.make_fit(os.path.join(ex, "fits", name), os.path.join(ex, "base"),
                              "base_list.txt", {1: 40.0, 8: 60.0}, law=law, av=1.0)
        grid = os.path.join(ex, "grid.txt")
        with open(grid) as f:
            lines = f.read().splitlines()
        n = int(lines[0].split()[0])
        lines[0] = str(n + 3)
        lines[9 + n:9 + n] = ["cal_fit.txt 30.0", "ccm_fit.txt 30.0", "no_such_fit.txt 5.0"]
        with open(grid, "w") as f:
            f.write("\n".join(lines) + "\n")

        run = subprocess.run([tool, "--catalog", "cat.ecsv", "examples/grid.txt"], cwd=work,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        check(run.returncode == 0, "the run ended with %d: %s" % (run.returncode, run.stderr))
        subprocess.run([tool, "--catalog", "cat.fits", "examples/grid.txt"], cwd=work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        t = Table.read(os.path.join(work, "cat.ecsv"))
        check("law_coverage" in t.colnames, "no law_coverage column")
        curves = {}
        past = set()
        for r in t:
            if np.ma.is_masked(r["filter"]):
                check(np.ma.is_masked(r["law_coverage"]), "%s: a fit without magnitudes has a "
                      "law_coverage" % r["fit"])
                continue
            filt, law = str(r["filter"]), str(r["law"])
            if filt not in curves:
                curves[filt] = read_filter(os.path.join(filters, filt))
            want = share_inside(*curves[filt], *RANGES[law])
            got = float(r["law_coverage"])
            check(abs(got - want) < 2e-5, "%s %s (%s): law_coverage %.7f, computed here %.7f"
                  % (r["fit"], filt, law, got, want))
            if got < 1.0:
                past.add(str(r["fit"]))
        rows = lambda fit: t[t["fit"] == fit]
        cal_k = rows("cal_fit.txt")[rows("cal_fit.txt")["filter"] == k_band]
        check(len(cal_k) == 1 and 0.0 < float(cal_k["law_coverage"][0]) < 1.0,
              "CAL fit: %s law_coverage not between 0 and 1" % k_band)
        print("CAL fit, %s: law_coverage %.6f" % (k_band, float(cal_k["law_coverage"][0])))
        check(bool(np.all(rows("ccm_fit.txt")["law_coverage"] == 1.0)),
              "CCM fit: law_coverage not 1 in every filter")
        check("galaxy_c.txt" in past, "galaxy_c (GD1) has no K band past its law")
        words = "; %d with a band reaching past their extinction law's range" % len(past)
        check(words in run.stderr, "summary line does not count %d fits: %s"
              % (len(past), run.stderr))

        # Mass logarithms: missing without a distance, their unit dex(solMass)
        # in ECSV. astropy's FITS unit reader takes no logarithmic unit, so the
        # FITS catalogue gives them none, and astropy reads it without a warning.
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            fits_table = Table.read(os.path.join(work, "cat.fits"))
        check(not caught, "FITS: astropy warns: %s" % "; ".join(str(w.message) for w in caught))
        for fmt, table in (("ECSV", t), ("FITS", fits_table)):
            for col in ("lgM2_all", "lgM1_old"):
                unit = table[col].unit
                ok = unit == u.dex(u.solMass) if fmt == "ECSV" else unit is None
                check(ok, "%s: %s unit %r" % (fmt, col, unit))
            d = table[table["fit"] == "galaxy_d.txt"]
            check(len(d) > 0 and all(np.ma.is_masked(v) or np.isnan(v) for v in d["lgM2_all"]),
                  "%s: galaxy_d (no distance) has mass logarithms" % fmt)
            a = table[table["fit"] == "galaxy_a.txt"]
            check(len(a) > 0 and 5.0 < float(a["lgM2_all"][0]) < 12.0,
                  "%s: galaxy_a's mass logarithm is missing" % fmt)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("law_coverage and mass logarithms checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
