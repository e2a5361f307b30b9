#!/usr/bin/python3
"""Quick-look plot of a fit from the tables the tool wrote.

    plot_fit.py --grid GRID FIT_FILE [FIT_FILE...] [-o OUT.png] [--catalog CAT]
    plot_fit.py --grid GRID --all DIR [--outdir OUTDIR] [--catalog CAT]

For each fit (FIT_FILE is the fit-output file, e.g. examples/fits/galaxy_c.txt,
whose tables FIT_FILE.SPC.out and FIT_FILE.MAG.out the tool wrote with PrintFil
2), writes a PNG (default FIT_FILE.png) with:

  - top: the observed spectrum, the combined spectrum, the whole model and its
    young and old parts in physical flux units (the .SPC.out columns), the
    filter curves along the bottom, and the synthetic magnitudes of the
    combined spectrum as points at each filter's mean wavelength, drawn at the
    mean flux density they stand for, 10^(-0.4 (M - ZP)) with ZP the filter's
    Vega zero point from the .MAG.out table;
  - bottom: the residuals (observed - model) / model at the observed points.

The title gives the fit's name, extinction law and A_V (from the fit-output
file) and the age cut (from the grid file, which also gives the filter
directory). With --catalog (FITS, ECSV or CSV, read with astropy) the
magnitudes are taken from the catalogue's rows of the fit, at full precision,
instead of the table's five digits. --all DIR plots every fit of DIR that has a
.SPC.out table. Nothing is re-computed: every value comes from the tool's
outputs and inputs.

A .SPC.out table older than the fit's .MAG.out table comes from an earlier run
(a rerun at PrintFil 1 writes the magnitude table only and leaves the spectrum
table as it was): the figure then says so in red under its title, and a
warning goes to standard error.
"""
import argparse
import glob
import os
import sys

import numpy as np


def read_grid(path):
    """The settings of a grid file: filter directory and age cut."""
    with open(path) as f:
        lines = f.read().splitlines()
    if len(lines) < 9:
        sys.exit("plot_fit.py: %s has fewer than 9 setting lines" % path)
    first_word = lambda s: s.split()[0] if s.split() else ""
    return {"path_DIR": first_word(lines[1]), "Fil__Dir": first_word(lines[3]),
            "t_cutGyr": float(lines[4].split()[0].replace("D", "E").replace("d", "e")),
            "Ext_Corr": int(lines[6][:15].split()[0]) if lines[6].strip() else 0}


def read_fit_output(path):
    """Law code and A_V of a fit-output file (lines 14 and 60)."""
    with open(path) as f:
        lines = f.read().splitlines()
    law = lines[13].split()[0] if len(lines) > 13 and lines[13].split() else "?"
    try:
        av = float(lines[59].split()[0])
    except (IndexError, ValueError):
        av = float("nan")
    return law, av


def _own_length(wavelengths):
    """Points of one spectrum in its column of a .SPC.out table: the table is
    as long as its longest spectrum and every shorter one is 0.0 after its own
    last point, so the spectrum ends at its last non-zero wavelength."""
    nonzero = np.flatnonzero(wavelengths)
    return int(nonzero[-1]) + 1 if nonzero.size else 0


def read_spc(path):
    """The three spectra of a .SPC.out table, each up to its own length:
    combined (columns 1-2), observed (3-4) and the model grid (5-9)."""
    data = np.loadtxt(path, ndmin=2)
    nc, no, nm = (_own_length(data[:, c]) for c in (0, 2, 4))
    return {"comb_l": data[:nc, 0], "comb_f": data[:nc, 1],
            "obs_l": data[:no, 2], "obs_f": data[:no, 3],
            "mod_l": data[:nm, 4], "all": data[:nm, 5],
            "young": data[:nm, 6], "old": data[:nm, 7]}


