"""Filters by identifier: the importer (tools/import_filter.py) and its library
entries, sets made from arrays and from the library, and magnitudes() with
its coverages and mask."""

import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import quorvendale as qv

from conftest import EXAMPLES, SOURCE_DIR

IMPORTER = os.path.join(SOURCE_DIR, "tools", "import_filter.py")
FILTERS = os.path.join(EXAMPLES, "filters")
CALIBRATION = ("VegaLR.dat", "Sun_LR.dat", "BD+17d4708.dat")


def curve_texts(name):
    """The (wavelength, transmission) texts of an example filter file."""
    with open(os.path.join(FILTERS, name)) as f:
        return [line.split()[:2] for line in f.read().splitlines()[15:] if line.strip()]


def svo_votable(identifier, rows, detector="0", unit="Angstrom", datatype="float"):
    """A VOTable in the filter profile service's layout."""
    detector_param = ("" if detector is None else
                      f'    <PARAM name="DetectorType" value="{detector}" ucd="meta.code" '
                      f'datatype="char" arraysize="*"/>\n')
    body = "".join(f"          <TR>\n            <TD>{w}</TD>\n            <TD>{t}</TD>\n"
                   f"          </TR>\n" for w, t in rows)
    return f"""<?xml version="1.0"?>
<VOTABLE version="1.1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <INFO name="QUERY_STATUS" value="OK"/>
  <RESOURCE type="results">
    <TABLE utype="photdm:PhotometryFilter.transmissionCurve.spectrum">
    <PARAM name="FilterProfileService" value="ivo://svo/fps" ucd="meta.ref.ivoid" utype="PhotometryFilter.fpsIdentifier" datatype="char" arraysize="*"/>
    <PARAM name="filterID" value="{identifier}" ucd="meta.id" utype="photdm:PhotometryFilter.identifier" datatype="char" arraysize="*"/>
    <PARAM name="WavelengthUnit" value="{unit}" ucd="meta.unit" utype="PhotometryFilter.SpectralAxis.unit" datatype="char" arraysize="*"/>
{detector_param}    <PARAM name="Description" value="test curve" ucd="meta.note" datatype="char" arraysize="*"/>
      <FIELD name="Wavelength" utype="spec:Data.SpectralAxis.Value" ucd="em.wl" unit="{unit}" datatype="{datatype}"/>
      <FIELD name="Transmission" utype="spec:Data.FluxAxis.Value" ucd="phys.transmission" unit="" datatype="{datatype}"/>
      <DATA>
        <TABLEDATA>
{body}        </TABLEDATA>
      </DATA>
    </TABLE>
  </RESOURCE>
</VOTABLE>
"""


def tr_line(text, k):
    """The line of the k-th (1-based) table row of a VOTable text."""
    return [n for n, line in enumerate(text.splitlines(), 1) if "<TR>" in line][k - 1]


NOT_INCREASING = svo_votable("A/B.c", [("4000", "0"), ("6000", "1"), ("5000", "0")])
EMPTY_CELL = svo_votable("A/B.c", [("4000", "0"), ("5000", "1"), ("6000", "0"), ("7000", "")])


def run_importer(*args):
    return subprocess.run([sys.executable, IMPORTER, *map(str, args)], capture_output=True,
                          text=True)


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder)
                  for d, _, names in os.walk(folder) for f in names)


