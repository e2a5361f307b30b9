#!/usr/bin/python3
"""Reads the run's catalogue with astropy in all three formats and checks it
against the tool's own magnitude tables.

Usage: catalog_astropy_test.py TOOL EXAMPLES_DIR

Copies the example job to a temporary folder, adds one fit whose file does not
exist (so that the catalogue has a row of missing values), runs the tool with
--catalog in each format and checks: same rows, column names, units and types
in every format; the Vega magnitudes, coverages, mean wavelengths and mass
logarithms equal the .MAG.out values at their printed precision (the
logarithms missing for a fit without a distance); in every row
ABsystem - VEGA_std equals the filter's M_ABVega (from the verbose console) to
rounding; values the tables show as -999.0 are missing, never -999.
Exits 77 (skipped) when astropy is not installed.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import warnings

try:
    import numpy as np
    from astropy.table import Table
except ImportError:
    print("skipped: python3-astropy is not installed (apt-get install python3-astropy)")
    sys.exit(77)

SYSTEMS = ["VEGA_std", "VEGABG04", "ABsystem", "TGsystem", "WFPC2sys", "FOCA_sys", "NO_calib"]
SPECTRA = ["comb", "model", "young", "old"]
LOGS = ["lgM2_all", "lgM1_all", "lgM2_you", "lgM1_you", "lgM2_old", "lgM1_old"]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def e15_5(x):
    """x as the tables print it under E15.5: 0.ddddde+xx."""
    if x == 0:
        return "0.00000E+00"
    mantissa, exponent = ("%.4E" % x).split("E")
    digits = mantissa.replace("-", "").replace(".", "")
    return "%s0.%sE%+03d" % ("-" if x < 0 else "", digits, int(exponent) + 1)


def f15_5(x):
    return "%.5f" % x


def mag_table(path):
    """The rows of a .MAG.out file, split by column position."""
    rows = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            fields = [line[4:14]]
            at = 14
            for width in [15] * 12 + [10] + [15] * 6:
                fields.append(line[at:at + width].strip())
                at += width
            rows.append(fields)
    return rows


def main():
    tool, examples = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="qv_catalog_astropy_")
    try:
        shutil.copytree(examples, os.path.join(work, "examples"))
        with open(os.path.join(work, "examples", "grid.txt")) as f:
            grid = f.read().splitlines()
        fit_lines = grid[9:]
        settings = grid[:9]
        settings[0] = str(len(fit_lines) + 1)
        cat_grid = os.path.join(work, "catalog_grid.txt")
        with open(cat_grid, "w") as f:
            f.write("\n".join(settings + fit_lines + ["no_such_fit.txt 10.0"]) + "\n")
        # The verbose console shows each filter's M_ABVega.
        verbose = list(settings)
        verbose[0], verbose[7], verbose[8] = "1", "0", "1"
        with open(os.path.join(work, "verbose_grid.txt"), "w") as f:
            f.write("\n".join(verbose + fit_lines[:1]) + "\n")
        out = subprocess.run([tool, "verbose_grid.txt"], cwd=work, capture_output=True,
                             text=True, check=True).stdout.splitlines()
        m_ab = {}
        for i, line in enumerate(out):
            if line.startswith("    ... axfilter: "):
                name = line.split(": ", 1)[1].strip()
                for later in out[i + 1:i + 6]:
                    if later.startswith("    ... M_ABVega: "):
                        m_ab.setdefault(name, float(later.split(": ", 1)[1]))
        check(len(m_ab) == 11, "M_ABVega of 11 filters on the verbose console: %r" % m_ab)

        tables = {}
        for fmt in ["fits", "ecsv", "csv"]:
            result = subprocess.run([tool, "--catalog", "cat." + fmt, "catalog_grid.txt"],
                                    cwd=work, capture_output=True, text=True)
            check(result.returncode == 0, "run with a %s catalogue: status %d %s"
                  % (fmt, result.returncode, result.stderr))
            # Read as a user reads it: any warning (a unit astropy's FITS
            # reader does not parse, say) fails the check.
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                tables[fmt] = Table.read(os.path.join(work, "cat." + fmt))
            check(not caught, "%s: astropy warns on reading: %s"
                  % (fmt, "; ".join(str(w.message) for w in caught)))
            # The run in three shares, merged: the same bytes, and the row and
            # checksum records astropy reads (it verifies FITS checksums).
            shares = []
            for i in range(3):
                share = "share%d.%s" % (i, fmt)
                subprocess.run([tool, "--quiet", "--shard", "%d/3" % i, "--catalog", share,
                                "catalog_grid.txt"], cwd=work, capture_output=True)
                shares.append(share)
            merged = subprocess.run([tool, "merge", "merged." + fmt] + shares[::-1], cwd=work,
                                    capture_output=True, text=True)
            check(merged.returncode == 0, "merge of %s shares: %s" % (fmt, merged.stderr))
            with open(os.path.join(work, "cat." + fmt), "rb") as a, \
                    open(os.path.join(work, "merged." + fmt), "rb") as b:
                check(a.read() == b.read(), "%s: merged shares differ from the whole run" % fmt)
            if fmt == "fits":
                from astropy.io import fits
                with fits.open(os.path.join(work, "merged.fits"), checksum=True) as h:
                    check(h[1].header["NROWS"] == len(tables[fmt]), "FITS NROWS")
                    check(h[1]._checksum_valid and h[1]._datasum_valid, "FITS checksums")
            if fmt == "ecsv":
                check(tables[fmt].meta["nrows"] == len(tables[fmt]), "ECSV nrows")

        fits_t, ecsv_t, csv_t = tables["fits"], tables["ecsv"], tables["csv"]
        names = [line.split()[0] for line in fit_lines]
        expected_rows = 11 * len(names) + 1
        for fmt, t in tables.items():
            check(len(t) == expected_rows, "%s: %d rows, expected %d" % (fmt, len(t), expected_rows))
            check(t.colnames == fits_t.colnames, "%s: column names" % fmt)
        for col in fits_t.colnames:
            f, e, c = fits_t[col], ecsv_t[col], csv_t[col]
            if col in LOGS:
                # FITS has no unit astropy reads for a logarithm: no TUNIT,
                # the description says it; ECSV keeps astropy's own.
                check(f.unit is None and str(e.unit) == "dex(solMass)",
                      "%s: units %r (FITS) and %r (ECSV)" % (col, f.unit, e.unit))
            else:
                check(str(f.unit) == str(e.unit), "%s: units %r (FITS) and %r (ECSV)"
                      % (col, f.unit, e.unit))
            check(c.unit is None, "%s: CSV carries no unit" % col)
            kind = {"S": "U"}.get(f.dtype.kind, f.dtype.kind)
            check(kind == e.dtype.kind and (kind == "U" or f.dtype.itemsize == e.dtype.itemsize),
                  "%s: types %s (FITS) and %s (ECSV)" % (col, f.dtype, e.dtype))
            # CSV has no types: numbers read as 64-bit, True/False as text.
            csv_kind = {"b": "U"}.get(kind, kind)
            check(c.dtype.kind == csv_kind, "%s: CSV type %s for %s" % (col, c.dtype, f.dtype))
            if kind == "f":
                for fmt, t in tables.items():
                    values = np.ma.filled(t[col].astype(np.float64), np.nan)
                    check(not np.any(values == -999.0), "%s %s holds -999" % (fmt, col))

        # The fit that could not be read: one row, its name and problem flag,
        # every value missing.
        for fmt, t in tables.items():
            last = t[-1]
            check(last["fit"] == "no_such_fit.txt" and last["fit_number"] == len(names) + 1,
                  "%s: the unread fit's row" % fmt)
            check(str(last["problem"]) == "True", "%s: the unread fit's problem flag" % fmt)
            for col in t.colnames[2:]:
                if col == "problem":
                    continue
                missing = np.ma.is_masked(last[col]) or (fmt == "fits" and last[col] == "")
                check(missing, "%s: %s of the unread fit is missing" % (fmt, col))

        ab_checked = 0
        for fmt, t in tables.items():
            row = 0
            for number, name in enumerate(names, start=1):
                table = mag_table(os.path.join(work, "examples", "fits", name + ".MAG.out"))
                for fields in table:
                    r = t[row]
                    row += 1
                    where = "%s %s %s" % (fmt, name, fields[0])
                    check(r["fit"] == name and r["fit_number"] == number, where + ": name")
                    check(str(r["filter"])[:10] == fields[0].rstrip(), where + ": filter")
                    check(str(r["problem"]) == "False", where + ": problem")
                    pairs = [("Cov_Flux", 1, f15_5), ("Cov_Filt", 2, f15_5),
                             ("lambda_mean", 3, f15_5)]
                    pairs += [(s + "_VEGA_std", 5 + k, e15_5) for k, s in enumerate(SPECTRA)]
                    pairs += [(lg, 14 + k, e15_5) for k, lg in enumerate(LOGS)]
                    no_distance = not float(np.float32(r["distance"])) > 0.0
                    for col, k, form in pairs:
                        shown = fields[k]
                        if col in LOGS and no_distance:
                            # Without a distance the logarithms are no masses.
                            check(np.ma.is_masked(r[col]) or (fmt == "fits" and np.isnan(r[col])),
                                  where + ": %s missing without a distance" % col)
                        elif shown == "-0.99900E+03":
                            check(np.ma.is_masked(r[col]), where + ": %s missing" % col)
                        else:
                            value = float(np.float32(r[col]))
                            check(form(value) == shown,
                                  where + ": %s %s, table %s" % (col, form(value), shown))
                    for s in SPECTRA:
                        ab, vega = r[s + "_ABsystem"], r[s + "_VEGA_std"]
                        if np.ma.is_masked(ab) or np.ma.is_masked(vega):
                            continue
                        diff = float(np.float32(ab)) - float(np.float32(vega))
                        ref = m_ab[str(r["filter"])]
                        ab_checked += 1
                        check(abs(diff - ref) <= 2e-5,
                              where + ": %s AB - Vega %.6f, M_ABVega %.5f" % (s, diff, ref))
        check(ab_checked > 0, "AB - Vega checked in %d row-spectra" % ab_checked)
        print("AB - Vega checked for %d spectra of rows" % ab_checked)
        print("%d rows in each of 3 formats checked; %d failures" % (expected_rows, len(failures)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
