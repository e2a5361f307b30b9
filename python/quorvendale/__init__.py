"""quorvendale: the batch tool's photometry, extinction laws, fit-output files
and whole fits from Python, with the tool's own single-precision numbers.

    import quorvendale as qv
    filters = qv.FilterSet("examples/filters")
    table = filters.photometry(wavelength, flux)   # one row per (spectrum, filter)
    catalogue = qv.process_grid("grid.txt", jobs=2)  # the run's catalogue
"""

from ._core import Context, ReadError
from ._fit import FitFile, read_fit
from ._photometry import FLUX_UNIT, MIN_COVERAGE, SYSTEMS, FilterSet, extinction, system_name
from ._grid import process_grid
from ._process import FitRun, process_fit

__all__ = ["Context", "FLUX_UNIT", "FilterSet", "FitFile", "FitRun", "MIN_COVERAGE", "ReadError",
           "SYSTEMS", "extinction", "process_fit", "process_grid", "read_fit", "system_name"]