def test_imported_filters_give_the_original_magnitudes_bit_for_bit(tmp_path):
    library = tmp_path / "library"
    # V and K as VOTables in ångström (single precision, as the service
    # serves them), B as a two-column curve in nanometres.
    (tmp_path / "v.xml").write_text(svo_votable("Generic/Johnson.V",
                                                curve_texts("Johnson_V.dat")))
    (tmp_path / "k.xml").write_text(svo_votable("Generic/Johnson.K", curve_texts("Johnson_K.dat"),
                                                datatype="double", detector=None))
    (tmp_path / "b.txt").write_text("# Johnson B in nm\n\n" + "".join(
        f"{float(w) / 10.0!r}, {t}\n" for w, t in curve_texts("Johnson_B.dat")))
    for args in (("votable", tmp_path / "v.xml"), ("votable", tmp_path / "k.xml"),
                 ("curve", tmp_path / "b.txt", "--id", "Generic/Johnson.B", "--unit", "nm",
                  "--weighting", "energy")):
        done = run_importer(*args, "--library", library)
        assert done.returncode == 0, done.stderr
    assert files_under(library) == ["Generic/Johnson.B.dat", "Generic/Johnson.K.dat",
                                    "Generic/Johnson.V.dat"]
    header = (library / "Generic" / "Johnson.V.dat").read_text().splitlines()[:15]
    assert "# Identifier: Generic/Johnson.V" in header and "# Weighting: energy" in header
    k_header = (library / "Generic" / "Johnson.K.dat").read_text().splitlines()[:15]
    assert "# Detector type: not declared (energy)" in k_header

    # A filter folder whose list names the library entries, quoted.
    folder = tmp_path / "filters"
    folder.mkdir()
    for name in CALIBRATION:
        shutil.copy(os.path.join(FILTERS, name), folder / name)
    (folder / "ListFilters.txt").write_text(
        "3\n'lib:Generic/Johnson.V'\n'lib:Generic/Johnson.B'\n\"lib:Generic/Johnson.K\"\n")
    imported = qv.FilterSet(folder, library=library)
    assert imported.names == ["Generic/Johnson.V", "Generic/Johnson.B", "Generic/Johnson.K"]
    original = qv.FilterSet(FILTERS)
    order = [original.names.index(n) for n in ("Johnson_V.dat", "Johnson_B.dat",
                                               "Johnson_K.dat")]
    from_library = qv.FilterSet.from_library(imported.names, library=library,
                                             calibration_dir=FILTERS)

    lam = np.arange(1000.0, 30000.0, 3.0)
    flux = np.vstack([1e-15 * (lam / 5500.0) ** -2, 1e-16 * np.exp(-lam / 9000.0)])
    a = original.photometry(lam, flux)
    for other in (imported, from_library):
        b = other.photometry(lam, flux)
        for s in range(flux.shape[0]):
            rows_a = a[s * len(original):(s + 1) * len(original)][order]
            rows_b = b[s * 3:(s + 1) * 3]
            for column in ("lambda_mean", "Cov_Filt", "Cov_Flux") + qv.SYSTEMS:
                assert np.array_equal(rows_a[column].filled(np.nan).view(np.uint32),
                                      rows_b[column].filled(np.nan).view(np.uint32)), column


def test_photon_counting_is_kept_through_the_library(tmp_path):
    # V declared a photon counter by its VOTable, K by the user for its curve.
    library = tmp_path / "library"
    (tmp_path / "v.xml").write_text(svo_votable("Generic/Johnson.V", curve_texts("Johnson_V.dat"),
                                                detector="1"))
    (tmp_path / "k.txt").write_text("".join(f"{w} {t}\n" for w, t in
                                            curve_texts("Johnson_K.dat")))
    assert run_importer("votable", tmp_path / "v.xml", "--library", library).returncode == 0
    assert run_importer("curve", tmp_path / "k.txt", "--id", "Generic/Johnson.K", "--unit",
                        "Angstrom", "--weighting", "photon", "--library", library).returncode == 0
    folder = tmp_path / "filters"
    shutil.copytree(FILTERS, folder)
    (folder / "ListFilters.txt").write_text("2\nJohnson_V.dat photon\nJohnson_K.dat, 'photon'\n")
    files = qv.FilterSet(folder)
    (folder / "ListFilters.txt").write_text("2\n'lib:Generic/Johnson.V'\n'lib:Generic/Johnson.K'\n")
    imported = qv.FilterSet(folder, library=library)
    from_library = qv.FilterSet.from_library(["Generic/Johnson.V", "Generic/Johnson.K"],
                                             library=library, calibration_dir=FILTERS)
    arrays = qv.FilterSet.from_arrays(["V", "K"], *zip(*[files.curve(i) for i in range(2)]),
                                      weighting="photon", calibration_dir=FILTERS)
    energy = qv.FilterSet.from_arrays(["V", "K"], *zip(*[files.curve(i) for i in range(2)]),
                                      calibration_dir=FILTERS)
    for s in (files, imported, from_library, arrays):
        assert s.weighting == ["photon", "photon"]
    lam = np.arange(1000.0, 30000.0, 3.0)
    flux = 1e-15 * (lam / 5500.0) ** -2.5
    a = files.photometry(lam, flux)
    for other in (imported, from_library, arrays):
        b = other.photometry(lam, flux)
        for column in ("lambda_mean", "Cov_Filt", "Cov_Flux") + qv.SYSTEMS:
            assert np.array_equal(bits(a[column]), bits(b[column])), column
    # The weighting changes the numbers of a sloped spectrum.
    assert not np.array_equal(bits(a["ABsystem"]), bits(energy.photometry(lam, flux)["ABsystem"]))


