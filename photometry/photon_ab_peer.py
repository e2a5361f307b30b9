#!/usr/bin/python3
"""Photon-counting AB magnitudes of the tool against synphot.

    photon_ab_peer.py DATA_DIR [MAX_SPECTRA]

DATA_DIR holds filters/ (ListFilters.txt, the filter files and the
calibration spectra) and base/ (base_list.txt and SSP spectra). The filters
are declared photon-counting in a scratch copy of the list, and spectra go
through the tool's own photometry (quorvendale.FilterSet, the numbers the
command writes): every SSP of the base reddened by the CCM and CAL laws at ten
values of A_V, plus power laws and blackbodies. Each AB magnitude is compared
with synphot's Observation(spectrum, band).effstim(flux_unit='abmag'), with
synphot's default sampling (the union of the spectrum's and the band's
points). Prints the number of magnitudes compared and the largest difference
per filter; exits 1 when any differs by more than 5e-4 mag, 77 when synphot
or the data is missing.
"""
import os
import sys
import tempfile
import warnings

import numpy as np

TOLERANCE = 5e-4  # mag


def main(argv):
    data = argv[1]
    max_spectra = int(argv[2]) if len(argv) > 2 else None
    try:
        import astropy.units as u
        from synphot import Observation, SourceSpectrum, SpectralElement, units
        from synphot.models import Empirical1D
    except ImportError:
        print("skipped: python3-synphot is not installed")
        return 77
    filters = os.path.join(data, "filters")
    base = os.path.join(data, "base")
    if not (os.path.isdir(filters) and os.path.isdir(base)):
        print(f"skipped: the reference data ({data}) is absent")
        return 77
    import quorvendale

    with open(os.path.join(filters, "ListFilters.txt")) as f:
        names = f.read().split()[1:]
    with open(os.path.join(base, "base_list.txt")) as f:
        ssp_files = [line.split()[0] for line in f.read().splitlines()[1:] if line.strip()]

    # The SSPs share one wavelength grid; fluxes scaled to an observed level.
    grid = None
    ssps = []
    for name in ssp_files:
        table = np.loadtxt(os.path.join(base, name), comments="#")
        if grid is None:
            grid = table[:, 0]
        ssps.append(table[:, 1] * 1e-3)
    grid = np.asarray(grid)
    spectra = []
    for law in ("CCM", "CAL"):
        q = quorvendale.extinction(law, grid, law_beyond="hold").astype(np.float64)
        for a_v in np.linspace(0.0, 2.25, 10):
            for flux in ssps:
                spectra.append(flux * 10.0 ** (-0.4 * a_v * q))
    for beta in np.linspace(-3.0, 2.0, 11):
        spectra.append(1e-16 * (grid / 5500.0) ** beta)
    h, c, k = 6.62607015e-27, 2.99792458e10, 1.380649e-16
    for temperature in np.geomspace(3000.0, 50000.0, 30):
        lam_cm = grid * 1e-8
        with np.errstate(over="ignore"):
            planck = 1.0 / (lam_cm ** 5 * np.expm1(h * c / (lam_cm * k * temperature)))
        spectra.append(planck / planck.max() * 1e-15)
    flux = np.array(spectra[:max_spectra], dtype=np.float32)
    wave = grid.astype(np.float32)

    with tempfile.TemporaryDirectory() as scratch:
        for entry in os.listdir(filters):
            os.symlink(os.path.join(os.path.abspath(filters), entry),
                       os.path.join(scratch, entry))
        os.remove(os.path.join(scratch, "ListFilters.txt"))
        with open(os.path.join(scratch, "ListFilters.txt"), "w") as f:
            f.write(f"{len(names)}\n" + "".join(f"{n} photon\n" for n in names))
        bands = quorvendale.FilterSet(scratch)
        assert bands.weighting == ["photon"] * len(names)
        tool = bands.magnitudes(wave, flux, "ABsystem")

    warnings.simplefilter("ignore")
    worst_all = 0.0
    compared = 0
    for name in names:
        curve = np.loadtxt(os.path.join(filters, name), skiprows=15, dtype=np.float32)
        band = SpectralElement(Empirical1D, points=curve[:, 0].astype(np.float64) * u.AA,
                               lookup_table=curve[:, 1].astype(np.float64))
        worst = 0.0
        for i in range(len(flux)):
            spectrum = SourceSpectrum(Empirical1D, points=wave.astype(np.float64) * u.AA,
                                      lookup_table=flux[i].astype(np.float64) * units.FLAM)
            peer = Observation(spectrum, band).effstim(flux_unit="abmag").value
            mine = tool[name][i]
            if np.ma.is_masked(mine) or not np.isfinite(peer):
                raise SystemExit(f"{name}, spectrum {i}: tool {mine}, synphot {peer}")
            worst = max(worst, abs(float(mine) - peer))
            compared += 1
        worst_all = max(worst_all, worst)
        print(f"    {name:14s} {len(flux)} spectra, largest |tool - synphot| {worst:.2e} mag")
    print(f"{compared} magnitudes ({len(flux)} spectra x {len(names)} filters): largest "
          f"difference {worst_all:.2e} mag (tolerance {TOLERANCE:g})")
    return 0 if worst_all <= TOLERANCE else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
