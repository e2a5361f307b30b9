#!/usr/bin/python3
"""Smoke test of tools/plot_fit.py: runs the tool on a copy of the example
job, then the script on every fit (--all) and on one fit with the run's
catalogue, and checks that PNG files come out.

Usage: plot_fit_test.py TOOL EXAMPLES_DIR PLOT_SCRIPT
Exits 77 (skipped) when matplotlib is not installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import matplotlib  # noqa: F401
except ImportError:
    print("skipped: python3-matplotlib is not installed (apt-get install python3-matplotlib)")
    sys.exit(77)


def is_png(path):
    with open(path, "rb") as f:
        return f.read(8) == b"\x89PNG\r\n\x1a\n" and os.path.getsize(path) > 10000


def main():
    tool, examples, script = [os.path.abspath(a) for a in sys.argv[1:4]]
    work = tempfile.mkdtemp(prefix="qv_plot_fit_")
    try:
        shutil.copytree(examples, os.path.join(work, "examples"))
        subprocess.run([tool, "--catalog", "cat.ecsv", "examples/grid.txt"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, script, "--grid", "examples/grid.txt", "--all",
                        "examples/fits", "--outdir", "."], cwd=work, check=True)
        subprocess.run([sys.executable, script, "--grid", "examples/grid.txt", "--catalog",
                        "cat.ecsv", "examples/fits/galaxy_c.txt", "-o", "one.png"], cwd=work,
                       check=True)
        names = ["galaxy_%s.txt.png" % c for c in "abcde"] + ["one.png"]
        bad = [n for n in names if not os.path.exists(os.path.join(work, n))
               or not is_png(os.path.join(work, n))]
        if bad:
            print("FAIL: no PNG written for", bad)
            return 1
        print("%d PNG files written" % len(names))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
