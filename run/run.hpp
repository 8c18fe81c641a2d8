// run: the gridding run of file8b, and the one owner of its files.
//
// A run reads its parameters from "input1.txt" (unit 14), lays out the sweep over a regular
// square grid, writes the header lines of "massbaln" (unit 12) and "massbal" (unit 13), reads
// the point data file (unit 11) once, record by record, gives every record to each visited
// cell whose centre lies within half a step of it, then closes the cells in sweep order and
// writes every accepted cell to both result files.  All tables are fixed in size by the
// capacities below and set up before the run; nothing is allocated per record.
//
// The programs beside file8b read the same files through this header: a run from one of its
// result files with `open_run` (its parameters, sweep and cells, or the run's own message),
// the parameters and their sweep with `read_setup`, a record of the point data file with
// `read_point`, the cells a record falls in with `find_cells`, the run's years with
// `years_of`, and the extents of a grid of n cells with `extent_for` (the result layout is in
// run/layout.hpp).  Those routines return false with the located message instead of ending
// the program.
//
// Every failure of the run itself ends it through the record I/O layer: one line on standard
// error and a non-zero exit status, with every line written until then kept in its file.
#ifndef FILE8B_RUN_RUN_HPP_
#define FILE8B_RUN_RUN_HPP_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recio/recio.hpp"
#include "run/layout.hpp"

namespace run {

inline constexpr int kMaxCells = 4000;  // rows of the cell-by-year tables
inline constexpr int kMaxYears = 100;   // columns of the cell-by-year tables

// Units of the run.
inline constexpr int kPointUnit = 11;
inline constexpr int kNormalisedUnit = 12;  // "massbaln"
inline constexpr int kMeasuredUnit = 13;    // "massbal"
inline constexpr int kParamsUnit = 14;      // "input1.txt"

inline constexpr char kParamsFile[] = "input1.txt";
inline constexpr char kMeasuredFile[] = "massbal";
inline constexpr char kNormalisedFile[] = "massbaln";

// The run parameters, read once and constant for the whole run.
struct Params {
  double coef0 = 0, coef1 = 0, coef2 = 0, divis = 0;  // normalisation polynomial
  double xorig = 0, yorig = 0;                        // centre of the first cell
  double pas = 0;                                     // grid step and cell side
  double xetend = 0, yetend = 0;                      // extents from xorig and yorig
  std::string nomfic;                                 // point data file, 14 characters
  int first_year = 0;
  int nannee = 0;  // number of years of the run

  // How the name `nomfic` was read, for the hint given when it cannot be opened.
  struct NameRead {
    std::int64_t line = 0;      // the line it stood on
    bool cut = false;           // longer than 14 characters, and cut
    bool quoted = false;        // between quotes
    bool rest_dropped = false;  // text followed it on its line and was dropped
  } nomfic_read;

