"""A whole grid of fits in one call: the run's catalogue as an astropy Table."""

import logging
import os
import time
from collections import OrderedDict

import numpy as np
from astropy import units as u
from astropy.table import Column, MaskedColumn, Table

from . import _core
from ._photometry import _law_beyond_hold
from ._process import (_directory, _edges, _ext_corr, _number, _phyunits, _warn_phyunits,
                       default_context)

_log = logging.getLogger("quorvendale")

# The types of the catalogue's columns as numpy spells them.
_DTYPES = {"str": str, "int32": np.int32, "float32": np.float32, "bool": bool}


def _float32_setting(value):
    """A single-precision setting as the ECSV catalogue's metadata holds it: the
    shortest decimal that reads back as the same float."""
    return float(str(np.float32(value)))


def _fit_list(grid):
    names, distances = [], []
    for item in grid:
        if isinstance(item, (str, os.PathLike)):
            name, distance = item, 0.0
        else:
            name, distance = item
        names.append(os.fspath(name))
        distances.append(_number(distance, u.Mpc, f"the distance of {os.fspath(name)!r}"))
    return names, distances


def _progress_logger(total):
    """Progress on the package's logger (INFO), at most every ten seconds and
    at the end, when that logger would show it; else None."""
    if not _log.isEnabledFor(logging.INFO):
        return None
    shown = [time.monotonic()]

    def log(done, total):
        now = time.monotonic()
        if done == total or now - shown[0] >= 10.0:
            shown[0] = now
            _log.info("process_grid: %d of %d fits done", done, total)
    return log


def _table(kinds, columns):
    """An astropy Table of the columns (values, missing flags) of the given
    (name, type, unit, description): a column with a missing value is
    masked, as a table reader gives it."""
    table = Table()
    for (name, kind, unit, description), (values, missing) in zip(kinds, columns):
        data = np.asarray(values, dtype=_DTYPES[kind])
        cls = MaskedColumn if missing.any() else Column
        kw = {"mask": missing} if missing.any() else {}
        table[name] = cls(data, name=name, unit=unit or None, description=description,
                          copy=False, **kw)
    return table


