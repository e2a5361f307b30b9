#!/usr/bin/python3
"""AB magnitude of Vega through filter curves, computed with synphot.

An independent check of the tool's filter calibration. Usage:

    vega_ab_peer.py FILTER_DIR FILE [FILE ...]

reads FILTER_DIR/VegaLR.dat (a label and the point count, then wavelength in
angstrom and F_lambda) and each filter file (15 header records, then wavelength
in angstrom and transmission), and prints one line per filter: the file name
and Vega's AB magnitude.

The tool weights F_lambda by the transmission T directly (energy counting):
mean F_lambda = integral(F T dlambda) / integral(T dlambda). synphot's mean
flux density weights by T(lambda) * lambda (photon counting), so it is given
the throughput T / lambda, which turns its integral into the energy-counting
one. The AB magnitude is then -2.5 log10 of the ratio between Vega's mean
F_lambda and that of a source of AB magnitude 0 through the same throughput.
"""
import sys

import numpy as np
import astropy.units as u
from synphot import Observation, SourceSpectrum, SpectralElement, units
from synphot.models import ConstFlux1D, Empirical1D


def read_spectrum(path):
    with open(path) as f:
        n = int(f.readline().split()[1])
        data = np.loadtxt(f, max_rows=n, dtype=np.float64)
    return data[:, 0], data[:, 1]


def read_filter(path):
    data = np.loadtxt(path, skiprows=15, dtype=np.float64, ndmin=2)
    return data[:, 0], data[:, 1]


def main(argv):
    directory = argv[1]
    wave, flux = read_spectrum(directory + "VegaLR.dat")
    vega = SourceSpectrum(Empirical1D, points=wave * u.AA, lookup_table=flux * units.FLAM,
                          keep_neg=True)
    ab_zero = SourceSpectrum(ConstFlux1D, amplitude=0 * u.ABmag)
    for name in argv[2:]:
        lam, thru = read_filter(directory + name)
        band = SpectralElement(Empirical1D, points=lam * u.AA, lookup_table=thru / lam,
                               keep_neg=True)
        # Integrate both sources on Vega's points inside the filter plus the
        # filter's own points.
        inside = wave[(wave > lam[0]) & (wave < lam[-1])]
        grid = np.union1d(inside, lam) * u.AA
        f_vega = Observation(vega, band, binset=grid, force="taper").effstim(units.FLAM)
        f_zero = Observation(ab_zero, band, binset=grid, force="taper").effstim(units.FLAM)
        mag = -2.5 * np.log10(f_vega.value / f_zero.value)
        print(f"{name} {mag:.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
