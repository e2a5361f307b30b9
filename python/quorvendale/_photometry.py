"""Synthetic photometry of any spectrum through a filter set, by the tool's own
readers and routines: the same single-precision numbers as its tables."""

import numpy as np
from astropy import units as u
from astropy.table import Column, MaskedColumn, Table

from . import _core

# The value the tool writes where a quantity could not be formed; masked here.
MISSING = np.float32(-999.0)

# The seven photometric systems, in the order the tool computes them.
SYSTEMS = tuple(_core.systems)

FLUX_UNIT = u.erg / u.s / u.cm**2 / u.AA


def _masked(values, unit=None, name=None, description=None):
    """A column of float32 values, masked where the tool writes -999.0 and
    where the library leaves a value not formed (not a number)."""
    values = np.asarray(values, dtype=np.float32)
    return MaskedColumn(values, mask=(values == MISSING) | np.isnan(values), unit=unit, name=name,
                        description=description, copy=False)


def spectra_arrays(wavelength, flux):
    """Checks and converts one or many spectra to the tool's single precision.

    `wavelength` is 1-D in ångström (or a Quantity of any spectral unit);
    `flux` is 1-D or 2-D (n_spectra, n_points) in erg s^-1 cm^-2 Å^-1 (or a
    Quantity of any flux density unit). Returns float32 arrays (n_points,) and
    (n_spectra, n_points), and whether the flux was 1-D. Raises ValueError
    for empty or mis-shaped input, wavelengths that are not finite or do not
    strictly increase once in single precision.
    """
    if isinstance(wavelength, u.Quantity):
        wavelength = wavelength.to(u.AA, equivalencies=u.spectral())
    wave = np.asarray(wavelength if not isinstance(wavelength, u.Quantity)
                      else wavelength.value)
    if isinstance(flux, u.Quantity):
        flux = flux.to_value(FLUX_UNIT, equivalencies=u.spectral_density(wave * u.AA))
    flux = np.asarray(flux)
    if wave.ndim != 1:
        raise ValueError(f"wavelength must be 1-D, got shape {wave.shape}")
    if wave.size == 0:
        raise ValueError("wavelength is empty")
    if flux.ndim not in (1, 2):
        raise ValueError(f"flux must be 1-D or 2-D (n_spectra, n_points), got shape {flux.shape}")
    single = flux.ndim == 1
    flux2 = flux.reshape(1, -1) if single else flux
    if flux2.shape[1] != wave.size:
        raise ValueError(f"flux has {flux2.shape[1]} points per spectrum but wavelength has "
                         f"{wave.size}")
    if flux2.shape[0] == 0:
        raise ValueError("flux holds no spectrum")
    for name, values in (("wavelength", wave), ("flux", flux2)):
        if not np.issubdtype(values.dtype, np.number) or np.issubdtype(values.dtype,
                                                                         np.complexfloating):
            raise ValueError(f"{name} must be real numbers, got dtype {values.dtype}")
    w32 = np.ascontiguousarray(wave, dtype=np.float32)
    with np.errstate(over="ignore"):
        f32 = np.ascontiguousarray(flux2, dtype=np.float32)
    bad = ~np.isfinite(w32)
    if bad.any():
        raise ValueError(f"wavelength holds a value that is not a finite single-precision "
                         f"number at index {int(np.argmax(bad))}")
    # Flux values that are not finite are found by the compiled core, which
    # checks each spectrum on the thread that measures it.
    steps = np.diff(w32)
    if (steps <= 0).any():
        k = int(np.argmax(steps <= 0))
        raise ValueError(f"wavelengths must strictly increase (in single precision): "
                         f"point {k + 1} ({w32[k + 1]!r} Å) does not exceed point {k} "
                         f"({w32[k]!r} Å)")
    return w32, f32, single


def _check_jobs(jobs):
    if not isinstance(jobs, (int, np.integer)) or jobs < 1:
        raise ValueError(f"jobs must be a positive integer, got {jobs!r}")
    return int(jobs)


