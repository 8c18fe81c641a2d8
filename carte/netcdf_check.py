#!/usr/bin/env python3
"""Maps an example with carte and checks massbal.nc against the result file, read here.

    netcdf_check.py CARTE EXAMPLE_DIR [FILE8B]

The example folder holds input1.txt and the points file.  With FILE8B the run makes a fresh
massbal in a copy of the folder; without it a massbal already beside the example is used.
carte maps it with --crs EPSG:25832 --units "m w.e.".  The result file is parsed here on its
own, from its fixed columns, and every cell and year of it is compared with what xarray
gives from the NetCDF file (and the raw variables with what netCDF4 reads): the value, the
year code, the mean height, the coordinates, the missing cells and years, the CRS and the
attributes; and every year's time lies within its balance year's bounds, a calendar year here.
Exit status 0 when everything matches, 1 otherwise, a missing module included.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

import netCDF4
import numpy
import xarray

NODATA = -9999.0


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def number(text):
    """A field of the result file: None where it is not a number (asterisks, NaN, Inf)."""
    try:
        v = float(text)
    except ValueError:
        return None
    return v if math.isfinite(v) else None


def parse_result(path):
    """The years and the cells [(x, y, z, values, codes)] of a result file."""
    with open(path, "rb") as f:
        lines = [l.decode("ascii").rstrip("\r\n") for l in f]
    while lines and not lines[-1].strip():
        lines.pop()
    years = [int(t) for t in lines[0].split()]
    n = len(years)
    cells, i = [], 1

    def take(count, convert):
        nonlocal i
        fields = []
        while len(fields) < count:
            if i >= len(lines):
                fail(path + ": ends inside a cell")
            fields += lines[i].split()
            i += 1
        return [convert(t) for t in fields]

    while i < len(lines):
        x, y, z = take(3, number)
        values = take(n, number)
        codes = take(n, int)
        cells.append((x, y, z, values, codes))
    return years, cells


def main():
    if len(sys.argv) < 3:
        fail("usage: netcdf_check.py CARTE EXAMPLE_DIR [FILE8B]")
    carte, example = os.path.abspath(sys.argv[1]), sys.argv[2]
    file8b = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3] else None
    with tempfile.TemporaryDirectory() as work:
        shutil.copytree(example, work, dirs_exist_ok=True)
        if file8b:
            for name in ("massbal", "massbaln"):
                if os.path.exists(os.path.join(work, name)):
                    os.remove(os.path.join(work, name))
            run = subprocess.run([file8b], cwd=work, capture_output=True, text=True)
            if run.returncode != 0:
                fail("file8b failed: " + run.stderr)
        result = os.path.join(work, "massbal")
        if not os.path.exists(result):
            fail("no file8b in the build and no massbal beside " + example)
        maps = os.path.join(work, "maps")
        run = subprocess.run([carte, "--crs", "EPSG:25832", "--units", "m w.e.", "--out", maps,
                              result], capture_output=True, text=True)
        if run.returncode != 0:
            fail("carte failed: " + run.stderr)
        check(os.path.join(maps, "massbal.nc"), result)


def check(nc, result):
    years, cells = parse_result(result)
    ds = xarray.open_dataset(nc)
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    expect(set(ds.dims) == {"time", "y", "x", "nv"}, "dimensions %s" % dict(ds.dims))
    expect(ds["value"].dims == ("time", "y", "x"), "value on %s" % (ds["value"].dims,))
    expect(ds["year"].dims == ("time",), "year on %s" % (ds["year"].dims,))
    expect([int(v) for v in ds["year"].values] == years, "years differ")
    # The time decodes to dates: each the middle of its calendar year, within its bounds.
    bounds = ds["time_bnds"].values
    for k, year in enumerate(years):
        t = ds["time"].values[k]
        expect(bounds[k][0] < t < bounds[k][1], "%d: time %s not within %s" % (year, t, bounds[k]))
        expect(str(bounds[k][0])[:10] == "%04d-01-01" % year, "%d begins %s" % (year, bounds[k][0]))
        expect(str(bounds[k][1])[:10] == "%04d-01-01" % (year + 1), "%d ends %s" % (year, bounds[k][1]))
        expect(int(ds["year"].sel(time=str(year)).values[0]) == year, "%d: not found by its date" % year)
    expect(ds.attrs.get("Conventions") == "CF-1.8", "Conventions %r" % ds.attrs.get("Conventions"))
    expect(ds.attrs.get("source_file") == result, "source_file %r" % ds.attrs.get("source_file"))
    expect(ds.attrs.get("program") == "carte", "program %r" % ds.attrs.get("program"))
    expect(ds["value"].attrs.get("units") == "m", "units %r" % ds["value"].attrs.get("units"))
    expect(ds["value"].attrs.get("units_as_given") == "m w.e.",
           "units_as_given %r" % ds["value"].attrs.get("units_as_given"))
    expect(ds["value"].attrs.get("grid_mapping") == "crs", "no grid_mapping crs on value")
    wkt = ds["crs"].attrs.get("crs_wkt", "")
    expect("UTM zone 32N" in wkt and "25832" in wkt, "crs_wkt %r" % wkt[:60])
    expect(ds["crs"].attrs.get("spatial_ref") == wkt, "spatial_ref differs from crs_wkt")

    xs, ys = ds["x"].values, ds["y"].values
    expect(all(numpy.diff(xs) > 0) and all(numpy.diff(ys) > 0), "coordinates not ascending")
    value, code, z = ds["value"].values, ds["code"].values, ds["z"].values
    seen = numpy.zeros((len(ys), len(xs)), dtype=bool)
    compared = 0
    for (x, y, zc, values, codes) in cells:
        col = int(numpy.argmin(abs(xs - x)))
        row = int(numpy.argmin(abs(ys - y)))
        # The result file prints the centres the sweep formed with two decimals.
        if abs(xs[col] - x) > 0.005 + 1e-9 or abs(ys[row] - y) > 0.005 + 1e-9:
            problems.append("cell (%.2f, %.2f) has no centre in x, y" % (x, y))
            continue
        seen[row, col] = True
        if zc is None:
            expect(math.isnan(z[row, col]), "z at (%.2f, %.2f) should be missing" % (x, y))
        else:
            expect(z[row, col] == zc, "z at (%.2f, %.2f): %r, file %r" % (x, y, z[row, col], zc))
        for k, year in enumerate(years):
            got = value[k, row, col]
            want = values[k] if codes[k] == 1 else None
            if want is None:
                expect(math.isnan(got), "%d (%.2f, %.2f): %r, file none" % (year, x, y, got))
            else:
                expect(got == want, "%d (%.2f, %.2f): %r, file %r" % (year, x, y, got, want))
            expect(code[k, row, col] == codes[k], "%d (%.2f, %.2f): code %r, file %r"
                   % (year, x, y, code[k, row, col], codes[k]))
            compared += 1
    # Cells not in the file hold nothing.
    expect(numpy.isnan(value[:, ~seen]).all(), "values in cells the file does not hold")
    expect(numpy.isnan(code[:, ~seen]).all(), "codes in cells the file does not hold")
    expect(numpy.isnan(z[~seen]).all(), "heights in cells the file does not hold")
    ds.close()

    # The raw file: the fill value and its type, as a reader without CF decoding sees them.
    raw = netCDF4.Dataset(nc)
    raw.set_auto_mask(False)
    expect(raw["value"]._FillValue == NODATA, "_FillValue %r" % raw["value"]._FillValue)
    expect(raw["value"].dtype == numpy.float64, "value is %s" % raw["value"].dtype)
    expect((raw["value"][:] == NODATA).sum() == numpy.isnan(value).sum(),
           "fill values differ from the missing values")
    raw.close()

    if problems:
        fail("%s: %d mismatches, first: %s" % (nc, len(problems), "; ".join(problems[:5])))
    print("netcdf_check: %d cells by %d years of %s match %s"
          % (len(cells), len(years), os.path.basename(result), os.path.basename(nc)))


if __name__ == "__main__":
    main()
