// releve: the way from a stake table to a point data file that file8b reads, and the checks
// of what a run will make of it.
//
// Three subcommands of one program:
//   import  reads a table (CSV with a header row, or any table GDAL's vector layer reads:
//           .xlsx, .ods, GeoPackage, a shapefile of points) and writes a point data file of
//           one record a line, `year x y z value`, CR LF, each value copied as the text of
//           its field, so the run reads exactly what the table said;
//   check   reads "input1.txt" and the point data file with the run's own reader, sweep and
//           cell tests (run/run.hpp) and reports, record by record, what the run will make of
//           them: records misread over two lines, dropped values, lines that are not records,
//           records on a cell edge or outside the grid, values the zero rule leaves out, the
//           cells written, and what the import found;
//   grid    writes an "input1.txt" placed on the records of a point file so that none lies on
//           a cell edge, or from a corner or centre, a step and a number of cells, with
//           extents that give exactly that many cells and no tie, and carries the point
//           file's CRS and periods beside it; with `--check` it says in plain words what an
//           existing one makes.
//
// Statuses.  Nothing throws across this interface.  Each subcommand returns its exit status
// and reports through the program's frame (tool/tool.hpp): results on its standard output,
// notes on its standard error (both silenced by --quiet), each failure as one line
// "releve: FILE, line N: cause" (or "releve: FILE: cause").  Status 0 is success; 2 is a
// failure that stops the subcommand (a usage error, a file that cannot be read or written, a
// value that does not convert); `check` and `grid --check` return 1 when they found something
// the run would misread, lose or refuse.
#ifndef FILE8B_RELEVE_RELEVE_HPP_
#define FILE8B_RELEVE_RELEVE_HPP_

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {
class Program;
}  // namespace tool