  // The name of the point data file without the blanks that pad it.
  std::string point_file() const;
};

// One record of the point data file: the five values a run reads for each measurement.
struct Point {
  std::int32_t year = 0;
  double x = 0, y = 0, z = 0, value = 0;
};

// Reads the next record of the point data file on sequential `unit` into `point`: one
// list-directed read of its five values year, x, y, z and value (see recio::read_list).
// Returns kDone, or kEnd at the end of the file and kError on a value that does not convert
// when `branch` hands them back, with `message` set as read_list sets it; values converted
// before a failure keep their new values.  `span`, when given, gets where the read found the
// record (recio::last_read), after a failure too.
int read_point(int unit, Point* point, recio::Branch branch, std::string* message = nullptr,
               recio::ReadSpan* span = nullptr);

// Reads the parameters file `path` on unit 14 with the six free-form reads of a run, then
// disconnects the unit.  With Status::kUnknown a missing file is created empty, as the run
// does; other programs pass Status::kOld.  Returns true, or false with `error` set to the
// diagnostic the run prints after "file8b: ": the unit, the file, the line, the cause and,
// for a read, the parameter being read ("... while reading yorig, the second value of line
// 2's read").
bool read_params(const std::string& path, recio::Status status, Params& params, std::string* error);

// The text of a parameters file that a run reads as `params`: six lines ended by CR LF,
// each value written in plain decimal notation so that it reads back exactly, and after the values
// of line i the remark remarks[i] when given (a remark must not start on a value's line without a
// blank).
std::string params_text(const Params& params, const std::vector<std::string>& remarks = {});

// Checks `nannee` against the capacity of kMaxYears: false with `error` set when above it.
bool years_fit(const Params& params, std::string* error);

// The sweep laid out in advance: every visited cell's centre in sweep order, and the rows.
// Centres are running sums of `pas`, exactly as the sweep forms them, so the cells of a
// row have increasing x and the rows increasing y.
struct Sweep {
  int cells = 0;
  std::array<double, kMaxCells> xcent{}, ycent{};  // centre of cell icel at [icel - 1]
  int rows = 0;
  std::array<int, kMaxCells + 1> row_first{};  // cells of row r: [row_first[r], row_first[r+1])
  std::array<double, kMaxCells> row_y{};
  // Steps of `pas` from yorig to row r: r, or r + 1 when the first row holds no cell.
  std::array<int, kMaxCells> row_steps{};
};

// Lays out the sweep: rows from yorig upward, cells of a row from xorig upward, while the
// strict tests against the extents hold (the first row is never tested against yetend, and
// the first cell of every later row is taken without a test against xetend).  Returns false,
// with `error` set to the diagnostic, when `pas` is not above zero or the sweep would visit
// more than kMaxCells cells (the message then gives the number of cells and the smallest
// step that fits).
bool lay_out(const Params& params, Sweep& sweep, std::string* error);

// The chain of steps that opens a run's parameters: read_params of `path` with `status`,
// years_fit, then lay_out of the sweep.  Returns true, or false with `error` set to the
// diagnostic of the step that refused them.
bool read_setup(const std::string& path, recio::Status status, Params& params, Sweep& sweep,
                std::string* error);

// The extent from the origin that gives exactly `n` cells of `pas` along an axis without a
// tie: (n - 1) * pas + pas / 2, so that the last centre lies half a step below it and the
// next one half a step above it.
double extent_for(int n, double pas);

// The cells of `sweep` that take a record at (x, y): those whose centre lies strictly less
// than half a step from it along x and along y, in sweep order.  Writes up to `capacity` cell
// numbers (from 1) to `icels` and returns how many cells there are.  The bound on x of the
// aggregation (x below 0.01 is in no cell) is not applied here: see `kMinX`.
int find_cells(const Params& params, const Sweep& sweep, double x, double y, int* icels,
               int capacity);

// The 4-byte bounds of the aggregation, widened exactly to 8 bytes: a record with x below
// kMinX is left out; a year sum within kRestartBound of zero restarts; a cell is written when
// the sum of its year codes reaches kAcceptBound; z above kMinZ counts for the mean height.
inline constexpr double kMinX = static_cast<double>(0.01f);
inline constexpr double kRestartBound = static_cast<double>(0.001f);
inline constexpr double kAcceptBound = static_cast<double>(1.001f);
inline constexpr double kMinZ = 10.0;

// The year of index k (from 1) in a run of `params`: the first year + k - 1 in 4-byte
// arithmetic, wrapping beyond the 4-byte range as the run's year table does.
std::int32_t year_at(const Params& params, int k);

// The run's year table: year_at(params, k) for k from 1 to nannee (none when nannee is 0 or
// below).
std::vector<std::int32_t> years_of(const Params& params);

// The year index k (from 1) of `year` in a run of `params`, or 0 when the year is not in it.
int year_index(const Params& params, int year);

// The per-cell and per-year tables of a run.  The cell-by-year tables are stored column by
// column: cell icel (from 1) and year index k (from 1) at (k - 1) * kMaxCells + icel - 1.
// Every table starts on a cache line, so that threads that write the cells of different
// blocks of 16 never write into one line.
struct alignas(64) Tables {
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

// Sets every cell of `sweep` to zero in `tables`, as each visited cell starts.
void clear_cells(const Params& params, const Sweep& sweep, Tables& tables);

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