def test_detector_type_sets_the_weighting(tmp_path):
    (tmp_path / "v.xml").write_text(svo_votable("SLOAN/SDSS.r", curve_texts("Johnson_V.dat"),
                                                detector="1"))
    done = run_importer("votable", tmp_path / "v.xml", "--output", tmp_path / "r.dat")
    assert done.returncode == 0, done.stderr
    header = (tmp_path / "r.dat").read_text().splitlines()[:15]
    assert "# Weighting: photon" in header and "# Identifier: SLOAN/SDSS.r" in header
    # The user's weighting wins over the file's.
    done = run_importer("votable", tmp_path / "v.xml", "--output", tmp_path / "e.dat",
                        "--weighting", "energy")
    assert "# Weighting: energy" in (tmp_path / "e.dat").read_text().splitlines()[:15]


GOOD_ROWS = [("4000", "0"), ("5000", "1"), ("6000", "0")]

# (label, kind, source text, extra arguments, expected message: names file and line)
MALFORMED = [
    ("curve not increasing", "curve", "# c\n4000 0\n5000 1\n5000 0.5\n", (),
     r"c\.txt, line 4: wavelength 5000\.0 Å does not exceed the previous point's 5000\.0 Å "
     r"\(line 3\)"),
    ("curve equal in single precision", "curve", "4000 0\n5000.0001 1\n5000.0002 0\n", (),
     r"line 3: wavelength .* does not exceed"),
    ("curve of three columns", "curve", "4000 0\n5000 1 2\n", (),
     r"c\.txt, line 2: expected two numbers"),
    ("curve with a word", "curve", "4000 0\n5000 one\n", (), r"c\.txt, line 2: .* not two numbers"),
    ("curve of one point", "curve", "4000 0\n", (), r"c\.txt: the curve holds 1 point"),
    ("negative transmission", "curve", "4000 0\n5000 -0.5\n6000 0\n", (),
     r"c\.txt, line 2: transmission -0\.5 is negative"),
    ("not a number", "curve", "4000 0\n5000 nan\n6000 0\n", (), r"c\.txt, line 2: .* finite"),
    ("negative wavelength", "curve", "-4000 0\n5000 1\n", (), r"c\.txt, line 1: wavelength"),
    ("unknown unit", "curve", "4000 0\n5000 1\n", ("--unit", "furlong"), r"unknown wavelength unit"),
    ("identifier leaving the library", "curve", "4000 0\n5000 1\n", ("--id", "../etc.x"),
     r"not a filter identifier"),
    ("table not increasing", "votable", NOT_INCREASING, (),
     rf"v\.xml, line {tr_line(NOT_INCREASING, 3)}: wavelength 5000\.0 Å does not exceed the "
     rf"previous point's 6000\.0 Å \(line {tr_line(NOT_INCREASING, 2)}\)"),
    ("broken XML", "votable", svo_votable("A/B.c", GOOD_ROWS).replace("</TR>", "</TD>", 2), (),
     r"v\.xml, line [0-9]+: not well-formed XML"),
    ("unknown detector type", "votable", svo_votable("A/B.c", GOOD_ROWS, detector="2"), (),
     r"v\.xml: DetectorType '2'"),
    ("no identifier", "votable", svo_votable("", GOOD_ROWS), (), r"v\.xml: no filterID"),
    ("identifier of three parts", "votable", svo_votable("A/B/C.d", GOOD_ROWS), (),
     r"not a filter identifier"),
    ("empty cell", "votable", EMPTY_CELL, (),
     rf"v\.xml, line {tr_line(EMPTY_CELL, 4)}: the Transmission cell is empty"),
]


@pytest.mark.parametrize("label, kind, text, extra, message", MALFORMED,
                         ids=[m[0] for m in MALFORMED])
def test_malformed_curves_are_refused_with_nothing_written(tmp_path, label, kind, text, extra,
                                                           message):
    library = tmp_path / "library"
    (library / "Old").mkdir(parents=True)
    (library / "Old" / "Kept.r.dat").write_text("kept\n")
    source = tmp_path / ("c.txt" if kind == "curve" else "v.xml")
    source.write_text(text)
    options = {"--id": "A/B.c", "--unit": "Angstrom", "--weighting": "photon"}
    options.update(dict(zip(extra[::2], extra[1::2])))
    args = [kind, source, "--library", library]
    for key, value in options.items():
        if kind == "curve" or key in extra:
            args += [key, value]
    done = run_importer(*args)
    assert done.returncode == 1, (label, done.stdout, done.stderr)
    assert done.stderr.startswith("import_filter: ") and "nothing written" in done.stderr
    assert re.search(message, done.stderr), (label, done.stderr)
    assert files_under(library) == ["Old/Kept.r.dat"], label


