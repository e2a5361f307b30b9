#!/usr/bin/python3
"""Check of tools/plot_properties.py on the example job, run here with
--properties into FITS, ECSV and CSV catalogues. Every figure is caught as it
is saved and checked against the per-fit table read here with the csv module:
each marker series holds exactly the (mass, age) pairs of the fits that have
a distance in the grid file, the axis labels name the columns and their
units, the title counts the fit left out, and the legend covers no point.
A catalogue written without --properties is refused with a message.

Usage: plot_properties_test.py TOOL EXAMPLES_DIR PLOT_SCRIPT
Exits 77 (skipped) when matplotlib or astropy is not installed.
"""
import csv
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.figure
    import numpy as np
    import astropy  # noqa: F401
except ImportError:
    print("skipped: python3-matplotlib or python3-astropy is not installed")
    sys.exit(77)

# (file given to the script, extra arguments, mass column, age columns)
CASES = [
    ("run.fits", [], "lgM2_all", ["lgt_M2", "lgt_L"]),
    ("run.ecsv", [], "lgM2_all", ["lgt_M2", "lgt_L"]),
    ("run.csv", [], "lgM2_all", ["lgt_M2", "lgt_L"]),
    ("run.properties.ecsv", ["--mass", "lgM1_all", "--age", "lgt50_M1"], "lgM1_all",
     ["lgt50_M1"]),
]


def run_script(module, argv):
    """Runs the script's main() with `argv`; returns the one figure it saved."""
    saved = []
    original = matplotlib.figure.Figure.savefig

    def catch(fig, fname, *args, **kwargs):
        saved.append(fig)
        return original(fig, fname, *args, **kwargs)

    old_argv, sys.argv = sys.argv, ["plot_properties.py"] + argv
    matplotlib.figure.Figure.savefig = catch
    try:
        status = module.main()
    finally:
        matplotlib.figure.Figure.savefig = original
        sys.argv = old_argv
    assert status == 0 and len(saved) == 1, "plot_properties.py did not draw one figure"
    return saved[0]


def grid_distances(grid):
    """Fit name -> distance (Mpc) from the grid file's fit lines."""
    with open(grid) as f:
        lines = f.read().splitlines()
    n = int(lines[0].split()[0])
    return {line.split()[0]: float(line.split()[1]) for line in lines[9:9 + n]}


def table_rows(path):
    """The per-fit CSV table as dicts of floats (None where empty)."""
    with open(path, newline="") as f:
        return [{k: (v if k == "fit" else (float(v) if v else None)) for k, v in row.items()}
                for row in csv.DictReader(f)]


def close_sets(got, want):
    got, want = sorted(map(tuple, got)), sorted(map(tuple, want))
    return len(got) == len(want) and np.allclose(got, want, rtol=0, atol=1e-5)


def check(fig, name, mass, ages, rows, distances):
    faults = []
    ax = fig.axes[0]
    with_distance = [r for r in rows if distances[r["fit"]] > 0]
    for k, age in enumerate(ages):
        want = [(r[mass], r[age]) for r in with_distance]
        got = np.asarray(ax.collections[k].get_offsets(), float)
        if not close_sets(got, want):
            faults.append("%s: %s points %s, expected %s" % (name, age, got.tolist(), want))
    xlabel, ylabel = ax.get_xlabel(), ax.get_ylabel()
    if mass not in xlabel or "[dex(solMass)]" not in xlabel:
        faults.append("%s: x label %r lacks %s or its unit" % (name, xlabel, mass))
    if "[dex(yr)]" not in ylabel or (len(ages) == 1 and ages[0] not in ylabel):
        faults.append("%s: y label %r lacks the age column or its unit" % (name, ylabel))
    left_out = len(rows) - len(with_distance)
    title = ax.get_title()
    if ("%d fits drawn" % len(with_distance) not in title
            or "%d without a distance" % left_out not in title):
        faults.append("%s: title %r does not count the fits as expected" % (name, title))
    fig.canvas.draw()
    box = ax.get_legend().get_window_extent()
    view = ax.get_window_extent()
    for c in ax.collections[:len(ages)]:
        for x, y in ax.transData.transform(np.asarray(c.get_offsets(), float)):
            if box.contains(x, y):
                faults.append("%s: the legend covers the point at (%g, %g) px" % (name, x, y))
            if not view.contains(x, y):
                faults.append("%s: a point at (%g, %g) px is outside the axes" % (name, x, y))
    return faults


def main():
    tool, examples, script = (os.path.abspath(a) for a in sys.argv[1:4])
    spec = importlib.util.spec_from_file_location("plot_properties_under_test", script)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    work = tempfile.mkdtemp(prefix="qv_plot_properties_")
    faults = []
    try:
        shutil.copytree(examples, os.path.join(work, "examples"))
        for catalog in ("run.fits", "run.ecsv", "run.csv"):
            subprocess.run([tool, "--catalog", catalog, "--properties", "examples/grid.txt"],
                           cwd=work, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        subprocess.run([tool, "--catalog", "plain.ecsv", "examples/grid.txt"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rows = table_rows(os.path.join(work, "run.properties.csv"))
        distances = grid_distances(os.path.join(work, "examples", "grid.txt"))
        if sorted(r["fit"] for r in rows) != sorted(distances):
            faults.append("the per-fit table's fits %s are not the grid's %s"
                          % ([r["fit"] for r in rows], sorted(distances)))
        for name, extra, mass, ages in CASES:
            fig = run_script(module, [os.path.join(work, name), "-o",
                                      os.path.join(work, name + ".png")] + extra)
            faults += check(fig, name, mass, ages, rows, distances)
        try:
            run_script(module, [os.path.join(work, "plain.ecsv")])
            faults.append("a catalogue without a per-fit table was drawn")
        except SystemExit as e:
            if "--properties" not in str(e.code):
                faults.append("refusal of plain.ecsv says %r, not how to make the table"
                              % e.code)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for fault in faults:
        print("FAIL:", fault)
    if not faults:
        print("per-fit table plots checked in FITS, ECSV and CSV")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
