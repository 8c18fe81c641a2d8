// tool: what releve, carte and bilan share.
//
// The frame of a program (`Program`, `main_of`): the command line on CLI11 with one help
// layout and one error tail, the options every program takes (--help, --version, -q/--quiet;
// -o/--out and --no-clobber where it writes), the habits of its outputs (an existing output is
// replaced whole in one step unless --no-clobber, "-" names standard output for a single file
// and standard input for a table), standard output checked through to the end, and temporary
// files removed on SIGINT, SIGTERM and SIGHUP.  GDAL called one way: its drivers registered
// once, its messages taken back as text (`QuietGdal`), its handles owned (`Dataset`, `Feature`,
// `Transform`).  The dates of a run's balance years from the import (`read_periods`).  And the
// small text helpers the programs share, with the reading of small CSV tables (`csv`).
//
// Statuses.  Nothing throws across this interface.  A program's failure is one line
// "PROGRAM: cause" on standard error (`Program::fail`) and the exit status kFailure; a routine
// that can fail returns false and sets `error` to one line "PATH: cause".
#ifndef FILE8B_TOOL_TOOL_HPP_
#define FILE8B_TOOL_TOOL_HPP_

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "staging/staging.hpp"

namespace tool {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 2;  // the program could not do its work

// --- Text ------------------------------------------------------------------------------------

// `text` without the blanks, tabs, CRs and LFs at its two ends.
std::string_view trim(std::string_view text);

// The lines of `text`, each ended by LF, a CR before the LF dropped; a last line without LF
// is a line (its CR kept); no line follows a final LF.
std::vector<std::string_view> split_lines(std::string_view text);

// "1 cell" or "2 cells".
std::string count_of(long long n, std::string_view one, std::string_view many);
// The same of a plural `many` whose singular drops its final "s" ("cells", "records").
std::string count_of(long long n, std::string_view many);

// --- Small CSV tables ---------------------------------------------------------------------

namespace csv {

// `s` without the blanks, tabs, CRs and LFs around it.
using tool::trim;

// The fields of `line` between the separators `sep`, each trimmed; a field in double quotes
// may hold the separator, and a doubled quote in it stands for one.
std::vector<std::string> split(std::string_view line, char sep);

// Reads a whole field as a number; false when it is none, or when it is not finite.
bool number(std::string_view text, double* v);

// Why a field is not a number: "cannot read WHAT from TEXT", or "WHAT TEXT is not a finite
// number" for an infinity or a NaN.
std::string not_a_number(const std::string& what, std::string_view text);

// The lines of the file `path`, without a byte-order mark and line ends (LF or CR LF).
bool read_lines(const std::string& path, std::vector<std::string>* lines, std::string* error);

// "PATH:N: " for the line at `index` (from 0).
std::string at_line(const std::string& path, std::size_t index);

// Reads the lines of the CSV table `path` (a `what`, for the message when it is empty) and
// finds the columns `names` in its header line: their indexes in `at`.
bool read_table(const std::string& path, const char* what, const std::vector<const char*>& names,
                std::vector<std::string>* lines, std::vector<std::size_t>* at, std::string* error);

}  // namespace csv

// --- Balance-year periods ----------------------------------------------------------------

// The file beside a run's parameters file that gives the dates of each balance year, as the
// import knew them from its records: a header line "# year<TAB>begin<TAB>end<TAB>records",
// then one line a year, rising: the year, the median begin and end dates of its records
// (yyyy-mm-dd) and their number.  Blank lines, lines starting with '#' and the lines of a
// year whose begin or end date the import did not know ("-") are passed over; tabs or blanks
// separate the fields.
inline constexpr char kPeriodsFile[] = "periods.txt";

// A day of the proleptic Gregorian calendar.
struct Date {
  int year = 0, month = 1, day = 1;
};

// The days of `month` (1 to 12) in `year`.
int days_in_month(std::int64_t year, int month);

// The days from 1970-01-01 to `date` (negative before it).
std::int64_t days_since_epoch(const Date& date);

// The day `days` days from 1970-01-01: the inverse of days_since_epoch.
Date date_of(std::int64_t days);

// `date` as yyyy-mm-dd.
std::string iso_text(const Date& date);

// `date` moved by `years` whole years; 29 February becomes the 28th in a year without it.
Date shifted(const Date& date, int years);

// One line of the periods file.
struct Period {
  int year = 0;
  Date begin, end;
  long long records = 0;
};

// The periods file beside the parameters file `params_path`: kPeriodsFile in its folder.
std::string periods_beside(const std::string& params_path);

// Reads periods_beside(params_path) into `periods`; none when there is no such file.  False
// with `error` set ("PATH:LINE: cause") when the file does not read or a line is not of the
// layout above, has a day that does not exist, ends before it begins, or does not rise.
bool read_periods(const std::string& params_path, std::vector<Period>* periods, std::string* error);

// --- GDAL --------------------------------------------------------------------------------------

// Registers GDAL's drivers, once per process, with the network access of GDAL and PROJ off.
void start_gdal();

// While it lives, GDAL's messages are kept as the last error instead of being printed on
// standard error, and the last error starts empty.
class QuietGdal {
 public:
  QuietGdal();
  ~QuietGdal();
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;

