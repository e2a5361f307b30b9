"""One fit through the tool's whole pipeline, writing nothing."""

import os

import numpy as np
from astropy import units as u
from astropy.table import Column, Table

from . import _core
from ._photometry import FLUX_UNIT, MISSING, SYSTEMS, _law_beyond_hold, _masked

# The four spectra a fit measures, as the catalogue's column prefixes.
SPECTRA = ("comb", "model", "young", "old")
MASS_LOGS = ("lgM2_all", "lgM1_all", "lgM2_you", "lgM1_you", "lgM2_old", "lgM1_old")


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
    the seven systems) and the band's `weighting` ("photon" or "energy"),
    masked where the tool writes -999.0; no row when the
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
    """

    def __init__(self, values):
        self.name = values["name"]
        self.ok = not values["problem"]
        self.measured = values["measured"]
        self.problems = list(values["problems"])
        self.console = values["console"]
        self.A_V = np.float32(values["A_V"])
        self.law = values["law"]
        self.distance = np.float32(values["distance"])
        self.spectra = Table(
            [values["wavelength"] * u.AA, values["model"] * FLUX_UNIT,
             values["young"] * FLUX_UNIT, values["old"] * FLUX_UNIT, values["red_term"]],
            names=("wavelength", "whole", "young", "old", "red_term"))
        self.observed = Table([values["observed_wavelength"] * u.AA,
                               values["observed_flux"] * FLUX_UNIT],
                              names=("wavelength", "flux"))
        self.combined = Table([values["combined_wavelength"] * u.AA,
                               values["combined_flux"] * FLUX_UNIT],
                              names=("wavelength", "flux"))
        mags = values["magnitudes"]  # (4, n_filters, 7)
        t = Table()
        t["filter"] = Column(np.array(values["filters"], dtype=str))
        t["weighting"] = Column(np.array(values["weighting"], dtype=str))
        t["lambda_mean"] = _masked(values["lambda_mean"], u.AA)
        t["Cov_Filt"] = _masked(values["Cov_Filt"])
        t["Cov_Flux"] = _masked(values["Cov_Flux"])
        for s, spectrum in enumerate(SPECTRA):
            for j, system in enumerate(SYSTEMS):
                t[f"{spectrum}_{system}"] = _masked(mags[s, :, j], u.mag)
        self.photometry = t
        # Not formed (masked) for a fit without a distance, whose logarithms
        # are no masses.
        self.mass_logs = {name: (np.ma.masked if np.isnan(value) else np.float32(value))
                          for name, value in zip(MASS_LOGS, values["mass_logs"])}
        self.properties = {name: (np.ma.masked if np.isnan(value) else np.float32(value))
                           for name, value in values["properties"].items()}
        self.mass_assembly = Table([values["cum_age"] * u.yr, values["cum_M1"],
                                    values["cum_M2"]], names=("age", "cum_M1", "cum_M2"))

    def __repr__(self):
        state = "ok" if self.ok else f"{len(self.problems)} problem reports"
        return (f"FitRun({self.name!r}: law {self.law}, A_V {self.A_V}, "
                f"{len(self.photometry)} filters, {state})")


def process_fit(path, *, base_dir, filter_dir, t_cut_gyr, phyunits=1.0, distance=0.0,
                ext_corr=False, law_beyond="unreddened"):
    """Runs the fit-output file `path` through the tool's pipeline with these
    settings (the run settings base_SSP, Fil__Dir, t_cutGyr, Phyunits,
    Ext_Corr and the fit's distance in megaparsecs) and returns a FitRun.
    law_beyond="hold" carries the extinction law's value at its end to the
    model points past it, as `quorvendale --law-beyond hold` does.
    Writes no table, no log and nothing on the console.

    A fit file that does not exist raises FileNotFoundError; one that cannot
    be read, or a base or filter file that stops a run of the tool, raises
    quorvendale.ReadError naming the file and line. Problems the tool records
    in a fit's log (a law asked outside its range, say) leave `ok` False and
    their reports in `problems`.
    """
    path = os.fspath(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(f"the fit-output file \"{path}\" does not exist")
    folder, name = os.path.split(path)
    if " " in name:
        raise ValueError(f"the fit name {name!r} holds a blank, which ends a name for the tool")
    # The reader's own exception, naming the line, for a file it cannot read.
    _core.read_fit(path)
    values = _core.process_fit(_directory(folder, "the fit's folder") if folder else "", name,
                               _directory(base_dir, "base_dir"),
                               _directory(filter_dir, "filter_dir"),
                               float(t_cut_gyr), float(phyunits), float(distance),
                               bool(ext_corr), _law_beyond_hold(law_beyond))
    return FitRun(values)
