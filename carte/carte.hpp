// carte: maps of a gridding run.
//
// carte reads one result file of a run ("massbal" or "massbaln") together with the parameters
// file of the same run ("input1.txt") and writes, into an output folder:
//   YEAR.asc      per year, an ESRI ASCII grid over the run's whole grid, the year's mean in
//                 every accepted cell with data and kNodata elsewhere, top row first;
//   cells.csv     one row per accepted cell and year: x,y,z,year,value,code;
//   YEAR.svg      per year, an SVG map of the cells on a colour scale centred on zero that is
//                 shared by every year of the run, with a colour bar, axes and the year as title;
//   overview.svg  every year as a small map on the same scale;
//   YEAR.prj      beside every grid, when a coordinate reference system is known: its WKT;
//   NAME.tif      the GeoTIFF stack of the result file NAME: one band per year, described by
//                 the year, NoData kNodata, the CRS when known, tiled, DEFLATE-compressed;
//   NAME_years.tif one band: the number of years with a value in each written cell;
//   NAME.nc       a CF-1.8 NetCDF-4 file of the values, year codes and mean heights on the
//                 dimensions time (the balance years, with bounds), y and x, with a `crs` grid
//                 mapping when the CRS is known;
//   NAME.gpkg     a GeoPackage: the layer "cells" (a square per written cell, a column per
//                 year) and, with the points, the layer "stakes" (a point per record).
//
// The CRS is the run's: crs.txt beside the parameters, else the CRS file of the run's point
// file (tool's CRS module reads both); a --crs that contradicts it is refused, and so is a CRS
// whose area of use does not hold the grid.
//
// The parameters, the sweep and the result file are read with the run's own routines
// (run/run.hpp), so carte takes every value and every cell exactly as the run made them and
// refuses what the run refuses.  A value printed as asterisks, NaN or Inf is not a number: it
// becomes kNodata in the grids and an empty field in the CSV, and is counted.
//
// Statuses.  Nothing here throws across the interface: a routine that can fail returns false
// and sets its `error` to one line "FILE:LINE: cause" (or "FILE: cause"); `run` prefixes it
// with "carte: ", prints it on standard error and returns the exit status 2.
#ifndef FILE8B_CARTE_CARTE_HPP_
#define FILE8B_CARTE_CARTE_HPP_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.hpp"
#include "tool/tool.hpp"

namespace carte {

// The NODATA value of the grids: far outside what a value field of six columns can hold
// (-99.99 to 999.99), so it never stands for a real value.
inline constexpr int kNodata = -9999;

using run::Cell;
using run::has_value;
using run::Result;

// The regular lattice the run's grid lies on, as a raster: cell (col, row) has its centre at
// (xorig + col * pas, yorig + row * pas); row 0 is the southernmost row.  The run's sweep
// forms its centres as running sums of `pas`, which can differ from these in the last bits;
// the raster places each written cell by its place in the sweep, not by its coordinates.
// `xs` and `ys` are the centres as the sweep forms them (for the NetCDF coordinates), and
// `visited` tells which raster cells the sweep visits (row by row from the bottom).
struct Grid {
  double xorig = 0, yorig = 0, pas = 1;
  int ncols = 1, nrows = 1;
  std::vector<double> xs, ys;
  std::vector<std::uint8_t> visited;
  bool is_visited(int col, int row) const {
    return visited.empty() || visited[static_cast<std::size_t>(row) * ncols + col] != 0;
  }
  double x_centre(int col) const { return xorig + col * pas; }
  double y_centre(int row) const { return yorig + row * pas; }
  double xll() const { return xorig - pas / 2; }  // lower-left corner of the grid
  double yll() const { return yorig - pas / 2; }
  double width() const { return ncols * pas; }
  double height() const { return nrows * pas; }
};

// The raster of a run's sweep: as many columns as its longest row has cells, and rows from
// yorig up to its last row (at least one of each).
Grid grid_of(const run::Params& params, const run::Sweep& sweep);

// The ESRI ASCII grid of year index k: header, then grid.nrows lines of grid.ncols values,
// the top row first, with two decimals, and kNodata where has_value is false.
std::string ascii_grid(const Result& result, const Grid& grid, int k);

// The table of every cell and year: "x,y,z,year,value,code", x, y, z and value with two
// decimals; z and value are empty when not a number, value also when the code is 0.
std::string cells_csv(const Result& result);

// The percentile of |value| that sets the default colour range.
inline constexpr double kRangePercentile = 95;

// The `percentile` (0 to 100, nearest rank) of |value| over every cell and year with a value;
// 100 gives the largest.  1 when there is no value or the percentile is 0.
double scale_limit(const Result& result, double percentile = 100);

// The colour range of the maps: values from lo to hi take the scale's colours, zero in the
// middle when lo < 0 < hi; values beyond take the end colours.
struct Range {
  double lo = -1, hi = 1;
};

// The default range: symmetric about zero at kRangePercentile of |value|.
Range default_range(const Result& result);

// Reads "LO,HI" (two numbers, LO below HI) into `range`; false with `error` set otherwise.
bool parse_range(std::string_view text, Range* range, std::string* error);

// The number of values of year index k (of every year when k < 0) below range.lo and above
// range.hi.
struct Beyond {
  int below = 0, above = 0;
};
Beyond beyond(const Result& result, int k, const Range& range);

// Reads every record of the point data file `path` with the run's read of a point record (on
// unit run::kPointUnit, disconnected afterwards).  False with `error` set to the reader's
// located message when the file cannot be opened or a record does not read.
bool read_points(const std::string& path, std::vector<run::Point>* points, std::string* error);

// The run's coordinate reference system (tool's).
using tool::Crs;

// What the maps say about the run besides its cells.
struct MapLabels {
  std::string source;  // the result file's name, e.g. "massbal"
  std::string crs;     // the CRS's name, empty when none is known
  std::string units;   // the unit of the values, empty when not given
  std::string title;   // what the maps are of (the glacier); empty: the result file's name

