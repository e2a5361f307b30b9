#!/usr/bin/python3
"""process_grid against the command on one workload, in one run.

    PYTHONPATH=build/python bench/python_grid_bench.py [N_FITS] [REPEATS]

Makes N_FITS fits (default 300) with bench/make_workload.py from the
reference data (../shared/data, or QV_SHARED_DATA), puts damaged copies of
some fits in their places (cut short at several lengths, a number garbled,
empty), and

1. checks that process_grid, with one thread and with two, gives the
   catalogue `quorvendale --catalog` writes for the same grid (FITS and
   ECSV): every column, mask and value bit for bit, the damaged fits as
   problem rows with their reports;
2. times, REPEATS rounds (default 3) taking turns, with PrintFil 0 (no
   tables, the catalogue only): the command with --jobs 1 and --jobs 2 and a
   FITS catalogue, process_grid with jobs=1 and jobs=2, and a loop of
   process_fit calls over the same fits with one Context (once without
   looking at the result's tables, once making each fit's photometry
   table). Each round starts from a fresh Context, as each command run
   starts from nothing. Prints milliseconds per fit, best and median.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
from astropy.table import Table
from astropy.units import UnitsWarning

import quorvendale as qv
from quorvendale.__main__ import tool_path

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.environ.get("QV_SHARED_DATA", os.path.join(ROOT, "..", "shared", "data"))


def damage(fits_dir, names):
    """Damaged copies of every 37th fit, in its place: returns the names."""
    out = list(names)
    for k in range(5, len(names), 37):
        name, distance = names[k]
        text = open(os.path.join(fits_dir, name)).read()
        kind = (k // 37) % 4
        if kind == 0:
            damaged = text[:len(text) * (k % 9 + 1) // 10]     # cut short
        elif kind == 1:
            lines = text.splitlines(True)
            lines[len(lines) * 2 // 3] = "4.5e+0z 1.0 ? 2\n"  # a number garbled
            damaged = "".join(lines)
        elif kind == 2:
            damaged = ""
        else:
            half = len(text) // 2
            damaged = text[:half] + "\0\0\0" + text[half + 3:]  # NUL bytes in a row
        new = "damaged_%04d.txt" % (k + 1)
        with open(os.path.join(fits_dir, new), "w") as f:
            f.write(damaged)
        out[k] = (new, distance)
    return out


def write_grid(path, settings_lines, names, printfil):
    lines = list(settings_lines)
    lines[0] = "%d\n" % len(names)
    lines[7] = "%d\n" % printfil
    with open(path, "w") as f:
        f.write("".join(lines) + "".join("%s %s\n" % (n, d) for n, d in names))


def compare(ours, theirs, types):
    """The number of values compared; raises on the first difference."""
    assert ours.colnames == theirs.colnames and len(ours) == len(theirs)
    n = 0
    for name in theirs.colnames:
        a, b = ours[name], theirs[name]
        if types:
            assert (a.dtype, a.unit, a.description) == (b.dtype, b.unit, b.description), name
        elif b.dtype.kind == "S":
            b = np.ma.MaskedArray(np.char.decode(np.ma.getdata(b)), np.ma.getmaskarray(b))
        assert np.array_equal(np.ma.getmaskarray(a), np.ma.getmaskarray(b)), name
        va, vb = np.ma.filled(a, a.dtype.type()), np.ma.filled(b, b.dtype.type())
        if a.dtype.kind == "f":
            va, vb = (v.astype(np.float32).view(np.uint32) for v in (va, vb))
        assert np.array_equal(va, vb), name
        n += len(a)
    return n


def main(argv):
    n_fits = int(argv[0]) if argv else 300
    repeats = int(argv[1]) if len(argv) > 1 else 3
    if not os.path.isdir(os.path.join(DATA, "base")):
        print("python_grid_bench: skipped: the reference data (%s) is absent" % DATA)
        return 0
    tool = tool_path() or os.path.join(ROOT, "build", "quorvendale")
    work = tempfile.mkdtemp(prefix="qv_grid_bench_")
    try:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_workload.py"),
                        DATA, work, str(n_fits)], check=True, stdout=subprocess.DEVNULL)
        settings_lines = open(os.path.join(work, "grid_p1.txt")).readlines()[:9]
        names = [(l.split()[0], float(l.split()[1]))
                 for l in open(os.path.join(work, "grid_p1.txt")).readlines()[9:]]
        fits_dir = os.path.join(work, "fits")
        names = damage(fits_dir, names)
        grid = os.path.join(work, "grid.txt")
        write_grid(grid, settings_lines, names, 0)
        os.chdir(work)

        # 1. The same catalogue.
        for ext in ("fits", "ecsv"):
            subprocess.run([tool, "--quiet", "--catalog", "run." + ext, grid], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ecsv = Table.read("run.ecsv", format="ascii.ecsv")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UnitsWarning)
            fits = Table.read("run.fits", hdu="QV_CATALOG")
        damaged = {k + 1 for k, (n, _) in enumerate(names) if n.startswith("damaged_")}
        for jobs in (1, 2):
            ours = qv.process_grid(grid, jobs=jobs, context=qv.Context())
            values = compare(ours, ecsv, True) + compare(ours, fits, False)
            problems = ours.meta["problems"]
            flagged = {int(k) for k in ours["fit_number"][ours["problem"]]}
            assert damaged <= flagged == set(problems), (damaged - flagged)
            assert all(problems[k].strip() for k in damaged)
            print("jobs=%d: %d fits, %d rows, %d values identical to the FITS and ECSV "
                  "catalogues; %d damaged fits among %d problem rows, each with its reports"
                  % (jobs, len(names), len(ours), values, len(damaged), len(flagged)))

        # 2. Speed, side by side.
        def command(jobs):
            subprocess.run([tool, "--quiet", "--jobs", str(jobs), "--catalog", "t.fits", grid],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        base = os.path.join(DATA, "base")
        filters = os.path.join(DATA, "filters")

        def loop(tables):
            context = qv.Context()
            for name, distance in names:
                path = os.path.join(fits_dir, name)
                try:
                    r = qv.process_fit(path, base_dir=base, filter_dir=filters, t_cut_gyr=0.5,
                                       phyunits=1.0e-17, distance=distance, context=context)
                except (OSError, ValueError):
                    continue  # a damaged file raises here; process_grid makes it a row
                if tables:
                    r.photometry

        # The time from the last fit's commit to the table in hand: the part of
        # a call left to one thread.
        tails = {1: [], 2: []}

        def grid_call(jobs):
            last = []
            qv.process_grid(grid, jobs=jobs, context=qv.Context(),
                            progress=lambda done, total: last.append(time.perf_counter()))
            tails[jobs].append((time.perf_counter() - last[-1]) * 1000.0)

        methods = [
            ("command, --jobs 1", lambda: command(1)),
            ("process_grid, jobs=1", lambda: grid_call(1)),
            ("command, --jobs 2", lambda: command(2)),
            ("process_grid, jobs=2", lambda: grid_call(2)),
            ("process_fit loop", lambda: loop(False)),
            ("process_fit loop + .photometry", lambda: loop(True)),
        ]
        times = {m: [] for m, _ in methods}
        cpu = {m: [] for m, _ in methods}
        for _ in range(repeats):
            for m, f in methods:
                c, t = os.times(), time.perf_counter()
                f()
                wall, c2 = time.perf_counter() - t, os.times()
                # Processor time of every thread, of this process or of the command.
                used = sum(c2[:4]) - sum(c[:4])
                times[m].append(wall * 1000.0 / len(names))
                cpu[m].append(used * 1000.0 / len(names))
        print("\n%d fits (PrintFil 0), %d rounds, load average %.1f at the end"
              % (len(names), repeats, os.getloadavg()[0]))
        print("| method | wall ms per fit, best | median | processor ms per fit, best |")
        print("|---|---|---|---|")
        for m, _ in methods:
            print("| %s | %.3f | %.3f | %.3f |" % (m, min(times[m]), statistics.median(times[m]),
                                                  min(cpu[m])))
        print("\nprocess_grid after its last fit (one thread): %.0f ms (jobs=1), %.0f ms (jobs=2), "
              "best of the rounds" % (min(tails[1]), min(tails[2])))
        best = {m: min(v) for m, v in times.items()}
        print("\nprocess_grid jobs=1 / command: %.2f; process_grid jobs=1 / jobs=2: %.2f; "
              "command --jobs 1 / --jobs 2: %.2f; process_fit loop / command: %.2f "
              "(+ .photometry: %.2f)"
              % (best["process_grid, jobs=1"] / best["command, --jobs 1"],
                 best["process_grid, jobs=1"] / best["process_grid, jobs=2"],
                 best["command, --jobs 1"] / best["command, --jobs 2"],
                 best["process_fit loop"] / best["command, --jobs 1"],
                 best["process_fit loop + .photometry"] / best["command, --jobs 1"]))
    finally:
        os.chdir(ROOT)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