def process_grid(grid, *, jobs=1, fit_dir=None, base_dir=None, filter_dir=None,
                 t_cut_gyr=None, phyunits=1.0, ext_corr=False, progress=None, context=None,
                 properties=False, age_bins=None, law_beyond="unreddened"):
    """Runs every fit of a grid through the tool's pipeline and returns the
    run's catalogue as an astropy Table: the columns, units, descriptions and
    single-precision values `quorvendale --catalog` writes for the same run,
    one row per fit and filter in fit order, masked where a catalogue file
    holds a missing value. Writes no table, no log and no catalogue.

    `grid` is a grid file's path (its settings and fit lines are read as the
    tool reads them; names are taken from the working directory, as the tool
    takes them), or a list of fit names, or of (fit name, distance in Mpc)
    pairs, with the settings as keywords: `fit_dir` (the folder of the fit
    files, path_DIR; default the working directory), `base_dir`, `filter_dir`,
    `t_cut_gyr`, `phyunits`, `ext_corr`, taken as process_fit takes them (a
    distance or `t_cut_gyr` may be a Quantity, a `phyunits` of 0 or less is
    1.0 with the tool's warning). A grid file's Phyunits of 0 or less gives
    that warning too.

    law_beyond="hold" carries the extinction law's value at its end to the
    model points past it, as `quorvendale --law-beyond hold` does, and
    records `law_beyond: hold` in the meta as that option records it.

    `jobs` threads run the fits (0: one per processor); the result is the
    same for any number. The GIL is released while fits run. `progress`, a
    callable, is called as progress(done, total) about ten times a second and
    after the last fit; without it, progress goes to the logger
    "quorvendale" at level INFO. `context` (a quorvendale.Context; default the
    package's own) keeps the parsed base and filter files for later calls.

    `age_bins` (edges in Gyr, as `quorvendale --age-bins`) adds the bins'
    magnitude columns, and `age_bins_gyr` to the meta, as that option adds
    them to the catalogue.

    With `properties=True` each fit also forms its stellar-population
    properties, and the call returns a pair (catalogue, fit_table): the
    catalogue as above, and the per-fit table, one row per fit in fit order,
    with the columns, units, descriptions and values of the table
    `quorvendale --catalog FILE --properties` writes beside the catalogue
    (FILE's companion NAME.properties.ecsv; with `age_bins`, its bin columns
    too), masked where that table holds a missing value. Without it the catalogue alone is returned.

    A fit that meets a problem (a fit file missing or damaged, a law asked
    outside its range) is a row like the others, `problem` True, and its
    reports are in `table.meta["problems"][fit_number]`; no exception is
    raised for it. What stops a run of the tool raises: quorvendale.ReadError
    for a grid file, base or filter file that cannot be read, and
    FileNotFoundError for a grid file that does not exist. An exception raised
    by `progress` (or Ctrl-C) ends the run and is raised here.
    """
    if isinstance(grid, (str, os.PathLike)):
        path = os.fspath(grid)
        given = [k for k, v in (("fit_dir", fit_dir), ("base_dir", base_dir),
                                ("filter_dir", filter_dir), ("t_cut_gyr", t_cut_gyr))
                 if v is not None]
        if given:
            raise TypeError(f"a grid file holds its own settings; {', '.join(given)} "
                            "may be given only with a list of fits")
        if not os.path.isfile(path):
            raise FileNotFoundError(f"the grid file \"{path}\" does not exist")
        g = _core.read_grid(path)
        names, distances = g["names"], g["distances"]
        settings = OrderedDict((k, g[k]) for k in (
            "N_models", "path_DIR", "base_SSP", "Fil__Dir", "t_cutGyr", "Phyunits", "Ext_Corr",
            "PrintFil", "Fverbose"))
        ext = settings["Ext_Corr"] == 1
    else:
        if base_dir is None or filter_dir is None or t_cut_gyr is None:
            raise TypeError("a list of fits needs base_dir, filter_dir and t_cut_gyr")
        names, distances = _fit_list(grid)
        ext = _ext_corr(ext_corr)
        settings = OrderedDict([
            ("N_models", len(names)),
            ("path_DIR", _directory(fit_dir, "fit_dir") if fit_dir else ""),
            ("base_SSP", _directory(base_dir, "base_dir")),
            ("Fil__Dir", _directory(filter_dir, "filter_dir")),
            ("t_cutGyr", _number(t_cut_gyr, u.Gyr, "t_cut_gyr")),
            ("Phyunits", _phyunits(phyunits)),
            ("Ext_Corr", 1 if ext else 0), ("PrintFil", 0), ("Fverbose", 0)])
    hold = _law_beyond_hold(law_beyond)
    edges = _edges(age_bins)
    jobs = int(jobs)
    if jobs < 0:
        raise ValueError("jobs must be 0 (one per processor) or more")
    if jobs == 0:
        jobs = os.cpu_count() or 1
    if progress is not None and not callable(progress):
        raise TypeError("progress must be a callable taking (done, total)")
    if progress is None:
        progress = _progress_logger(len(names))
    # As the tool fixes its settings: a grid file's Phyunits of 0 or less is 1,
    # with its warning.
    if not settings["Phyunits"] > 0.0 and not np.isnan(settings["Phyunits"]):
        _warn_phyunits(settings["Phyunits"], stacklevel=3)
        settings["Phyunits"] = 1.0
    out = _core.run_catalog(settings["path_DIR"], settings["base_SSP"], settings["Fil__Dir"],
                            settings["t_cutGyr"], settings["Phyunits"], ext, names,
                            np.asarray(distances, dtype=np.float32),
                            jobs, context if context is not None else default_context(),
                            progress, bool(properties), edges, hold)
    table = _table(out["kinds"], out["columns"])
    meta = OrderedDict(settings)
    meta["t_cutGyr"] = _float32_setting(meta["t_cutGyr"])
    meta["Phyunits"] = _float32_setting(meta["Phyunits"])
    if edges:
        meta["age_bins_gyr"] = [_float32_setting(e) for e in edges]
    if hold:
        meta["law_beyond"] = "hold"
    meta["nfits"] = len(names)
    meta["nrows"] = out["nrows"]
    meta["problems"] = OrderedDict(out["problems"])
    table.meta = meta
    if not properties:
        return table
    return table, _table(out["properties"]["kinds"], out["properties"]["columns"])
