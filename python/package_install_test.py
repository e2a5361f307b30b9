"""The Python package installed as the README says, then used as a program.

Usage: package_install_test.py SOURCE_DIR TOOL SCRATCH_DIR

Copies the sources into SCRATCH_DIR (emptied first; a fixed folder, so that a
compiler cache serves the next run), makes a virtual environment that sees the
system's packages, installs the package into it with
`pip install --no-build-isolation .` (no package index: everything must come
from the system) and runs the tool it carries on the example job, both as
`python -m quorvendale` and as the `quorvendale` script pip installed: a run
with a FITS catalogue, and a run split into two shares whose FITS catalogues
are merged. Every call must exit 0, and every catalogue must be, byte for
byte, the one TOOL (the tool of this build) writes for the whole job, with the
same console. Standard library only; run it with the interpreter the package
is for. Exits 77 (skipped) when venv, pip, setuptools, wheel, pybind11, numpy
or astropy is missing.
"""
import importlib.util
import os
import shutil
import subprocess
import sys

NEEDED = {"ensurepip": "python3-venv", "pip": "python3-pip", "setuptools": "python3-setuptools",
          "wheel": "python3-wheel", "pybind11": "python3-pybind11", "numpy": "python3-numpy",
          "astropy": "python3-astropy"}


def copy_sources(source, target):
    """The source tree without version control, build folders, virtual
    environments and what earlier package builds left."""
    def ignore(folder, names):
        left_out = set()
        for name in names:
            path = os.path.join(folder, name)
            if name in (".git", ".venv", "__pycache__") or name.endswith(".egg-info"):
                left_out.add(name)
            elif os.path.isdir(path) and (
                    os.path.exists(os.path.join(path, "CMakeCache.txt")) or
                    (os.path.samefile(folder, source) and name in ("build", "dist"))):
                left_out.add(name)
        return left_out
    shutil.copytree(source, target, ignore=ignore, symlinks=True)


def run(args, cwd, env, log):
    """Runs a call with no standard input; returns its exit status and
    standard output, and appends both streams to the log."""
    done = subprocess.run(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with open(log, "ab") as f:
        f.write(b"$ " + " ".join(args).encode() + b"\n" + done.stdout + done.stderr)
    return done.returncode, done.stdout


def main():
    source, tool, scratch = (os.path.abspath(a) for a in sys.argv[1:4])
    missing = [pkg for mod, pkg in NEEDED.items() if importlib.util.find_spec(mod) is None]
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        return 77

    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    log = os.path.join(scratch, "calls.log")
    src = os.path.join(scratch, "src")
    copy_sources(source, src)

    # Only the system's packages and what the package itself brings: no index,
    # no other tool reached through QV_BINARY, no modules from PYTHONPATH.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "QV_BINARY")}
    env.update(PIP_NO_INDEX="1", PIP_NO_INPUT="1", PIP_DISABLE_PIP_VERSION_CHECK="1")

    venv = os.path.join(src, ".venv")
    status, _ = run([sys.executable, "-m", "venv", "--system-site-packages", ".venv"], src, env,
                    log)
    if status == 0:
        status, _ = run([os.path.join(venv, "bin", "pip"), "install", "--no-build-isolation", "."],
                        src, env, log)
    if status != 0:
        sys.stdout.write(open(log, errors="replace").read())
        print("FAIL: installing the package exited", status)
        return 1

    failures = []

    def job(name):
        folder = os.path.join(scratch, name)
        shutil.copytree(os.path.join(source, "examples"), os.path.join(folder, "examples"))
        return folder

    grid = "examples/grid.txt"
    reference = job("reference")
    status, console = run([tool, "--catalog", "whole.fits", grid], reference, env, log)
    if status != 0:
        print("FAIL: the built tool exited", status)
        return 1
    with open(os.path.join(reference, "whole.fits"), "rb") as f:
        expected = f.read()

    python = os.path.join(venv, "bin", "python")
    launchers = {"python -m quorvendale": [python, "-m", "quorvendale"],
                 "quorvendale script": [os.path.join(venv, "bin", "quorvendale")]}
    for name, launcher in launchers.items():
        folder = job(name.replace(" ", "_"))
        calls = [(["--catalog", "whole.fits", grid], console),
                 (["--shard", "0/2", "--catalog", "share0.fits", grid], None),
                 (["--shard", "1/2", "--catalog", "share1.fits", grid], None),
                 (["merge", "merged.fits", "share0.fits", "share1.fits"], None)]
        for args, expected_console in calls:
            status, out = run(launcher + args, folder, env, log)
            if status != 0:
                failures.append(f"{name} {' '.join(args)}: exit status {status}")
            elif expected_console is not None and out != expected_console:
                failures.append(f"{name} {' '.join(args)}: console differs from the built tool's")
        for catalogue in ("whole.fits", "merged.fits"):
            path = os.path.join(folder, catalogue)
            if not os.path.exists(path):
                failures.append(f"{name}: no {catalogue}")
                continue
            with open(path, "rb") as f:
                if f.read() != expected:
                    failures.append(f"{name}: {catalogue} differs from the built tool's catalogue")

    if failures:
        sys.stdout.write(open(log, errors="replace").read())
        for failure in failures:
            print("FAIL:", failure)
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    print("installed package: FITS catalogues and merges through python -m quorvendale and the "
          "quorvendale script equal the built tool's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
