"""process_fit gives, for every fit, the numbers the command writes to its
catalogue, bit for bit."""

import os
import re
import subprocess
import sys

import numpy as np
import pytest
from astropy.table import Table

import quorvendale as qv
from conftest import EXAMPLES, SOURCE_DIR

SHARED = os.environ.get("QV_SHARED_DATA", os.path.join(SOURCE_DIR, "..", "shared", "data"))


def read_grid(path):
    """The settings and fit lines of a grid file, as the tool reads them."""
    lines = open(path).read().splitlines()
    n = int(lines[0][:15])
    settings = dict(base_dir=lines[2].split()[0], filter_dir=lines[3].split()[0],
                    t_cut_gyr=float(lines[4].split()[0]), phyunits=float(lines[5][:15]),
                    ext_corr=int(lines[6][:15]) == 1)
    fits = [(line.split()[0], float(line.split()[1])) for line in lines[9:9 + n]]
    return lines[1].split()[0], settings, fits


def run_tool(tool, cwd, grid, catalogue):
    subprocess.run([tool, "--quiet", "--catalog", catalogue, grid], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL)
    return Table.read(os.path.join(cwd, catalogue), format="ascii.ecsv")


def same(a, b):
    """Equal masks and equal single-precision values where not masked."""
    ma, mb = np.ma.getmaskarray(a), np.ma.getmaskarray(b)
    va = np.ma.filled(a, 0).astype(np.float32)
    vb = np.ma.filled(b, 0).astype(np.float32)
    return np.array_equal(ma, mb) and np.array_equal(va, vb)


def compare_run(cwd, grid, catalogue):
    """Processes every fit of `grid` (relative to `cwd`) from Python and
    compares it with the catalogue's rows; returns (fits, values) compared."""
    fit_dir, settings, fits = read_grid(os.path.join(cwd, grid))
    settings = {k: (os.path.join(cwd, v) if k.endswith("_dir") else v)
                for k, v in settings.items()}
    values = 0
    for number, (name, distance) in enumerate(fits, start=1):
        rows = catalogue[catalogue["fit_number"] == number]
        path = os.path.join(cwd, fit_dir, name)
        if not os.path.isfile(path):
            # The command records the fit as a problem; Python raises.
            assert rows["problem"][0] and len(rows) == 1, name
            with pytest.raises(FileNotFoundError):
                qv.process_fit(path, distance=distance, **settings)
            continue
        if settings["phyunits"] <= 0.0:
            # The command's rule, and its warning: 1.0 is taken instead.
            with pytest.warns(UserWarning, match="no reliable physical units"):
                result = qv.process_fit(path, distance=distance, **settings)
        else:
            result = qv.process_fit(path, distance=distance, **settings)
        assert rows["problem"][0] == (not result.ok), name
        p = result.photometry
        if not result.measured:
            # No magnitude table: one catalogue row of missing values.
            assert len(p) == 0 and len(rows) == 1, name
            assert all(np.ma.is_masked(rows[c][0]) for c in ("law", "A_V", "comb_VEGA_std"))
            continue
        assert (rows["law"][0], np.float32(rows["A_V"][0])) == (result.law, result.A_V), name
        assert list(rows["filter"]) == list(p["filter"]), name
        assert set(p["weighting"]) <= {"energy", "photon"}, name
        for column in p.colnames[1:]:
            if column == "weighting":  # the filter set's, not a catalogue column
                continue
            assert same(p[column], rows[column]), (name, column)
            values += len(p)
        for log, value in result.mass_logs.items():
            if value is np.ma.masked:
                assert np.ma.getmaskarray(rows[log]).all(), (name, log)
            else:
                assert same(np.full(len(rows), value, dtype=np.float32), rows[log]), (name, log)
            values += len(rows)
    return len(fits), values


