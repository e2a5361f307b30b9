"""FilterSet: the tool's numbers bit for bit, analytic spectra against an
independent quadrature, AB - Vega against synphot, and threads."""

import os
import subprocess

import numpy as np
import pytest
from astropy import units as u

import quorvendale as qv
from conftest import EXAMPLES, SOURCE_DIR, read_columns

C_ANGSTROM_PER_S = 2.99792458e18


def test_model_spectra_match_the_catalogue_bit_for_bit(example_run, catalogue):
    # The SPC table holds each fit's model grid and spectra to nine digits,
    # which reads back as the same floats the tool measured.
    filters = qv.FilterSet(os.path.join(EXAMPLES, "filters"))
    compared = 0
    for fit in ("galaxy_a.txt", "galaxy_b.txt", "galaxy_e.txt"):
        cols = read_columns(example_run / "examples" / "fits" / (fit + ".SPC.out"), 9)
        n_grid = int(np.count_nonzero(cols[4]))
        grid, spectra = cols[4][:n_grid], np.vstack([c[:n_grid] for c in cols[5:8]])
        t = filters.photometry(grid, spectra, jobs=2)
        rows = catalogue[catalogue["fit"] == fit]
        assert list(rows["filter"]) == filters.names
        for s, kind in enumerate(("model", "young", "old")):
            mine = t[t["spectrum"] == s]
            for system in qv.SYSTEMS:
                want = rows[f"{kind}_{system}"]
                got = mine[system]
                assert np.array_equal(np.ma.getmaskarray(got), np.ma.getmaskarray(want))
                assert np.array_equal(np.ma.filled(got, 0).astype(np.float32),
                                      np.ma.filled(want, 0).astype(np.float32)), (fit, kind, system)
                compared += len(want)
        assert np.array_equal(t["lambda_mean"][:len(rows)].astype(np.float32),
                              rows["lambda_mean"].astype(np.float32))
    assert compared == 3 * 3 * 7 * len(filters.names)


def planck(lam, temperature):
    lam_cm = lam * 1e-8
    return 1.0 / lam_cm**5 / np.expm1(1.4387769 / (lam_cm * temperature)) * 1e-30


SPECTRA = {
    "flat": lambda lam: np.full_like(lam, 3e-16),
    "power -2": lambda lam: 1e-15 * (lam / 5000.0) ** -2,
    "power +1": lambda lam: 1e-15 * (lam / 5000.0),
    "blackbody 5800 K": lambda lam: planck(lam, 5800.0),
    "blackbody 20000 K": lambda lam: planck(lam, 20000.0),
}


def read_filter(path):
    data = np.loadtxt(path, skiprows=15, ndmin=2)
    return data[:, 0], data[:, 1]


def reference_magnitudes(f, lf, T):
    """NO_calib and AB magnitudes in float64: the mean F_lambda by a fine
    trapezoid over the filter (energy weighting, ∫F T dλ / ∫T dλ), and the AB
    zero point from the filter's areas in wavelength and in frequency
    (∫T c/λ² dλ), both taken as trapezoids on the filter's own points, as the
    tool defines its AB calibration."""
    lam = np.linspace(lf[0], lf[-1], 200001)
    t = np.interp(lam, lf, T)
    mean_flam = np.trapz(f(lam) * t, lam) / np.trapz(t, lam)
    mean_ab0 = np.trapz(T * C_ANGSTROM_PER_S / lf**2, lf) / np.trapz(T, lf) * 10**(-0.4 * 48.6)
    return -2.5 * np.log10(mean_flam), -2.5 * np.log10(mean_flam / mean_ab0)


@pytest.mark.parametrize("kind", ["box", "real"])
def test_analytic_spectra_against_numpy_quadrature(kind, box_filters):
    folder = box_filters[0] if kind == "box" else os.path.join(EXAMPLES, "filters")
    filters = qv.FilterSet(folder)
    lam = np.arange(900.0, 30001.0, 1.0)
    flux = np.vstack([f(lam) for f in SPECTRA.values()])
    t = filters.photometry(lam * u.AA, flux * qv.FLUX_UNIT)
    for s, (label, f) in enumerate(SPECTRA.items()):
        for m, name in enumerate(filters.names):
            row = t[s * len(filters) + m]
            assert row["filter"] == name and row["spectrum"] == s
            no_calib, ab = reference_magnitudes(f, *read_filter(os.path.join(folder, name)))
            assert row["NO_calib"] == pytest.approx(no_calib, abs=1e-4), (label, name)
            assert row["ABsystem"] == pytest.approx(ab, abs=1e-4), (label, name)
            assert row["Cov_Filt"] == pytest.approx(1.0, abs=1e-4)