def test_an_entry_is_replaced_only_when_asked(tmp_path):
    source = tmp_path / "c.txt"
    source.write_text("4000 0\n5000 1\n6000 0\n")
    args = ("curve", source, "--id", "A/B.c", "--unit", "nm", "--weighting", "energy",
            "--library", tmp_path)
    assert run_importer(*args).returncode == 0
    again = run_importer(*args)
    assert again.returncode == 1 and "already there (--replace" in again.stderr
    assert run_importer(*args, "--replace").returncode == 0
    assert files_under(tmp_path) == ["A/B.c.dat", "c.txt"]
    lines = (tmp_path / "A" / "B.c.dat").read_text().splitlines()
    assert len(lines) == 18 and lines[15:] == ["40000.0 0.0", "50000.0 1.0", "60000.0 0.0"]


def example_curves():
    f = qv.FilterSet(FILTERS)
    curves = [f.curve(i) for i in range(len(f))]
    return f, [c[0] for c in curves], [c[1] for c in curves]


def bits(column):
    return np.ma.filled(column, np.nan).astype(np.float32).view(np.uint32)


def test_from_arrays_equals_the_set_from_files():
    files, waves, trans = example_curves()
    # Wavelengths as float64 and as a Quantity: converted to the same floats.
    from astropy import units as u
    calibrated = qv.FilterSet.from_arrays(files.names, [w.astype(np.float64) * u.AA
                                                        for w in waves], trans,
                                          calibration_dir=FILTERS)
    bare = qv.FilterSet.from_arrays(files.names, waves, trans, weighting=["energy"] * len(files))
    assert calibrated.calibrated and not bare.calibrated and files.calibrated
    rng = np.random.default_rng(11)
    lam = np.arange(1000.0, 30000.0, 2.5)
    flux = 1e-15 * (lam / 5500.0) ** rng.uniform(-3.0, 1.0, (6, 1))
    a, b, c = (s.photometry(lam, flux) for s in (files, calibrated, bare))
    for column in a.colnames:
        if column in ("spectrum", "filter"):
            assert list(a[column]) == list(b[column]) == list(c[column])
            continue
        assert np.array_equal(bits(a[column]), bits(b[column])), column
        if column in ("VEGA_std", "VEGABG04", "TGsystem"):
            assert c[column].mask.all(), column
        elif column != "ABsystem":
            assert np.array_equal(bits(a[column]), bits(c[column])), column
    # AB from the areas alone, against the calibration through Vega.
    assert np.abs(a["ABsystem"] - c["ABsystem"]).max() < 2e-5
    for system in ("Vega", "VEGA_std", "TGsystem"):
        with pytest.raises(ValueError, match="needs the calibration spectra"):
            bare.magnitudes(lam, flux, system=system)
    ab = bare.magnitudes(lam, flux, system="AB")
    st = bare.magnitudes(lam, flux, system="st")
    assert ab.meta["system"] == "ABsystem" and st.meta["system"] == "WFPC2sys"


