"""Stellar-population properties: weighted means and formation ages against
closed forms on fits of known population vectors, the Sun's absolute V
magnitude against Willmer (2018), log M/L against numpy and under a change
of distance, and the per-fit table through --shard and merge."""

import os
import shutil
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
SHARED = os.environ.get("QV_SHARED_DATA", os.path.join(SOURCE_DIR, "..", "shared", "data"))

# Base-list metallicities of the example base, components from 1.
BASE_Z = np.array([float(line.split()[2]) for line in
                   open(os.path.join(BASE, "base_list.txt")).read().splitlines()[1:]])

# name, make_fit arguments (components from 1; ages in years; the example
# base lists 1e7, 1e7, 1e8, 1e8, 1e9, 1e9, 1e10, 1e10 yr at Z 0.008, 0.020).
CASES = [
    ("one component", ["--light", "6:100"]),
    ("all young", ["--light", "1:40,2:35,4:25"]),
    ("all old", ["--light", "5:20,7:50,8:30"]),
    ("at the age cut", ["--light", "3:50,8:50", "--ages", "3:5.0e8"]),
    ("zero-light components", ["--light", "1:0,2:60,5:0,8:40"]),
    ("single metallicity", ["--light", "2:30,4:30,6:20,8:20"]),
    ("mass totals differ", ["--light", "2:50,8:50", "--mass1", "2:10,8:90",
                            "--mass2", "2:30,8:70", "--mass-tot1", "2e9", "--mass-tot2", "1e9"]),
]


def make_fit(folder, name, args):
    path = os.path.join(folder, name)
    subprocess.run([sys.executable, MAKE_FIT, path, "--base-dir", BASE + "/"] + args,
                   check=True, stdout=subprocess.DEVNULL)
    return path


def formation_age(log_age, cum, f):
    """log10 age by which the fraction f formed: linear in log age between the
    last point below f and the first reaching it, over the points where the
    cumulative fraction (oldest first) steps up."""
    keep = np.diff(np.concatenate([[0.0], cum])) > 0
    x, y = log_age[keep], cum[keep]
    k = int(np.argmax(y >= f))
    if k == 0:
        return x[0]
    return x[k - 1] + (f - y[k - 1]) / (y[k] - y[k - 1]) * (x[k] - x[k - 1])


@pytest.mark.parametrize("case,args", CASES, ids=[c[0] for c in CASES])
def test_population_properties_match_closed_form(tmp_path, case, args):
    path = make_fit(str(tmp_path), "fit.txt", args)
    pop = qv.read_fit(path).population
    fit = qv.process_fit(path, base_dir=BASE, filter_dir=FILTERS, t_cut_gyr=0.5, distance=10.0)
    p = fit.properties
    age = np.asarray(pop["age"], float)
    Z = BASE_Z[np.asarray(pop["component"]) - 1]
    for weight, suffix in (("light", "L"), ("mass1", "M1"), ("mass2", "M2")):
        w = np.clip(np.asarray(pop[weight], float), 0, None)
        w = w / w.sum()
        assert abs(p[f"lgt_{suffix}"] - np.sum(w * np.log10(age))) < 1e-5, (case, weight)
        assert abs(p[f"lgZ_{suffix}"] - np.sum(w * np.log10(Z))) < 1e-5, (case, weight)
        assert abs(p[f"lgZmean_{suffix}"] - np.log10(np.sum(w * Z))) < 1e-5, (case, weight)
    held = (np.asarray(pop["light"]) > 0) | (np.asarray(pop["mass1"]) > 0) | \
        (np.asarray(pop["mass2"]) > 0)
    ages = np.unique(age[held])[::-1]
    assert np.allclose(fit.mass_assembly["age"], ages)
    for total in ("M1", "M2"):
        m = np.clip(np.asarray(pop["mass" + total[1]], float), 0, None)
        cum = np.array([m[age >= a].sum() for a in ages]) / m.sum()
        got = np.asarray(fit.mass_assembly["cum_" + total], float)
        assert abs(got[-1] - 1.0) < 1e-6, case
        assert np.allclose(got, cum, atol=1e-6), case
        for f, name in ((0.5, "lgt50_"), (0.9, "lgt90_")):
            want = formation_age(np.log10(ages), cum, f)
            assert abs(p[name + total] - want) < 1e-5, (case, name + total)


def test_sun_absolute_v_magnitude_matches_willmer_2018():
    # Willmer 2018, ApJS 236, 47, Table 3: the Sun's absolute V magnitude
    # (Vega) 4.81.
    filters = os.path.join(SHARED, "filters")
    if not os.path.isfile(os.path.join(filters, "Sun_LR.dat")):
        pytest.skip(f"Sun's absolute V magnitude left out: no shared data in {SHARED}")
    fit = qv.process_fit(os.path.join(EXAMPLES, "fits", "galaxy_a.txt"), base_dir=BASE,
                         filter_dir=filters, t_cut_gyr=0.5, phyunits=1e-17, distance=18.5)
    assert abs(fit.properties["Msun_Johnson_V"] - 4.81) < 0.02


