"""process_grid gives the run's catalogue as the command writes it, bit for
bit, with problem fits as rows; a Context keeps parses only while sound."""

import os
import shutil
import subprocess
import threading
import warnings

import numpy as np
import pytest
from astropy import units as u
from astropy.table import Table
from astropy.units import UnitsWarning

import quorvendale as qv
from conftest import EXAMPLES


def same_table(ours, theirs, types=True):
    """Columns, masks and values bit for bit; with `types` also their types,
    units and descriptions (a FITS table's texts are bytes, its units FITS's)."""
    assert ours.colnames == theirs.colnames
    assert len(ours) == len(theirs)
    for name in theirs.colnames:
        a, b = ours[name], theirs[name]
        if types:
            assert (a.dtype, a.unit, a.description, type(a)) == \
                (b.dtype, b.unit, b.description, type(b)), name
        elif b.dtype.kind == "S":
            b = np.ma.MaskedArray(np.char.decode(np.ma.getdata(b)), np.ma.getmaskarray(b))
        assert np.array_equal(np.ma.getmaskarray(a), np.ma.getmaskarray(b)), name
        va, vb = np.ma.filled(a, a.dtype.type()), np.ma.filled(b, b.dtype.type())
        if a.dtype.kind == "f":
            va, vb = (v.astype(np.float32).view(np.uint32) for v in (va, vb))
        assert np.array_equal(va, vb), name


