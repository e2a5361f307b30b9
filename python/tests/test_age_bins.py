"""Age bins: shares against numpy on fits of known population vectors, the
bins' spectra against the whole model and the young and old parts, and the
command's catalogue and per-fit table against process_fit, bit for bit."""

import os
import subprocess
import sys

import numpy as np
import pytest
from astropy.table import Table

import quorvendale as qv
from conftest import EXAMPLES, SOURCE_DIR

MAKE_FIT = os.path.join(SOURCE_DIR, "tools", "make_fit.py")
BASE = os.path.join(EXAMPLES, "base")
FILTERS = os.path.join(EXAMPLES, "filters")
EDGES = [0.01, 0.1, 1.0, 5.0]

# make_fit arguments (components from 1; the example base lists 1e7, 1e7,
# 1e8, 1e8, 1e9, 1e9, 1e10, 1e10 yr).
CASES = [
    ("spread", ["--light", "1:20,3:30,6:25,8:25"]),
    ("all young", ["--light", "1:60,2:40"]),
    ("all old", ["--light", "7:50,8:50"]),
    ("on the edges", ["--light", "3:50,5:30,8:20"]),
    ("zero-light components", ["--light", "1:0,2:60,5:0,8:40"]),
    ("mass totals differ", ["--light", "2:50,8:50", "--mass1", "2:10,8:90",
                            "--mass2", "2:30,8:70"]),
]


def make_fit(folder, args):
    path = os.path.join(folder, "fit.txt")
    subprocess.run([sys.executable, MAKE_FIT, path, "--base-dir", BASE + "/"] + args,
                   check=True, stdout=subprocess.DEVNULL)
    return path


def run(path, ext_corr=False, **kw):
    return qv.process_fit(path, base_dir=BASE, filter_dir=FILTERS, t_cut_gyr=0.5,
                          phyunits=1e-17, distance=10.0, ext_corr=ext_corr, **kw)


@pytest.mark.parametrize("case,args", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("ext_corr", [False, True])
def test_bins_split_the_model_by_age(tmp_path, case, args, ext_corr):
    path = make_fit(str(tmp_path), args)
    pop = qv.read_fit(path).population
    fit = run(path, ext_corr, age_bins=EDGES)
    assert fit.bins.colnames == ["wavelength", "bin1", "bin2", "bin3", "bin4", "bin5"]
    assert fit.bins["bin1"].unit == fit.spectra["whole"].unit

    # Shares: numpy's bin of each age (an age at an edge goes up), each
    # column over its own total.
    age = np.asarray(pop["age"], np.float32)
    edges_yr = np.asarray(EDGES, np.float32) * np.float32(1e9)
    which = np.searchsorted(edges_yr, age, side="right")
    for column in ("light", "mass1", "mass2"):
        w = np.asarray(pop[column], float)
        want = np.bincount(which, weights=w, minlength=len(EDGES) + 1) / w.sum()
        got = np.asarray(fit.bin_shares[column], float)
        assert np.allclose(got, want, rtol=0, atol=1e-6), (case, column)
        assert abs(got.sum() - 1.0) < 1e-6, (case, column)

    # The bins' spectra sum to the whole model; an empty bin is zero with
    # its magnitudes masked.
    whole = np.asarray(fit.spectra["whole"], float)
    total = sum(np.asarray(fit.bins[f"bin{i}"], float) for i in range(1, 6))
    assert np.max(np.abs(total - whole) / np.abs(whole)) < 2e-6, case
    light = np.bincount(which, weights=np.asarray(pop["light"], float), minlength=5)
    for i in range(5):
        name = f"bin{i + 1}"
        if light[i] == 0:
            assert np.all(np.asarray(fit.bins[name]) == 0), (case, name)
            assert fit.photometry[f"{name}_ABsystem"].mask.all(), (case, name)
        else:
            assert not fit.photometry[f"{name}_ABsystem"].mask.any(), (case, name)


def test_one_edge_at_the_cut_is_young_and_old_bit_for_bit(tmp_path):
    path = make_fit(str(tmp_path), ["--light", "1:20,3:30,5:25,8:25", "--ages", "3:5.0e8"])
    for ext_corr in (False, True):
        fit = run(path, ext_corr, age_bins=[0.5])
        for bin_name, part in (("bin1", "young"), ("bin2", "old")):
            a = np.asarray(fit.bins[bin_name], np.float32)
            b = np.asarray(fit.spectra[part], np.float32)
            assert np.array_equal(a.view(np.uint32), b.view(np.uint32)), (ext_corr, bin_name)
            for system in qv.SYSTEMS:
                x = fit.photometry[f"{bin_name}_{system}"]
                y = fit.photometry[f"{part}_{system}"]
                assert np.array_equal(np.ma.getmaskarray(x), np.ma.getmaskarray(y))
                assert np.array_equal(np.ma.filled(x, 0), np.ma.filled(y, 0))


def test_without_bins_the_result_has_none_and_bad_edges_raise():
    path = os.path.join(EXAMPLES, "fits", "galaxy_a.txt")
    fit = run(path)
    assert fit.bins is None and fit.bin_shares is None
    assert not any(c.startswith("bin") for c in fit.photometry.colnames)
    for bad in ([], [0.0], [-1.0], [1.0, 1.0], [2.0, 1.0], [float("nan")], [[0.1, 1.0]]):
        with pytest.raises(ValueError):
            run(path, age_bins=bad)


def test_command_writes_the_numbers_of_process_fit(example_run, tool):
    """The command with --age-bins: its catalogue's bin columns and its
    per-fit table's shares are process_fit's numbers, bit for bit."""
    edges = "0.01,0.1,1,5"
    subprocess.run([tool, "--quiet", "--age-bins", edges, "--catalog", "bins.ecsv",
                    "examples/grid.txt"], cwd=example_run, check=True,
                   stdout=subprocess.DEVNULL)
    catalogue = Table.read(os.path.join(example_run, "bins.ecsv"), format="ascii.ecsv")
    shares = Table.read(os.path.join(example_run, "bins.properties.ecsv"), format="ascii.ecsv")
    assert shares.colnames[:5] == ["fit", "fit_number", "bin1_light", "bin1_mass1", "bin1_mass2"]
    grid = open(os.path.join(example_run, "examples", "grid.txt")).read().splitlines()
    for number, line in enumerate(grid[9:14], start=1):
        name, distance = line.split()
        fit = qv.process_fit(os.path.join(example_run, "examples", "fits", name),
                             base_dir=os.path.join(example_run, "examples", "base"),
                             filter_dir=os.path.join(example_run, "examples", "filters"),
                             t_cut_gyr=0.5, phyunits=1e-17, distance=float(distance),
                             age_bins=[float(e) for e in edges.split(",")])
        row = shares[shares["fit_number"] == number][0]
        for b in fit.bin_shares:
            for column in ("light", "mass1", "mass2"):
                assert np.float32(row[f"{b['bin']}_{column}"]) == b[column], (name, column)
        rows = catalogue[catalogue["fit_number"] == number]
        assert list(rows["filter"]) == list(fit.photometry["filter"])
        for column in fit.photometry.colnames:
            if not column.startswith("bin"):
                continue
            a, p = rows[column], fit.photometry[column]
            assert np.array_equal(np.ma.getmaskarray(a), np.ma.getmaskarray(p)), (name, column)
            assert np.array_equal(np.ma.filled(a, 0).astype(np.float32),
                                  np.ma.filled(p, 0).astype(np.float32)), (name, column)
