"""One fit through the tool's whole pipeline, writing nothing."""

import numbers
import os
import warnings
from functools import cached_property

import numpy as np
from astropy import units as u
from astropy.table import Table

from . import _core
from ._photometry import FLUX_UNIT, MISSING, SYSTEMS, _law_beyond_hold

# The four spectra a fit measures, as the catalogue's column prefixes.
SPECTRA = ("comb", "model", "young", "old")
MASS_LOGS = ("lgM2_all", "lgM1_all", "lgM2_you", "lgM1_you", "lgM2_old", "lgM1_old")


# Parses and memos kept across calls when a call names no context of its own.
_DEFAULT_CONTEXT = _core.Context()


def default_context():
    """The package's own Context, used by calls given none."""
    return _DEFAULT_CONTEXT


def _edges(age_bins):
    """Age-bin edges as a list of float32 values (none: an empty list)."""
    if age_bins is None:
        return []
    edges = np.asarray(age_bins, dtype=np.float64)
    if edges.ndim != 1 or edges.size == 0:
        raise ValueError("age_bins takes a sequence of one or more edges in Gyr")
    return [float(e) for e in edges.astype(np.float32)]


def _directory(value, what):
    """A directory as the tool's prefix, in bytes as the tool takes names:
    ending with its separator, no blank."""
    name = os.fsencode(value)
    if b" " in name:
        raise ValueError(f"{what} {os.fsdecode(name)!r} holds a blank, which ends a directory "
                         f"for the tool")
    if name and not name.endswith(b"/"):
        name += b"/"
    return name


def _number(value, unit, what):
    """One real number in `unit`, as the tool's single precision: a plain
    number is taken in `unit`, a Quantity converted to it (any unit of its
    kind; with `unit` None, a dimensionless one). Raises ValueError (astropy's
    UnitConversionError, a ValueError, for a unit of another kind) naming
    `what`, for anything but one real number, and for a value that is not
    finite in single precision."""
    shown = f"{unit:s}" if unit is not None else "a plain number"
    if isinstance(value, u.Quantity):
        try:
            value = value.to_value(unit if unit is not None else u.dimensionless_unscaled)
        except u.UnitConversionError as error:
            raise u.UnitConversionError(
                f"{what} is given in {value.unit:s}, which does not convert to {shown}: "
                f"{error}") from None
    if isinstance(value, np.ndarray) and value.ndim == 0:
        value = value[()]
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (numbers.Real, np.number)) \
            or isinstance(value, np.complexfloating):
        raise ValueError(f"{what} must be one real number ({shown}) or a Quantity, "
                         f"got {value!r}")
    with np.errstate(over="ignore"):
        single = np.float32(value)
    if not np.isfinite(single):
        raise ValueError(f"{what} must be a finite single-precision number, got {value!r}")
    return float(single)


def _phyunits(value):
    """The flux factor as the tool takes it: a number, or a Quantity of flux
    density (the unit of the file's fluxes, converted to erg s^-1 cm^-2
    Å^-1) or dimensionless. 0 or less becomes 1.0 with the tool's warning."""
    if isinstance(value, u.Quantity) and not value.unit.is_equivalent(u.dimensionless_unscaled):
        factor = _number(value, FLUX_UNIT, "phyunits")
    else:
        factor = _number(value, None, "phyunits")
    if factor <= 0.0:
        _warn_phyunits(factor, stacklevel=4)
        factor = 1.0
    return factor


def _warn_phyunits(factor, stacklevel):
    """The tool's warning for a flux factor of 0 or less, which it takes as
    1.0; `stacklevel` counts from this function to the user's call."""
    warnings.warn(f"phyunits {factor!r} is 0 or less: no reliable physical units, 1.0 is "
                  f"taken instead (the tool prints \"... QV__WARN: No reliable physical "
                  f"units\")", UserWarning, stacklevel=stacklevel)