  // The heading of the maps: the title with the result file's name, or the name alone.
  std::string heading() const {
    return title.empty() || title == source ? source : title + " (" + source + ")";
  }
};

// The SVG map of year index k on the colour range: one <rect class="cell"> per cell with a
// value, one <rect class="nodata"> per other written cell, one <rect class="unwritten"> per
// cell of the sweep the run did not write; with `points`, one <circle class="point"> per
// record of the year within the grid, filled with the colour of its value on the range and
// outlined.  A colour bar with the unit and the values beyond the range, a legend of every
// kind of cell drawn, axes, a scale bar, a north arrow and the CRS.
std::string map_svg(const Result& result, const Grid& grid, int k, const Range& range,
                    const MapLabels& labels, const std::vector<run::Point>* points = nullptr);

// Every year as a small map on the colour range, with one colour bar and legend; the cells
// are drawn as in map_svg, without points.
std::string overview_svg(const Result& result, const Grid& grid, const Range& range,
                         const MapLabels& labels);

// The unit of the values as CF's NetCDF files take it: a unit UDUNITS parses.  A balance in
// metres of water equivalent is given as the length ("m") with `water_equivalent` set, which
// the variable's long_name says: CF's units have no water equivalent, and "kg m-2" would take
// values a thousand times those of the run's files.  Empty `units` when none was given.
struct CfUnit {
  std::string units;
  bool water_equivalent = false;
};

// The CF form of the unit `given` with --units: a length followed by a water-equivalent
// ending ("m w.e.", "mm w.e", "m we", "m water equivalent") gives the length; any other text
// must parse as a unit of UDUNITS and is taken as it is.  False with `error` set otherwise.
bool cf_unit(std::string_view given, CfUnit* unit, std::string* error);

// The span of a balance year, from `begin` to `end` in days since 1970-01-01.
struct YearSpan {
  std::int64_t begin = 0, end = 0;
};

// The spans of every year of a run, and how they were found (a sentence for the file).
struct BalanceYears {
  std::vector<YearSpan> spans;
  bool from_periods = false;
  std::string note;
};

// The spans of `years`: from `periods` (the periods file at `periods_path`) where it lists
// the year; a year it does not list takes the dates of the nearest year it lists (the earlier
// of two as near), moved by whole years; without periods, calendar years.  False with `error`
// set when the middle of a year's span does not come after that of the year before it.
bool balance_years(const std::vector<std::int32_t>& years, const std::vector<tool::Period>& periods,
                   const std::string& periods_path, BalanceYears* out, std::string* error);

// What the GIS files say about where they come from.
struct GisLabels {
  std::string source;   // the result file's path
  std::string params;   // the parameters file's path
  std::string title;    // what the files are of (the glacier), empty when not given
  std::string units;    // the unit of the values as given, empty when not given
  CfUnit cf_unit;       // the same as CF takes it
  std::string program;  // "carte"
};

// The number of years in which `cell` holds a value.
int years_with_value(const Cell& cell);

// The GIS files are made whole in memory and handed back as `bytes`, for the caller to write:
// a disk that fills up then fails the write with the system's cause.  `shown` names the file
// in messages.  Each is false with `error` set when GDAL or the netCDF library fails.

// The GeoTIFF stack of every year (see NAME.tif above).
bool geotiff_file(const Result& result, const Grid& grid, const Crs& crs, const GisLabels& labels,
                  const std::string& shown, std::string* bytes, std::string* error);

// The one-band GeoTIFF of the number of years with a value per written cell, NoData -1 for
// cells not written.
bool years_geotiff_file(const Result& result, const Grid& grid, const Crs& crs,
                        const GisLabels& labels, const std::string& shown, std::string* bytes,
                        std::string* error);

// The CF-1.8 NetCDF-4 file (see NAME.nc above and README.md for its layout): the values,
// year codes and mean heights on the grid, the balance years of `years` as time with bounds,
// the cells' bounds, and the CRS as a grid mapping when known; DEFLATE-compressed.
bool netcdf_file(const Result& result, const Grid& grid, const Crs& crs, const GisLabels& labels,
                 const BalanceYears& years, const std::string& shown, std::string* bytes,
                 std::string* error);

// The name of the column of `year` in the GeoPackage's layer of cells: "year_1963".
std::string year_column(std::int32_t year);

// The GeoPackage (see NAME.gpkg above): the layer "cells", with `points` the layer "stakes".
bool geopackage_file(const Result& result, const Grid& grid, const Crs& crs,
                     const std::vector<run::Point>* points, const std::string& shown,
                     std::string* bytes, std::string* error);

// Whether `name` is one of the files carte writes into its output folder, or a side file GDAL
// makes beside them: only a folder of these is replaced.
bool carte_writes(std::string_view name);

// The program: reads the options and the files, writes the outputs through a temporary folder
// and moves them into the output folder only when all are written.  Reports on `out`, and
// on `err` on failure.  Returns the exit status: 0, or 2 after any failure.
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace carte

#endif  // FILE8B_CARTE_CARTE_HPP_
