"""Synthetic photometry of any spectrum through a filter set, by the tool's own
readers and routines: the same single-precision numbers as its tables."""

import os

import numpy as np
from astropy import units as u
from astropy.table import Column, MaskedColumn, Table

from . import _core

# The value the tool writes where a quantity could not be formed; masked here.
MISSING = np.float32(-999.0)

# The seven photometric systems, in the order the tool computes them.
SYSTEMS = tuple(_core.systems)

FLUX_UNIT = u.erg / u.s / u.cm**2 / u.AA

# Systems as users name them, beside the names the tool gives them: the ST
# system is the tool's WFPC2sys (zero point -21.10 in F_lambda).
SYSTEM_ALIASES = {"AB": "ABsystem", "ST": "WFPC2sys", "VEGA": "VEGA_std"}

# The systems whose zero points need a calibration spectrum (Vega or BD+17 4708).
CALIBRATED_SYSTEMS = ("VEGA_std", "VEGABG04", "TGsystem")

# A band's magnitude is masked by magnitudes() when the spectrum samples less
# than this share of its transmission-weighted area (Cov_Filt), or less with
# positive flux (Cov_Flux).
MIN_COVERAGE = 0.99

# The environment variable naming the filter library folder.
LIBRARY_VARIABLE = _core.library_variable

WEIGHTINGS = ("photon", "energy")


def system_name(system):
    """The tool's name of a photometric system given as the tool names it
    ("ABsystem") or as users write it ("AB", "ST", "Vega"; any case)."""
    if system in SYSTEMS:
        return system
    text = str(system).strip().upper()
    for name in SYSTEMS:
        if name.upper() == text:
            return name
    if text in SYSTEM_ALIASES:
        return SYSTEM_ALIASES[text]
    raise ValueError(f"unknown system {system!r}: one of {', '.join(SYSTEMS)} or AB, ST, Vega")


def _masked(values, unit=None, name=None, description=None, mask=None):
    """A column of float32 values, masked where the tool writes -999.0 and
    where a value is not a finite number (not formed, or out of single
    precision), and where `mask` is set."""
    values = np.asarray(values, dtype=np.float32)
    hide = (values == MISSING) | ~np.isfinite(values)
    if mask is not None:
        hide |= mask
    return MaskedColumn(values, mask=hide, unit=unit, name=name, description=description,
                        copy=False)


def spectra_arrays(wavelength, flux):
    """Checks and converts one or many spectra to the tool's single precision.

    `wavelength` is 1-D in ångström (or a Quantity of any spectral unit);
    `flux` is 1-D or 2-D (n_spectra, n_points) in erg s^-1 cm^-2 Å^-1 (or a
    Quantity of any flux density unit). Returns float32 arrays (n_points,) and
    (n_spectra, n_points), and whether the flux was 1-D. Raises ValueError
    for empty or mis-shaped input, wavelengths that are not finite or do not
    strictly increase once in single precision.
    """
    if np.ma.isMaskedArray(wavelength):
        if np.ma.getmaskarray(wavelength).any():
            raise ValueError("wavelength holds masked values; drop those points instead")
        wavelength = np.ma.getdata(wavelength)
    if isinstance(wavelength, u.Quantity):
        wavelength = wavelength.to(u.AA, equivalencies=u.spectral())
    wave = np.asarray(wavelength if not isinstance(wavelength, u.Quantity)
                      else wavelength.value)
    if isinstance(flux, u.Quantity):
        flux = flux.to_value(FLUX_UNIT, equivalencies=u.spectral_density(wave * u.AA))
    # Masked flux values are missing: they count as points without flux, as
    # points whose flux is not positive do, so that Cov_Flux leaves them out
    # and magnitudes() masks a band that lost too much of itself.
    missing = None
    if np.ma.isMaskedArray(flux):
        missing = np.ma.getmaskarray(flux)
        flux = np.ma.getdata(flux)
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
    with np.errstate(over="ignore", invalid="ignore"):
        f32 = np.ascontiguousarray(flux2, dtype=np.float32)
    if missing is not None and missing.any():
        if np.shares_memory(f32, flux2):
            f32 = f32.copy()
        f32[np.broadcast_to(missing, flux.shape).reshape(f32.shape)] = 0.0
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


