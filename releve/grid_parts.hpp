// The pieces of `releve grid` and `releve grid --check`: the grid in plain words, and the files
// carried from beside the point file to beside input1.txt.
#ifndef FILE8B_RELEVE_GRID_PARTS_HPP_
#define FILE8B_RELEVE_GRID_PARTS_HPP_

#include <cstdint>
#include <string>
#include <vector>

#include "releve/fate.hpp"
#include "releve/place.hpp"
#include "run/run.hpp"

namespace tool {
class Program;
}  // namespace tool

namespace releve {
struct GridOptions;
}  // namespace releve

namespace releve::detail {

// --- The grid in words (grid_words.cpp) ------------------------------------------------------

// Whether every row of the sweep has the same number of cells.
bool even_rows(const run::Sweep& s);

// Whether `extent` is a whole number of steps, so that the strict test of the sweep's last
// running sum against it is a tie that rounding decides; sets `steps` to that number.
bool ties(double extent, double pas, long long* steps);

// Groups of consecutive rows of the same length: "row 1 has 0 cells, rows 2 to 5 have 1".
std::string row_lengths(const run::Sweep& s);

// The box of the grid's cells, from the lower-left corner to the upper-right one.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Box box_of(const run::Params& p, const run::Sweep& s);

// What the grid of `p` and its sweep `s` is, in the lines that both `grid` and `grid --check`
// print: cells, corners, centres, years, point file, factor.
std::string describe(const run::Params& p, const run::Sweep& s);

// "2 groups far apart (222 records in x 440000 to 445000 and y 7390000 to 7395000; 84 records
// in ...)", the first three groups named.
std::string groups_text(const std::vector<Group>& groups);

// The summary's line on how a grid placed on the records has its corner.
std::string placed_line(const Placement& p, double step, double margin);

// Where the run puts the records of the point file in the grid.
struct Held {
  bool counted = false;  // false: the point file is not there yet
  Fates fates;
  std::int64_t years_out = 0;  // records with a year outside the run's years
};

// The summary's line on where the records go, with what to do about those the grid loses.
std::string records_line(const Held& held, const run::Params& p, const std::string& points,
                         bool corner_given);

// --- The files beside input1.txt (carry.cpp) ----------------------------------------------

// A file the import wrote beside the point file, carried beside input1.txt under the name
// carte and bilan read there.
struct Carried {
  std::string from, to;
  bool there = false;   // `from` is there, and its bytes are in `content`
  std::string content;  // carried byte for byte
  std::string line;     // what the summary says of it
};

// The point file's CRS file and periods file, read and checked: a CRS that does not read, or
// whose area of use does not hold the grid of `p` and `s`, is an error; so is a point file
// whose name is the name of one of the files written beside input1.txt.
struct Carry {
  Carried crs, periods;
};
bool carry(const GridOptions& o, const std::string& points, const run::Params& p,
           const run::Sweep& s, Carry* carry, std::string* error);

// Writes the carried files and then `o.out` with `text`, each through a temporary file renamed
// into place; an existing output is replaced unless the program keeps it (--no-clobber), and an
// empty o.out, as file8b leaves one, counts as none.  Under --no-clobber nothing is written
// when any output would be refused.
bool write_grid(const GridOptions& o, const std::string& text, const Carry& carry,
                tool::Program& program, std::string* error);

}  // namespace releve::detail

#endif  // FILE8B_RELEVE_GRID_PARTS_HPP_
