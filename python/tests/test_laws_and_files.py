"""Extinction laws, fit-output files and the command line from Python."""

import os
import subprocess
import sys

import numpy as np
import pytest

import quorvendale as qv
from conftest import EXAMPLES, read_columns

RANGES = {"CAL": (1200, 22000), "CCJ": (912, 31149), "CCM": (1000, 33333),
          "GD1": (1194, 21978), "GD2": (1194, 21978), "GD3": (1194, 21978)}


def test_laws_are_the_tools_reddening_term(example_run):
    # The SPC table's last column is -0.4 (q(λ) - q(λnorm)) of the fit's law
    # on its model grid, as the tool computed it in float.
    for fit in ("galaxy_a.txt", "galaxy_b.txt", "galaxy_c.txt", "galaxy_d.txt"):
        info = qv.read_fit(os.path.join(EXAMPLES, "fits", fit))
        cols = read_columns(example_run / "examples" / "fits" / (fit + ".SPC.out"), 9)
        n = int(np.count_nonzero(cols[4]))
        q = qv.extinction(info.law, cols[4][:n])
        assert q.dtype == np.float32
        qn = qv.extinction(info.law, [info.l_norm])[0]
        inside = np.isfinite(q)
        lo, hi = RANGES[info.law]
        assert np.array_equal(inside, (cols[4][:n] >= lo) & (cols[4][:n] <= hi)), fit
        term = -((q[inside] - qn) * np.float32(0.4))
        assert np.array_equal(term, cols[8][:n][inside]), fit


def test_law_table():
    lam = np.array([800.0, 5500.0, 1.0e4, 3.2e4, 4.0e4], dtype=np.float32)
    for law, (lo, hi) in RANGES.items():
        q = qv.extinction(law, lam)
        assert np.array_equal(np.isfinite(q), (lam >= lo) & (lam <= hi)), law
        assert q[1] == pytest.approx(1.0, abs=0.02), law


def test_range_ends_and_the_law_held_beyond_them():
    # Both documented ends of every range give the law's value; past them the
    # law is not a number, or with law_beyond="hold" its value at that end.
    for law, (lo, hi) in RANGES.items():
        lam = np.array([lo / 2, lo, hi, hi * 1.5], dtype=np.float32)
        q = qv.extinction(law, lam)
        held = qv.extinction(law, lam, law_beyond="hold")
        assert np.isfinite(q[1:3]).all() and np.isnan(q[[0, 3]]).all(), law
        assert np.array_equal(held[1:3], q[1:3]), law
        # The ends in float lie at or just outside the documented ones.
        assert held[0] == pytest.approx(q[1], rel=1e-4), law
        assert held[3] == pytest.approx(q[2], rel=1e-4), law
    with pytest.raises(ValueError, match="law_beyond"):
        qv.extinction("CAL", [5000.0], law_beyond="extrapolate")


def test_read_fit_against_the_file_text():
    path = os.path.join(EXAMPLES, "fits", "galaxy_a.txt")
    fit = qv.read_fit(path)
    lines = open(path).read().splitlines()
    value = {line.split("[")[1].rstrip("]"): line.split()[0] for line in lines if "[" in line}
    assert (fit.law, fit.A_V, fit.l_norm) == ("CAL", np.float32(value["AV_min"]), 5500.0)
    assert (fit.llow_norm, fit.lupp_norm, fit.fobs_norm) == (5450.0, 5550.0, 35.0)
    assert fit.base_list == "base_list.txt" and len(fit.population) == 8
    rows = [line.split() for line in lines if line.startswith("   ") and "SSP_" in line]
    assert list(fit.population["name"]) == [r[9] for r in rows]
    assert np.array_equal(fit.population["light"], np.float32([r[1] for r in rows]))
    assert np.array_equal(fit.population["age"].value, np.float32([r[4] for r in rows]))
    n = int(value["NOl_obs"])
    points = np.loadtxt(lines[-n:], dtype=np.float64).astype(np.float32)
    for k, name in enumerate(("wavelength", "observed", "model", "weight")):
        assert np.array_equal(np.asarray(fit.spectrum[name]), points[:, k]), name


def test_python_m_runs_the_tool(tmp_path, tool):
    # One fit by arguments: the same console, table and exit status.
    args = ["galaxy_b.txt", "42.0", os.path.join(EXAMPLES, "fits") + "/",
            os.path.join(EXAMPLES, "base") + "/", os.path.join(EXAMPLES, "filters") + "/",
            "0.5", "1.0E-17", "0", "0", "0"]
    direct = subprocess.run([tool, *args], capture_output=True, cwd=tmp_path)
    module = subprocess.run([sys.executable, "-m", "quorvendale", *args], capture_output=True,
                            cwd=tmp_path)
    assert direct.returncode == module.returncode == 0
    assert direct.stdout == module.stdout and b"galaxy_b" in direct.stdout
    bad = subprocess.run([sys.executable, "-m", "quorvendale", "--no-such-option"],
                         capture_output=True)
    assert bad.returncode == subprocess.run([tool, "--no-such-option"]).returncode != 0