def _library_folder(library):
    if library is None:
        library = os.environ.get(LIBRARY_VARIABLE, "")
    return str(library)


def _weightings(weighting, n):
    if isinstance(weighting, str):
        weighting = [weighting] * n
    weighting = list(weighting)
    if len(weighting) != n:
        raise ValueError(f"weighting: one for all filters or one per filter ({n}), got "
                         f"{len(weighting)}")
    for w in weighting:
        if w not in WEIGHTINGS:
            raise ValueError(f"weighting must be 'photon' or 'energy', got {w!r}")
    return weighting


def _curve(name, wavelength, transmission):
    """A filter curve as float32 arrays, checked as the tool needs it."""
    if isinstance(wavelength, u.Quantity):
        wavelength = wavelength.to_value(u.AA, equivalencies=u.spectral())
    for label, values in (("wavelengths", wavelength), ("transmissions", transmission)):
        if np.ma.isMaskedArray(values) and np.ma.getmaskarray(values).any():
            raise ValueError(f"filter {name}: {label} hold masked values")
    w = np.asarray(np.ma.getdata(wavelength))
    t = np.asarray(np.ma.getdata(transmission))
    for label, values in (("wavelengths", w), ("transmissions", t)):
        if values.ndim != 1 or not np.issubdtype(values.dtype, np.number) or \
                np.issubdtype(values.dtype, np.complexfloating):
            raise ValueError(f"filter {name}: {label} must be a 1-D array of real numbers")
    if w.size != t.size or not 2 <= w.size <= 10000:
        raise ValueError(f"filter {name}: wavelengths and transmissions of one length, 2 to "
                         f"10000 points (got {w.size} and {t.size})")
    with np.errstate(over="ignore", invalid="ignore"):
        w32 = np.ascontiguousarray(w, dtype=np.float32)
        t32 = np.ascontiguousarray(t, dtype=np.float32)
    for label, values in (("wavelength", w32), ("transmission", t32)):
        bad = ~np.isfinite(values)
        if bad.any():
            raise ValueError(f"filter {name}: {label} {int(np.argmax(bad))} is not a finite "
                             f"single-precision number")
    steps = np.diff(w32)
    if (steps <= 0).any():
        k = int(np.argmax(steps <= 0)) + 1
        raise ValueError(f"filter {name}: wavelengths must strictly increase (in single "
                         f"precision): point {k} ({w32[k]!r} Å) does not exceed point {k - 1}")
    return w32, t32