def _ext_corr(value):
    """Ext_Corr as a bool: True, False, 1 or 0."""
    if isinstance(value, (bool, np.bool_)) or value in (0, 1):
        return bool(value)
    raise ValueError(f"ext_corr must be True or False, got {value!r}")


def _finite(values, unit=None):
    """A float32 column's values and unit, masked wherever a value is not a
    finite number or is the tool's -999.0: no such value reaches a user as a
    number."""
    values = np.asarray(values, dtype=np.float32)
    return np.ma.MaskedArray(values, mask=~np.isfinite(values) | (values == MISSING)), unit


def _table(columns, names):
    """A Table of `columns`, each a plain array or a pair from _finite, under
    `names`. The table makes each masked column once from its masked array
    and gets its unit afterwards: making MaskedColumns first and the table
    from them makes each column twice, which doubles the time of a wide table
    such as the photometry."""
    t = Table([c[0] if isinstance(c, tuple) else c for c in columns], names=names, copy=False)
    for c, name in zip(columns, names):
        if isinstance(c, tuple) and c[1] is not None:
            t[name].unit = c[1]
    return t


def _finite_scalar(value):
    value = np.float32(value)
    return value if np.isfinite(value) else np.ma.masked


class FitRun:
    """What one fit made, as `quorvendale --catalog` would record it.

    `spectra`: the model grid (`wavelength`, Å) with the whole model, its
    young and old parts (erg s^-1 cm^-2 Å^-1) and the reddening term.
    `observed` and `combined`: the observed spectrum in physical units
    (corrected for extinction with ext_corr) and the combined spectrum.
    `photometry`: one row per filter with the catalogue's columns (filter,
    lambda_mean, Cov_Filt, Cov_Flux, the magnitudes of the four spectra in
    the seven systems and law_coverage) and the band's `weighting` ("photon"
    or "energy"); no row when the fit ended before its
    magnitudes were formed. `mass_logs`: the six mass logarithms (masked
    without a distance, as in the catalogue). Every number that is not
    finite, or that the tool writes as -999.0, is masked, in every table and
    in `A_V` and `mass_logs`.

    `ok`: the fit met no problem (the tool keeps no log for it). `problems`:
    the texts of the reports that made the fit a problem, in order; `notes`:
    one text per model-grid point outside the extinction law's range (such a
    point is left unreddened; the fit's status stays as it was). Neither holds
    the date line that closes each report in the log, so the texts of two runs
    compare equal. A fit may be a problem without a report (a reddening term
    brighter than at the normalisation everywhere, say): `ok` says it. `log`:
    the reports whole, date lines included, as the tool's `.LOG` file holds
    them when it keeps one. `console`: what the tool would print for the fit.

    `properties`: the fit's row of the per-fit table (`quorvendale
    --properties`), a dict keyed by its column names (mean ages and
    metallicities, formation ages, absolute magnitudes, the Sun's absolute
    magnitudes, log M/L), masked where the table has a missing value.
    `mass_assembly`: the cumulative fraction of each mass total (`cum_M1`,
    `cum_M2`) in components at least as old as `age` (yr), oldest first.

    Names (`name`, the filters) are decoded as Python decodes file names:
    UTF-8, any other byte kept as a lone surrogate, so that os.fsencode(name)
    gives the bytes the files carry.

    With age bins (`process_fit(..., age_bins=[...])`): `bins`, the model
    grid (`wavelength`, Å) and one spectrum column per bin, `bin1` ...
    `bin<n+1>` in bin order, in the units of `spectra` (edges in
    `bins.meta["edges"]`, Gyr); `bin_shares`, one row per bin with its age
    range (`age_min`, `age_max`, Gyr) and its shares of the light at l_norm
    and of the two mass totals (masked where not formed); and in
    `photometry` the bins' magnitudes, `bin<i>_<system>`, masked where the
    tool has none (a bin without light). Without them `bins` and
    `bin_shares` are None.
    """

    def __init__(self, values):
        # The tables are made on first use: most of a call's time otherwise.
        self._values = values
        self.name = values["name"]
        self.ok = not values["problem"]
        self.measured = values["measured"]
        self.problems = list(values["problems"])
        self.notes = list(values["notes"])
        self.log = values["log"]
        self.console = values["console"]
        self.A_V = _finite_scalar(values["A_V"])
        self.law = values["law"]
        self.distance = np.float32(values["distance"])
        # Not formed (masked) for a fit without a distance, whose logarithms
        # are no masses.
        self.mass_logs = {name: _finite_scalar(value)
                          for name, value in zip(MASS_LOGS, values["mass_logs"])}
        self.properties = {name: _finite_scalar(value)
                           for name, value in values["properties"].items()}

    @cached_property
    def mass_assembly(self):
        values = self._values
        return _table([_finite(values["cum_age"], u.yr), _finite(values["cum_M1"]),
                       _finite(values["cum_M2"])],
                      names=("age", "cum_M1", "cum_M2"))

    @cached_property
    def spectra(self):
        values = self._values
        return _table(
            [_finite(values["wavelength"], u.AA), _finite(values["model"], FLUX_UNIT),
             _finite(values["young"], FLUX_UNIT), _finite(values["old"], FLUX_UNIT),
             _finite(values["red_term"])],
            names=("wavelength", "whole", "young", "old", "red_term"))

    @cached_property
    def observed(self):
        values = self._values
        return _table([_finite(values["observed_wavelength"], u.AA),
                       _finite(values["observed_flux"], FLUX_UNIT)],
                      names=("wavelength", "flux"))

    @cached_property
    def combined(self):
        values = self._values
        return _table([_finite(values["combined_wavelength"], u.AA),
                       _finite(values["combined_flux"], FLUX_UNIT)],
                      names=("wavelength", "flux"))

    @cached_property
    def photometry(self):
        values = self._values
        mags = values["magnitudes"]  # (4, n_filters, 7)
        columns = {
            "filter": np.array(values["filters"], dtype=str),
            "weighting": np.array(values["weighting"], dtype=str),
            "lambda_mean": _finite(values["lambda_mean"], u.AA),
            "Cov_Filt": _finite(values["Cov_Filt"]),
            "Cov_Flux": _finite(values["Cov_Flux"]),
        }
        for s, spectrum in enumerate(SPECTRA):
            for j, system in enumerate(SYSTEMS):
                columns[f"{spectrum}_{system}"] = _finite(mags[s, :, j], u.mag)
        # The share of each band inside the law's range, last among the
        # catalogue's columns; the age bins' magnitudes follow, as there.
        columns["law_coverage"] = _finite(values["law_coverage"])
        if "bins" in values:
            magnitudes = values["bins"]["magnitudes"]
            for i, name in enumerate(self._bin_names()):
                for j, system in enumerate(SYSTEMS):
                    columns[f"{name}_{system}"] = _finite(magnitudes[i, :, j], u.mag)
        return _table(list(columns.values()), names=list(columns))

    def _bin_names(self):
        return [f"bin{i + 1}" for i in range(len(self._values["bins"]["edges"]) + 1)]

    @cached_property
    def bins(self):
        values = self._values
        if "bins" not in values:
            return None
        bins = values["bins"]
        t = _table([_finite(values["wavelength"], u.AA)]
                   + [_finite(row, FLUX_UNIT) for row in bins["spectra"]],
                   names=["wavelength"] + self._bin_names())
        t.meta["edges"] = np.asarray(bins["edges"], dtype=np.float32) * u.Gyr
        return t

    @cached_property
    def bin_shares(self):
        values = self._values
        if "bins" not in values:
            return None
        bins = values["bins"]
        edges = np.asarray(bins["edges"], dtype=np.float32)
        low = np.concatenate([[0.0], edges]).astype(np.float32)
        high = np.concatenate([edges, [np.inf]]).astype(np.float32)
        return _table(
            [np.array(self._bin_names()), low * u.Gyr, high * u.Gyr, _finite(bins["light"]),
             _finite(bins["mass1"]), _finite(bins["mass2"])],
            names=("bin", "age_min", "age_max", "light", "mass1", "mass2"))

    def __repr__(self):
        state = "ok" if self.ok else f"problem, {len(self.problems)} reports"
        return (f"FitRun({self.name!r}: law {self.law}, A_V {self.A_V}, "
                f"{len(self.photometry)} filters, {state}, {len(self.notes)} notes)")