  // True when GDAL reported a failure since the start or the last reset.
  bool failed() const;
  // Forgets what GDAL reported so far.
  void reset();
};

// GDAL's last message, or `fallback` when it gave none.
std::string gdal_cause(std::string_view fallback = "GDAL gives no cause");

// Sets `error` to "PATH: WHAT: " and GDAL's last message, and returns false.
bool gdal_failure(const std::string& path, std::string_view what, std::string* error);

// The owners of GDAL's handles.
struct DatasetCloser {
  void operator()(GDALDataset* ds) const;
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;
using Feature = OGRFeatureUniquePtr;
struct TransformDeleter {
  void operator()(OGRCoordinateTransformation* t) const;
};
using Transform = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// Closes `ds` and tells whether everything since `quiet` started or was reset, the close
// included, went without a failure.
bool close_clean(Dataset& ds, const QuietGdal& quiet);

// --- Coordinate reference systems ----------------------------------------------------------

// A coordinate reference system: its WKT as GDAL writes it (WKT2), the same in the dialect of
// .prj files, a name for maps and messages ("ETRS89 / UTM zone 32N (EPSG:25832)"), where it
// came from, and whether its coordinates are degrees.
struct Crs {
  std::string wkt, prj_wkt, name, origin;
  bool geographic = false;
  bool known() const { return !wkt.empty(); }
};

// The CRS file of a run, beside its parameters file, and the ending of a point file's own
// CRS file ("points.dat" has "points.dat.crs"), which the import writes.
inline constexpr char kCrsFile[] = "crs.txt";
inline constexpr char kCrsSidecar[] = ".crs";

// The degrees by which a CRS's area of use is widened before a grid is held against it.
inline constexpr double kCrsAreaMargin = 3.0;

// What a CRS may be written as: a file holds an authority code or a WKT; the command line
// also takes a PROJ string.
enum class CrsForms { kWktOrCode, kAlsoProj };

// Reads `text` as a CRS: an authority code ("EPSG:25832"), a WKT, or with kAlsoProj a PROJ
// string ("+proj=utm +zone=32", without +init).  Nothing else is taken: not a path, not a URL,
// and GDAL parses it without network or file access.  `origin` names it in messages.  False
// with `error` set ("ORIGIN: cause", the text quoted and cut) when it is none of these or
// GDAL does not know it.
bool parse_crs(std::string_view text, const std::string& origin, CrsForms forms, Crs* crs,
               std::string* error);

// Reads the CRS file `path`: its blank lines and lines starting with '#' are passed over, the
// rest is one authority code or one WKT (over as many lines as it takes).  `found` tells
// whether the file is there; without it `crs` is left as it was and the call succeeds.  False
// with `error` set ("PATH:LINE: cause") when it is there and does not read; the message never
// quotes the file's text, which a link may have taken from a file nobody meant to show.
bool read_crs_file(const std::string& path, Crs* crs, bool* found, std::string* error);

// The CRS an option names, as the user wrote it on the command line: the name of a CRS file,
// read as read_crs_file reads it, or a text parse_crs takes with kAlsoProj.
bool crs_from_option(std::string_view text, const std::string& option, Crs* crs,
                     std::string* error);

// The path of the CRS file of point file `point_file`.
std::string crs_sidecar(const std::string& point_file);

// The CRS of a run: kCrsFile beside the parameters file `params_path`, else the CRS file of its
// point file `point_file` (named as the run names it, from the folder of the parameters),
// else unknown.  False with `error` set when a file there does not read.
bool crs_of_run(const std::string& params_path, const std::string& point_file, Crs* crs,
                std::string* error);

// The text of a CRS file for `crs`: a comment line with its name, then its WKT.
std::string crs_file_text(const Crs& crs);

// `crs` as a spatial reference whose x is the easting or longitude and y the northing or
// latitude.  False with `error` set when its WKT does not read back.
bool srs_of(const Crs& crs, OGRSpatialReference* srs, std::string* error);

// Whether `a` and `b` are the same CRS, the order of their axes aside.
bool same_crs(const Crs& a, const Crs& b);

// Whether the box from (x_min, y_min) to (x_max, y_max) in `crs` lies within the CRS's area of
// use (widened by kCrsAreaMargin degrees): its corners, edge midpoints and centre taken to
// longitude and latitude.  True when the CRS states no area of use.  False with `error` set
// ("ORIGIN: the grid's point X Y lies at ..., outside the area of use of NAME (AREA): ...")
// when a point lies outside it or is not a position in it at all (metres read as degrees).
bool crs_holds(const Crs& crs, double x_min, double y_min, double x_max, double y_max,
               std::string* error);

// --- Programs ----------------------------------------------------------------------------------

// The version of file8b and of the programs beside it: the project's one version.
const char* version();

// The shipped data file `name` of a program: in the folder `installed` (relative to the prefix
// above the running program's bin/) when the program is installed and it is there, else in the
// source folder `source` (a program run from the build tree).
std::string shipped_file(const std::string& installed, const std::string& source,
                         const std::string& name);

// A program's run: its arguments, standard output and standard error; returns the exit status.
using Run = int (*)(int argc, char** argv, std::ostream& out, std::ostream& err);

// The whole of a program's main: SIGXFSZ ignored (a size limit is a write error with its
// message), temporary files removed on SIGINT, SIGTERM and SIGHUP, then `run` on the console
// with standard output checked: a write to it that fails ends the program with
// "NAME: standard output: cannot write it: CAUSE" and kFailure.
int main_of(int argc, char** argv, const char* name, Run run);

// Flushes `out` and tells whether every write to it went through; `error` names it
// ("standard output") and the cause when not.
bool flushed(std::ostream& out, std::string* error);

// A check of an option's value: a number of `least` or more ("0 is below 1, the least it
// takes"); a value CLI11 cannot convert is its own to refuse.
CLI::Validator at_least(double least);

// A program on CLI11 with the habits of the three.
class Program {
 public:
  // `name` starts every message; `description` stands above the usage line of --help and
  // `footer` after the options.  The command line has --help, --version and -q/--quiet.
  Program(std::string name, std::string description, std::string footer, std::ostream& out,
          std::ostream& err);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  CLI::App& app() { return *app_; }
  const std::string& name() const { return name_; }