def test_coverage_and_missing_values(box_filters):
    # A spectrum over half of box_V and none of box_U or box_K.
    filters = qv.FilterSet(box_filters[0])
    lam = np.arange(5500.0, 7000.0, 1.0)
    t = filters.photometry(lam, np.full_like(lam, 1e-16))
    u_row, v_row, k_row = t
    assert v_row["Cov_Filt"] == pytest.approx(0.5, abs=2e-3)
    assert v_row["Cov_Flux"] == pytest.approx(0.5, abs=2e-3)
    for row in (u_row, k_row):
        assert row["Cov_Filt"] == 0.0
        assert all(np.ma.is_masked(row[s]) for s in qv.SYSTEMS)
    # Zero flux: covered, but no magnitude.
    t = filters.photometry(lam, np.zeros_like(lam))
    assert t["Cov_Filt"][1] > 0 and t["Cov_Flux"][1] == 0.0 and np.ma.is_masked(t["ABsystem"][1])
    mags = filters.magnitudes(lam, np.full((2, lam.size), 1e-16), system="VEGA_std")
    assert mags.colnames == [f"{n}{c}" for n in filters.names
                             for c in ("", " Cov_Filt", " Cov_Flux")] and len(mags) == 2
    # Half of box_V is below the least coverage magnitudes() keeps unless told.
    assert np.ma.is_masked(mags["box_U.dat"][0]) and np.ma.is_masked(mags["box_V.dat"][0])
    mags = filters.magnitudes(lam, np.full((2, lam.size), 1e-16), system="VEGA_std",
                              min_coverage=0.0)
    assert np.ma.is_masked(mags["box_U.dat"][0]) and not np.ma.is_masked(mags["box_V.dat"][0])


def test_ab_minus_vega_against_synphot():
    pytest.importorskip("synphot", reason="python3-synphot is not installed")
    folder = os.path.join(EXAMPLES, "filters") + "/"
    filters = qv.FilterSet(folder)
    out = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE_DIR, "photometry",
                                                           "vega_ab_peer.py"), folder,
                          *filters.names], check=True, capture_output=True, text=True).stdout
    peer = {line.split()[0]: float(line.split()[1]) for line in out.splitlines()}
    lam = np.arange(1000.0, 30000.0, 2.0)
    t = filters.photometry(lam, 1e-15 * (lam / 5000.0) ** -1.5)
    assert sorted(peer) == sorted(filters.names)
    for row in t:
        assert row["ABsystem"] - row["VEGA_std"] == pytest.approx(peer[row["filter"]],
                                                                  abs=0.002), row["filter"]


def photon_filters(tmp_path, words):
    """The example filters in a scratch folder whose list names `words`
    ("photon", "energy" or "") after each file."""
    source = os.path.join(EXAMPLES, "filters")
    names = qv.FilterSet(source).names
    for entry in os.listdir(source):
        if entry != "ListFilters.txt":
            os.symlink(os.path.join(source, entry), tmp_path / entry)
    (tmp_path / "ListFilters.txt").write_text(
        f"{len(names)}\n" + "".join(f"{n} {words}\n" for n in names))
    return str(tmp_path) + "/", names


def union_ab(lam, flux, lf, T):
    """Photon-counting AB magnitude in float64: ∫F λT dλ on the union of the
    spectrum's and the filter's points (F·λ and T interpolated linearly, as
    synphot samples an observation) over ∫T c/λ dλ on the filter's points."""
    x = np.union1d(lam[(lam >= lf[0]) & (lam <= lf[-1])], lf[(lf >= lam[0]) & (lf <= lam[-1])])
    photons = np.interp(x, lam, flux * lam) * np.interp(x, lf, T)
    return -2.5 * np.log10(np.trapz(photons, x) / np.trapz(T * C_ANGSTROM_PER_S / lf, lf)) - 48.6


