"""One fit through the tool's whole pipeline, writing nothing."""

import os
from functools import cached_property

import numpy as np
from astropy import units as u
from astropy.table import Column, Table

from . import _core
from ._photometry import FLUX_UNIT, MISSING, SYSTEMS, _masked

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
    """A directory as the tool's prefix: ending with its separator, no blank."""
    text = os.fspath(value)
    if " " in text:
        raise ValueError(f"{what} {text!r} holds a blank, which ends a directory for the tool")
    if text and not text.endswith("/"):
        text += "/"
    return text


class FitRun:
    """What one fit made, as `quorvendale --catalog` would record it.

    `spectra`: the model grid (`wavelength`, Å) with the whole model, its
    young and old parts (erg s^-1 cm^-2 Å^-1) and the reddening term.
    `observed` and `combined`: the observed spectrum in physical units
    (corrected for extinction with ext_corr) and the combined spectrum.
    `photometry`: one row per filter with the catalogue's columns (filter,
    lambda_mean, Cov_Filt, Cov_Flux and the magnitudes of the four spectra in
    the seven systems), masked where the tool writes -999.0; no row when the
    fit ended before its magnitudes were formed. `mass_logs`: the six mass
    logarithms (masked when not formed, and without a distance, as in the
    catalogue). `ok`: the fit met no problem (the
    tool keeps no log for it). `problems`: the texts of every problem report
    the fit made, in order, as its log file holds them when kept (a fit that
    went through may have made some, whose log the tool removes). `console`:
    what the tool would print for the fit. `properties`: the fit's row of the
    per-fit table (`quorvendale --properties`), a dict keyed by its column
    names (mean ages and metallicities, formation ages, absolute magnitudes,
    the Sun's absolute magnitudes, log M/L), masked where the table has a
    missing value. `mass_assembly`: the cumulative fraction of each mass
    total (`cum_M1`, `cum_M2`) in components at least as old as `age` (yr),
    oldest first.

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
        self.console = values["console"]
        self.A_V = np.float32(values["A_V"])
        self.law = values["law"]
        self.distance = np.float32(values["distance"])
        # Not formed (masked) for a fit without a distance, whose logarithms
        # are no masses.
        self.mass_logs = {name: (np.ma.masked if np.isnan(value) else np.float32(value))
                          for name, value in zip(MASS_LOGS, values["mass_logs"])}
        self.properties = {name: (np.ma.masked if np.isnan(value) else np.float32(value))
                           for name, value in values["properties"].items()}

    @cached_property
    def mass_assembly(self):
        values = self._values
        return Table([values["cum_age"] * u.yr, values["cum_M1"], values["cum_M2"]],
                     names=("age", "cum_M1", "cum_M2"))

    @cached_property
    def spectra(self):
        values = self._values
        return Table(
            [values["wavelength"] * u.AA, values["model"] * FLUX_UNIT,
             values["young"] * FLUX_UNIT, values["old"] * FLUX_UNIT, values["red_term"]],
            names=("wavelength", "whole", "young", "old", "red_term"))

    @cached_property
    def observed(self):
        values = self._values
        return Table([values["observed_wavelength"] * u.AA,
                      values["observed_flux"] * FLUX_UNIT],
                     names=("wavelength", "flux"))

    @cached_property
    def combined(self):
        values = self._values
        return Table([values["combined_wavelength"] * u.AA,
                      values["combined_flux"] * FLUX_UNIT],
                     names=("wavelength", "flux"))

    @cached_property
    def photometry(self):
        values = self._values
        mags = values["magnitudes"]  # (4, n_filters, 7)
        t = Table()
        t["filter"] = Column(np.array(values["filters"], dtype=str))
        t["lambda_mean"] = _masked(values["lambda_mean"], u.AA)
        t["Cov_Filt"] = _masked(values["Cov_Filt"])
        t["Cov_Flux"] = _masked(values["Cov_Flux"])
        for s, spectrum in enumerate(SPECTRA):
            for j, system in enumerate(SYSTEMS):
                t[f"{spectrum}_{system}"] = _masked(mags[s, :, j], u.mag)
        if "bins" in values:
            magnitudes = values["bins"]["magnitudes"]
            for i, name in enumerate(self._bin_names()):
                for j, system in enumerate(SYSTEMS):
                    t[f"{name}_{system}"] = _masked(magnitudes[i, :, j], u.mag)
        return t

    def _bin_names(self):
        return [f"bin{i + 1}" for i in range(len(self._values["bins"]["edges"]) + 1)]

    @cached_property
    def bins(self):
        values = self._values
        if "bins" not in values:
            return None
        bins = values["bins"]
        t = Table([values["wavelength"] * u.AA] + [row * FLUX_UNIT for row in bins["spectra"]],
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
        return Table(
            [np.array(self._bin_names()), low * u.Gyr, high * u.Gyr, _masked_nan(bins["light"]),
             _masked_nan(bins["mass1"]), _masked_nan(bins["mass2"])],
            names=("bin", "age_min", "age_max", "light", "mass1", "mass2"))

    def __repr__(self):
        state = "ok" if self.ok else f"{len(self.problems)} problem reports"
        return (f"FitRun({self.name!r}: law {self.law}, A_V {self.A_V}, "
                f"{len(self.photometry)} filters, {state})")


def _masked_nan(values):
    """A float32 column masked where a value was not formed (NaN)."""
    values = np.asarray(values, dtype=np.float32)
    return np.ma.MaskedArray(values, mask=np.isnan(values))


def process_fit(path, *, base_dir, filter_dir, t_cut_gyr, phyunits=1.0, distance=0.0,
                ext_corr=False, age_bins=None, context=None):
    """Runs the fit-output file `path` through the tool's pipeline with these
    settings (the run settings base_SSP, Fil__Dir, t_cutGyr, Phyunits,
    Ext_Corr and the fit's distance in megaparsecs) and returns a FitRun.
    Writes no table, no log and nothing on the console. Its tables are made
    when first looked at.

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
    path = os.fspath(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(f"the fit-output file \"{path}\" does not exist")
    folder, name = os.path.split(path)
    if " " in name:
        raise ValueError(f"the fit name {name!r} holds a blank, which ends a name for the tool")
    values = _core.process_fit(_directory(folder, "the fit's folder") if folder else "", name,
                               _directory(base_dir, "base_dir"),
                               _directory(filter_dir, "filter_dir"),
                               float(t_cut_gyr), float(phyunits), float(distance),
                               bool(ext_corr), _edges(age_bins),
                               context if context is not None else _DEFAULT_CONTEXT)
    if not values["measured"]:
        # The reader's own exception, naming the line, for a file it cannot
        # read (a fit it read is measured unless its combined grid was broken).
        _core.read_fit(path)
    return FitRun(values)