  // Counts a record read whole whose values stood where `span` says.
  void count(const recio::ReadSpan& span) {
    ++records;
    if (span.last_line != span.first_line && multi_line++ == 0) first_multi_line = span.first_line;
  }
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

// --- The run's steps, in the order file8b() takes them ---------------------------------
// Each ends the program through the record I/O layer on a failure, as the run does; the
// per-cell rescan of the tests and the fuzz targets run the same steps around a middle of
// their own.

// Reads "input1.txt" (created empty when missing) and checks the capacities, laying out the
// sweep, and refuses a point file that is one of the run's own files (massbal, massbaln or
// input1.txt, by any name or link); a failure ends the run before any result file is opened.
void prepare(Params& params, Sweep& sweep);

// Opens the point data file on unit 11 for reading (it must exist); when it cannot be opened the
// diagnostic says so, with a hint when its name was cut to 14 characters or ended at a
// blank, comma or slash.
void open_points(const Params& params);

// What the closing of the cells saw.
struct CellStats {
  int visited = 0;   // cells of the sweep
  int written = 0;   // accepted cells, written to both files
  int one_year = 0;  // cells with data in one year only, left out
};

// Closes every cell of `sweep` in sweep order and writes each accepted one.  With 256 accepted
// cells or more and more than one thread (FILE8B_THREADS, as for the read), their lines are
// edited on up to four threads beside the one that writes them, to the same files.
CellStats write_cells(const Params& params, const Sweep& sweep, Tables& tables);

// Closes units 11 to 14 and stops: notes on standard error when records took their values
// from more than one line, or when no cell was written (what the records were), then the
// floating-point note, and exit status 0.
[[noreturn]] void finish(const ReadStats& reads, const CellStats& cells);

// The whole run, from the parameters to the stop.
[[noreturn]] void file8b();

// What a run of file8b in a child process did.
struct ChildRun {
  int status = 0;        // its exit status; kChildFailure when a signal ended it
  int signal = 0;        // the signal that ended it, or 0
  std::string messages;  // what it wrote on standard error: its notes or its diagnostic
};
inline constexpr int kChildFailure = 2;

// Runs file8b in the folder `dir` in a child process forked from this one, for a program that
// goes on after the run: the run's own steps (file8b()), so its files and messages are those
// of the program run there, its floating-point flags cleared first, its standard error caught
// in `out->messages`, SIGINT, SIGTERM and SIGHUP at their defaults, and its end without this
// process's exit handlers.  Returns true once the run has ended (whatever its status), false
// with `error` set when it cannot be started or waited for.
bool run_in_child(const std::string& dir, ChildRun* out, std::string* error);

// --- Result files, for the programs that read them --------------------------------------

// One written cell of a result file.
struct Cell {
  int line = 0;                     // line of its position line in the file
  int icel = 0;                     // its number in the sweep, from 1
  int row = 0, col = 0;             // its row in steps of pas from yorig, its place in the row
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

// Whether the cell holds a value for year index k (from 0): code 1 and a number.
bool has_value(const Cell& cell, int k);

// Reads the result file text `text`, named `name` in messages, of a run with `params` (read
// from the file `params_name`) and its `sweep`.  Line ends are CR LF or LF.  Fails, with
// "NAME:LINE: cause" in `error`, when a line does not have the layout of its kind, a field
// does not read, the years differ from those of `params`, a position is not the printed
// centre of a cell of `sweep` (parameters of another run: another step, origin or extent),
// cells are out of the sweep order, or the file ends inside a cell.  Lines of blanks at the
// end of the file are passed over.
bool read_result(std::string_view name, std::string_view text, std::string_view params_name,
                 const Params& params, const Sweep& sweep, Result* out, std::string* error);

// The parameters file a result file is read with unless another is named: kParamsFile in the
// folder of `result_path` ("input1.txt" for "massbal", "runs/a/input1.txt" for
// "runs/a/massbal").
std::string params_beside(const std::string& result_path);

// A run opened from one of its result files.
struct OpenRun {
  std::string params_path;  // the parameters file it was read with
  Params params;
  std::unique_ptr<Sweep> sweep;  // the sweep of `params`
  Result result;                 // at least one cell
  // Empty, or a warning that the parameters may be another run's: every cell lies on a
  // lattice of a multiple of the step (the cells of a run of step 500 read with parameters of
  // step 250 lie on every second row and column).
  std::string warning;
};

// Opens the run that wrote the result file `result_path` with the parameters file
// `params_path` (empty: params_beside(result_path)): read_setup of the parameters (which
// must exist), then read_result of the whole file.  Returns true with `run` filled in, or
// false with `error` set to the step's message: the run's own for the parameters,
// "PATH: cannot open it: CAUSE" or "PATH: cannot read it: CAUSE" for a result file that does
// not read, read_result's for one that is not of the run, and for a file that holds only its
// header, that the last run of file8b wrote no cell and that its message says why.
bool open_run(const std::string& result_path, const std::string& params_path, OpenRun* run,
              std::string* error);

}  // namespace run

#endif  // FILE8B_RUN_RUN_HPP_
