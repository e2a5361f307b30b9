"""Bad input raises a clear Python exception: never a crash, never a silent
wrong number."""

import os
import shutil

import numpy as np
import pytest
from astropy import units as u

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


# process_fit: settings that are not what they claim raise before any work,
# naming the setting.
FIT_SETTINGS = dict(base_dir=os.path.join(EXAMPLES, "base"),
                    filter_dir=os.path.join(EXAMPLES, "filters"), t_cut_gyr=0.5,
                    phyunits=1.0e-17, distance=18.5)
GALAXY_A = os.path.join(EXAMPLES, "fits", "galaxy_a.txt")

BAD_SETTINGS = [
    ("distance in seconds", dict(distance=10 * u.s), u.UnitConversionError, "distance.*s"),
    ("distance of two", dict(distance=[1.0, 2.0]), ValueError, "distance must be one real"),
    ("distance as text", dict(distance="18.5"), ValueError, "distance must be one real"),
    ("distance 1-element array", dict(distance=np.array([18.5])), ValueError, "one real"),
    ("distance NaN", dict(distance=np.nan), ValueError, "distance must be a finite"),
    ("distance past float32", dict(distance=1e39), ValueError, "distance must be a finite"),
    ("distance complex", dict(distance=1 + 2j), ValueError, "distance must be one real"),
    ("age cut in Mpc", dict(t_cut_gyr=5 * u.Mpc), u.UnitConversionError, "t_cut_gyr"),
    ("age cut infinite", dict(t_cut_gyr=np.inf), ValueError, "t_cut_gyr must be a finite"),
    ("age cut True", dict(t_cut_gyr=True), ValueError, "t_cut_gyr must be one real"),
    ("phyunits NaN", dict(phyunits=np.nan), ValueError, "phyunits must be a finite"),
    ("phyunits in Mpc", dict(phyunits=1 * u.Mpc), u.UnitConversionError, "phyunits"),
    ("phyunits per Hz", dict(phyunits=1e-17 * u.erg / u.s / u.cm**2 / u.Hz),
     u.UnitConversionError, "phyunits"),
    ("ext_corr text", dict(ext_corr="yes"), ValueError, "ext_corr"),
    ("ext_corr 2", dict(ext_corr=2), ValueError, "ext_corr"),
    ("blank in base_dir", dict(base_dir="/tmp/a b"), ValueError, "blank"),
]


@pytest.mark.parametrize("label,change,error,message", BAD_SETTINGS,
                         ids=[c[0] for c in BAD_SETTINGS])
def test_process_fit_bad_settings(label, change, error, message):
    with pytest.raises(error, match=message):
        qv.process_fit(GALAXY_A, **dict(FIT_SETTINGS, **change))


def test_process_fit_quantities_are_converted():
    plain = qv.process_fit(GALAXY_A, **FIT_SETTINGS)
    given = qv.process_fit(GALAXY_A, **dict(FIT_SETTINGS, distance=18500 * u.kpc,
                                            t_cut_gyr=500 * u.Myr,
                                            phyunits=1e-17 * u.erg / u.s / u.cm**2 / u.AA))
    assert plain.mass_logs == given.mass_logs
    for column in plain.photometry.colnames[1:]:
        assert np.array_equal(plain.photometry[column], given.photometry[column]), column
    # A dimensionless factor is a number; a flux unit scales it.
    milli = qv.process_fit(GALAXY_A, **dict(FIT_SETTINGS, phyunits=1e-13 * u.mW / u.m**2 / u.um))
    assert np.array_equal(plain.spectra["whole"], milli.spectra["whole"])
    with pytest.warns(UserWarning, match=r"phyunits -1\.0 is 0 or less.*QV__WARN"):
        negative = qv.process_fit(GALAXY_A, **dict(FIT_SETTINGS, phyunits=-1.0))
    unit = qv.process_fit(GALAXY_A, **dict(FIT_SETTINGS, phyunits=u.Quantity(1.0)))
    assert np.array_equal(negative.spectra["whole"], unit.spectra["whole"])