class FilterSet:
    """The filters named in `filter_dir`/ListFilters.txt, calibrated on the
    spectra VegaLR.dat, Sun_LR.dat and BD+17d4708.dat of the same folder, read
    by the tool's own readers. List entries 'lib:Facility/Instrument.Band'
    are found in the filter library folder `library` (by default the folder
    in the environment variable QV_FILTER_LIBRARY).

    A file that cannot be read raises quorvendale.ReadError (an OSError)
    whose message names the file and the line. FilterSet.from_arrays and
    FilterSet.from_library make sets without a filter folder.
    """

    def __init__(self, filter_dir, library=None):
        self.filter_dir = str(filter_dir)
        self._core = _core.FilterSet(self.filter_dir, _library_folder(library))

    @classmethod
    def from_arrays(cls, names, wavelengths, transmissions, weighting="energy",
                    calibration_dir=None):
        """A set of the curves given: `names` (one text per filter),
        `wavelengths` (per filter a 1-D array in ångström or a Quantity,
        strictly increasing in single precision) and `transmissions`.
        `weighting` is "photon" or "energy", for all filters or one per filter.

        With `calibration_dir`, a folder holding VegaLR.dat, Sun_LR.dat and
        BD+17d4708.dat, every system is computed as for a set read from files,
        bit for bit. Without it, AB and ST magnitudes are computed directly
        (the AB zero point from the filter's areas in wavelength and in
        frequency), and asking for VEGA_std, VEGABG04 or TGsystem raises
        ValueError.
        """
        if isinstance(names, str):
            raise ValueError("names must be a sequence of filter names, one per filter")
        names = [str(n) for n in names]
        wavelengths, transmissions = list(wavelengths), list(transmissions)
        if not (len(names) == len(wavelengths) == len(transmissions)) or not names:
            raise ValueError(f"one name, wavelength array and transmission array per filter "
                             f"(got {len(names)}, {len(wavelengths)}, {len(transmissions)})")
        if len(set(names)) != len(names):
            raise ValueError("filter names must differ from one another")
        weighting = _weightings(weighting, len(names))
        curves = [_curve(n, w, t) for n, w, t in zip(names, wavelengths, transmissions)]
        self = cls.__new__(cls)
        self.filter_dir = None
        self._core = _core.FilterSet.from_curves(
            names, [c[0] for c in curves], [c[1] for c in curves],
            [w == "photon" for w in weighting],
            "" if calibration_dir is None else str(calibration_dir))
        return self

    @classmethod
    def from_library(cls, identifiers, library=None, calibration_dir=None):
        """A set of the library filters `identifiers` ("Facility/Instrument.Band",
        as tools/import_filter.py stores them) read from the folder `library`
        (by default QV_FILTER_LIBRARY) by the tool's reader, with the
        weighting their files declare; calibrated as from_arrays is."""
        if isinstance(identifiers, str):
            identifiers = [identifiers]
        folder = _library_folder(library)
        if not folder:
            raise ValueError(f"no filter library: give library= or set {LIBRARY_VARIABLE}")
        curves = [_core.read_filter_file(_core.library_path(folder, str(i)))
                  for i in identifiers]
        return cls.from_arrays([str(i) for i in identifiers], [c[0] for c in curves],
                               [c[1] for c in curves],
                               ["photon" if c[2] else "energy" for c in curves], calibration_dir)

    @property
    def weighting(self):
        """Each filter's weighting, "photon" or "energy", in list order."""
        return ["photon" if p else "energy" for p in self._core.photon]

    @property
    def calibrated(self):
        """Whether the set was calibrated on the calibration spectra (every
        system available)."""
        return self._core.calibrated

    def curve(self, index):
        """Filter `index`'s curve as the set holds it: float32 wavelengths (Å)
        and transmissions."""
        return self._core.curve(int(index))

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
        if self.filter_dir is None:
            return f"FilterSet.from_arrays({self.names!r})"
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
            # A set without calibration spectra has no magnitude in the
            # systems that need one: their columns are wholly masked.
            hide = None if self.calibrated or system not in CALIBRATED_SYSTEMS else True
            columns.append(_masked(mags[j].ravel(), u.mag, system, f"magnitude, {system}",
                                   hide))
        return Table(columns, copy=False)

    def magnitudes(self, wavelength, flux, system="ABsystem", jobs=1,
                   min_coverage=MIN_COVERAGE):
        """Magnitudes in one system ("ABsystem" ... or "AB", "ST", "Vega"): one
        row per spectrum; per filter a column of magnitudes (named as the
        filter) followed by its coverages, "<name> Cov_Filt" and
        "<name> Cov_Flux". A magnitude is masked where the tool writes -999.0,
        where it is not a finite number, and where the spectrum samples less
        than `min_coverage` of the band (Cov_Filt) or of it with positive flux
        (Cov_Flux); min_coverage=0 keeps every magnitude formed."""
        system = system_name(system)
        if not self.calibrated and system in CALIBRATED_SYSTEMS:
            raise ValueError(f"the {system} system needs the calibration spectra: make the "
                             f"set with calibration_dir (VegaLR.dat, Sun_LR.dat, "
                             f"BD+17d4708.dat), or ask for AB or ST")
        if isinstance(min_coverage, bool) or not isinstance(min_coverage, (int, float,
                                                                           np.number)) \
                or not 0.0 <= float(min_coverage) <= 1.0:
            raise ValueError(f"min_coverage must be a number from 0 to 1, got {min_coverage!r}")
        mags, cov_filt, cov_flux = self._measure(wavelength, flux, jobs)[:3]
        one = mags[SYSTEMS.index(system)]
        low = (cov_filt < min_coverage) | (cov_flux < min_coverage)
        t = Table()
        for m, name in enumerate(self.names):
            t[name] = _masked(one[:, m], u.mag, mask=low[:, m])
            t[f"{name} Cov_Filt"] = _masked(cov_filt[:, m])
            t[f"{name} Cov_Flux"] = _masked(cov_flux[:, m])
        t.meta["system"] = system
        t.meta["min_coverage"] = float(min_coverage)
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
