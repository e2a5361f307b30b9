"""Shared fixtures: the example job run once by the command-line tool (with
its catalogue) in a scratch folder, and a filter folder of box filters."""

import os
import shutil
import subprocess

import numpy as np
import pytest
from astropy.table import Table

import quorvendale
from quorvendale.__main__ import tool_path

SOURCE_DIR = os.environ.get(
    "QV_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")


@pytest.fixture(scope="session")
def tool():
    path = tool_path()
    if path is None:
        pytest.fail("the command-line tool is not installed with the package")
    return path


@pytest.fixture(scope="session")
def example_run(tmp_path_factory, tool):
    """The example job (spectrum tables on) run in a copy of examples/, with
    an ECSV catalogue. Returns the copy's folder."""
    root = tmp_path_factory.mktemp("example")
    shutil.copytree(EXAMPLES, root / "examples")
    grid = (root / "examples" / "grid.txt").read_text()
    subprocess.run([tool, "--quiet", "--catalog", "run.ecsv", "examples/grid.txt"], cwd=root,
                   check=True, stdout=subprocess.DEVNULL)
    assert "galaxy_a.txt" in grid
    return root


@pytest.fixture(scope="session")
def catalogue(example_run):
    return Table.read(example_run / "run.ecsv", format="ascii.ecsv")


def write_filter(path, points):
    """A filter file: 15 header records, then one (wavelength, transmission) per line."""
    with open(path, "w") as f:
        f.write("# test filter\n" * 15)
        for lam, t in points:
            f.write(f"{lam:.3f} {t}\n")


@pytest.fixture(scope="session")
def box_filters(tmp_path_factory):
    """A filter folder with three box filters (T = 1 between their edges) and
    the example's calibration spectra. Returns (folder, {name: (lo, hi)})."""
    d = tmp_path_factory.mktemp("boxes")
    boxes = {"box_U.dat": (3300.0, 3900.0), "box_V.dat": (5000.0, 6000.0),
             "box_K.dat": (20000.0, 24000.0)}
    for name, (lo, hi) in boxes.items():
        write_filter(d / name, [(lo - 1.0, 0.0), (lo, 1.0), (hi, 1.0), (hi + 1.0, 0.0)])
    (d / "ListFilters.txt").write_text(f"{len(boxes)}\n" + "".join(n + "\n" for n in boxes))
    for name in ("VegaLR.dat", "Sun_LR.dat", "BD+17d4708.dat"):
        shutil.copy(os.path.join(EXAMPLES, "filters", name), d / name)
    return str(d), boxes


def read_columns(path, ncols):
    """A whitespace table of reals as float32 columns (the tool's list output
    has nine significant digits, so every float reads back exactly)."""
    data = np.loadtxt(path, dtype=np.float64, ndmin=2)
    assert data.shape[1] == ncols
    return data.astype(np.float32).T
