#!/usr/bin/python3
"""Draws the fits' mean stellar ages against their masses from a run's per-fit
table of stellar-population properties.

    plot_properties.py CATALOG [-o OUT.png] [--mass COLUMN] [--age COLUMN ...]

CATALOG is a catalogue written with --catalog and --properties: a FITS
catalogue (its QV_FIT_PROPERTIES extension is read), or a text catalogue
(run.ecsv, run.csv: its companion run.properties.ecsv or run.properties.csv
is read), or such a companion file itself. The PNG (default CATALOG.png with
.properties before it) shows, per fit, a mass logarithm (by default lgM2_all)
on the horizontal axis and one or more mean log ages (by default the
mass-weighted lgt_M2 and the light-weighted lgt_L) on the vertical axis, one
marker per age column; a thin line joins the ages of each fit, and in a
small run each fit's name is written under its points.

Fits without a distance (their mass logarithms are missing in the table) are
not drawn, nor are fits missing every age; the title counts both. Nothing is
re-computed: every value comes from the table.
"""
import argparse
import os
import sys

import numpy as np

# Extension of the FITS catalogue that holds the per-fit table.
PROPERTIES_HDU = "QV_FIT_PROPERTIES"
FITS_SUFFIXES = (".fits", ".fit", ".fts")

# How each known column is named on an axis and in the legend.
DESCRIPTIONS = {
    "lgM1_all": "log10 of the first mass total",
    "lgM2_all": "log10 of the second mass total",
    "lgt_L": "light-weighted <log t>",
    "lgt_M1": "<log t> weighted by the first mass total",
    "lgt_M2": "<log t> weighted by the second mass total",
    "lgt50_M1": "age by which 50 % of the first total had formed",
    "lgt90_M1": "age by which 90 % of the first total had formed",
    "lgt50_M2": "age by which 50 % of the second total had formed",
    "lgt90_M2": "age by which 90 % of the second total had formed",
}
# Runs of up to this many drawn fits have each fit's name beside its points.
MAX_NAMED = 12
MARKERS = ("o", "s", "^", "D", "v")
COLOURS = ("tab:red", "tab:blue", "tab:green", "tab:purple", "tab:orange")


def properties_path(catalog):
    """The file that holds the per-fit table of `catalog`, and the FITS
    extension to read (None for a text table)."""
    root, ext = os.path.splitext(catalog)
    if ext.lower() in FITS_SUFFIXES:
        return catalog, PROPERTIES_HDU
    if root.endswith(".properties"):
        return catalog, None
    return root + ".properties" + ext, None


def read_properties(catalog):
    """The per-fit table of `catalog` as an astropy Table."""
    from astropy.table import Table
    path, hdu = properties_path(catalog)
    if not os.path.exists(path):
        raise SystemExit("plot_properties.py: %s not found (was the run made with "
                         "--properties?)" % path)
    if hdu is None:
        fmt = "ascii.ecsv" if path.lower().endswith(".ecsv") else "ascii.csv"
        return Table.read(path, format=fmt)
    from astropy.io import fits
    with fits.open(path) as hdul:
        if hdu not in hdul:
            raise SystemExit("plot_properties.py: %s has no %s extension (was the run made "
                             "with --properties?)" % (path, hdu))
    # FITS has no "dex" unit; the column keeps the text as written.
    return Table.read(path, hdu=hdu, unit_parse_strict="silent")


def _values(column):
    """A table column as floats, NaN where masked."""
    if hasattr(column, "mask"):
        return np.ma.filled(np.ma.asarray(column, dtype=float), np.nan)
    return np.asarray(column, dtype=float)


def property_points(table, mass, ages):
    """The fits to draw: their numbers, mass logarithms and, per age column,
    the ages (NaN where missing). Returns (points, fits without a distance,
    fits with a mass but no age)."""
    numbers = np.asarray(table["fit_number"], dtype=int)
    m = _values(table[mass])
    distance = _values(table["distance"])
    t = np.array([_values(table[a]) for a in ages]).reshape(len(ages), len(numbers))
    with_mass = np.isfinite(m) & np.isfinite(distance) & (distance > 0)
    with_age = np.isfinite(t).any(axis=0)
    drawn = with_mass & with_age
    names = np.array([str(f) for f in table["fit"]])
    points = {"fit_number": numbers[drawn], "fit": names[drawn], "mass": m[drawn],
              "ages": {a: t[k][drawn] for k, a in enumerate(ages)}}
    return points, int(np.count_nonzero(~with_mass)), int(np.count_nonzero(with_mass & ~with_age))


def _unit(table, column, fallback):
    unit = getattr(table[column], "unit", None)
    return str(unit) if unit is not None else fallback