def test_ab_and_st_without_calibration_against_numpy():
    # A box filter on 1 Å steps and a power law: the AB and ST definitions by
    # quadrature.
    lam_f = np.concatenate([[4999.0], np.arange(5000.0, 6000.5, 1.0), [6001.0]])
    t_f = np.concatenate([[0.0], np.ones(lam_f.size - 2), [0.0]])
    s = qv.FilterSet.from_arrays(["box"], [lam_f], [t_f])
    lam = np.arange(3000.0, 9000.0, 0.5)
    flam = 3e-16 * (lam / 5500.0) ** -1.7
    t = s.photometry(lam, flam)
    grid = np.linspace(lam_f[0], lam_f[-1], 400001)
    tt = np.interp(grid, lam_f, t_f)
    f = 3e-16 * (grid / 5500.0) ** -1.7
    mean_flam = np.trapz(f * tt, grid) / np.trapz(tt, grid)
    c = 2.99792458e18  # Å/s
    mean_fnu = np.trapz(f * tt, grid) / np.trapz(tt * c / grid**2, grid)
    assert t["WFPC2sys"][0] == pytest.approx(-2.5 * np.log10(mean_flam) - 21.10, abs=2e-4)
    assert t["ABsystem"][0] == pytest.approx(-2.5 * np.log10(mean_fnu) - 48.60, abs=2e-4)
    # A photon-counting band weights F_lambda by lambda T.
    p = qv.FilterSet.from_arrays(["box"], [lam_f], [t_f], weighting="photon").photometry(lam, flam)
    mean_flam = np.trapz(f * grid * tt, grid) / np.trapz(grid * tt, grid)
    mean_fnu = np.trapz(f * grid * tt, grid) / np.trapz(tt * c / grid, grid)
    assert p["WFPC2sys"][0] == pytest.approx(-2.5 * np.log10(mean_flam) - 21.10, abs=2e-4)
    assert p["ABsystem"][0] == pytest.approx(-2.5 * np.log10(mean_fnu) - 48.60, abs=2e-4)
    assert abs(p["WFPC2sys"][0] - t["WFPC2sys"][0]) > 2e-3


@pytest.mark.parametrize("args, message", [
    ((["a"], [[1.0, 2.0]], [[1.0]]), "of one length"),
    ((["a"], [[2.0, 1.0]], [[1.0, 1.0]]), "strictly increase"),
    ((["a"], [[1.0, 1.0 + 1e-9]], [[1.0, 1.0]]), "strictly increase"),
    ((["a"], [[1.0, np.inf]], [[1.0, 1.0]]), "not a finite"),
    ((["a", "a"], [[1.0, 2.0]] * 2, [[1.0, 1.0]] * 2), "differ"),
    ((["a", "b"], [[1.0, 2.0]], [[1.0, 1.0]]), "one name"),
    (("ab", [[1.0, 2.0]], [[1.0, 1.0]]), "sequence"),
])
def test_from_arrays_refuses_bad_curves(args, message):
    with pytest.raises(ValueError, match=message):
        qv.FilterSet.from_arrays(*args)


def test_from_arrays_weighting_and_calibration_errors(tmp_path):
    _, waves, trans = example_curves()
    with pytest.raises(ValueError, match="'photon' or 'energy'"):
        qv.FilterSet.from_arrays(["v"], waves[:1], trans[:1], weighting="counts")
    with pytest.raises(ValueError, match="one per filter"):
        qv.FilterSet.from_arrays(["v"], waves[:1], trans[:1], weighting=["photon", "energy"])
    with pytest.raises(qv.ReadError, match="VegaLR.dat"):
        qv.FilterSet.from_arrays(["v"], waves[:1], trans[:1], calibration_dir=tmp_path)
    with pytest.raises(ValueError, match="not a filter identifier"):
        qv.FilterSet.from_library(["../x"], library=tmp_path)
    with pytest.raises(qv.ReadError, match="Johnson.V.dat"):
        qv.FilterSet.from_library(["Generic/Johnson.V"], library=tmp_path)


def test_partly_covered_bands_are_masked_with_their_coverages():
    filters = qv.FilterSet(FILTERS)
    # A flat spectrum over 3000-5000 Å: B is covered to 0.91, V to 0.04.
    lam = np.arange(3000.0, 5000.0, 1.0)
    flat = np.full(lam.size, 1e-15)
    t = filters.magnitudes(lam, flat, system="Vega")
    assert t.meta["min_coverage"] == 0.99
    for band, coverage in (("Johnson_B.dat", 0.914), ("Johnson_V.dat", 0.046)):
        assert t[f"{band} Cov_Filt"][0] == pytest.approx(coverage, abs=0.002)
        assert np.ma.is_masked(t[band][0]), band
    assert t["Johnson_U.dat Cov_Filt"][0] == pytest.approx(1.0, abs=1e-5)
    assert not np.ma.is_masked(t["Johnson_U.dat"][0])
    kept = filters.magnitudes(lam, flat, system="Vega", min_coverage=0.9)
    assert not np.ma.is_masked(kept["Johnson_B.dat"][0]) and np.ma.is_masked(
        kept["Johnson_V.dat"][0])
    # The same magnitude photometry() gives, which keeps every value.
    p = filters.photometry(lam, flat)
    assert p["VEGA_std"][1] == kept["Johnson_B.dat"][0]
    # Negative flux over most of B: the few positive points left are masked
    # by Cov_Flux.
    lam = np.arange(1000.0, 30000.0, 1.0)
    flux = np.where((lam > 4400.0) & (lam < 4402.0), 1e-15, -1e-15)
    t = filters.magnitudes(lam, flux, system="Vega")
    assert t["Johnson_B.dat Cov_Filt"][0] == pytest.approx(1.0, abs=1e-5)
    assert 0.0 < t["Johnson_B.dat Cov_Flux"][0] < 0.001
    assert np.ma.is_masked(t["Johnson_B.dat"][0])
    with pytest.raises(ValueError, match="min_coverage"):
        filters.magnitudes(lam, flux, min_coverage=1.5)


