#!/usr/bin/python3
"""Check of tools/plot_fit.py: runs the tool on a copy of the example job with
one more fit that has bad and masked observed points, then the script on
every fit (--all) and on one fit with the run's catalogue. Every figure is
caught as it is saved and its contents checked: every drawn array finite, no
masked or bad point drawn as a flux, and the residual panel equal, point for
point, to residuals computed here from the tables with lengths taken from the
fit file and the base (not from the table's columns).

Usage: plot_fit_test.py TOOL EXAMPLES_DIR PLOT_SCRIPT
Exits 77 (skipped) when matplotlib is not installed.
"""
import contextlib
import importlib.util
import io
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
except ImportError:
    print("skipped: python3-matplotlib is not installed (apt-get install python3-matplotlib)")
    sys.exit(77)

RESIDUAL_LABEL = "(obs - model) / model"
# Observed points of the added fit: flux 0 and below at these (from 1) ...
BAD = {40: 0.0, 41: -1.0, 300: 0.0}
# ... and a weight of 0 (masked by the fitting program) at these.
MASKED = [500, 501, 502]


def load_script(path):
    spec = importlib.util.spec_from_file_location("plot_fit_under_test", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_script(module, argv):
    """Runs the script's main() with `argv` and returns {PNG name: figure}."""
    saved = {}
    original = matplotlib.figure.Figure.savefig

    def catch(fig, fname, *args, **kwargs):
        saved[os.path.basename(str(fname))] = fig
        return original(fig, fname, *args, **kwargs)

    old_argv = sys.argv
    matplotlib.figure.Figure.savefig = catch
    sys.argv = ["plot_fit.py"] + argv
    try:
        status = module.main()
    finally:
        matplotlib.figure.Figure.savefig = original
        sys.argv = old_argv
    if status:
        raise SystemExit("FAIL: plot_fit.py %s exited with %s" % (" ".join(argv), status))
    return saved


def observed_section(fit_path):
    """Wavelengths, fluxes and weights of the observed points of a fit file,
    as many as its "[NOl_obs]" line says."""
    with open(fit_path) as f:
        lines = f.read().splitlines()
    k = next(i for i, line in enumerate(lines) if "[NOl_obs]" in line)
    n = int(lines[k].split()[0])
    rows = np.array([[float(v) for v in line.split()[:4]] for line in lines[k + 1:k + 1 + n]])
    return n, rows[:, 3]


def model_points(base_dir):
    """Points of the model grid: the data lines of one base spectrum (every
    spectrum of the example base is on the same grid)."""
    name = sorted(f for f in os.listdir(base_dir) if f.startswith("SSP"))[0]
    with open(os.path.join(base_dir, name)) as f:
        return sum(1 for line in f if line.strip() and not line.startswith("#"))


def expected_residuals(fit_path, base_dir):
    table = np.loadtxt(fit_path + ".SPC.out")
    nobs, weights = observed_section(fit_path)
    nmod = model_points(base_dir)
    obs_l, obs_f = table[:nobs, 2], table[:nobs, 3]
    mod_l, model = table[:nmod, 4], table[:nmod, 5]
    assert np.all(np.diff(mod_l) > 0) and mod_l[0] > 0, "model grid read wrongly by the test"
    keep = (obs_f > 0) & (weights > 0) & (obs_l >= mod_l[0]) & (obs_l <= mod_l[-1])
    m = np.interp(obs_l[keep], mod_l, model)
    return obs_l[keep], (obs_f[keep] - m) / m, obs_l[(obs_f <= 0) | (weights <= 0)]


def residual_panel(fig):
    axes = [a for a in fig.axes if a.get_ylabel() == RESIDUAL_LABEL]
    if len(axes) != 1:
        return None
    lines = sorted(axes[0].get_lines(), key=lambda l: len(l.get_xdata()))
    return np.asarray(lines[-1].get_xdata(), float), np.asarray(lines[-1].get_ydata(), float)


def drawn_arrays(fig):
    """Every array drawn in the figure: line data, scatter offsets and the
    vertices of filled areas."""
    for ax in fig.axes:
        for line in ax.get_lines():
            yield "line %r" % line.get_label(), np.asarray(line.get_xydata(), float)
        for coll in ax.collections:
            yield "offsets of %r" % coll.get_label(), np.asarray(coll.get_offsets(), float)
            for path in coll.get_paths():
                yield "area %r" % coll.get_label(), np.asarray(path.vertices, float)


def check_figure(png, fig, fit_path, base_dir):
    """Faults found in one figure, as messages."""
    faults = []
    for what, values in drawn_arrays(fig):
        if not np.all(np.isfinite(values)):
            faults.append("%s: %s holds values that are not finite" % (png, what))
    panel = residual_panel(fig)
    want_l, want_r, bad_l = expected_residuals(fit_path, base_dir)
    if panel is None:
        return faults + ["%s: no residual panel labelled %r" % (png, RESIDUAL_LABEL)]
    got_l, got_r = panel
    if got_l.shape != want_l.shape or not np.array_equal(got_l, want_l):
        faults.append("%s: residuals at %d wavelengths, expected %d (the good observed points "
                      "inside the model grid)" % (png, got_l.size, want_l.size))
    elif not np.allclose(got_r, want_r, rtol=1e-9, atol=0.0):
        worst = int(np.argmax(np.abs(got_r - want_r)))
        faults.append("%s: residual at %g A is %r, expected %r" % (png, got_l[worst],
                                                                     got_r[worst], want_r[worst]))
    # No masked or bad point drawn among the observed fluxes.
    for line in fig.axes[0].get_lines():
        if line.get_label() == "observed" and np.isin(bad_l, line.get_xdata()).any():
            faults.append("%s: a masked or bad observed point is drawn as a flux" % png)
    return faults


def stale_text(fig):
    """Whether a figure says its spectra are older than its magnitudes."""
    return any("older than" in t.get_text() for ax in fig.axes for t in ax.texts)


def add_fit_with_bad_points(examples):
    """Writes galaxy_f.txt (bad fluxes and zero weights) and adds it to the grid."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_fit
    path = os.path.join(examples, "fits", "galaxy_f.txt")
    make_fit.make_fit(path, os.path.join(examples, "base"), "base_list.txt",
                      {1: 40.0, 7: 60.0}, law="CAL", av=0.4, noise=0.02, bad=BAD,
                      obs_range=(3600.0, 8900.0))
    with open(path) as f:
        lines = f.read().split("\n")
    k = next(i for i, line in enumerate(lines) if "[NOl_obs]" in line)
    for p in MASKED:
        parts = lines[k + p].split()
        lines[k + p] = "%10s %14s %14s %6s" % (parts[0], parts[1], parts[2], "0.0")
    with open(path, "w") as f:
        f.write("\n".join(lines))
    grid = os.path.join(examples, "grid.txt")
    with open(grid) as f:
        lines = f.read().splitlines()
    n = int(lines[0].split()[0])
    lines[0] = str(n + 1)
    lines.insert(9 + n, "galaxy_f.txt 25.0")
    with open(grid, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    tool, examples, script = [os.path.abspath(a) for a in sys.argv[1:4]]
    work = tempfile.mkdtemp(prefix="qv_plot_fit_")
    try:
        shutil.copytree(examples, os.path.join(work, "examples"))
        add_fit_with_bad_points(os.path.join(work, "examples"))
        subprocess.run([tool, "--catalog", "cat.ecsv", "examples/grid.txt"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        os.chdir(work)
        module = load_script(script)
        figures = run_script(module, ["--grid", "examples/grid.txt", "--all", "examples/fits",
                                      "--outdir", "."])
        figures.update(run_script(module, ["--grid", "examples/grid.txt", "--catalog",
                                           "cat.ecsv", "examples/fits/galaxy_c.txt",
                                           "-o", "one.png"]))
        fits = {"galaxy_%s.txt.png" % c: "galaxy_%s.txt" % c for c in "abcdef"}
        fits["one.png"] = "galaxy_c.txt"
        faults = []
        for png, fit in sorted(fits.items()):
            if png not in figures:
                faults.append("%s: not drawn" % png)
                continue
            with open(png, "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n" or os.path.getsize(png) < 10000:
                    faults.append("%s: not a PNG file" % png)
            faults += check_figure(png, figures[png], os.path.join("examples/fits", fit),
                                   "examples/base")
        # No figure of one run says its spectra are stale; after a rerun that
        # left the spectrum table older than the magnitude table, the figure
        # and standard error say so.
        for png in fits:
            if png in figures and stale_text(figures[png]):
                faults.append("%s: says its spectra are stale" % png)
        fit = "examples/fits/galaxy_b.txt"
        mag = os.stat(fit + ".MAG.out").st_mtime_ns
        os.utime(fit + ".SPC.out", ns=(mag - 60 * 10**9, mag - 60 * 10**9))
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            stale = run_script(module, ["--grid", "examples/grid.txt", fit, "-o", "stale.png"])
        if not stale_text(stale["stale.png"]):
            faults.append("stale.png: the figure does not say the spectra are stale")
        if "galaxy_b.txt.SPC.out is older than galaxy_b.txt.MAG.out" not in err.getvalue():
            faults.append("stale.png: no warning on standard error: %r" % err.getvalue())
        for fault in faults:
            print("FAIL:", fault)
        if faults:
            return 1
        print("%d figures checked: arrays finite, residuals as computed independently"
              % len(fits))
        return 0
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