def test_photon_counting_ab_against_numpy_and_synphot(tmp_path):
    folder, names = photon_filters(tmp_path, "photon")
    photon = qv.FilterSet(folder)
    assert photon.weighting == ["photon"] * len(names)
    energy = qv.FilterSet(os.path.join(EXAMPLES, "filters"))
    lam = np.arange(900.0, 30001.0, 37.0, dtype=np.float32).astype(np.float64)
    flux = np.vstack([f(lam) for f in SPECTRA.values()]).astype(np.float32).astype(np.float64)
    mags = photon.magnitudes(lam, flux, "ABsystem")
    energy_mags = energy.magnitudes(lam, flux, "ABsystem")
    try:
        import astropy.units as au
        from synphot import Observation, SourceSpectrum, SpectralElement, units
        from synphot.models import Empirical1D
    except ImportError:
        Observation = None
    for name in names:
        lf, T = read_filter(os.path.join(folder, name))
        lf, T = lf.astype(np.float32).astype(np.float64), T.astype(np.float32).astype(np.float64)
        band = (SpectralElement(Empirical1D, points=lf * au.AA, lookup_table=T)
                if Observation else None)
        for s, label in enumerate(SPECTRA):
            mine = mags[name][s]
            assert mine == pytest.approx(union_ab(lam, flux[s], lf, T), abs=5e-5), (label, name)
            if band is not None:
                sp = SourceSpectrum(Empirical1D, points=lam * au.AA,
                                    lookup_table=flux[s] * units.FLAM)
                peer = Observation(sp, band).effstim(flux_unit="abmag").value
                assert mine == pytest.approx(peer, abs=5e-4), (label, name)
    # A flat f_nu (F_lambda ∝ λ^-2) has the same AB magnitude with either
    # weighting; a hot blackbody does not.
    flat_nu, hot = list(SPECTRA).index("power -2"), list(SPECTRA).index("blackbody 20000 K")
    for name in names:
        assert mags[name][flat_nu] == pytest.approx(energy_mags[name][flat_nu], abs=1e-3), name
    assert max(abs(mags[n][hot] - energy_mags[n][hot]) for n in names) > 0.01


def test_band_properties_against_numpy(tmp_path):
    photon_folder, names = photon_filters(tmp_path, "photon")
    for folder, weighting in ((os.path.join(EXAMPLES, "filters") + "/", "energy"),
                              (photon_folder, "photon")):
        bands = qv.FilterSet(folder)
        props = bands.properties()
        assert list(props["weighting"]) == [weighting] * len(names)
        flat = []
        for row in props:
            lf, T = read_filter(os.path.join(folder, row["filter"]))
            lf, T = lf.astype(np.float32).astype(np.float64), T.astype(np.float32).astype(np.float64)
            mean = np.trapz(lf * T, lf) / np.trapz(T, lf)
            if weighting == "photon":
                pivot = np.sqrt(np.trapz(lf * T, lf) / np.trapz(T / lf, lf))
            else:
                pivot = np.sqrt(np.trapz(T, lf) / np.trapz(T / lf**2, lf))
            width = np.trapz(T, lf) / T.max()
            assert row["lambda_mean"] == pytest.approx(mean, rel=1e-5), row["filter"]
            assert row["lambda_pivot"] == pytest.approx(pivot, rel=1e-5), row["filter"]
            assert row["width"] == pytest.approx(width, rel=1e-5), row["filter"]
            # AB magnitude 0 is 3631 Jy, f_lambda = f_nu c / pivot².
            zp_ab = 10 ** (-0.4 * 48.6) * C_ANGSTROM_PER_S / pivot**2
            assert row["zp_AB"] == pytest.approx(zp_ab, rel=1e-5), row["filter"]
            flat.append(row["zp_AB"])
        # A spectrum flat at a band's AB zero point is of AB magnitude 0
        # there, to the accuracy of the quadrature on the spectrum's points.
        lam = np.arange(900.0, 30001.0, 5.0)
        ab = bands.magnitudes(lam, np.outer(flat, np.ones_like(lam)), "ABsystem")
        for m, name in enumerate(bands.names):
            assert ab[name][m] == pytest.approx(0.0, abs=5e-4), name
        assert props["zp_Vega"].unit == qv.FLUX_UNIT


def test_threads_and_shapes_give_the_same_numbers():
    filters = qv.FilterSet(os.path.join(EXAMPLES, "filters"))
    rng = np.random.default_rng(5)
    lam = np.sort(rng.uniform(1000.0, 30000.0, 700))
    flux = rng.lognormal(-36.0, 1.0, (45, lam.size))
    flux[3, :] = 0.0
    flux[7, ::2] = -1e-16
    base = filters.photometry(lam, flux, jobs=1)
    for jobs in (2, 5):
        other = filters.photometry(lam, flux, jobs=jobs)
        for name in base.colnames:
            assert np.array_equal(np.ma.filled(base[name], 0), np.ma.filled(other[name], 0))
    single = filters.photometry(lam, flux[7])
    assert np.array_equal(single["ABsystem"].filled(0),
                          base[base["spectrum"] == 7]["ABsystem"].filled(0))
