// carte: maps of a gridding run.
//
// carte reads one result file of a run ("massbal" or "massbaln") together with the parameters
// file of the same run ("input1.txt") and writes, into an output folder:
//   YEAR.asc      per year, an ESRI ASCII grid over the run's whole grid, the year's mean in
//                 every accepted cell with data and kNodata elsewhere, top row first;
//   cells.csv     one row per accepted cell and year: x,y,z,year,value,code;
//   YEAR.svg      per year, an SVG map of the cells on a colour scale centred on zero that is
//                 shared by every year of the run, with a colour bar, axes and the year as title;
//   overview.svg  every year as a small map on the same scale.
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
struct Grid {
  double xorig = 0, yorig = 0, pas = 1;
  int ncols = 1, nrows = 1;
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

// The half-width of the colour scale: the largest |value| over every cell and year with a
// value, or 1 when there is none or it is 0.
double scale_limit(const Result& result);

// What the maps say about the run in their titles.
struct MapLabels {
  std::string source;  // the result file's name, e.g. "massbal"
};

// The SVG map of year index k on the scale -limit..+limit: one <rect class="cell"> per cell
// with a value, one <rect class="nodata"> per other accepted cell.
std::string map_svg(const Result& result, const Grid& grid, int k, double limit,
                    const MapLabels& labels);

// Every year as a small map on the scale -limit..+limit, with one colour bar; the cells are
// drawn as in map_svg.
std::string overview_svg(const Result& result, const Grid& grid, double limit,
                         const MapLabels& labels);

// The program: reads the options and the files, writes the outputs through a temporary folder
// and moves them into the output folder only when all are written.  Reports on `out`, and
// on `err` on failure.  Returns the exit status: 0, or 2 after any failure.
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace carte

#endif  // FILE8B_CARTE_CARTE_HPP_
