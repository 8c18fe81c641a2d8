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
// The result file is read by its fixed columns: a header of years under "(80(i6,1x))", then
// per accepted cell a position line "(f10.2,2x,f10.2,2x,f10.2)", a values line
// "(80(f6.2,1x))" and a codes line "(2x,80(i1,6x))", each of them going on to a further line
// after every 80 items.  A value printed as asterisks, NaN or Inf is not a number: it becomes
// kNodata in the grids and an empty field in the CSV, and is counted.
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

namespace carte {

// The NODATA value of the grids: far outside what a value field of six columns can hold
// (-99.99 to 999.99), so it never stands for a real value.
inline constexpr int kNodata = -9999;
// Items on one line of the header, values and codes lines before the next line begins.
inline constexpr int kItemsPerLine = 80;
// The largest grid carte maps (rows times columns); a run visits at most 4000 cells, so a
// larger grid can only come from parameters that are not those of a run.
inline constexpr long kMaxCells = 1000000;

// The parameters of a run, as its six free-form reads of "input1.txt" give them.
struct Params {
  double coef0 = 0, coef1 = 0, coef2 = 0, divis = 0;  // read 1: normalisation polynomial
  double xorig = 0, yorig = 0;                        // read 2: centre of the first cell
  double pas = 0, xetend = 0, yetend = 0;             // read 3: step and extents
  std::string point_file;                             // read 4: 14 characters, blank-padded
  std::int32_t first_year = 0;                        // read 5
  std::int32_t nannee = 0;                            // read 6: number of years
};

// Reads the parameters file `path` the way the run reads it.  Fails when the file cannot be
// opened, ends before the sixth read, or holds a value of the wrong kind.
bool read_params(const std::string& path, Params* out, std::string* error);

// The run's grid: cell (col, row) has its centre at (xorig + col * pas, yorig + row * pas);
// row 0 is the southernmost row.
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

// Works out the grid that the run's sweep covers: as many columns as the longest row of the
// sweep has cells (at least 1), as many rows as the sweep visits.  The rows are counted by
// the same repeated additions of `pas` as the sweep makes.  Fails when xorig, yorig, pas or
// an extent is not a finite number, pas is not positive, or the grid exceeds kMaxCells.
bool make_grid(const Params& params, std::string_view params_name, Grid* out, std::string* error);

// One accepted cell of a result file.
struct Cell {
  int line = 0;                     // line of its position line in the result file
  int col = 0, row = 0;             // its place in the grid
  double x = 0, y = 0;              // its centre as printed
  double z = 0;                     // its mean z as printed; NaN when not a number
  std::vector<double> values;       // per year: the value as printed; NaN when not a number
  std::vector<std::uint8_t> codes;  // per year: 1 with data, 0 without
};

// The content of a result file.
struct Result {
  std::vector<std::int32_t> years;
  std::vector<Cell> cells;  // in the order of the file, which is the sweep order
  int not_numbers = 0;      // values printed as asterisks, NaN or Inf
  int z_not_numbers = 0;    // mean z printed as asterisks, NaN or Inf
};

// Whether the cell holds a value for year index k: code 1 and a value that is a number.
bool has_value(const Cell& cell, int k);

// Reads the result file text `text`, named `name` in messages, of a run with `params` (read
// from the file `params_name`) and `grid`.  Line ends are CR LF or LF.  Fails, naming the line and
// the offending text, when a line does not have the layout of its kind, a field does not read, the
// years differ from those of `params`, a cell does not lie on a centre of `grid`, cells are out of
// the sweep order, or the file ends inside a cell.  Lines of blanks at the end of the file are
// passed over.
bool parse_result(std::string_view name, std::string_view text, std::string_view params_name,
                  const Params& params, const Grid& grid, Result* out, std::string* error);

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