def read_observed_weights(path, npoints):
    """The weights of the observed points in the fit-output file (fourth
    column of the lines after "[NOl_obs]"), or None when the file does not
    give one per point. A weight of 0 or less marks a masked or flagged
    point."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for k, line in enumerate(lines):
        if "[NOl_obs]" in line:
            weights = []
            for row in lines[k + 1:k + 1 + npoints]:
                parts = row.split()
                try:
                    weights.append(float(parts[3]))
                except (IndexError, ValueError):
                    return None
            return np.array(weights) if len(weights) == npoints else None
    return None


def good_observed(obs_l, obs_f, weights):
    """True at the observed points that are measurements: finite, flux above
    0 (the tool treats a flux of 0 or less as bad and patches it) and, when
    the fit file gives weights, a weight above 0."""
    good = np.isfinite(obs_l) & np.isfinite(obs_f) & (obs_f > 0)
    if weights is not None:
        good &= weights > 0
    return good


def residuals(obs_l, obs_f, good, mod_l, model):
    """(observed - model) / model at the good observed points inside the
    model grid, the model interpolated linearly on its own grid. Returns the
    wavelengths and the residuals (both finite)."""
    if mod_l.size < 2:
        return np.array([]), np.array([])
    m = np.interp(obs_l, mod_l, model)
    keep = good & (obs_l >= mod_l[0]) & (obs_l <= mod_l[-1]) & (m > 0)
    return obs_l[keep], (obs_f[keep] - m[keep]) / m[keep]


def read_mag(path):
    """Filter name (10 characters), mean wavelength, Vega zero point and the
    magnitudes M1..M4 of each line of a .MAG.out table (NaN for -999.0)."""
    rows = []
    with open(path) as f:
        for line in f:
            values = [line[14 + 15 * k:29 + 15 * k] for k in range(8)]
            v = [float(x) for x in values]
            v = [np.nan if x == -999.0 else x for x in v]
            rows.append({"name": line[4:14].strip(), "lambda": v[2], "zp": v[3],
                         "M": v[4:8]})
    return rows


def read_filters(fil_dir):
    """Names and curves of the filters ListFilters.txt names (15 header
    records, then wavelength and transmission)."""
    with open(os.path.join(fil_dir, "ListFilters.txt")) as f:
        lines = f.read().splitlines()
    n = int(lines[0].split()[0])
    curves = []
    for name in lines[1:1 + n]:
        name = name.strip()
        try:
            data = np.loadtxt(os.path.join(fil_dir, name), skiprows=15, ndmin=2)
            curves.append((name, data[:, 0], data[:, 1]))
        except (OSError, ValueError):
            curves.append((name, np.array([]), np.array([])))
    return curves


def catalogue_magnitudes(catalog, fit_name):
    """VEGA_std magnitudes of the combined spectrum per filter from the
    catalogue's rows of the fit."""
    from astropy.table import Table
    t = Table.read(catalog)
    rows = t[t["fit"] == fit_name]
    out = {}
    for r in rows:
        if np.ma.is_masked(r["comb_VEGA_std"]) or np.ma.is_masked(r["filter"]):
            continue
        out[str(r["filter"])[:10]] = float(r["comb_VEGA_std"])
    return out


# Candidate tick wavelengths (ångström) of the logarithmic wavelength axis.
_TICKS = [100, 200, 500, 1000, 1500, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 10000,
          15000, 20000, 30000, 50000, 70000, 100000, 200000, 500000, 1000000, 2000000]


def wavelength_ticks(lo, hi, at_most=10):
    """Tick wavelengths inside [lo, hi]: every candidate when they are few,
    otherwise every second, third, ... one, so labels do not run together."""
    inside = [t for t in _TICKS if lo <= t <= hi]
    step = 1
    while len(inside[::step]) > at_most:
        step += 1
    return inside[::step]


def filter_extent(curves, floor=0.01):
    """Shortest and longest wavelength where some filter transmits more than
    `floor` of its peak (None when no curve is usable)."""
    lo, hi = np.inf, -np.inf
    for _, fl, ft in curves:
        if fl.size and np.max(ft) > 0:
            inside = fl[ft > floor * np.max(ft)]
            lo, hi = min(lo, inside.min()), max(hi, inside.max())
    return (lo, hi) if np.isfinite(lo) else None


def label_rows(centres, names, lo, hi, width_points, fontsize):
    """Row (0, 1, ...) of each filter name so that no two names on one row
    overlap: names are laid out from blue to red, each on the lowest row whose
    last name ends before it starts. Positions are in axis fractions of the
    logarithmic wavelength axis; a name's width is estimated from its length."""
    span = np.log10(hi) - np.log10(lo)
    char = 0.6 * fontsize / width_points
    row_end = []
    rows = [0] * len(names)
    for k in sorted(range(len(names)), key=lambda k: centres[k]):
        x = (np.log10(centres[k]) - np.log10(lo)) / span
        half = 0.5 * len(names[k]) * char
        for r, end in enumerate(row_end):
            if end < x - half:
                row_end[r] = x + half
                rows[k] = r
                break
        else:
            rows[k] = len(row_end)
            row_end.append(x + half)
    return rows