@pytest.mark.parametrize("ext_corr,phyunits", [(0, "1.0E-17"), (1, "1.0E-17"), (0, "0.0")])
def test_example_job_matches_the_catalogue(example_run, tool, ext_corr, phyunits):
    lines = (example_run / "examples" / "grid.txt").read_text().splitlines(True)
    lines[5] = f"{phyunits}\n"
    lines[6] = f"{ext_corr}\n"
    grid = f"grid_{ext_corr}_{phyunits}.txt"
    (example_run / grid).write_text("".join(lines).replace(
        "examples/", str(example_run / "examples") + "/"))
    catalogue = run_tool(tool, example_run, grid, f"run_{ext_corr}_{phyunits}.ecsv")
    fits, values = compare_run(str(example_run), grid, catalogue)
    # 32 columns per filter row (law_coverage among them), 6 mass logarithms.
    assert fits == 5 and values == 5 * 11 * 32 + 5 * 6 * 11
    print(f"example job, Ext_Corr {ext_corr}, Phyunits {phyunits}: {fits} fits, "
          f"{values} values identical")


def test_result_holds_spectra_and_problems(tmp_path, tool):
    # A normalisation wavelength outside the law's range: the fit goes on,
    # with problem reports in its log.
    text = open(os.path.join(EXAMPLES, "fits", "galaxy_a.txt")).read()
    (tmp_path / "g.txt").write_text(text.replace("5500.0  [l_norm]", "500.0  [l_norm]"))
    settings = dict(base_dir=os.path.join(EXAMPLES, "base"),
                    filter_dir=os.path.join(EXAMPLES, "filters"), t_cut_gyr=0.5,
                    phyunits=1.0e-17, distance=18.5)
    result = qv.process_fit(tmp_path / "g.txt", **settings)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["g.txt"]  # nothing written
    s = result.spectra
    assert len(s) > 0 and np.all(np.diff(s["wavelength"]) > 0)
    # Young and old parts add up to the whole model (to single-precision rounding).
    assert np.allclose(s["young"] + s["old"], s["whole"], rtol=1e-5, atol=0)
    assert len(result.combined) >= len(result.observed) > 0
    assert not result.ok and result.measured and len(result.photometry) == 11
    # The one problem: the normalisation wavelength outside CAL's range
    # (1200-22000 Å). One note per model-grid point outside it.
    assert result.problems == ["    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                               "    [EvalRedTerm] FUNCTION --- CALR_LawOPT\n"
                               "    [EvalRedTerm] l < 1200 Å & l > 22000 Å\n"
                               "    [EvalRedTerm] q = ZERO @@@@@@@@@@@@@@@\n"]
    w = np.asarray(s["wavelength"])
    assert len(result.notes) == np.count_nonzero((w < 1200) | (w > 22000)) > 0
    assert set(result.notes) == set(result.problems)
    # The raw log is the one the command keeps, the dates aside; the
    # problems and notes are the log's reports without their date lines.
    subprocess.run([tool, "g.txt", "18.5", "./", settings["base_dir"] + "/",
                    settings["filter_dir"] + "/", "0.5", "1.0E-17", "0", "0", "0"],
                   cwd=tmp_path, check=True, stdout=subprocess.DEVNULL)
    date = re.compile(r"^    (VOKE - )?\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}$")
    log = (tmp_path / "g.txt.LOG").read_text()
    assert [date.sub("DATE", line) for line in log.splitlines()] == \
        [date.sub("DATE", line) for line in result.log.splitlines()]
    undated = [line for line in log.splitlines() if not date.match(line)]
    assert undated == "".join(result.problems + result.notes).splitlines()
    # Nothing a user compares holds the time: a second run gives equal texts.
    again = qv.process_fit(tmp_path / "g.txt", **settings)
    assert (again.problems, again.notes) == (result.problems, result.notes)


