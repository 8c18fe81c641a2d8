// run: the gridding run of file8b.
//
// A run reads its parameters from "input1.txt" (unit 14), lays out the sweep over a regular
// square grid, writes the header lines of "massbaln" (unit 12) and "massbal" (unit 13), reads
// the point data file (unit 11) once, record by record, gives every record to each visited
// cell whose centre lies within half a step of it, then closes the cells in sweep order and
// writes every accepted cell to both result files.  All tables are fixed in size by the
// capacities below and set up before the run; nothing is allocated per record.
//
// Every failure ends the run through the record I/O layer: one line on standard error and
// a non-zero exit status, with every line written until then kept in its file.
#ifndef FILE8B_RUN_RUN_HPP_
#define FILE8B_RUN_RUN_HPP_

#include <array>
#include <cstdint>
#include <string>

namespace run {

inline constexpr int kMaxCells = 4000;  // rows of the cell-by-year tables
inline constexpr int kMaxYears = 100;   // columns of the cell-by-year tables

// Units of the run.
inline constexpr int kPointUnit = 11;
inline constexpr int kNormalisedUnit = 12;  // "massbaln"
inline constexpr int kMeasuredUnit = 13;    // "massbal"
inline constexpr int kParamsUnit = 14;      // "input1.txt"

// The run parameters, read once and constant for the whole run.
struct Params {
  double coef0 = 0, coef1 = 0, coef2 = 0, divis = 0;  // normalisation polynomial
  double xorig = 0, yorig = 0;                        // centre of the first cell
  double pas = 0;                                     // grid step and cell side
  double xetend = 0, yetend = 0;                      // extents from xorig and yorig
  std::string nomfic;                                 // point data file, 14 characters
  int first_year = 0;
  int nannee = 0;  // number of years of the run
};

// Opens "input1.txt" on unit 14 (created empty when missing) and reads the six lines of
// parameters; a missing value or one of the wrong kind ends the run.
void read_params(Params& params);

// The sweep laid out in advance: every visited cell's centre in sweep order, and the rows.
// Centres are running sums of `pas`, exactly as the sweep forms them, so the cells of a
// row have increasing x and the rows increasing y.
struct Sweep {
  int cells = 0;
  std::array<double, kMaxCells> xcent{}, ycent{};  // centre of cell icel at [icel - 1]
  int rows = 0;
  std::array<int, kMaxCells + 1> row_first{};  // cells of row r: [row_first[r], row_first[r+1])
  std::array<double, kMaxCells> row_y{};
};

// Lays out the sweep: rows from yorig upward, cells of a row from xorig upward, while the
// strict tests against the extents hold (the first row is never tested against yetend, and
// the first cell of every later row is taken without a test against xetend).  Returns false
// when the sweep would visit more than kMaxCells cells, which includes every sweep that
// would never end.
bool lay_out(const Params& params, Sweep& sweep);

// Ends the run with a diagnostic naming the parameter when `nannee` or the sweep exceeds
// the capacities.  Called before any result file is opened, so earlier ones survive.
void check_capacity(const Params& params, bool sweep_fits);

// The per-cell and per-year tables of a run.  The cell-by-year tables are stored column by
// column: cell icel (from 1) and year index k (from 1) at (k - 1) * kMaxCells + icel - 1.
struct Tables {
  struct YearSum {
    double sum = 0;    // running sum of the year's values since the last restart
    double count = 0;  // number of values in `sum`
  };
  std::array<float, kMaxCells> xcel{}, ycel{};
  std::array<float, kMaxCells> zcel{};  // sum of z above 10; on acceptance their mean
  std::array<int, kMaxCells> nbz{};     // number of records summed in zcel
  std::array<YearSum, kMaxCells * kMaxYears> year_sums{};
  std::array<double, kMaxCells * kMaxYears> bilan1{};  // mean value, 0 without data
  std::array<int, kMaxCells * kMaxYears> p{};          // year code: 1 with data, 0 without

  static constexpr int at(int icel, int k) { return (k - 1) * kMaxCells + (icel - 1); }
};

// Adds one point record to cell `icel`: z above 10 counts for the mean height, and the value
// goes into its year's running sum, which restarts whenever it is within 0.001 of zero.
void add_record(const Params& params, Tables& tables, int icel, int year, double z, double value);

// What the read of the point data file saw, for the notes a run ends with.
struct ReadStats {
  std::int64_t records = 0;  // records read whole
  // Records given to at least one cell with a year of the run.
  std::int64_t in_grid_and_years = 0;
  // Records whose values came from more than one line, and the first line of the first.
  std::int64_t multi_line = 0;
  std::int64_t first_multi_line = 0;
};

// Reads the point data file on unit 11 once, to its end, and adds every record to each cell
// of `sweep` whose centre lies within half a step of it along x and along y (strictly).
// Fills `stats` with what the read saw.
void aggregate(const Params& params, const Sweep& sweep, Tables& tables, ReadStats* stats);

// Closes cell `icel` at centre (xcent, ycent): forms its yearly means and codes and decides
// whether it has data in at least two years; an accepted cell gets its position and mean z.
bool close_cell(const Params& params, Tables& tables, int icel, double xcent, double ycent);

// Opens "massbaln" and "massbal" and writes the header line of years to each.
void open_results(const Params& params);

// Writes the position, values and codes lines of accepted cell `icel` to both result files.
void write_cell(const Params& params, const Tables& tables, int icel);

// The whole run, from the parameters to the stop.
[[noreturn]] void file8b();

}  // namespace run

#endif  // FILE8B_RUN_RUN_HPP_
