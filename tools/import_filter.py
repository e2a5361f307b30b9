#!/usr/bin/python3
"""Turns a filter transmission curve into a filter file of the tool (15 header
records, then one "wavelength transmission" record per point, wavelengths in
ångström) and, by default, into an entry of a filter library folder, where a
filter list names it as 'lib:Facility/Instrument.Band'.

    import_filter.py votable 2MASS_2MASS.Ks.xml [--library DIR]
    import_filter.py curve my_r.txt --id Mine/Cam.r --unit nm --weighting photon [--library DIR]

`votable` reads a VOTable in the layout of the SVO Filter Profile Service: the
PhotDM parameters filterID, WavelengthUnit and DetectorType (0 energy counter,
1 photon counter; not declared: energy) and a table of wavelength and
transmission. `curve` reads a text file of two columns (wavelength,
transmission; blank lines and lines starting with '#' are skipped), whose unit,
identifier and weighting the user gives. The identifier and the weighting are
kept in the filter file's header ("# Identifier: ...", "# Weighting: photon").

The library is --library, else the folder in QV_FILTER_LIBRARY; the entry of
F/I.B is <library>/F/I.B.dat. --output FILE writes the filter file there
instead. A curve that cannot be read, or whose wavelengths (in single
precision, once in ångström) do not strictly increase, is refused with a
message naming the file and line, and nothing is written. The file is written
whole under a temporary name beside it and renamed: an entry is there whole or
not at all. An existing entry is replaced only with --replace.

Numbers are written so that the tool reads back exactly the values of the
source: a value in ångström as its shortest text, a converted one as the
shortest text of its double-precision product.

Exit status: 0 written, 1 refused input, 2 wrong call.
"""

import argparse
import math
import os
import re
import socket
import sys
import warnings
import xml.parsers.expat

# Points the tool reads from a filter file at most.
MAX_POINTS = 10000
HEADER_RECORDS = 15
LIBRARY_VARIABLE = "QV_FILTER_LIBRARY"
WEIGHTINGS = ("photon", "energy")

# Wavelength units, as the factor that turns them into ångström.
UNITS = {
    "angstrom": 1.0, "angstroms": 1.0, "aa": 1.0, "a": 1.0, "\u00e5": 1.0,
    "nm": 10.0, "nanometer": 10.0,
    "um": 1.0e4, "micron": 1.0e4, "microns": 1.0e4, "\u00b5m": 1.0e4, "micrometer": 1.0e4,
    "mm": 1.0e7, "cm": 1.0e8, "m": 1.0e10,
}

_PART = r"[A-Za-z0-9_+\-][A-Za-z0-9_.+\-]*"
IDENTIFIER = re.compile(rf"^{_PART}/{_PART}$")


class Refused(Exception):
    """An input the importer will not turn into a filter: the message names
    the file and, where there is one, the line."""


def unit_factor(unit, where):
    factor = UNITS.get(unit.strip().lower())
    if factor is None:
        raise Refused(f"{where}: unknown wavelength unit {unit!r} (one of Angstrom, nm, um, "
                      f"mm, cm, m)")
    return factor


def check_identifier(identifier, where):
    if not IDENTIFIER.match(identifier or ""):
        raise Refused(f"{where}: {identifier!r} is not a filter identifier of the form "
                      f"Facility/Instrument.Band (letters, digits, _ . + -)")
    return identifier


def number_text(value, single):
    """The shortest text that reads back as `value`: in single precision for a
    value held as one, else in double precision."""
    import numpy as np
    v = np.float32(value) if single else np.float64(value)
    return np.format_float_positional(v, unique=True, trim="0")


def check_points(path, rows, factor):
    """Checks the points of a curve, each (line, wavelength, transmission,
    single) with the source's values, and returns the records to write.
    `line` names where the point stands in the source ("line 12")."""
    import numpy as np
    if len(rows) < 2:
        raise Refused(f"{path}: the curve holds {len(rows)} point(s); a filter needs two or more")
    if len(rows) > MAX_POINTS:
        raise Refused(f"{path}: the curve holds {len(rows)} points; the tool reads at most "
                      f"{MAX_POINTS}")
    records = []
    previous = None
    for where, wavelength, transmission, single in rows:
        if not (math.isfinite(wavelength) and math.isfinite(transmission)):
            raise Refused(f"{path}, {where}: the wavelength and transmission must be finite "
                          f"numbers")
        if wavelength <= 0.0:
            raise Refused(f"{path}, {where}: wavelength {wavelength!r} is not positive")
        if transmission < 0.0:
            raise Refused(f"{path}, {where}: transmission {transmission!r} is negative")
        angstrom = float(wavelength) * factor
        held = np.float32(angstrom)
        if not np.isfinite(held):
            raise Refused(f"{path}, {where}: wavelength {angstrom!r} Å is beyond single "
                          f"precision")
        if previous is not None and held <= previous[1]:
            raise Refused(f"{path}, {where}: wavelength {float(held)!r} Å does not exceed the "
                          f"previous point's {float(previous[1])!r} Å ({previous[0]}): the "
                          f"wavelengths must strictly increase")
        previous = (where, held)
        exact = single and factor == 1.0
        records.append((number_text(wavelength if exact else angstrom, exact),
                        number_text(transmission, single)))
    return records