namespace releve {

inline constexpr int kSuccess = 0;
inline constexpr int kFound = 1;    // check: something would be misread or refused
inline constexpr int kFailure = 2;  // the subcommand could not do its work

// --- import ------------------------------------------------------------------------------

struct ImportOptions {
  std::string table;           // the table to read
  std::string map;             // a column map: a shipped one by name ("nve") or a file; empty: none
  std::string glacier;         // keep the rows of this glacier (the map's glacier column)
  std::string season;          // the map's season to read; empty: annual
  std::string layer;           // its layer (sheet, table of a GeoPackage); empty: the first
  std::string separator;       // CSV: "comma", "semicolon", "tab"; empty: the map's, or found
  std::string year;            // column of the year (an integer) ...
  std::string year_of_date;    // ... or of a date whose calendar year is the year
  std::string x, y, z, value;  // columns, each a comma-separated list of fall-backs
  std::vector<std::pair<std::string, std::string>> where;  // COL=VALUE filters
  bool decimal_comma = false;                              // "-1,2" is -1.2
  std::string from_crs, to_crs;  // the CRS of x and y, and the one to write
  double resolution = 0;         // of reprojected coordinates; 0: the map's (0.01)
  bool allow_degrees = false;    // write longitude and latitude
  bool strict = false;           // an empty required field is an error
  bool lenient_quotes = false;   // a quote that does not close is a character
  long long show = 0;            // print how the first N rows are read, and write nothing
  std::string report;            // the findings as lines for people; empty: none
  std::string out;               // the point file to write; empty or "-": standard output
};

// The files the import writes beside the point file P: P.findings, what it found, a header
// line "# releve import of TABLE" then KIND<TAB>RECORD<TAB>PLACE<TAB>DETAIL a line; P.periods,
// when the records' dates are known, a header "# year<TAB>begin<TAB>end<TAB>records" then a
// line a balance year with the median begin and end dates (yyyy-mm-dd) of its records; and P.crs
// (tool::crs_sidecar), the CRS of the records, when it is known.
inline constexpr char kFindingsSuffix[] = ".findings";
inline constexpr char kPeriodsSuffix[] = ".periods";

// The kinds of finding in P.findings: fallback, no-height, empty, duplicate,
// dates-out-of-order, nodata-like, implausible, height-outside-glacier, period.
extern const char* const kFindingKinds[];
extern const int kFindingKindCount;

// The calendar year of a date written as "dd.mm.yyyy", "dd/mm/yyyy", "yyyy-mm-dd",
// "yyyy/mm/dd" or "yyyymmdd", each optionally followed by a time after a blank or 'T'; false
// when `text` is none of these or not a day of the calendar.
bool year_of_date(std::string_view text, int* year);

// Reads `o.table` as the column map `o.map` describes it, the options over the map, and
// writes its rows that pass the filters as records "year x y z value", CR LF.  A table is a
// CSV (its comment lines and skipped lines passed over, its separator given or found) or a
// spreadsheet, GeoPackage or shapefile that GDAL opens with one of the drivers the import
// names, never another.  Keeps rows of `o.glacier` and whose `where` columns hold one of their
// given values (the values of one column are alternatives, different columns must all
// match).  Each field is taken from the first of its columns that holds a value that is not a
// no-data code; a row whose year, x, y or value is empty, or whose period does not fit the
// season, is left out and counted (with `strict`, an empty field is an error); a row without
// a height is kept with z 0.  Values are converted to m w.e. from the map's unit; coordinates
// are copied as their text, or taken into one CRS (--to-crs, else that of most rows) and
// rounded to the map's resolution; a CRS in degrees is refused unless `allow_degrees`.  A field
// that does not read (a number, an integer year, a date) or a quote that does not close ends
// the import with one line naming the line (CSV) or row, the column and the text; so does a
// table that leaves no record, naming what left nothing.  Writes the point file through a
// temporary file renamed into place (the program's policy decides whether an existing one is
// replaced), then the files beside it, and ends with a summary of at most ten lines on
// standard error.  A table "-" is read from standard input.
int import_table(const ImportOptions& o, tool::Program& program);

// --- check -------------------------------------------------------------------------------

struct CheckOptions {
  std::string params = "input1.txt";
  std::string points;  // empty: the point file named in `params`, from the folder of `params`
  std::string list;    // a kind of record, cell or finding to list (see kListKinds); empty: none
  std::vector<std::string> allow;  // kinds of lost records accepted (see kAllowKinds)
};

// The kinds `--list` takes, each with what it lists, and the kinds of lost records `--allow`
// accepts.  The kinds of the import's findings are among those of `--list`; a findings file
// may hold others, which `--list` takes too.
struct ListKind {
  const char* name;
  const char* what;
};
extern const ListKind kListKinds[];
extern const int kListKindCount;
extern const ListKind kAllowKinds[];
extern const int kAllowKindCount;

// Reads the parameters with run::read_setup (an empty file, as file8b leaves one it does not
// find, is refused as none), then the point file record by record on unit 11 with the run's
// reader, finds each record's cells with run::find_cells and adds it with run::add_record, and
// closes every cell with run::close_cell, as the run does; reads the import's findings file
// P.findings beside the point file P when it is there (a line "# releve import of TABLE",
// then one finding a line: KIND, RECORD, PLACE and DETAIL separated by tabs).  Writes on
// standard output a line naming the grid (cells visited, rows, step, years) and the point
// file, then one line for each finding that the run would misread (values from two lines, more
// than five values, a last record cut short, a line that is not a record, CR-only line ends)
// and for each remark dropped after the values, the records, cells or findings of kind
// `o.list` when given, then the summary line
//   979 records: 973 in a cell (0 in two), 6 on a cell edge, 0 outside the grid, 0 outside
//   1962-2020; 145 cells with data, 105 written, 40 with one year only (52 records)
// (with ", N with x below 0.01" after "outside the grid", ", N with z not above 10" after the
// years, and "; N values left out of a mean by the zero rule" at the end when they are not 0),
// the line "import of TABLE: 185 fallback, 2 duplicate (P.findings)" when the findings file
// is there, and last a line "lost: ..." naming the records lost on a cell edge, outside the
// grid, outside the years or with x below 0.01 that `o.allow` does not accept, with what
// mends it.  Returns 0 when nothing would be misread or lost, 1 when something would, 2 when
// the check cannot run (the parameters, the point file or the findings file cannot be read).
int check(const CheckOptions& o, tool::Program& program);

// --- grid --------------------------------------------------------------------------------

struct GridOptions {
  // The lower-left corner of the grid or the first cell's centre; neither: the grid is placed
  // on the records of the point file.
  bool corner_given = false, centre_given = false;
  double x = 0, y = 0;
  double step = 0;
  int nx = 0, ny = 0;  // cells along x and y; 0: from the records of the point file
  double margin = 0;   // kept around the records when the cells come from them
  std::string points;  // the point file as the run names it, from the folder of `out`
  bool years_given = false;
  int first_year = 0, last_year = 0;  // or from the point file
  double coef0 = 1, coef1 = 0, coef2 = 0, divis = 1;
  std::string out = "input1.txt";  // "-": standard output
};

// Writes `o.out` with run::params_text, a remark after each line: the extents from
// run::extent_for, checked with run::lay_out to give exactly nx rows of ny cells each before
// anything is written.  Without a corner or centre the grid is placed on the point file's
// records (x and y finite, x of 0.01 or more): its corner lies half a unit below a multiple of
// the step when the records' x and y and the step are whole multiples of a unit (1, 0.1, ...
// 0.000001), else mid-way in the widest gap between the records' positions modulo the step,
// so that no record lies on a cell edge, and its cells hold every record with the margin
// around them.  With a corner or centre and without nx and ny, the grid is the smallest from
// it that holds them.  Without the years, the years are those of the records.  When the point
// file is there (it must be unless the grid and years are given), says where the run puts its
// records and refuses a grid that holds none; a grid of more cells than the run holds over
// records in groups far apart (several glaciers) is refused with the groups, else with the
// smallest step that fits.  A point file name longer than the run reads is refused with what
// to do.  Carries the point file's CRS file as tool::kCrsFile (refused when it does not read
// or its area of use does not hold the grid) and its periods file as kPeriodsFile beside
// `o.out`, byte for byte; without them, the files there are left alone.  Says what grid it
// made, where the records go and which CRS and periods apply (on standard error when the file
// goes to standard output).  Writes through temporary files renamed into place; the program's
// policy decides whether an existing file is replaced, and an empty `o.out` counts as none.
int grid(const GridOptions& o, tool::Program& program);

// Reads the parameters file `path` with run::read_params and lays out its sweep, then says on
// standard output what grid it makes: cells per row and rows, corners, centres, the years, the
// point file, the CRS carte and bilan take for it.  Returns 0 when the grid is sound, 1 when
// the run would refuse it (its message is given word for word) or when it has rows of
// different lengths, an extent that ties (a whole number of steps, so that rounding decides
// the last cell), no cell or no year, a point file that is not there, or a CRS that does not
// read or whose area of use does not hold the grid, and 2 when the file is missing or empty.
int grid_check(const std::string& path, tool::Program& program);

// --- the program -------------------------------------------------------------------------

// Reads the subcommand and its options (each with --help) and runs it, reporting on `out`
// and `err`.  Returns its exit status; 0 after --help or --version, 2 on a usage error.
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace releve

#endif  // FILE8B_RELEVE_RELEVE_HPP_
