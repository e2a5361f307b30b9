"""Bad input raises a clear Python exception: never a crash, never a silent
wrong number."""

import os
import shutil

import numpy as np
import pytest

import quorvendale as qv
from conftest import EXAMPLES

LAM = np.arange(4000.0, 7000.0, 10.0)
FLUX = np.full(LAM.size, 1e-16)


def with_value(array, index, value):
    array = np.array(array, dtype=float)
    array[index] = value
    return array


BAD_SPECTRA = [
    ("2-D wavelength", LAM.reshape(2, -1), FLUX, "wavelength must be 1-D"),
    ("3-D flux", LAM, FLUX.reshape(1, 1, -1), "flux must be 1-D or 2-D"),
    ("length", LAM, FLUX[:-1], "points per spectrum"),
    ("empty", np.array([]), np.array([]), "wavelength is empty"),
    ("no spectrum", LAM, np.empty((0, LAM.size)), "holds no spectrum"),
    ("NaN flux", LAM, with_value(FLUX, 5, np.nan), "point 5"),
    ("overflow", LAM, with_value(FLUX, 2, 1e300), "finite single-precision"),
    ("NaN wavelength", with_value(LAM, 9, np.nan), FLUX, "index 9"),
    ("decreasing", with_value(LAM, 10, LAM[9]), FLUX, "strictly increase"),
    ("equal in float", with_value(LAM, 10, LAM[9] + 1e-5), FLUX, "strictly increase"),
    ("text", np.array(["a"] * LAM.size), FLUX, "real numbers"),
]


@pytest.mark.parametrize("label,lam,flux,message", BAD_SPECTRA, ids=[c[0] for c in BAD_SPECTRA])
def test_bad_spectra(label, lam, flux, message):
    filters = qv.FilterSet(os.path.join(EXAMPLES, "filters"))
    with pytest.raises(ValueError, match=message):
        filters.photometry(lam, flux)


def test_bad_arguments():
    filters = qv.FilterSet(os.path.join(EXAMPLES, "filters"))
    with pytest.raises(ValueError, match="jobs"):
        filters.photometry(LAM, FLUX, jobs=0)
    with pytest.raises(ValueError, match="unknown system"):
        filters.magnitudes(LAM, FLUX, system="Johnson")
    with pytest.raises(ValueError, match="unknown extinction law"):
        qv.extinction("XYZ", LAM)


def damaged_filter_dir(tmp_path, damage):
    d = tmp_path / "filters"
    shutil.copytree(os.path.join(EXAMPLES, "filters"), d)
    damage(d)
    return d


FILTER_DAMAGE = [
    ("missing filter file", lambda d: (d / "Johnson_V.dat").unlink(),
     r"Johnson_V\.dat.*line 4 of"),
    ("missing list", lambda d: (d / "ListFilters.txt").unlink(), "ListFilters.txt"),
    ("missing Vega", lambda d: (d / "VegaLR.dat").unlink(), "VegaLR.dat"),
    ("short list", lambda d: (d / "ListFilters.txt").write_text("11\nJohnson_U.dat\n"),
     r"ListFilters.txt.*record 3"),
    ("damaged Vega", lambda d: (d / "VegaLR.dat").write_text("Vega 9192\n900.0 abc\n"),
     "line 2.*VegaLR.dat"),
]


@pytest.mark.parametrize("label,damage,message", FILTER_DAMAGE, ids=[c[0] for c in FILTER_DAMAGE])
def test_damaged_filter_folders(tmp_path, label, damage, message):
    folder = damaged_filter_dir(tmp_path, damage)
    with pytest.raises(qv.ReadError, match=message):
        qv.FilterSet(folder)
    # The interpreter goes on, and a good folder still reads.
    assert len(qv.FilterSet(os.path.join(EXAMPLES, "filters"))) == 11


def test_damaged_fit_files(tmp_path):
    with pytest.raises(FileNotFoundError, match="nothing.txt"):
        qv.read_fit(tmp_path / "nothing.txt")
    lines = open(os.path.join(EXAMPLES, "fits", "galaxy_a.txt")).read().splitlines(True)
    # Cut at every line: each shorter file names the line where reading stopped.
    path = tmp_path / "cut.txt"
    for n in range(0, len(lines) - 1, 7):
        path.write_text("".join(lines[:n]))
        with pytest.raises(qv.ReadError, match=r"cut\.txt.*line \d+"):
            qv.read_fit(path)
    damaged = list(lines)
    damaged[59] = "0.3x  [AV_min]\n"
    path.write_text("".join(damaged))
    with pytest.raises(qv.ReadError, match="line 60"):
        qv.read_fit(path)
    # A count past a capacity is named with the limit.
    n_points = len(qv.read_fit(os.path.join(EXAMPLES, "fits", "galaxy_a.txt")).spectrum)
    damaged = list(lines)
    damaged[len(lines) - n_points - 1] = "10001  [NOl_obs]\n"
    path.write_text("".join(damaged))
    with pytest.raises(qv.ReadError, match="10001 observed points, more than the 10000"):
        qv.read_fit(path)
