#!/usr/bin/python3
"""Draws a whole run from its catalogue.

    plot_catalog.py CATALOG [-o OUT.png] [--blue F] [--red F] [--mass COLUMN]

CATALOG is the run's catalogue (FITS, ECSV or CSV, written with --catalog and
read with astropy). The PNG (default CATALOG.png) has two panels:

  - left: a colour-magnitude diagram of the combined spectra, the red filter's
    magnitude against blue minus red (by default V against B - V);
  - right: the same colour against a mass logarithm of the fit (by default
    lgM2_all), for the fits with a distance (without one the logarithms are
    not masses and are left out).

Fits that met a problem (the catalogue's `problem` column) are drawn as red
crosses over their points, and the legend counts them. Fits whose colour is
missing (no magnitude in one of the filters) are not drawn; the title counts
them. Nothing is re-computed: every value comes from the catalogue.
"""
import argparse
import os
import sys

import numpy as np


def _values(column):
    """A catalogue column as floats, NaN where masked."""
    if hasattr(column, "mask"):
        return np.ma.filled(np.ma.asarray(column, dtype=float), np.nan)
    return np.asarray(column, dtype=float)


def _flags(column):
    """The `problem` column as booleans (CSV gives the texts True/False)."""
    values = np.ma.filled(np.ma.asarray(column), False) if hasattr(column, "mask") else column
    return np.array([v is True or str(v).strip().lower() in ("true", "1")
                     or (isinstance(v, (bool, np.bool_)) and bool(v)) for v in values])


def catalog_points(table, blue, red, mass):
    """Per fit with both magnitudes: fit number, colour (blue - red), the red
    magnitude, the mass logarithm (NaN without a distance or when missing)
    and the problem flag, from the combined spectrum's VEGA_std magnitudes.
    Also returns how many fits had a missing colour, and how many of those
    met a problem."""
    names = [str(f) for f in table["filter"]]
    numbers = np.asarray(table["fit_number"], dtype=int)
    mags = _values(table["comb_VEGA_std"])
    lg = _values(table[mass])
    dist = _values(table["distance"])
    problem = _flags(table["problem"])
    per_fit = {}
    for k, n in enumerate(numbers):
        entry = per_fit.setdefault(n, {"problem": problem[k], "mass": np.nan})
        if names[k] == blue:
            entry["blue"] = mags[k]
        elif names[k] == red:
            entry["red"] = mags[k]
        if np.isfinite(dist[k]) and dist[k] > 0:
            entry["mass"] = lg[k]
    rows, missing, missing_problem = [], 0, 0
    for n in sorted(per_fit):
        e = per_fit[n]
        b, r = e.get("blue", np.nan), e.get("red", np.nan)
        if not (np.isfinite(b) and np.isfinite(r)):
            missing += 1
            missing_problem += bool(e["problem"])
            continue
        rows.append((n, b - r, r, e["mass"], e["problem"]))
    out = {
        "fit_number": np.array([r[0] for r in rows], dtype=int),
        "colour": np.array([r[1] for r in rows], dtype=float),
        "magnitude": np.array([r[2] for r in rows], dtype=float),
        "mass": np.array([r[3] for r in rows], dtype=float),
        "problem": np.array([r[4] for r in rows], dtype=bool),
    }
    return out, missing, missing_problem


def plot_catalog(catalog, out_png, blue="Johnson_B.dat", red="Johnson_V.dat",
                 mass="lgM2_all"):
    """Draws the run of `catalog` into `out_png`; returns the points drawn
    and the numbers of fits left out (see catalog_points)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from astropy.table import Table

    table = Table.read(catalog)
    for column in ("fit_number", "filter", "comb_VEGA_std", "problem", "distance", mass):
        if column not in table.colnames:
            raise SystemExit("plot_catalog.py: %s has no column %s" % (catalog, column))
    pts, missing, missing_problem = catalog_points(table, blue, red, mass)
    colour_label = "%s - %s  [mag]" % (blue.replace(".dat", ""), red.replace(".dat", ""))
    bad = pts["problem"]
    with_mass = np.isfinite(pts["mass"])

    fig, (cmd, cm) = plt.subplots(1, 2, figsize=(11, 5))
    cmd.scatter(pts["colour"], pts["magnitude"], s=10, color="tab:blue", alpha=0.7,
                label="fits (%d)" % pts["colour"].size)
    cmd.scatter(pts["colour"][bad], pts["magnitude"][bad], s=40, marker="x", color="tab:red",
                label="met a problem (%d)" % np.count_nonzero(bad))
    cmd.invert_yaxis()
    cmd.set_xlabel(colour_label)
    cmd.set_ylabel("%s  [mag, Vega]" % red.replace(".dat", ""))
    cmd.set_title("colour-magnitude diagram (combined spectra)")
    cmd.legend(fontsize=8, loc="best")

    cm.scatter(pts["mass"][with_mass], pts["colour"][with_mass], s=10, color="tab:blue",
               alpha=0.7, label="fits with a distance (%d)" % np.count_nonzero(with_mass))
    cm.scatter(pts["mass"][with_mass & bad], pts["colour"][with_mass & bad], s=40,
               marker="x", color="tab:red",
               label="met a problem (%d)" % np.count_nonzero(with_mass & bad))
    cm.set_xlabel("%s  [log10 solar masses]" % mass)
    cm.set_ylabel(colour_label)
    cm.set_title("colour against mass")
    cm.legend(fontsize=8, loc="best")
    title = "%s   %d fits, %d met a problem" % (os.path.basename(catalog),
                                               pts["colour"].size + missing,
                                               np.count_nonzero(bad) + missing_problem)
    if missing:
        title += "   (not drawn: %d fits without both magnitudes, %d of them with a problem)" % (
            missing, missing_problem)
    fig.suptitle(title)
    fig.tight_layout()
    fig.savefig(out_png, dpi=110)
    plt.close(fig)
    return pts, missing, missing_problem


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[1],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("catalog", help="the run's catalogue (.fits, .ecsv or .csv)")
    p.add_argument("-o", "--output", help="PNG file (default CATALOG.png)")
    p.add_argument("--blue", default="Johnson_B.dat",
                   help="filter of the colour's blue side, as in the catalogue's filter "
                        "column (default %(default)s)")
    p.add_argument("--red", default="Johnson_V.dat",
                   help="filter of the colour's red side and of the magnitude axis "
                        "(default %(default)s)")
    p.add_argument("--mass", default="lgM2_all",
                   help="mass logarithm column (default %(default)s)")
    a = p.parse_args()
    try:
        import matplotlib  # noqa: F401
        import astropy  # noqa: F401
    except ImportError:
        sys.exit("plot_catalog.py: matplotlib and astropy are needed (apt-get install "
                 "python3-matplotlib python3-astropy)")
    out = a.output or a.catalog + ".png"
    plot_catalog(a.catalog, out, a.blue, a.red, a.mass)
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