@pytest.fixture(scope="module")
def damaged_job(tmp_path_factory, tool):
    """The example fits with damaged ones among them (cut short, a number
    garbled, empty, missing, a law asked outside its range), run by the
    command with ECSV and FITS catalogues. Returns (folder, grid lines)."""
    root = tmp_path_factory.mktemp("damaged")
    shutil.copytree(EXAMPLES, root / "examples")
    fits = root / "examples" / "fits"
    lines = (fits / "galaxy_a.txt").read_text().splitlines(True)
    (fits / "cut.txt").write_text("".join(lines[:70]))
    (fits / "garbled.txt").write_text("".join(lines[:120]) + "1.0e+0x7 ?? 3\n" +
                                      "".join(lines[121:]))
    (fits / "empty.txt").write_text("")
    (fits / "past_law.txt").write_text(
        "".join(lines).replace("5500.0  [l_norm]", "500.0  [l_norm]"))
    entries = ["galaxy_a.txt 18.5", "cut.txt 3.0", "galaxy_b.txt 42.0", "garbled.txt 1.0",
               "empty.txt 2.0", "no_such_fit.txt 10.0", "past_law.txt 0",
               "galaxy_c.txt 7.3", "galaxy_d.txt 0", "galaxy_e.txt 95.0"]
    head = (root / "examples" / "grid.txt").read_text().splitlines(True)[1:9]
    (root / "grid.txt").write_text(f"{len(entries)}\n" + "".join(head) +
                                   "".join(e + "\n" for e in entries))
    for catalogue in ("run.ecsv", "run.fits"):
        subprocess.run([tool, "--quiet", "--catalog", catalogue, "grid.txt"], cwd=root,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for catalogue in ("props.ecsv", "props.fits"):
        subprocess.run([tool, "--quiet", "--properties", "--catalog", catalogue, "grid.txt"],
                       cwd=root, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([tool, "--quiet", "--properties", "--age-bins", "0.05,0.5,3",
                    "--catalog", "bins.ecsv", "grid.txt"],
                   cwd=root, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([tool, "--quiet", "--law-beyond", "hold", "--catalog", "hold.ecsv", "grid.txt"],
                   cwd=root, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return root, entries


@pytest.mark.parametrize("jobs", [1, 3])
def test_grid_file_gives_the_command_s_catalogue(damaged_job, monkeypatch, jobs):
    root, entries = damaged_job
    monkeypatch.chdir(root)
    ours = qv.process_grid("grid.txt", jobs=jobs, context=qv.Context())
    ecsv = Table.read(root / "run.ecsv", format="ascii.ecsv")
    same_table(ours, ecsv)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UnitsWarning)  # dex(solMass) is no FITS unit
        same_table(ours, Table.read(root / "run.fits", hdu="QV_CATALOG"), types=False)
    meta = dict(ours.meta)
    problems = meta.pop("problems")
    assert meta == dict(ecsv.meta)
    # Every damaged fit is a problem row that says its problem; the good
    # ones are not.
    flagged = {int(n) for n in ours["fit_number"][ours["problem"]]}
    assert flagged == set(problems) == {2, 4, 5, 6, 7}
    assert "no_such_fit.txt" in problems[6] and "ERROR" in problems[2]
    assert all(text.strip() for text in problems.values())


@pytest.mark.parametrize("jobs,age_bins,stem", [(1, None, "props"), (3, None, "props"),
                                                 (2, [0.05, 0.5, 3], "bins")])
def test_properties_give_the_command_s_per_fit_table(damaged_job, monkeypatch, jobs, age_bins,
                                                      stem):
    root, entries = damaged_job
    monkeypatch.chdir(root)
    catalogue, fit_table = qv.process_grid("grid.txt", jobs=jobs, context=qv.Context(),
                                           properties=True, age_bins=age_bins)
    # The catalogue is the one the same command writes beside the table
    # (without age bins, the one written without --properties).
    theirs = Table.read(root / ("run.ecsv" if age_bins is None else f"{stem}.ecsv"),
                        format="ascii.ecsv")
    same_table(catalogue, theirs)
    meta = dict(catalogue.meta)
    meta.pop("problems")
    assert meta == dict(theirs.meta)
    same_table(fit_table, Table.read(root / f"{stem}.properties.ecsv", format="ascii.ecsv"))
    if age_bins is None:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UnitsWarning)
            same_table(fit_table, Table.read(root / "props.fits", hdu="QV_FIT_PROPERTIES"),
                       types=False)
    else:
        assert any(name.startswith("bin4") for name in fit_table.colnames)
    # One row per fit, the damaged ones included, and real values where the
    # fit was measured.
    assert list(fit_table["fit"]) == [e.split()[0] for e in entries]
    assert list(fit_table["fit_number"]) == list(range(1, len(entries) + 1))
    good = fit_table[fit_table["fit"] == "galaxy_a.txt"][0]
    assert 3.0 < good["Msun_Johnson_V"] < 7.0 and not np.ma.is_masked(good["lgML1_Johnson_V"])
    assert np.ma.is_masked(fit_table[fit_table["fit"] == "empty.txt"][0]["lgt_L"])


def test_law_held_past_its_ends_as_the_command_holds_it(damaged_job, monkeypatch):
    root, entries = damaged_job
    monkeypatch.chdir(root)
    ours = qv.process_grid("grid.txt", jobs=2, law_beyond="hold", context=qv.Context())
    theirs = Table.read(root / "hold.ecsv", format="ascii.ecsv")
    same_table(ours, theirs)
    meta = dict(ours.meta)
    meta.pop("problems")
    assert meta == dict(theirs.meta) and meta["law_beyond"] == "hold"
    # The setting bites: a fit whose model reaches past its law's end (the
    # GD1 law ends at 2.2 µm) has other magnitudes than by default.
    default = Table.read(root / "run.ecsv", format="ascii.ecsv")
    assert "law_beyond" not in default.meta
    assert any(not np.array_equal(ours[c], default[c]) for c in ours.colnames
               if c.startswith("model_"))
    with pytest.raises(ValueError, match="law_beyond"):
        qv.process_grid("grid.txt", law_beyond="extrapolate")


def test_list_of_fits_gives_the_same_rows(damaged_job):
    root, entries = damaged_job
    # Distances and the age cut as Quantities of other units, as process_fit
    # takes them.
    ours = qv.process_grid([(e.split()[0], float(e.split()[1]) * 1000.0 * u.kpc)
                            for e in entries],
                           fit_dir=root / "examples" / "fits",
                           base_dir=root / "examples" / "base",
                           filter_dir=root / "examples" / "filters",
                           t_cut_gyr=500.0 * u.Myr, phyunits=1.0e-17, jobs=2)
    same_table(ours, Table.read(root / "run.ecsv", format="ascii.ecsv"))
    settings = dict(base_dir=root / "examples" / "base", filter_dir=root / "examples" / "filters",
                    fit_dir=root / "examples" / "fits")
    for bad, message in [(dict(t_cut_gyr=3.0 * u.m), "t_cut_gyr"),
                         (dict(t_cut_gyr=0.5, ext_corr="yes"), "ext_corr")]:
        with pytest.raises(ValueError, match=message):
            qv.process_grid(["galaxy_a.txt"], **settings, **bad)
    with pytest.raises(ValueError, match="distance"):
        qv.process_grid([("galaxy_a.txt", "far")], t_cut_gyr=0.5, **settings)
    with pytest.warns(UserWarning, match="phyunits"):
        table = qv.process_grid(["galaxy_a.txt"], t_cut_gyr=0.5, phyunits=-1.0, **settings)
    assert table.meta["Phyunits"] == 1.0


def test_progress_and_what_stops_a_run(damaged_job, monkeypatch, tmp_path):
    root, entries = damaged_job
    monkeypatch.chdir(root)
    calls = []
    qv.process_grid("grid.txt", jobs=2, progress=lambda done, total: calls.append((done, total)))
    assert calls[-1] == (10, 10) and calls == sorted(calls)

    def refuse(done, total):
        raise KeyError("stop here")
    with pytest.raises(KeyError, match="stop here"):
        qv.process_grid("grid.txt", jobs=2, progress=refuse)

    with pytest.raises(FileNotFoundError, match="nothing.txt"):
        qv.process_grid("nothing.txt")
    with pytest.raises(TypeError, match="base_dir"):
        qv.process_grid("grid.txt", base_dir="examples/base")
    # A filter folder without filters stops the run, as it stops the command.
    with pytest.raises(qv.ReadError, match="VegaLR.dat"):
        qv.process_grid(["galaxy_a.txt"], fit_dir="examples/fits", base_dir="examples/base",
                        filter_dir=tmp_path, t_cut_gyr=0.5)
    # So does a fit line that cannot be read.
    text = (root / "grid.txt").read_text()
    (tmp_path / "short.txt").write_text(text.replace("galaxy_e.txt 95.0\n", ""))
    with pytest.raises(qv.ReadError, match="line 19"):
        qv.process_grid(str(tmp_path / "short.txt"))


def test_context_keeps_parses_only_while_files_are_unchanged(tmp_path):
    shutil.copytree(os.path.join(EXAMPLES, "filters"), tmp_path / "filters")
    settings = dict(base_dir=os.path.join(EXAMPLES, "base"), filter_dir=tmp_path / "filters",
                    t_cut_gyr=0.5, phyunits=1.0e-17, distance=18.5)
    fit = os.path.join(EXAMPLES, "fits", "galaxy_a.txt")
    context = qv.Context()
    before = qv.process_fit(fit, context=context, **settings).photometry
    assert context.idle_caches == 1
    # The same size and modification time, another transmission: seen by the
    # change time, so the kept parse is not used.
    name = (tmp_path / "filters" / "ListFilters.txt").read_text().split()[1]
    path = tmp_path / "filters" / name
    stat = path.stat()
    lines = path.read_text().splitlines(True)
    middle = 15 + (len(lines) - 15) // 2
    line = lines[middle].rstrip("\n")
    assert line[-1].isdigit()
    lines[middle] = line[:-1] + str((int(line[-1]) + 5) % 10) + "\n"
    changed = "".join(lines)
    assert len(changed) == stat.st_size
    path.write_text(changed)
    os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))
    after = qv.process_fit(fit, context=context, **settings).photometry
    fresh = qv.process_fit(fit, context=qv.Context(), **settings).photometry
    same_table(after, fresh)
    assert not np.array_equal(np.asarray(before["comb_ABsystem"]),
                              np.asarray(after["comb_ABsystem"]))
    context.clear()
    assert context.idle_caches == 0


def test_threads_share_a_context(tmp_path):
    settings = dict(base_dir=os.path.join(EXAMPLES, "base"),
                    filter_dir=os.path.join(EXAMPLES, "filters"), t_cut_gyr=0.5,
                    phyunits=1.0e-17)
    names = ["galaxy_a.txt", "galaxy_b.txt", "galaxy_c.txt", "galaxy_e.txt"] * 3
    alone = [qv.process_fit(os.path.join(EXAMPLES, "fits", n), distance=20.0, context=qv.Context(),
                            **settings).photometry for n in names]
    context = qv.Context()
    results = [None] * len(names)

    def work(k):
        results[k] = qv.process_fit(os.path.join(EXAMPLES, "fits", names[k]), distance=20.0,
                                    context=context, **settings).photometry
    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(names))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, results):
        same_table(b, a)