@pytest.mark.parametrize("system, name", [("AB", "ABsystem"), ("ab", "ABsystem"),
                                          ("ST", "WFPC2sys"), ("Vega", "VEGA_std"),
                                          ("VEGA", "VEGA_std"), ("TGsystem", "TGsystem"),
                                          ("no_calib", "NO_calib")])
def test_systems_as_users_write_them(system, name):
    assert qv.system_name(system) == name


def test_masked_flux_points_are_missing():
    filters = qv.FilterSet(FILTERS)
    lam = np.arange(1000.0, 30000.0, 1.0)
    flux = np.full(lam.size, 1e-15)
    hole = (lam > 5400.0) & (lam < 5500.0)
    masked = np.ma.masked_array(np.where(hole, 1e10, flux), mask=hole)
    kept = filters.magnitudes(lam, masked, system="Vega", min_coverage=0.0)
    whole = filters.magnitudes(lam, flux, system="Vega")
    # Masked points count as points without flux, as the measure counts
    # points whose flux is not positive: the same numbers as zeros there,
    # and Cov_Flux says how much of the band they took.
    zeros = filters.magnitudes(lam, np.where(hole, 0.0, flux), system="Vega", min_coverage=0.0)
    v = "Johnson_V.dat"
    for column in (v, f"{v} Cov_Filt", f"{v} Cov_Flux"):
        assert kept[column][0] == zeros[column][0], column
    assert kept[v][0] > whole[v][0]
    assert 0.85 < kept[f"{v} Cov_Flux"][0] < 0.95 and kept[f"{v} Cov_Filt"][0] > 0.9999
    assert np.ma.is_masked(filters.magnitudes(lam, masked, system="Vega")[v][0])
    # Bands away from the hole are untouched.
    assert kept["Johnson_K.dat"][0] == whole["Johnson_K.dat"][0]
    # Masked wavelengths make no sense: refused.
    with pytest.raises(ValueError, match="wavelength holds masked"):
        filters.magnitudes(np.ma.masked_array(lam, mask=hole), flux)


def test_fluxes_near_the_single_precision_limit_are_masked():
    filters = qv.FilterSet(FILTERS)
    lam = np.arange(1000.0, 30000.0, 1.0)
    flux = np.full(lam.size, 3.0e38)
    t = filters.magnitudes(lam, flux, system="AB", min_coverage=0.0)
    p = filters.photometry(lam, flux)
    for s in qv.SYSTEMS:
        values = p[s]
        assert np.isfinite(values.compressed()).all(), s
    for name in filters.names:
        value = t[name][0]
        assert np.ma.is_masked(value) or np.isfinite(value), name


def test_a_thread_that_cannot_start_raises_and_the_interpreter_lives():
    pytest.importorskip("resource")
    script = """
import resource, sys
import numpy as np
import quorvendale as qv
filters = qv.FilterSet(sys.argv[1])
lam = np.arange(1000.0, 30000.0, 50.0)
flux = np.full((3200, lam.size), 1e-15)
with open("/proc/self/status") as f:
    size = next(int(l.split()[1]) for l in f if l.startswith("VmSize")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + 160 * 2**20, resource.RLIM_INFINITY))
try:
    filters.magnitudes(lam, flux, jobs=200)
    print("went through")
except (RuntimeError, MemoryError) as e:
    print("raised", type(e).__name__, e)
print("alive")
"""
    done = subprocess.run([sys.executable, "-c", script, FILTERS], capture_output=True,
                          text=True, env=dict(os.environ, QV_HEAP_LAYOUT="off"), timeout=300)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1] == "alive", done.stdout
    if lines[0] == "went through":
        pytest.skip("200 threads started under the limit on this machine")
    assert lines[0].startswith("raised"), done.stdout
    if lines[0].startswith("raised RuntimeError"):
        assert "ask for fewer jobs" in lines[0]
