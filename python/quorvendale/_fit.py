"""Fit-output files read by the tool's own reader."""

import os

import numpy as np
from astropy import units as u
from astropy.table import Table

from . import _core


class FitFile:
    """One fit-output file as the tool reads it.

    Scalars: `A_V` (mag), `law` (extinction-law code), `q_norm` (A/A_V at the
    normalisation wavelength), `l_norm` with the window `llow_norm` to
    `lupp_norm` (Å), the fitted window `l_ini` to `l_fin` (Å), `fobs_norm`
    (the flux scale of the file's fluxes), `mass_tot1`, `mass_tot2` and
    `base_list` (the base list the fit names). `population` is a Table of the
    population vector (base file names and the names in `files` decoded as
    Python decodes file names: UTF-8, any other byte kept as a lone
    surrogate, so that os.fsencode gives their bytes back), `spectrum` one of the observed spectrum with the model
    and weight of each point; fluxes are as in the file, in units of
    `fobs_norm` (times the run's flux factor, they are erg s^-1 cm^-2 Å^-1).
    """

    def __init__(self, path, values):
        self.path = path
        self.files = list(values["files"])
        self.base_list = self.files[1]
        for key in ("law", "q_norm", "l_ini", "l_fin", "l_norm", "llow_norm", "lupp_norm",
                    "fobs_norm", "mass_tot1", "mass_tot2", "A_V"):
            value = values[key]
            # The tool's single-precision values, not widened.
            setattr(self, key, value if isinstance(value, str) else np.float32(value))
        n = len(values["pop_light"])
        self.population = Table(
            [np.arange(1, n + 1), np.array(values["basename"], dtype=str),
             values["pop_light"], values["pop_mass1"], values["pop_mass2"],
             values["pop_age"] * u.yr, values["pop_Z"], values["pop_LM"],
             values["pop_Mstars"]],
            names=("component", "name", "light", "mass1", "mass2", "age", "Z", "L_to_M",
                   "Mstars"),
            descriptions=("component number, from 1", "base spectrum file",
                          "percent of the light at l_norm", "percent of mass_tot1",
                          "percent of mass_tot2", "age", "metallicity",
                          "light-to-mass ratio", "share of the mass formed still in stars"))
        self.spectrum = Table(
            [values["o_lambda"] * u.AA, values["o_fluxes"], values["o_model"],
             values["o_weight"]],
            names=("wavelength", "observed", "model", "weight"),
            descriptions=("wavelength", "observed flux, units of fobs_norm",
                          "fitted model flux, units of fobs_norm", "weight of the point"))

    def __repr__(self):
        return (f"FitFile({self.path!r}: law {self.law}, A_V {self.A_V}, "
                f"{len(self.population)} components, {len(self.spectrum)} points)")


def read_fit(path):
    """Reads a fit-output file. A file that does not exist raises
    FileNotFoundError; one that cannot be read whole raises
    quorvendale.ReadError naming the file and the line where reading
    stopped."""
    path = os.fspath(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(f"the fit-output file \"{path}\" does not exist")
    # The tool takes names as bytes: a path of any bytes reads.
    return FitFile(path, _core.read_fit(os.fsencode(path)))