def axis_label(table, column, fallback_unit):
    """`column` with what it holds and its unit, e.g.
    "lgM2_all: log10 of the second mass total  [dex(solMass)]"."""
    text = column
    if column in DESCRIPTIONS:
        text += ": " + DESCRIPTIONS[column]
    return "%s  [%s]" % (text, _unit(table, column, fallback_unit))


def plot_properties(catalog, out_png, mass="lgM2_all", ages=("lgt_M2", "lgt_L")):
    """Draws the per-fit table of `catalog` into `out_png`; returns what
    property_points returns."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    table = read_properties(catalog)
    for column in ("fit", "fit_number", "distance", mass) + tuple(ages):
        if column not in table.colnames:
            raise SystemExit("plot_properties.py: the per-fit table of %s has no column %s"
                             % (catalog, column))
    pts, no_distance, no_age = property_points(table, mass, ages)

    fig, ax = plt.subplots(figsize=(7.5, 5.5))
    if len(ages) > 1:
        for k in range(pts["mass"].size):
            column = np.array([pts["ages"][a][k] for a in ages])
            column = column[np.isfinite(column)]
            if column.size > 1:
                ax.plot([pts["mass"][k]] * 2, [column.min(), column.max()], color="0.75",
                        lw=0.8, zorder=1)
    for k, a in enumerate(ages):
        y = pts["ages"][a]
        keep = np.isfinite(y)
        ax.scatter(pts["mass"][keep], y[keep], s=36, zorder=2,
                   marker=MARKERS[k % len(MARKERS)], color=COLOURS[k % len(COLOURS)],
                   edgecolors="black", linewidths=0.4, alpha=0.85,
                   label="%s: %s (%d)" % (a, DESCRIPTIONS.get(a, a), np.count_nonzero(keep)))
    # A small run's fits are named under their youngest age, where no other
    # fit's points are.
    if 0 < pts["mass"].size <= MAX_NAMED:
        for k, name in enumerate(pts["fit"]):
            bottom = np.nanmin([pts["ages"][a][k] for a in ages])
            ax.annotate(os.path.splitext(name)[0], (pts["mass"][k], bottom), fontsize=8,
                        xytext=(0, -8), textcoords="offset points", ha="center", va="top",
                        color="0.25")
    ax.set_xlabel(axis_label(table, mass, "dex(solMass)"))
    if len(ages) == 1:
        ax.set_ylabel(axis_label(table, ages[0], "dex(yr)"))
    else:
        ax.set_ylabel("mean log10 stellar age  [%s]" % _unit(table, ages[0], "dex(yr)"))
    ax.grid(True, color="0.9", lw=0.6)
    ax.set_axisbelow(True)
    # Room above the points for the legend, so that it covers none of them.
    if pts["mass"].size:
        all_y = np.concatenate([pts["ages"][a] for a in ages])
        all_y = all_y[np.isfinite(all_y)]
        low, high = all_y.min(), all_y.max()
        span = max(high - low, 0.5)
        ax.set_ylim(low - 0.12 * span, high + (0.12 + 0.1 * len(ages)) * span)
        ax.margins(x=0.08)
    ax.legend(loc="upper left", fontsize=8, framealpha=0.9)
    title = "%s: %d fits drawn" % (os.path.basename(catalog), pts["mass"].size)
    left_out = []
    if no_distance:
        left_out.append("%d without a distance" % no_distance)
    if no_age:
        left_out.append("%d without an age" % no_age)
    if left_out:
        title += " (not drawn: %s)" % ", ".join(left_out)
    ax.set_title(title, fontsize=10)
    fig.tight_layout()
    fig.savefig(out_png, dpi=110)
    plt.close(fig)
    return pts, no_distance, no_age


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[1],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("catalog", help="the run's catalogue (.fits, .ecsv or .csv) or its "
                                   "per-fit companion file (run.properties.ecsv, ...)")
    p.add_argument("-o", "--output", help="PNG file (default the per-fit table's name "
                                          "with .png)")
    p.add_argument("--mass", default="lgM2_all",
                   help="mass logarithm column of the horizontal axis (default %(default)s)")
    p.add_argument("--age", action="append", default=None,
                   help="age column of the vertical axis, may be given more than once "
                        "(default lgt_M2 and lgt_L)")
    a = p.parse_args()
    try:
        import matplotlib  # noqa: F401
        import astropy  # noqa: F401
    except ImportError:
        sys.exit("plot_properties.py: matplotlib and astropy are needed (apt-get install "
                 "python3-matplotlib python3-astropy)")
    ages = tuple(a.age) if a.age else ("lgt_M2", "lgt_L")
    path, hdu = properties_path(a.catalog)
    out = a.output or (os.path.splitext(path)[0] + (".properties" if hdu else "") + ".png")
    plot_properties(a.catalog, out, a.mass, ages)
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