def stale_spectra(fit_path):
    """A warning when the fit's spectrum table is older than its magnitude
    table (the tool writes the magnitude table first, then the spectrum
    table, so one run never leaves them so); None otherwise."""
    spc = os.stat(fit_path + ".SPC.out").st_mtime_ns
    mag = os.stat(fit_path + ".MAG.out").st_mtime_ns
    if spc >= mag:
        return None
    return ("%s.SPC.out is older than %s.MAG.out (by %.0f s): the spectra come from an "
            "earlier run than the magnitudes; rerun with PrintFil 2"
            % (os.path.basename(fit_path), os.path.basename(fit_path), (mag - spc) / 1e9))


def plot_fit(fit_path, settings, out_png, catalog=None, whole_model=False):
    """Draws one fit into `out_png` and returns what was drawn: a dict of the
    arrays of every curve (observed, combined, model parts, residuals and the
    masked observed points), for checks and for further use."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FixedLocator, NullFormatter, ScalarFormatter

    name = os.path.basename(fit_path)
    law, av = read_fit_output(fit_path)
    spc = read_spc(fit_path + ".SPC.out")
    mags = read_mag(fit_path + ".MAG.out")
    curves = read_filters(settings["Fil__Dir"])
    from_catalog = catalogue_magnitudes(catalog, name) if catalog else {}

    obs_l, obs_f = spc["obs_l"], spc["obs_f"]
    weights = read_observed_weights(fit_path, obs_l.size)
    good = good_observed(obs_l, obs_f, weights)
    lam = spc["mod_l"]
    res_l, res = residuals(obs_l, obs_f, good, lam, spc["all"])
    drawn = {"observed": (obs_l[good], obs_f[good]), "masked": obs_l[~good],
             "combined": (spc["comb_l"], spc["comb_f"]), "model": (lam, spc["all"]),
             "young": (lam, spc["young"]), "old": (lam, spc["old"]),
             "residuals": (res_l, res)}

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(11, 7.5), sharex=True,
                                      gridspec_kw={"height_ratios": [3, 1]})
    # The model first, the observation last and on top of it.
    top.plot(lam, spc["all"], color="black", lw=1.0, label="model (all)", zorder=2)
    top.plot(lam, spc["young"], color="tab:blue", lw=0.9, label="young (< %g Gyr)"
             % settings["t_cutGyr"], zorder=2)
    top.plot(lam, spc["old"], color="tab:red", lw=0.9, label="old (>= %g Gyr)"
             % settings["t_cutGyr"], zorder=2)
    top.plot(spc["comb_l"], spc["comb_f"], color="tab:orange", lw=0.8, ls="--",
             label="combined", zorder=3)
    top.plot(obs_l[good], obs_f[good], color="tab:green", lw=0.7, label="observed",
             zorder=4)
    if np.any(~good):
        # Masked or bad points are not drawn as fluxes: a tick along the
        # bottom of the panel marks each one.
        top.plot(obs_l[~good], np.full(np.count_nonzero(~good), 0.02), ls="none",
                 marker="|", ms=8, color="tab:purple", zorder=4,
                 transform=top.get_xaxis_transform(),
                 label="masked or bad observed points (%d)" % np.count_nonzero(~good))

    # Synthetic magnitudes of the combined spectrum as mean flux densities.
    px, py = [], []
    for m in mags:
        mag = from_catalog.get(m["name"], m["M"][0])
        if np.isfinite(mag) and np.isfinite(m["zp"]) and np.isfinite(m["lambda"]):
            px.append(m["lambda"])
            py.append(10.0 ** (-0.4 * (mag - m["zp"])))
    drawn["magnitudes"] = (np.array(px), np.array(py))
    top.scatter(px, py, s=40, marker="o", facecolor="white", edgecolor="black", zorder=5,
                label="synthetic magnitudes (combined)")

    # Wavelength range: the observation and the filters, or the whole model.
    extent = filter_extent(curves)
    spans = [(obs_l[good].min(), obs_l[good].max())] if np.any(good) else []
    if extent:
        spans.append(extent)
    if whole_model or not spans:
        positive = lam[lam > 0]
        if positive.size:
            spans.append((positive.min(), positive.max()))
    if not spans:
        spans.append((1000.0, 30000.0))
    lo = min(s[0] for s in spans) / 1.08
    hi = max(s[1] for s in spans) * 1.08

    # Flux range from what lies inside the wavelength range.
    inside = [f[(l >= lo) & (l <= hi) & (f > 0)]
              for l, f in ((lam, spc["all"]), (obs_l[good], obs_f[good]),
                           (spc["comb_l"], spc["comb_f"]))]
    positive = np.concatenate(inside + [np.array(py)])
    if positive.size:
        top.set_yscale("log")
        top.set_ylim(float(np.max(positive)) * 1e-3, float(np.max(positive)) * 3)

    # Filter curves along the bottom: transmission on its own axis, a fifth
    # of the panel high; names above them in rows so that none collide.
    curve_axis = top.twinx()
    curve_axis.set_ylim(0, 5)
    curve_axis.set_yticks([])
    shown = [(n, fl, ft) for n, fl, ft in curves if fl.size and np.max(ft) > 0]
    names = [n.replace(".dat", "") for n, _, _ in shown]
    centres = [float(np.sum(fl * ft) / np.sum(ft)) for _, fl, ft in shown]
    width_points = 72.0 * fig.get_figwidth() * 0.8
    rows = label_rows(centres, names, lo, hi, width_points, 6.5) if shown else []
    for (fname, fl, ft), label, centre, row in zip(shown, names, centres, rows):
        scaled = ft / np.max(ft)
        curve_axis.fill_between(fl, 0, scaled, color="grey", alpha=0.10, lw=0)
        curve_axis.plot(fl, scaled, color="grey", lw=0.6)
        curve_axis.text(centre, 1.05 + 0.3 * row, label, fontsize=6.5, ha="center",
                        va="bottom", color="dimgrey", clip_on=True)
    top.set_ylabel(r"$F_\lambda$ [erg s$^{-1}$ cm$^{-2}$ $\AA^{-1}$]")
    title = "%s   law %s   $A_V$ = %.2f mag   age cut %g Gyr" % (name, law, av,
                                                                 settings["t_cutGyr"])
    if settings.get("Ext_Corr") == 1:
        title += "   (extinction-corrected)"
    top.set_title(title)
    top.legend(fontsize=8, loc="upper right", framealpha=0.9)
    stale = stale_spectra(fit_path)
    drawn["stale"] = stale
    if stale:
        print("plot_fit.py: warning: " + stale, file=sys.stderr)
        top.text(0.5, 0.97, "spectra older than magnitudes: from an earlier run",
                 transform=top.transAxes, ha="center", va="top", color="red", fontsize=10,
                 fontweight="bold", zorder=6)

    bottom.plot(res_l, res, color="tab:green", lw=0.6, zorder=3)
    bottom.axhline(0, color="black", lw=0.8)
    if res.size:
        lim = max(0.05, float(np.percentile(np.abs(res), 99)) * 1.3)
        bottom.set_ylim(-lim, lim)
    else:
        bottom.text(0.5, 0.5, "no observed point inside the model grid", ha="center",
                    va="center", transform=bottom.transAxes, fontsize=9)
    bottom.set_ylabel("(obs - model) / model")
    bottom.set_xlabel(r"wavelength [$\AA$]   (residuals at the observed points, model "
                      "interpolated linearly)")
    top.set_xscale("log")
    top.set_xlim(lo, hi)
    bottom.xaxis.set_major_locator(FixedLocator(wavelength_ticks(lo, hi)))
    bottom.xaxis.set_major_formatter(ScalarFormatter())
    bottom.xaxis.set_minor_formatter(NullFormatter())
    fig.tight_layout()
    fig.savefig(out_png, dpi=110)
    plt.close(fig)
    return drawn


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[1],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("fits", nargs="*", help="fit-output files whose tables to plot")
    p.add_argument("--grid", required=True, help="the run's grid file (age cut, filter dir)")
    p.add_argument("--all", metavar="DIR", help="plot every fit of DIR with a .SPC.out table")
    p.add_argument("--catalog", help="the run's catalogue (.fits, .ecsv or .csv)")
    p.add_argument("-o", "--output", help="PNG file (one fit only)")
    p.add_argument("--outdir", help="folder for the PNGs (default: beside the tables)")
    p.add_argument("--whole-model", action="store_true",
                   help="wavelength axis over the whole model grid (default: the observed "
                        "range and the filters)")
    a = p.parse_args()
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        sys.exit("plot_fit.py: matplotlib is needed (apt-get install python3-matplotlib)")
    settings = read_grid(a.grid)
    fits = list(a.fits)
    if a.all:
        fits += sorted(s[:-len(".SPC.out")] for s in glob.glob(os.path.join(a.all, "*.SPC.out")))
    if not fits:
        p.error("name a fit, or a directory with --all")
    if a.output and len(fits) > 1:
        p.error("-o names one PNG; use --outdir for several fits")
    for fit in fits:
        if not os.path.exists(fit + ".SPC.out") or not os.path.exists(fit + ".MAG.out"):
            print("plot_fit.py: %s has no .SPC.out and .MAG.out tables (run with PrintFil 2)"
                  % fit, file=sys.stderr)
            return 1
        out = a.output or os.path.join(a.outdir or os.path.dirname(fit) or ".",
                                       os.path.basename(fit) + ".png")
        plot_fit(fit, settings, out, a.catalog, a.whole_model)
        print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