def read_curve(path):
    """The points of a two-column text file."""
    rows = []
    try:
        with open(path, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                text = line.strip()
                if not text or text.startswith("#"):
                    continue
                fields = text.replace(",", " ").split()
                if len(fields) != 2:
                    raise Refused(f"{path}, line {n}: expected two numbers (wavelength, "
                                  f"transmission), found {len(fields)} item(s)")
                try:
                    rows.append((f"line {n}", float(fields[0]), float(fields[1]), False))
                except ValueError:
                    raise Refused(f"{path}, line {n}: {text!r} is not two numbers") from None
    except UnicodeDecodeError as e:
        raise Refused(f"{path}: not a text file ({e.reason})") from None
    except OSError as e:
        raise Refused(f"{path}: cannot be read ({e.strerror})") from None
    return rows


def row_lines(path):
    """The line of each TR element of a VOTable's TABLEDATA, in order."""
    lines = []
    parser = xml.parsers.expat.ParserCreate()
    depth = {"tabledata": 0}

    def start(name, _attrs):
        local = name.rsplit(":", 1)[-1]
        if local == "TABLEDATA":
            depth["tabledata"] += 1
        elif local == "TR" and depth["tabledata"]:
            lines.append(parser.CurrentLineNumber)

    def end(name):
        if name.rsplit(":", 1)[-1] == "TABLEDATA":
            depth["tabledata"] -= 1

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    try:
        with open(path, "rb") as f:
            parser.ParseFile(f)
    except xml.parsers.expat.ExpatError as e:
        raise Refused(f"{path}, line {e.lineno}: not well-formed XML "
                      f"({xml.parsers.expat.ErrorString(e.code)})") from None
    except OSError as e:
        raise Refused(f"{path}: cannot be read ({e.strerror})") from None
    return lines


def read_votable(path):
    """The identifier, wavelength unit, weighting (or None) and points of a
    VOTable in the filter profile service's layout."""
    import numpy as np
    lines = row_lines(path)  # also refuses a file that is not XML, naming the line
    from astropy.io.votable import parse
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            table = parse(path).get_first_table()
    except Exception as e:  # astropy raises several types; its message names the line
        raise Refused(f"{path}: not a VOTable with a table ({e})") from None
    params = {p.name: p.value for p in table.params}

    def text(name):
        value = params.get(name)
        if value is None:
            return None
        if isinstance(value, bytes):
            value = value.decode("utf-8", "replace")
        return str(value.item() if hasattr(value, "item") else value).strip()

    identifier = text("filterID")
    unit = text("WavelengthUnit")
    detector = text("DetectorType")
    weighting = None
    if detector not in (None, ""):
        if detector not in ("0", "1"):
            raise Refused(f"{path}: DetectorType {detector!r} is neither 0 (energy counter) "
                          f"nor 1 (photon counter)")
        weighting = "photon" if detector == "1" else "energy"
    fields = [f.name for f in table.fields]
    names = {n.lower(): n for n in fields}
    if "wavelength" in names and "transmission" in names:
        columns = (names["wavelength"], names["transmission"])
    elif len(fields) >= 2:
        columns = (fields[0], fields[1])
    else:
        raise Refused(f"{path}: the table has {len(fields)} column(s); a filter needs a "
                      f"wavelength and a transmission column")
    if unit is None:
        unit = table.get_field_by_id_or_name(columns[0]).unit
        unit = str(unit) if unit is not None else None
    if not unit:
        raise Refused(f"{path}: no WavelengthUnit parameter and no unit on the wavelength "
                      f"column")
    data = table.array
    rows = []
    for k in range(len(data)):
        where = f"line {lines[k]}" if k < len(lines) else f"row {k + 1}"
        values = []
        for c in columns:
            v = data[c][k]
            if np.ma.is_masked(v) or np.ndim(v) != 0:
                raise Refused(f"{path}, {where}: the {c} cell is empty or not one number")
            values.append(v)
        single = all(np.asarray(data[c]).dtype == np.float32 for c in columns)
        rows.append((where, float(values[0]), float(values[1]), single))
    return identifier, unit, weighting, rows


def header(identifier, weighting, source, unit, detector, records, file_name):
    lam = [float(r[0]) for r in records]
    peak = max(float(r[1]) for r in records)
    lines = [
        f"# Filter {identifier}",
        f"# File {file_name}: 15 header records then one wavelength-transmission record per "
        f"point",
        f"# Identifier: {identifier}",
        f"# Weighting: {weighting}",
        f"# Source: {source}",
        f"# Wavelength unit: Angstrom (source unit: {unit})",
        f"# Detector type: {detector}",
        f"# Points: {len(records)}  range {lam[0]:.1f} to {lam[-1]:.1f} A  max transmission "
        f"{peak:g}",
        "# Imported by tools/import_filter.py",
    ]
    lines += ["# (header padding record)"] * (HEADER_RECORDS - len(lines))
    # Printable ASCII only: a record of the header is never read, but it stays one line.
    return [re.sub(r"[^\x20-\x7e]", "?", line) for line in lines]


def write_whole(target, text, replace):
    """Writes `text` to `target` under a temporary name beside it, then renames."""
    folder = os.path.dirname(target) or "."
    if os.path.exists(target) and not replace:
        raise Refused(f"{target}: already there (--replace to overwrite it)")
    os.makedirs(folder, exist_ok=True)
    temporary = f"{target}.{socket.gethostname()}.{os.getpid()}.part"
    try:
        with open(temporary, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Turn a filter curve into a filter file of the tool and a filter library "
                    "entry.")
    parser.add_argument("kind", choices=("votable", "curve"),
                        help="votable: a VOTable in the filter profile service's layout; "
                             "curve: two columns of text")
    parser.add_argument("source", help="the file to import")
    parser.add_argument("--id", dest="identifier",
                        help="the filter's identifier, Facility/Instrument.Band (a VOTable's "
                             "filterID by default)")
    parser.add_argument("--unit", help="the wavelength unit of a curve (Angstrom, nm, um, ...)")
    parser.add_argument("--weighting", choices=WEIGHTINGS,
                        help="photon or energy; a VOTable's DetectorType by default")
    parser.add_argument("--library", help=f"the library folder (default ${LIBRARY_VARIABLE})")
    parser.add_argument("--output", help="write the filter file here instead of the library")
    parser.add_argument("--replace", action="store_true", help="replace an existing file")
    args = parser.parse_args(argv)

    try:
        if args.kind == "votable":
            identifier, unit, declared, rows = read_votable(args.source)
            if args.unit:
                unit = args.unit
            identifier = args.identifier or identifier
            if not identifier:
                raise Refused(f"{args.source}: no filterID parameter; give --id")
            weighting = args.weighting or declared or "energy"
            if args.weighting:
                detector = "given by the user"
            elif declared == "photon":
                detector = "DetectorType 1 (photon counter)"
            elif declared == "energy":
                detector = "DetectorType 0 (energy counter)"
            else:
                detector = "not declared (energy)"
            source = f"{os.path.basename(args.source)} (VOTable, filterID {identifier})"
        else:
            missing = [o for o, v in (("--id", args.identifier), ("--unit", args.unit),
                                      ("--weighting", args.weighting)) if not v]
            if missing:
                parser.error(f"a curve needs {', '.join(missing)}")
            identifier, unit, weighting = args.identifier, args.unit, args.weighting
            rows = read_curve(args.source)
            detector = "given by the user"
            source = f"{os.path.basename(args.source)} (two-column text)"
        check_identifier(identifier, args.source)
        factor = unit_factor(unit, args.source)
        records = check_points(args.source, rows, factor)
        if args.output:
            target = args.output
        else:
            library = args.library or os.environ.get(LIBRARY_VARIABLE)
            if not library:
                parser.error(f"give --library or --output, or set {LIBRARY_VARIABLE}")
            target = os.path.join(library, identifier + ".dat")
        lines = header(identifier, weighting, source, unit, detector, records,
                       os.path.basename(target))
        lines += [f"{w} {t}" for w, t in records]
        write_whole(target, "\n".join(lines) + "\n", args.replace)
    except Refused as e:
        print(f"import_filter: {e}; nothing written", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"import_filter: cannot write {e.filename}: {e.strerror}; nothing written",
              file=sys.stderr)
        return 1
    print(f"{target}: {identifier}, {len(records)} points, {weighting} weighting")
    return 0


if __name__ == "__main__":
    sys.exit(main())