  // A subcommand, with the same help layout and its own -q/--quiet.
  CLI::App* add_subcommand(const std::string& name, const std::string& description,
                           const std::string& footer);
  // Adds -o/--out to `app` (the program itself when null) for one output file, "-" for
  // standard output, and --no-clobber.
  CLI::Option* add_out_file(CLI::App* app, std::string* path, const std::string& what);
  // Adds -o/--out for an output folder, which "-" cannot name, and --no-clobber.
  CLI::Option* add_out_folder(CLI::App* app, std::string* path, const std::string& what);

  // Reads the command line; an option that needs a value refuses an empty one.  Returns
  // nothing when the program goes on, else its exit status: 0 after printing --help or
  // --version on standard output, kFailure after a usage error, said in one line
  // "NAME: what CLI11 says (see NAME [SUBCOMMAND] --help)".
  std::optional<int> parse(int argc, char** argv);

  // Prints "NAME: message" on standard error and returns kFailure.
  int fail(const std::string& message);
  // Standard output, for results (never silenced).
  std::ostream& out() { return out_; }
  // Standard output for what the program says about its work, and standard error for its
  // notes: both say nothing under --quiet.
  std::ostream& report();
  std::ostream& notes();
  bool quiet() const { return quiet_; }

  // How outputs are placed: replaced, or kept under --no-clobber.  A folder output goes
  // through staging::Staging::begin(dir, policy(), names the program writes, &error).
  staging::Policy policy() const;
  // Writes `content` to the output `path` with the policy, or to standard output when `path`
  // is "-", checked through to the flush.
  bool write_output(const std::string& path, std::string_view content, std::string* error);
  // The table `path` as a file GDAL may open: itself, or for "-" standard input copied to a
  // private temporary file whose extension follows its first bytes (.xlsx, .ods, .gpkg, else
  // .csv).  `shown` gets the name messages give it ("standard input" for "-").
  bool open_table(const std::string& path, std::string* opened, std::string* shown,
                  std::string* error);

 private:
  std::string name_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<CLI::App> app_;
  bool quiet_ = false;
  bool no_clobber_ = false;
};

}  // namespace tool

#endif  // FILE8B_TOOL_TOOL_HPP_