def process_fit(path, *, base_dir, filter_dir, t_cut_gyr, phyunits=1.0, distance=0.0,
                ext_corr=False, age_bins=None, law_beyond="unreddened", context=None):
    """Runs the fit-output file `path` through the tool's pipeline with these
    settings (the run settings base_SSP, Fil__Dir, t_cutGyr, Phyunits,
    Ext_Corr and the fit's distance) and returns a FitRun.
    law_beyond="hold" carries the extinction law's value at its end to the
    model points past it, as `quorvendale --law-beyond hold` does.
    Writes no table, no log and nothing on the console. Its tables are made
    when first looked at.

    `t_cut_gyr` is in gigayears and `distance` in megaparsecs (0 when
    unknown: the mass logarithms are then masked); either may be an astropy
    Quantity of any time or length unit. `phyunits` is the factor that turns
    the file's fluxes into erg s^-1 cm^-2 Å^-1: a number, or a Quantity of
    flux density; 0 or less is taken as 1.0 with a warning, as the tool does.
    A value that is not one finite number raises ValueError, a Quantity of
    another kind astropy's UnitConversionError (a ValueError too); `ext_corr`
    is True, False, 1 or 0. Paths may be str, bytes or path objects.

    `context` (a quorvendale.Context; default the package's own) keeps the
    parsed base and filter files, and what fits compute from them alone, for
    later calls: a loop of calls then reads each file once. A kept parse is
    used again only while its file is unchanged (same device, inode, size,
    modification and change times), so a result never depends on an earlier
    call. Calls from several threads may share a context.

    A fit file that does not exist raises FileNotFoundError; one that cannot
    be read, or a base or filter file that stops a run of the tool, raises
    quorvendale.ReadError naming the file and line. Problems the tool records
    in a fit's log (a law asked outside its range, say) leave `ok` False and
    their reports in `problems`.

    `age_bins`: bin edges in Gyr (as `quorvendale --age-bins`, taken as
    float32), strictly increasing and above 0; they split the ages into
    len(age_bins) + 1 bins from 0 to infinity, an age exactly at an edge in
    the older bin. Edges that are not so raise ValueError.
    """
    t_cut = _number(t_cut_gyr, u.Gyr, "t_cut_gyr")
    mpc = _number(distance, u.Mpc, "distance")
    factor = _phyunits(phyunits)
    corrected = _ext_corr(ext_corr)
    edges = _edges(age_bins)
    path = os.fsencode(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(f"the fit-output file \"{os.fsdecode(path)}\" does not exist")
    folder, name = os.path.split(path)
    if b" " in name:
        raise ValueError(f"the fit name {os.fsdecode(name)!r} holds a blank, which ends a name "
                         f"for the tool")
    values = _core.process_fit(_directory(folder, "the fit's folder") if folder else b"", name,
                               _directory(base_dir, "base_dir"),
                               _directory(filter_dir, "filter_dir"),
                               t_cut, factor, mpc, corrected, edges, _law_beyond_hold(law_beyond),
                               context if context is not None else _DEFAULT_CONTEXT)
    if not values["measured"]:
        # The reader's own exception, naming the line, for a file it cannot
        # read (a fit it read is measured unless its combined grid was broken).
        _core.read_fit(path)
    return FitRun(values)
