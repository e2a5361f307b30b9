"""The catalogue's filter table: each filter's weighting and band properties,
beside the catalogue when asked for (--filter-table) or when a band counts
photons; carried through --shard and merge."""

import shutil
import subprocess

import numpy as np
import pytest
from astropy.table import Table

import quorvendale as qv
from conftest import EXAMPLES

COLUMNS = ["filter", "weighting", "lambda_mean", "lambda_pivot", "width", "zp_AB", "zp_Vega"]
FORMATS = ["fits", "ecsv", "csv"]


def photon_examples(root):
    """A copy of examples/ in `root` whose list declares V and J photon-counting."""
    shutil.copytree(EXAMPLES, root / "examples")
    listing = root / "examples" / "filters" / "ListFilters.txt"
    lines = listing.read_text().splitlines()
    lines = [line + " photon" if line in ("Johnson_V.dat", "Bessell_J.dat") else line
             for line in lines]
    listing.write_text("\n".join(lines) + "\n")
    return root / "examples" / "filters"


def quiet_run(tool, folder):
    """A function that runs the tool quietly in `folder` with its arguments."""
    def go(*args):
        subprocess.run([tool, "--quiet", *args], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return go


def read_table(path, ext):
    if ext == "fits":
        return Table.read(path / "run.fits", hdu="QV_FILTERS")
    return Table.read(path / f"run.filters.{ext}",
                      format="ascii.ecsv" if ext == "ecsv" else "ascii.csv")


@pytest.mark.parametrize("ext", FORMATS)
def test_table_equals_filter_set_properties_bit_for_bit(tmp_path, tool, ext):
    folder = photon_examples(tmp_path)
    # Written without --filter-table: the list has photon-counting bands.
    subprocess.run([tool, "--quiet", "--catalog", f"run.{ext}", "examples/grid.txt"],
                   cwd=tmp_path, check=True, stdout=subprocess.DEVNULL)
    table = read_table(tmp_path, ext)
    expected = qv.FilterSet(folder).properties()
    assert table.colnames == COLUMNS
    assert list(table["weighting"]) == list(expected["weighting"])
    assert list(table["weighting"]).count("photon") == 2
    # The names are those of the catalogue's filter column.
    catalogue = Table.read(tmp_path / f"run.{ext}",
                           **({"hdu": "QV_CATALOG"} if ext == "fits" else {}))
    assert list(table["filter"]) == list(catalogue["filter"][catalogue["fit_number"] == 1])
    for name in COLUMNS[2:]:
        got = np.asarray(table[name], dtype=np.float32)
        want = np.asarray(expected[name], dtype=np.float32)
        assert got.tobytes() == want.tobytes(), name
        if ext != "csv":
            assert table[name].unit == expected[name].unit, name


@pytest.mark.parametrize("ext", FORMATS)
def test_merged_filter_table_is_the_whole_runs(tmp_path, tool, ext):
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    go = quiet_run(tool, tmp_path)
    go("--filter-table", "--catalog", f"whole.{ext}", "examples/grid.txt")
    for i in range(3):
        go("--filter-table", "--shard", f"{i}/3", "--catalog", f"s{i}.{ext}", "examples/grid.txt")
    subprocess.run([tool, "merge", f"merged.{ext}", f"s1.{ext}", f"s2.{ext}", f"s0.{ext}"],
                   cwd=tmp_path, check=True, stdout=subprocess.DEVNULL)
    pairs = [(f"whole.{ext}", f"merged.{ext}")]
    if ext != "fits":
        pairs.append((f"whole.filters.{ext}", f"merged.filters.{ext}"))
    for whole, merged in pairs:
        assert (tmp_path / whole).read_bytes() == (tmp_path / merged).read_bytes(), merged


@pytest.mark.parametrize("ext", FORMATS)
def test_merge_refuses_shares_whose_filter_tables_differ(tmp_path, tool, ext):
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    go = quiet_run(tool, tmp_path)
    go("--filter-table", "--shard", "0/2", "--catalog", f"s0.{ext}", "examples/grid.txt")
    go("--shard", "1/2", "--catalog", f"s1.{ext}", "examples/grid.txt")
    # One share without a table.
    r = subprocess.run([tool, "merge", f"m.{ext}", f"s0.{ext}", f"s1.{ext}"], cwd=tmp_path,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    assert r.returncode == 2 and "1 of the 2 catalogues have a filter table" in r.stderr
    # Both with a table, one made after V was declared photon-counting.
    photon_examples(tmp_path / "p")
    shutil.rmtree(tmp_path / "examples" / "filters")
    shutil.copytree(tmp_path / "p" / "examples" / "filters", tmp_path / "examples" / "filters")
    go("--filter-table", "--shard", "1/2", "--catalog", f"s1.{ext}", "examples/grid.txt")
    r = subprocess.run([tool, "merge", f"m.{ext}", f"s0.{ext}", f"s1.{ext}"], cwd=tmp_path,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    named = f"s1.{ext}" if ext == "fits" else f"s1.filters.{ext}"
    assert r.returncode == 2 and f'"{named}": its filter table differs' in r.stderr, r.stderr
    assert not (tmp_path / f"m.{ext}").exists()


def test_no_table_without_the_option_and_without_photon_bands(tmp_path, tool):
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    for ext in FORMATS:
        subprocess.run([tool, "--quiet", "--catalog", f"run.{ext}", "examples/grid.txt"],
                       cwd=tmp_path, check=True, stdout=subprocess.DEVNULL)
        assert not (tmp_path / f"run.filters.{ext}").exists()
    from astropy.io import fits
    with fits.open(tmp_path / "run.fits") as hdus:
        assert [h.name for h in hdus] == ["PRIMARY", "QV_CATALOG"]
    r = subprocess.run([tool, "--filter-table", "examples/grid.txt"], cwd=tmp_path,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    assert r.returncode == 2 and "give --catalog FILE too" in r.stderr