def no_unmasked_nonfinite(result):
    """Faults: a number in the result that is not finite and not masked."""
    faults = []
    for table_name in ("spectra", "observed", "combined", "photometry"):
        table = getattr(result, table_name)
        for name in table.colnames:
            column = table[name]
            if column.dtype.kind != "f":
                continue
            shown = np.ma.getdata(column)[~np.ma.getmaskarray(column)]
            if not np.all(np.isfinite(shown)):
                faults.append(f"{table_name}.{name}")
    for name, value in dict(result.mass_logs, A_V=result.A_V).items():
        if value is not np.ma.masked and not np.isfinite(value):
            faults.append(name)
    return faults


def damaged_fit(tmp_path, old, new):
    text = open(GALAXY_A, "rb").read()
    assert old in text
    path = tmp_path / "damaged.txt"
    path.write_bytes(text.replace(old, new))
    return path


# Fit files and settings that push numbers past single precision: the fit
# goes through (its values masked, never returned as numbers) or raises.
OVERFLOWS = [
    ("flux factor near the float32 maximum", None, dict(phyunits=3e38)),
    ("distance near the float32 maximum", None, dict(distance=3e38)),
    ("huge flux scale", (b"3.500000e+01  [fobs_norm]", b"3.000000e+38  [fobs_norm]"),
     dict(phyunits=1e30)),
    ("zero flux scale", None, dict(phyunits=1e-45)),
]


@pytest.mark.parametrize("label,damage,change", OVERFLOWS, ids=[c[0] for c in OVERFLOWS])
def test_process_fit_never_returns_a_nonfinite_number(tmp_path, label, damage, change):
    path = GALAXY_A if damage is None else damaged_fit(tmp_path, *damage)
    result = qv.process_fit(path, **dict(FIT_SETTINGS, **change))
    assert no_unmasked_nonfinite(result) == []
    # Something was masked: these settings do not give a clean fit.
    masked = sum(np.ma.getmaskarray(result.spectra[c]).sum() for c in ("whole", "young", "old"))
    masked += sum(np.ma.getmaskarray(result.photometry[c]).sum()
                  for c in result.photometry.colnames[1:])
    masked += sum(v is np.ma.masked for v in result.mass_logs.values())
    assert masked > 0 or not result.ok


DAMAGED_FITS = [
    ("empty file", lambda p: p.write_bytes(b""), qv.ReadError, r"damaged\.txt.*line 1"),
    ("binary garbage", lambda p: p.write_bytes(bytes(range(256)) * 40), qv.ReadError,
     r"damaged\.txt"),
    ("a folder", lambda p: p.mkdir(), FileNotFoundError, "does not exist"),
    ("NUL inside a number", lambda p: p.write_bytes(
        open(GALAXY_A, "rb").read().replace(b"0.3000  [AV_min]", b"0.\x0000  [AV_min]")),
     qv.ReadError, "line 60"),
]


@pytest.mark.parametrize("label,damage,error,message", DAMAGED_FITS,
                         ids=[c[0] for c in DAMAGED_FITS])
def test_process_fit_damaged_files(tmp_path, label, damage, error, message):
    path = tmp_path / "damaged.txt"
    damage(path)
    with pytest.raises(error, match=message):
        qv.process_fit(path, **FIT_SETTINGS)
    with pytest.raises(error, match=message):
        qv.read_fit(path)


