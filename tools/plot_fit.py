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


def read_spc(path):
    """The nine columns of a .SPC.out table."""
    data = np.loadtxt(path, ndmin=2)
    return {"comb_l": data[:, 0], "comb_f": data[:, 1], "obs_l": data[:, 2],
            "obs_f": data[:, 3], "mod_l": data[:, 4], "all": data[:, 5],
            "young": data[:, 6], "old": data[:, 7]}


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


def plot_fit(fit_path, settings, out_png, catalog=None):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    name = os.path.basename(fit_path)
    law, av = read_fit_output(fit_path)
    spc = read_spc(fit_path + ".SPC.out")
    mags = read_mag(fit_path + ".MAG.out")
    curves = read_filters(settings["Fil__Dir"])
    from_catalog = catalogue_magnitudes(catalog, name) if catalog else {}

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(10, 7), sharex=True,
                                      gridspec_kw={"height_ratios": [3, 1]})
    nobs = int(np.count_nonzero(spc["obs_l"]))
    ncomb = int(np.count_nonzero(spc["comb_l"]))
    obs_l, obs_f = spc["obs_l"][:nobs], spc["obs_f"][:nobs]
    lam = spc["mod_l"]
    top.plot(lam, spc["all"], color="black", lw=1.0, label="model (all)", zorder=3)
    top.plot(lam, spc["young"], color="tab:blue", lw=0.9, label="young (< %g Gyr)"
             % settings["t_cutGyr"])
    top.plot(lam, spc["old"], color="tab:red", lw=0.9, label="old (>= %g Gyr)"
             % settings["t_cutGyr"])
    top.plot(spc["comb_l"][:ncomb], spc["comb_f"][:ncomb], color="tab:orange", lw=0.8,
             ls="--", label="combined")
    obs_label = "observed"
    if nobs == len(lam):
        obs_label += " (first %d points: the table's length)" % nobs
    top.plot(obs_l, obs_f, color="tab:green", lw=0.6, alpha=0.8, label=obs_label)

    # Synthetic magnitudes of the combined spectrum as mean flux densities.
    px, py = [], []
    for m in mags:
        mag = from_catalog.get(m["name"], m["M"][0])
        if np.isfinite(mag) and np.isfinite(m["zp"]):
            px.append(m["lambda"])
            py.append(10.0 ** (-0.4 * (mag - m["zp"])))
    top.scatter(px, py, s=40, marker="o", facecolor="white", edgecolor="black", zorder=5,
                label="synthetic magnitudes (combined)")

    positive = np.concatenate([spc["all"][spc["all"] > 0], obs_f[obs_f > 0]])
    if positive.size:
        top.set_yscale("log")
        top.set_ylim(float(np.max(positive)) * 1e-3, float(np.max(positive)) * 3)
    # Filter curves along the bottom: transmission on its own axis, a fifth
    # of the panel high.
    curve_axis = top.twinx()
    curve_axis.set_ylim(0, 5)
    curve_axis.set_yticks([])
    for fname, fl, ft in curves:
        if fl.size and np.max(ft) > 0:
            scaled = ft / np.max(ft)
            curve_axis.fill_between(fl, 0, scaled, color="grey", alpha=0.12, lw=0)
            curve_axis.plot(fl, scaled, color="grey", lw=0.6)
            curve_axis.text(fl[np.argmax(ft)], 1.03, fname.replace(".dat", ""), fontsize=6,
                            ha="center", color="dimgrey", rotation=90, va="bottom")
    top.set_ylabel(r"$F_\lambda$ [erg s$^{-1}$ cm$^{-2}$ $\AA^{-1}$]")
    title = "%s   law %s   $A_V$ = %.2f mag   age cut %g Gyr" % (name, law, av,
                                                                 settings["t_cutGyr"])
    if settings.get("Ext_Corr") == 1:
        title += "   (extinction-corrected)"
    top.set_title(title)
    top.legend(fontsize=8, loc="best")

    model_at_obs = np.interp(obs_l, lam, spc["all"])
    with np.errstate(divide="ignore", invalid="ignore"):
        resid = np.where(model_at_obs != 0, (obs_f - model_at_obs) / model_at_obs, np.nan)
    bottom.plot(obs_l, resid, color="tab:green", lw=0.6)
    bottom.axhline(0, color="black", lw=0.8)
    finite = resid[np.isfinite(resid)]
    if finite.size:
        lim = max(0.05, float(np.percentile(np.abs(finite), 99)) * 1.3)
        bottom.set_ylim(-lim, lim)
    bottom.set_ylabel("(obs - model) / model")
    bottom.set_xlabel(r"wavelength [$\AA$]")
    lo = min(lam[lam > 0].min(), obs_l.min() if nobs else np.inf)
    hi_candidates = [m["lambda"] for m in mags if np.isfinite(m["lambda"])]
    hi = max([lam.max()] + hi_candidates)
    top.set_xscale("log")
    top.set_xlim(lo, hi * 1.05)
    from matplotlib.ticker import ScalarFormatter
    bottom.xaxis.set_major_formatter(ScalarFormatter())
    bottom.set_xticks([1000, 2000, 3000, 5000, 7000, 10000, 20000, 30000])
    fig.tight_layout()
    fig.savefig(out_png, dpi=110)
    plt.close(fig)
    return out_png


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[1],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("fits", nargs="*", help="fit-output files whose tables to plot")
    p.add_argument("--grid", required=True, help="the run's grid file (age cut, filter dir)")
    p.add_argument("--all", metavar="DIR", help="plot every fit of DIR with a .SPC.out table")
    p.add_argument("--catalog", help="the run's catalogue (.fits, .ecsv or .csv)")
    p.add_argument("-o", "--output", help="PNG file (one fit only)")
    p.add_argument("--outdir", help="folder for the PNGs (default: beside the tables)")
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
        print(plot_fit(fit, settings, out, a.catalog))
    return 0


if __name__ == "__main__":
    sys.exit(main())