class FilterSet:
    """The filters named in `filter_dir`/ListFilters.txt, calibrated on the
    spectra VegaLR.dat, Sun_LR.dat and BD+17d4708.dat of the same folder, read
    by the tool's own readers.

    A file that cannot be read raises quorvendale.ReadError (an OSError)
    whose message names the file and the line.
    """

    def __init__(self, filter_dir):
        self.filter_dir = str(filter_dir)
        self._core = _core.FilterSet(self.filter_dir)

    @property
    def names(self):
        """The filter file names as listed, in list order."""
        return list(self._core.names)

    @property
    def lambda_mean(self):
        """Each filter's mean wavelength, ∫λT dλ / ∫T dλ, in ångström."""
        return self._core.lambda_mean * u.AA

    @property
    def weighting(self):
        """Each filter's weighting, "photon" (flux weighted by λT, as survey
        AB magnitudes are) or "energy" (weighted by T), in list order."""
        return list(self._core.properties()[0])

    def properties(self):
        """One row per filter: `filter`, `weighting`, `lambda_mean` (∫λT dλ /
        ∫T dλ), `lambda_pivot` (sqrt(∫T dλ / ∫T/λ² dλ) for an energy band,
        sqrt(∫λT dλ / ∫T/λ dλ) for a photon band; Tokunaga & Vacca 2005),
        `width` (∫T dλ / max T), and the zero points `zp_AB` and `zp_Vega`:
        the band's mean flux density f_λ of magnitude 0 in the AB system
        (3631 Jy) and in the VEGA_std system (Vega itself), computed with the
        band's weighting. Masked where not formed."""
        weighting, pivot, width, zp_ab, zp_vega = self._core.properties()
        return Table([
            Column(np.array(self.names, dtype=str), name="filter"),
            Column(np.array(weighting, dtype=str), name="weighting",
                   description="photon: flux weighted by lambda T; energy: by T"),
            _masked(self._core.lambda_mean, u.AA, "lambda_mean", "mean wavelength"),
            _masked(pivot, u.AA, "lambda_pivot", "pivot wavelength"),
            _masked(width, u.AA, "width", "effective width, area over peak transmission"),
            _masked(zp_ab, FLUX_UNIT, "zp_AB", "mean flux density of AB magnitude 0"),
            _masked(zp_vega, FLUX_UNIT, "zp_Vega", "mean flux density of Vega magnitude 0"),
        ])

    def __len__(self):
        return len(self._core.names)

    def __repr__(self):
        return f"FilterSet({self.filter_dir!r}, {len(self)} filters)"

    def _measure(self, wavelength, flux, jobs, rows=False):
        wave, flux, single = spectra_arrays(wavelength, flux)
        names = np.array(self.names, dtype=str) if rows else None
        result = self._core.measure(wave, flux, _check_jobs(jobs), names)
        problems = result[3]
        if problems:
            import warnings
            warnings.warn("the band integration failed for some spectra:\n" +
                          "\n".join(problems), RuntimeWarning, stacklevel=3)
        return result

    def photometry(self, wavelength, flux, jobs=1):
        """Magnitudes of every spectrum through every filter in the seven systems.

        Returns an astropy Table with one row per (spectrum, filter), spectrum
        by spectrum in filter order: `spectrum` (index), `filter`,
        `lambda_mean` (Å), `Cov_Filt` and `Cov_Flux` (the shares of the
        filter's area sampled by the spectrum, and sampled with positive flux)
        and one magnitude column per system. Values the tool would write as
        -999.0 are masked. `jobs` threads share the spectra; the numbers do
        not depend on it.
        """
        # The per-row columns come filled by the threads that measure.
        mags, cov_filt, cov_flux, _, spectrum, filter_name, lambda_mean = self._measure(
            wavelength, flux, jobs, rows=True)
        columns = [
            Column(spectrum, name="spectrum", description="index of the spectrum", copy=False),
            Column(filter_name, name="filter", description="filter file name as listed",
                   copy=False),
            _masked(lambda_mean, u.AA, "lambda_mean", "mean wavelength of the filter"),
            _masked(cov_filt.ravel(), None, "Cov_Filt", "share of the filter sampled"),
            _masked(cov_flux.ravel(), None, "Cov_Flux",
                    "share of the filter sampled with positive flux"),
        ]
        for j, system in enumerate(SYSTEMS):
            columns.append(_masked(mags[j].ravel(), u.mag, system, f"magnitude, {system}"))
        return Table(columns, copy=False)

    def magnitudes(self, wavelength, flux, system="ABsystem", jobs=1):
        """Magnitudes in one system: one row per spectrum, one column per
        filter (named as listed), masked where the tool writes -999.0."""
        if system not in SYSTEMS:
            raise ValueError(f"unknown system {system!r}: one of {', '.join(SYSTEMS)}")
        mags = self._measure(wavelength, flux, jobs)[0]
        one = mags[SYSTEMS.index(system)]
        t = Table()
        for m, name in enumerate(self.names):
            t[name] = _masked(one[:, m], u.mag)
        t.meta["system"] = system
        return t


def extinction(law, wavelength, law_beyond="unreddened"):
    """q(λ) = A(λ)/A(V) of the extinction law `law` ("CAL", "CCJ", "CCM",
    "GD1", "GD2" or "GD3") as float32, at wavelengths in ångström (or a
    Quantity). NaN where a wavelength lies outside the law's range: CAL
    1200-22000 Å, CCJ 912-31149 Å, CCM 1000-33333 Å, GD1-3 1194-21978 Å
    (both ends included); with law_beyond="hold" the law's value at the
    range's nearest end there, as `quorvendale --law-beyond hold` models it.
    Writes no report."""
    hold = _law_beyond_hold(law_beyond)
    if isinstance(wavelength, u.Quantity):
        wavelength = wavelength.to_value(u.AA, equivalencies=u.spectral())
    wave = np.asarray(wavelength)
    if not np.issubdtype(wave.dtype, np.number):
        raise ValueError(f"wavelength must be real numbers, got dtype {wave.dtype}")
    return _core.extinction(str(law), np.asarray(wave, dtype=np.float32), hold)


def _law_beyond_hold(law_beyond):
    if law_beyond not in ("unreddened", "hold"):
        raise ValueError(f"law_beyond must be 'unreddened' or 'hold', got {law_beyond!r}")
    return law_beyond == "hold"