@pytest.fixture
def byte_names(tmp_path):
    """A copy of the example job whose fit folder, one base spectrum and one
    filter have names that are not UTF-8, as the tool reads them (bytes)."""
    root = os.fsencode(tmp_path)
    fits, base, filters = root + b"/fits_\xff", root + b"/base", root + b"/filters"
    shutil.copytree(os.path.join(EXAMPLES, "base"), os.fsdecode(base))
    shutil.copytree(os.path.join(EXAMPLES, "filters"), os.fsdecode(filters))
    os.mkdir(fits)
    ssp, odd_ssp = b"SSP_standin_Z0.020_t1e+07.dat", b"SSP_\xe9_Z0.020_t1e+07.dat"
    os.rename(base + b"/" + ssp, base + b"/" + odd_ssp)
    with open(base + b"/base_list.txt", "rb+") as f:
        text = f.read().replace(ssp, odd_ssp)
        f.seek(0), f.truncate(), f.write(text)
    os.rename(filters + b"/Johnson_V.dat", filters + b"/Johnson_V\xe9.dat")
    with open(filters + b"/ListFilters.txt", "rb+") as f:
        text = f.read().replace(b"Johnson_V.dat", b"Johnson_V\xe9.dat")
        f.seek(0), f.truncate(), f.write(text)
    with open(fits + b"/galaxy_a.txt", "wb") as f:
        f.write(open(GALAXY_A, "rb").read().replace(ssp, odd_ssp))
    return dict(fit=os.fsdecode(fits + b"/galaxy_a.txt"), base_dir=os.fsdecode(base),
                filter_dir=os.fsdecode(filters), odd_ssp=odd_ssp)


def test_names_that_are_not_utf8_read_as_the_tool_reads_them(byte_names):
    fit = qv.read_fit(byte_names["fit"])
    assert os.fsencode(fit.population["name"][1]) == byte_names["odd_ssp"]
    settings = dict(FIT_SETTINGS, base_dir=byte_names["base_dir"],
                    filter_dir=byte_names["filter_dir"])
    odd = qv.process_fit(byte_names["fit"], **settings)
    # Bytes path objects work as well as their decoded text.
    same = qv.process_fit(os.fsencode(byte_names["fit"]), **settings)
    plain = qv.process_fit(GALAXY_A, **FIT_SETTINGS)
    assert odd.ok and os.fsencode(odd.photometry["filter"][2]) == b"Johnson_V\xe9.dat"
    for column in plain.photometry.colnames[1:]:
        assert np.array_equal(plain.photometry[column], odd.photometry[column]), column
        assert np.array_equal(same.photometry[column], odd.photometry[column]), column
    # A missing file named with such bytes: ReadError, the byte shown as \xNN.
    os.remove(os.fsencode(byte_names["base_dir"]) + b"/" + byte_names["odd_ssp"])
    with pytest.raises(qv.ReadError, match=r"SSP_\\xe9_Z0\.020"):
        qv.process_fit(byte_names["fit"], **settings)


def test_process_fit_under_a_memory_limit(tmp_path):
    """With the address space cut to a little less or more than the interpreter holds,
    a fit either goes through or raises MemoryError: the interpreter never
    ends, at every limit tried."""
    import subprocess
    import sys
    import textwrap
    script = textwrap.dedent(f"""
        import resource, numpy, quorvendale as qv
        settings = {FIT_SETTINGS!r}
        qv.process_fit({GALAXY_A!r}, **settings)
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        outcomes = []
        for margin_kib in (-1024, 0, 16, 32, 64, 128, 256, 512, 1024, 2048, 65536):
            try:
                size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
                resource.setrlimit(resource.RLIMIT_AS, (size + margin_kib * 1024, hard))
                # A context of its own, so that the fit parses its files
                # again and needs new memory at every limit.
                qv.process_fit({GALAXY_A!r}, context=qv.Context(), **settings)
                outcome = "ok"
            except MemoryError:
                outcome = "MemoryError"
            finally:
                resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
            outcomes.append(outcome)
        print(" ".join(outcomes))
    """)
    # Blocks of 16 KiB and more are mapped on their own and returned when
    # freed, so that every fit needs new address space.
    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="16384", MALLOC_TRIM_THRESHOLD_="0",
               MALLOC_TOP_PAD_="0")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=300, env=env)
    if "AddressSanitizer" in done.stderr:
        pytest.skip("the module is built with AddressSanitizer, which needs all address space")
    assert done.returncode == 0, done.stderr[-2000:]
    outcomes = done.stdout.split()
    print("outcomes by margin:", outcomes)
    assert len(outcomes) == 11 and "MemoryError" in outcomes and outcomes[-1] == "ok", outcomes