def test_mass_to_light_independent_of_distance_and_equal_to_numpy(tmp_path):
    path = os.path.join(EXAMPLES, "fits", "galaxy_b.txt")
    kw = dict(base_dir=BASE, filter_dir=FILTERS, t_cut_gyr=0.5, phyunits=1e-17)
    near = qv.process_fit(path, distance=42.0, **kw)
    far = qv.process_fit(path, distance=420.0, **kw)
    none = qv.process_fit(path, distance=0.0, **kw)
    ml = [k for k in near.properties if k.startswith("lgML")]
    assert ml
    for k in ml:
        assert abs(near.properties[k] - far.properties[k]) < 1e-6, k
        assert np.ma.is_masked(none.properties[k]), k
        # log M/L from the table's own columns: the mass logarithm less
        # log L/Lsun = -0.4 (Mabs - Msun) of the whole model.
        band = k[len("lgML1_"):]
        lgM = near.properties["lgM1_all" if k.startswith("lgML1") else "lgM2_all"]
        lgL = -0.4 * (float(near.properties["Mabs_model_" + band]) -
                      float(near.properties["Msun_" + band]))
        assert abs(near.properties[k] - (float(lgM) - lgL)) < 1e-4, k


@pytest.mark.parametrize("ext", ["fits", "ecsv", "csv"])
def test_merged_per_fit_table_is_the_whole_runs(tmp_path, tool, ext):
    shutil.copytree(EXAMPLES, tmp_path / "examples")

    def run(*args):
        subprocess.run([tool, *args], cwd=tmp_path, check=True, stderr=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)

    run("--properties", "--catalog", f"whole.{ext}", "examples/grid.txt")
    for i in range(3):
        run("--properties", "--shard", f"{i}/3", "--catalog", f"s{i}.{ext}", "examples/grid.txt")
    run("merge", f"merged.{ext}", f"s2.{ext}", f"s0.{ext}", f"s1.{ext}")
    names = [(f"whole.{ext}", f"merged.{ext}")]
    if ext != "fits":
        names.append((f"whole.properties.{ext}", f"merged.properties.{ext}"))
    for whole, merged in names:
        assert (tmp_path / whole).read_bytes() == (tmp_path / merged).read_bytes(), merged
    table = Table.read(tmp_path / (f"whole.{ext}" if ext == "fits" else f"whole.properties.{ext}"),
                       **({"hdu": "QV_FIT_PROPERTIES"} if ext == "fits" else {}))
    assert list(table["fit_number"]) == [1, 2, 3, 4, 5]
    # The catalogue without --properties is unchanged and has no such table.
    run("--catalog", f"plain.{ext}", "examples/grid.txt")
    if ext != "fits":
        assert not (tmp_path / f"plain.properties.{ext}").exists()


def test_properties_equal_the_per_fit_table_bit_for_bit(tmp_path, tool):
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    subprocess.run([tool, "--quiet", "--properties", "--catalog", "run.ecsv",
                    "examples/grid.txt"], cwd=tmp_path, check=True, stdout=subprocess.DEVNULL)
    table = Table.read(tmp_path / "run.properties.ecsv")
    for row in table:
        fit = qv.process_fit(os.path.join(EXAMPLES, "fits", row["fit"]), base_dir=BASE,
                             filter_dir=FILTERS, t_cut_gyr=0.5, phyunits=1e-17,
                             distance=float(row["distance"]) if row["fit"] != "galaxy_d.txt" else 0.0)
        assert list(fit.properties) == table.colnames[2:]
        for name, value in fit.properties.items():
            if np.ma.is_masked(row[name]):
                assert np.ma.is_masked(value), (row["fit"], name)
            else:
                assert np.float32(value).tobytes() == np.float32(row[name]).tobytes(), name


def test_kept_sun_magnitudes_follow_the_solar_spectrum_and_the_filters(tmp_path):
    # One Context keeps the Sun's magnitudes between fits: they must be those
    # a fresh Context makes, bit for bit, after the solar spectrum or a
    # filter curve changes as before.
    shutil.copytree(FILTERS, tmp_path / "filters")
    kw = dict(base_dir=BASE, filter_dir=tmp_path / "filters", t_cut_gyr=0.5, phyunits=1e-17,
              distance=18.5)
    fit = os.path.join(EXAMPLES, "fits", "galaxy_a.txt")
    context = qv.Context()

    def sun(ctx):
        p = qv.process_fit(fit, context=ctx, **kw).properties
        return np.array([p[k] for k in p if k.startswith("Msun_")], dtype=np.float32)

    first = sun(context)
    assert np.isfinite(first).all()
    assert sun(context).view(np.uint32).tolist() == first.view(np.uint32).tolist()

    # The Sun ten times as bright: 2.5 magnitudes brighter in every band.
    path = tmp_path / "filters" / "Sun_LR.dat"
    lines = path.read_text().splitlines(True)
    path.write_text(lines[0] + "".join(f"{float(l.split()[0])!r} {10.0 * float(l.split()[1])!r}\n"
                                       for l in lines[1:] if l.strip()))
    brighter = sun(context)
    assert brighter.view(np.uint32).tolist() == sun(qv.Context()).view(np.uint32).tolist()
    assert np.allclose(first - brighter, 2.5, atol=1e-4)

    # A filter curve changed: that band's magnitude follows, the others stay.
    name = (tmp_path / "filters" / "ListFilters.txt").read_text().split()[1]
    curve = tmp_path / "filters" / name
    lines = curve.read_text().splitlines(True)
    head, rows = lines[:15], [l.split() for l in lines[15:] if l.strip()]
    rows = [(lam, t if k < len(rows) // 2 else "0.0") for k, (lam, t, *_) in enumerate(rows)]
    curve.write_text("".join(head) + "".join(f"{lam} {t}\n" for lam, t in rows))
    changed = sun(context)
    assert changed.view(np.uint32).tolist() == sun(qv.Context()).view(np.uint32).tolist()
    assert np.count_nonzero(changed != brighter) == 1