def test_law_held_beyond_its_end(tmp_path):
    # galaxy_c's law GD1 ends at 21978 Å: by default the model points past it
    # are unreddened (term 0); held, they take the term of the law's end, so
    # of the example's bands only those reaching past it (the K bands) change.
    settings = dict(base_dir=os.path.join(EXAMPLES, "base"),
                    filter_dir=os.path.join(EXAMPLES, "filters"), t_cut_gyr=0.5,
                    phyunits=1.0e-17, distance=7.3)
    path = os.path.join(EXAMPLES, "fits", "galaxy_c.txt")
    plain = qv.process_fit(path, **settings)
    held = qv.process_fit(path, law_beyond="hold", **settings)
    assert plain.law == "GD1" and list(held.photometry["weighting"]) == ["energy"] * 11
    lam = plain.spectra["wavelength"]
    past = lam > 21978.0
    assert past.any() and np.all(plain.spectra["red_term"][past] == 0.0)
    info = qv.read_fit(path)
    q_end = qv.extinction("GD1", [1.0e6], law_beyond="hold")[0]
    q_norm = qv.extinction("GD1", [info.l_norm])[0]
    end_term = -((q_end - q_norm) * np.float32(0.4))
    assert end_term > 0 and np.all(held.spectra["red_term"][past] == end_term)
    # Below its start (1194 Å) the term of the law's start, likewise.
    below = lam < 1194.0
    q_start = qv.extinction("GD1", [1194.0])[0]
    assert below.any() and np.all(plain.spectra["red_term"][below] == 0.0)
    assert np.all(held.spectra["red_term"][below] == -((q_start - q_norm) * np.float32(0.4)))
    inside = ~past & ~below
    assert np.array_equal(held.spectra["red_term"][inside], plain.spectra["red_term"][inside])
    # Reported either way: the law was asked outside its range.
    assert len(held.problems) == len(plain.problems) > 0
    changed = [row["filter"] for row, other in zip(held.photometry, plain.photometry)
               if row["comb_ABsystem"] != other["comb_ABsystem"]]
    assert changed and all("K" in name for name in changed)
    with pytest.raises(ValueError, match="law_beyond"):
        qv.process_fit(path, law_beyond="yes", **settings)


def test_process_fit_errors(tmp_path, example_run):
    base = example_run / "examples"
    settings = dict(base_dir=base / "base", filter_dir=base / "filters", t_cut_gyr=0.5)
    with pytest.raises(FileNotFoundError, match="nothing.txt"):
        qv.process_fit(tmp_path / "nothing.txt", **settings)
    lines = (base / "fits" / "galaxy_a.txt").read_text().splitlines(True)
    (tmp_path / "cut.txt").write_text("".join(lines[:70]))
    with pytest.raises(qv.ReadError, match=r"cut\.txt.*line"):
        qv.process_fit(tmp_path / "cut.txt", **settings)
    (tmp_path / "a.txt").write_text("".join(lines))
    with pytest.raises(qv.ReadError, match="base_list.txt"):
        qv.process_fit(tmp_path / "a.txt", **dict(settings, base_dir=tmp_path))
    with pytest.raises(qv.ReadError, match="VegaLR.dat"):
        qv.process_fit(tmp_path / "a.txt", **dict(settings, filter_dir=tmp_path))
    # Nothing written: no table, no log.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.txt", "cut.txt"]


@pytest.mark.skipif(os.environ.get("QV_NO_SHARED_DATA") == "1",
                    reason="the reference data folder is hidden (QV_NO_SHARED_DATA=1)")
@pytest.mark.skipif(not os.path.isdir(os.path.join(SHARED, "base")),
                    reason="the reference data folder ../shared/data is absent")
def test_workload_of_300_fits_matches_the_catalogue(tmp_path, tool):
    subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "bench", "make_workload.py"),
                    SHARED, str(tmp_path), "300"], check=True, stdout=subprocess.DEVNULL)
    catalogue = run_tool(tool, tmp_path, "grid_p1.txt", "run.ecsv")
    fits, values = compare_run(str(tmp_path), "grid_p1.txt", catalogue)
    assert fits == 300
    print(f"300-fit workload: {fits} fits, {values} values identical")
    assert values > 250 * 21 * 37
