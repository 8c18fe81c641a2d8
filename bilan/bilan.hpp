// bilan: the glacier-wide balance of a glacier, year by year, by the profile method.
//
// The data of a year are pairs (height, value): the cells of a result file of file8b
// ("massbal" or "massbaln"), each at its mean z with its mean of the year, or the records of a
// point data file themselves.  A balance profile b(z) = a + g·z is fitted to them by least
// squares when there are enough of them over enough of a height span; beyond the heights of
// the data the profile follows a rule of its own (`Beyond`).  The glacier-wide balance is the
// profile's mean over the glacier's hypsometry,
//
//     B = Σ A_i · b̄_i / Σ A_i     over elevation bands i (area A_i, b̄_i the band's mean of b),
//
// the equilibrium-line altitude (ELA) is where b(z) = 0, and the accumulation-area ratio
// (AAR) is the share of the hypsometry's area where b(z) > 0 (within a band the area is taken
// as spread evenly over its heights).  A year without a profile of its own but with data gets
// one from the glacier's mean gradient, anchored on its data; a year without data has none.
// Each balance carries its standard error from the fit and the share of the area that lies
// beyond the heights of its data.  Winter, summer and annual series side by side, and tables
// in the column layout of the world glacier database's mass-balance and per-band tables, are
// formed from the series.
//
// The hypsometry comes from the RGI regional file (50 m bands named by their centre, per-mille
// shares of the glacier's Area), from a plain CSV of bands `z_min,z_max,area`, or, without
// either, from the footprint of the written cells (each cell's area pas² at its mean z), a
// weaker estimate that the outputs name.  The glacier is named by its RGIId, its NVE id (through
// the NVE-to-RGI link table) or its name, or found from the positions and heights of the data in
// the RGI attribute table.
//
// Statuses.  Nothing throws across this interface: a routine that can fail returns false and
// sets `error` to one line "FILE:LINE: cause" (or "FILE: cause"); `run` prints it after
// "bilan: " and returns the exit status 2.
#ifndef FILE8B_BILAN_BILAN_HPP_
#define FILE8B_BILAN_BILAN_HPP_

#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "glaciers/glaciers.hpp"
#include "run/run.hpp"

namespace tool {
class Program;
}  // namespace tool

namespace bilan {

// --- Hypsometry ----------------------------------------------------------------------------

// An elevation band and its area (in the unit of its source: km² for the RGI file).  A band of
// the footprint has z_min == z_max, the cell's mean height.
struct Band {
  double z_min = 0, z_max = 0;
  double area = 0;
  double centre() const { return (z_min + z_max) / 2; }
};

struct Hypsometry {
  std::vector<Band> bands;  // in increasing height, without overlaps, each with area > 0
  std::string source;       // what it was read from, for the outputs
  std::string area_unit;    // "km2" for the RGI file, "" when unknown
  bool footprint = false;   // made from the written cells
  double z_low() const { return bands.empty() ? 0 : bands.front().z_min; }
  double z_high() const { return bands.empty() ? 0 : bands.back().z_max; }
  double total_area() const;
  // The share of the total area below z_lo and above z_hi, each band's area spread evenly
  // over its heights (a band of no height counts whole by its height).
  double share_outside(double z_lo, double z_hi) const;
};

// Reads the glacier `rgi_id` from an RGI regional hypsometry file (comma separated, padded
// with blanks, a header `RGIId,GLIMSId,Area,25,75,...` of band centres, per-mille shares, −9
// in every band for none): bands of the header's spacing around each centre, areas
// share/1000 · Area.  Fails on an unknown RGIId, an Area or a share that is not a finite
// number, a negative Area or share, an Area beyond the Earth's surface, shares that do not add
// up to 1000 (within 10), a glacier without any band with area, or a line that does not read.
bool read_rgi(const std::string& path, std::string_view rgi_id, Hypsometry* out,
              std::string* error);

// Reads a plain CSV of bands `z_min,z_max,area`, one a line, an optional header line of those
// names.  Fails on a field that is not a finite number, a band whose z_min is not below its
// z_max, a negative area, areas whose sum is not a finite number, bands that overlap, or no
// band with area.  Bands of zero area are dropped.
bool read_bands(const std::string& path, Hypsometry* out, std::string* error);

// The footprint of the written cells of `result`: a band of area pas² at each cell's mean z
// (cells without a mean z left out).
Hypsometry footprint(const run::Result& result, double pas);

// --- The data of a series ------------------------------------------------------------------

// One value of a year at its height: a cell's mean z and mean, or a record's z and value,
// and where it stands (the cell's centre, the record's x and y).
struct Sample {
  double z = 0;
  double value = 0;
  double x = 0, y = 0;
};

// The data a series is worked out from: for every year of a span, its samples.
struct Input {
  enum class Kind { kCells, kPoints } kind = Kind::kCells;
  std::string source;                        // the file's name, for the outputs
  std::vector<int> years;                    // consecutive
  std::vector<std::vector<Sample>> samples;  // per year, parallel to `years`
  // The range of the heights over every year: for finding the glacier and checking its heights.
  double z_lo = 0, z_hi = 0;
  long long no_height = 0;         // points: records with z not above 10, left out of the fit
  std::vector<std::string> notes;  // what the reading left out, for the summary
  const char* noun() const { return kind == Kind::kCells ? "cells" : "points"; }
};

// The cells of a result file with a value and a mean z, year by year.
Input cells_input(const run::Result& result, const std::string& source);

// Reads every record of the point data file `path` with the run's reader (year x y z value,
// free form, the run's rules) and takes each record with z above 10 as a sample of its year;
// the years run from the records' first to their last.  Fails, with the reader's located
// message, on a record that does not read, on a file with no record with a height, and on
// years spanning more than run::kMaxYears.
bool read_points(const std::string& path, Input* out, std::string* error);

// --- The method ----------------------------------------------------------------------------

// How the profile goes on beyond the heights of the data:
//   kLine     the fitted line, carried on;
//   kHold     the line's value at the highest (lowest) data held;
//   kReduced  the line's gradient, halved where the height lies above the ELA;
//   kEdge     the gradient of the line fitted to the upper (lower) half of the data's heights,
//             from the line's value at the data's edge.
enum class Beyond { kLine, kHold, kReduced, kEdge };

// "line", "hold", "reduced", "edge".
const char* name_of(Beyond rule);
// The rule of `name`; false when it names none.
bool beyond_from_name(std::string_view name, Beyond* rule);

// The gradient's factor above the ELA of kReduced: a balance ratio (the gradient of the
// ablation area over that of the accumulation area) of 2.
inline constexpr double kReducedFactor = 0.5;

// The thresholds of a fit and the rules beyond the data.
struct Rules {
  int min_cells = 3;        // at least this many samples with data
  double min_span = 100.0;  // spanning at least this much of z
  // Chosen by the leave-out test of bilan_study on the NVE stake table (bilan/README.md).
  Beyond above = Beyond::kReduced, below = Beyond::kLine;
};

// A line fitted to samples by least squares, with what the uncertainty needs.
struct Fit {
  bool fitted = false;
  std::string why_not;                 // when not fitted
  double intercept = 0, gradient = 0;  // gradient per unit of z
  int n = 0;
  double z_mean = 0, value_mean = 0, sxx = 0;
  double residual_variance = std::numeric_limits<double>::quiet_NaN();  // n > 2
  double z_lo = 0, z_hi = 0;                                            // the samples' heights
  // The gradients of the lines fitted to the upper and the lower half of the heights (the
  // fit's gradient where a half holds fewer than two heights).
  double upper_gradient = 0, lower_gradient = 0;
};

// Fits the line to `samples` under `rules`; a fit of fewer samples or a smaller span, or of
// samples all at one height, is not made, and `why_not` says why, naming the samples `noun`.
Fit fit_linear(const std::vector<Sample>& samples, const Rules& rules, const char* noun = "cells");

// The balance profile of a year: the line within [z_lo, z_hi], the rules beyond (a default
// profile is the line at every height).
struct Profile {
  double intercept = 0, gradient = 0;
  double z_lo = -std::numeric_limits<double>::infinity();
  double z_hi = std::numeric_limits<double>::infinity();
  Beyond above = Beyond::kLine, below = Beyond::kLine;
  double upper_gradient = 0, lower_gradient = 0;  // of kEdge
  double reduced_factor = kReducedFactor;         // of kReduced
  // The centre of the heights of the data, about which the uncertainty is formed.
  double z_centre = 0;
  double line(double z) const { return intercept + gradient * z; }
  double at(double z) const;
  // The mean of b over [z1, z2] (b(z1) when z1 == z2).
  double mean_over(double z1, double z2) const;
  // The heights where the profile bends, in increasing order.
  std::vector<double> knots() const;
};

// The profile of a fit under `rules`.
Profile profile_of(const Fit& fit, const Rules& rules);

// B = Σ A_i · b̄_i / Σ A_i over the bands of `h`, b̄_i the mean of b over band i.
double glacier_balance(const Profile& p, const Hypsometry& h);

// Where the equilibrium line stands.
struct Ela {
  enum class Kind { kOnGlacier, kAboveGlacier, kBelowGlacier, kNone } kind = Kind::kNone;
  double z = 0;  // kOnGlacier and, for the line beyond the glacier, the height where b(z) = 0
};

// The ELA of a profile over `h`: the lowest height of the hypsometry's range where b rises
// through zero, when the gradient is above zero; above the glacier when b is negative over
// all of it, below when positive; none for a gradient of zero or less.
Ela equilibrium_line(const Profile& p, const Hypsometry& h);

// The share of the area of `h` where b(z) > 0, the area of a band spread evenly over its
// heights (a band of no height counts whole by its height).
double accumulation_area_ratio(const Profile& p, const Hypsometry& h);

// The uncertainty of a line: the variances of its value at z_centre and of its gradient.
struct Spread {
  double centre_variance = std::numeric_limits<double>::quiet_NaN();
  double gradient_variance = std::numeric_limits<double>::quiet_NaN();
};

// The standard error of the mean of p over the bands of `h` (all of them, or band `only`)
// from the spread of its line, by the first-order propagation of both variances; NaN when
// they are not known.
double standard_error(const Profile& p, const Spread& s, const Hypsometry& h, int only = -1);

// How a year's balance was found.
enum class Method { kProfile, kMeanGradient, kNone };
// "profile", "mean gradient", "".
const char* name_of(Method method);

// One year of the series.
struct Year {
  int year = 0;
  int samples = 0;              // samples with data
  double z_min = 0, z_max = 0;  // their heights' range (when samples > 0)
  double mean_of_samples = 0;   // the plain mean of their values (when samples > 0)
  Fit fit;                      // the year's own fit
  Method method = Method::kNone;
  Profile profile;  // the profile the balance is of (method not kNone)
  Spread spread;
  std::optional<double> balance, se;   // B and its standard error
  std::optional<double> extrapolated;  // the share of the area beyond the data's heights
  Ela ela;
  std::optional<double> aar;
  std::optional<double> cumulative;  // the sum of B over the years with one, up to this year
  std::string note;                  // how the balance was found, where its ELA stands
};

// What a series says about all of its years.
struct Series {
  std::vector<Year> years;
  Input::Kind kind = Input::Kind::kCells;
  Rules rules;
  int profile_years = 0;
  double mean_gradient = 0;  // over the years with a profile
};

// The series of every year of `input` over `h`: the years with a profile of their own; the
// years with data but no profile from the mean gradient of those, anchored on their data
// (within the mean of their heights' ranges, the rules beyond); the years without data empty.
Series series(const Input& input, const Hypsometry& h, const Rules& rules);

// The years that hold a balance, as ranges ("1963-1989, 1991, 1995-2021").
std::string years_summed(const Series& s);

// --- Seasons -------------------------------------------------------------------------------

// The winter, summer and annual balance of one year (each when its series has one).
struct SeasonYear {
  int year = 0;
  std::optional<double> bw, bs, ba;
  std::optional<double> bw_se, bs_se, ba_se;
  std::string note;  // where ba and bw + bs differ by more than kSeasonTolerance
};

inline constexpr double kSeasonTolerance = 0.01;  // m w.e.

// The three series side by side over the union of their years (a season not given is null).
std::vector<SeasonYear> seasons(const Series* winter, const Series* summer, const Series* annual);

// --- The glacier ---------------------------------------------------------------------------

// The glacier, from the glaciers of the region (glaciers/glaciers.hpp).
using glaciers::distance_km;
using glaciers::find_glacier;
using glaciers::folded_name;
using glaciers::Glacier;
using glaciers::Inventory;
using glaciers::kLocateTolerance;
using glaciers::kMaxDistanceKm;
using glaciers::locate_glacier;
using glaciers::Located;
using glaciers::read_inventory;
using glaciers::read_links;
using glaciers::shipped;

// The mean position of the samples of `input` (x, y in the CRS `crs`: an authority code or a
// WKT) as longitude and latitude in degrees.  Fails on a CRS that does not read or a position
// that does not transform.
bool mean_lon_lat(const Input& input, const std::string& crs, double* lon, double* lat,
                  std::string* error);

// The share of the data that may stand beyond the hypsometry's heights by more than a band
// (a stake of the 1960s below a tongue outlined about 2000), and no more.
inline constexpr double kBeyondShare = 0.05;

// Whether the samples of `input` stand within the hypsometry's range widened by its end
// bands: true when no more than kBeyondShare of them stand beyond (setting `note` when some
// do); false, with a message naming the count, both ranges and --force, when more do.
bool heights_fit(const Hypsometry& h, const Input& input, std::string* note, std::string* error);

// --- Outputs -------------------------------------------------------------------------------

// The table: "year,method,N,z_min,z_max,gradient,intercept,balance,se,extrapolated,
// mean_of_N,ela,aar,cumulative,note", N "cells" or "points", the gradient per 100 m of z,
// empty fields where a year has no value.
std::string series_csv(const Series& s);

// The seasons: "year,bw,bs,ba,bw_se,bs_se,ba_se,note".
std::string seasons_csv(const std::vector<SeasonYear>& rows);

// The dates of a balance year as yyyymmdd, when known.
struct Dates {
  std::string begin, end_winter, end;
};

// What the exports say about the glacier.
struct ExportInfo {
  std::string name, id;
  double area_km2 = 0;
  double to_mm = 1000;  // the factor from the values' unit to mm w.e.
  std::map<int, Dates> dates;
};

// The series in the column layout of the world glacier database's mass-balance table: one row
// a year with a balance, "NAME,ID,YEAR,BEGIN_PERIOD,END_WINTER,END_PERIOD,AREA,WINTER_BALANCE,
// WINTER_BALANCE_UNC,SUMMER_BALANCE,SUMMER_BALANCE_UNC,ANNUAL_BALANCE,ANNUAL_BALANCE_UNC,ELA,
// AAR,REMARKS", balances in mm w.e., ELA in m a.s.l., AAR in percent, area in km².
std::string mass_balance_table(const ExportInfo& info, const Series* winter, const Series* summer,
                               const Series* annual);

// Its per-band table: one row a band and year, "NAME,ID,YEAR,LOWER_BOUND,UPPER_BOUND,AREA,
// WINTER_BALANCE,WINTER_BALANCE_UNC,SUMMER_BALANCE,SUMMER_BALANCE_UNC,ANNUAL_BALANCE,
// ANNUAL_BALANCE_UNC", the band's mean of each profile; the areas of `h` in km².
std::string band_table(const ExportInfo& info, const Hypsometry& h, const Series* winter,
                       const Series* summer, const Series* annual);

// What the plots and the summary say about their data.
struct Labels {
  std::string source;   // the input file's name
  std::string glacier;  // the glacier's name and id, when known
  std::string units;    // of the values, e.g. "m w.e."; empty when not given
  std::string hypsometry;
};

// SVG plots: the annual balance as bars with the cumulative curve from zero; the profiles,
// one small panel a year, beside the hypsometry; the ELA and the AAR over time.  A year
// without data breaks the curves, and the marks are explained in a legend.
std::string balance_svg(const Series& s, const Labels& labels);
std::string profiles_svg(const Input& input, const Series& s, const Hypsometry& h,
                         const Labels& labels);
std::string ela_aar_svg(const Series& s, const Hypsometry& h, const Labels& labels);
// An SVG map of where the samples of `input` stand (x, y on one scale), one <circle
// class="stake"> a sample, filled by its value on the diverging scale symmetric about zero at
// the 95th percentile of |value|, a later year drawn over an earlier one, with a colour bar.
std::string stakes_svg(const Input& input, const Labels& labels);

// The summary: the years with a profile, from the mean gradient and without data, the mean
// balance, the cumulative balance and the years it sums, the mean gradient, the rules beyond
// the data and the share of the area they cover.
std::string summary(const Series& s, const Labels& labels);

// --- A job: from the inputs to the outputs ------------------------------------------------

// What a job is asked for: the inputs, the glacier, the rules.
struct Request {
  std::string result;          // the annual input: a result file of file8b ...
  std::string params;          // ... with its parameters (empty: input1.txt beside it)
  std::string points;          // ... or a point data file
  std::string winter, summer;  // the seasons, of the same kind as the annual input
  std::string glacier;         // an RGIId, an NVE id or a name; empty: found from the data
  std::string hypsometry;      // the RGI hypsometry file or a CSV of bands; empty: the shipped one
  std::string attributes;      // the RGI attribute table; empty: the shipped one
  std::string links;           // the NVE-to-RGI link table; empty: the shipped one
  std::string crs;             // the data's CRS; empty: crs.txt beside the input
  std::string units;           // of the values, e.g. "m w.e."
  std::string dates;           // a CSV year,begin,end_winter,end (yyyymmdd) for the exports;
                               // empty: tool::kPeriodsFile beside the input, if there
  Rules rules;
  bool force = false;  // go on when the data's heights do not fit the hypsometry
};

// A count on the way from the data to the series, for the report: which step counted what,
// and whether the series loses them.
struct Tally {
  std::string step;  // "import", "check", "bilan", ...
  std::string what;  // "rows read", "records on a cell edge", ...
  long long count = 0;
  bool lost = false;  // not in the series
  std::string note;   // why, or what to do about it
};

// What a job worked out.
struct Job {
  Input annual;
  std::optional<Input> winter, summer;
  Hypsometry hypsometry;
  std::optional<Glacier> glacier;
  std::string found;  // how the glacier was found, for the summary
  Series annual_series;
  std::optional<Series> winter_series, summer_series;
  Labels labels;
  ExportInfo info;
  bool exports = false;            // the units allow the exports
  std::vector<std::string> notes;  // for the summary
  std::vector<Tally> intake;       // what came in and what was lost, for the report
  // Empty, or a warning that the parameters of the annual result file may be another run's.
  std::string warning;
};

// Reads the inputs, finds the glacier and its hypsometry, checks the data's heights against
// it and works out the series.  Fails with the located message of the first step that fails.
bool open_job(const Request& request, Job* job, std::string* error);

// The report of a job: one self-contained HTML page (its plots as inline SVG, no script, no
// file or address outside it) with the glacier, what came in and what was lost
// (`Job::intake`), the map of the samples, the series table, the plots, and the method with
// its caveats and the job's notes.
std::string report_html(const Job& job);

// The files of a job's output folder, by name: series.csv (and series_winter.csv,
// series_summer.csv, seasons.csv with the seasons), balance.svg, profiles.svg, ela_aar.svg,
// report.html, and with the units known mass_balance.csv and mass_balance_bands.csv.
std::vector<std::pair<std::string, std::string>> job_files(const Job& job);

// Whether `name` is one of the files job_files gives, for a program to know its own files in
// an output folder.
bool job_writes(std::string_view name);

// The summary of a job: the glacier and how it was found, then `summary` of the annual series,
// the seasons' notes and the job's notes.
std::string job_summary(const Job& job);

// --- The chain: from a stake table to the report ------------------------------------------

// What the one command is asked for.
struct ChainRequest {
  std::string table;    // the NVE stake table
  std::string glacier;  // an NVE glacier id, an RGIId or a name
  std::string out;      // the output folder
  double step = 500;    // the grid's step, m
  Rules rules;
  bool force = false;             // go on when the data's heights do not fit the glacier's
  std::string attributes, links;  // the RGI attribute and NVE link tables; empty: shipped
};

// Whether `name` is one the chain writes in its folder: the point file and the files beside
// it, the run's files, what each step said, "maps/" and carte's files in it, and the job's.
bool chain_writes(std::string_view name);

// Runs the chain for the glacier of `r` in this process and keeps every file in `r.out`,
// replaced whole in one step (the program's policy): the glacier's rows of the table imported
// by NVE's column map and its NVE id (releve::import_table) as points.dat, with the import's
// findings, periods and CRS beside it; the grid's input1.txt placed on the records
// (releve::grid without a corner), with crs.txt and periods.txt; the check (releve::check,
// check.txt); the run of file8b in a child process (run::run_in_child: massbal, massbaln,
// file8b.txt); carte's maps and grids in maps/ when the run wrote a cell (carte::run); and the
// job's files and report.html from the point file's records (its intake led by the import's
// and the check's counts and the import's findings, the exports' dates from its periods).  A
// step that fails ends the chain with its own message on `err`, and nothing of the folder is
// replaced.  Returns 0; 1 when everything is written but the check found records the run
// loses (its "lost:" words said on `err` and put in the report's notes); 2 after a failure.
int run_chain(const ChainRequest& r, tool::Program& program, std::ostream& err);

// The program: options, the job, and every output written into --out all or nothing.
// Reports on `out`, failures as one line on `err`.  Returns 0, or 2 after a failure.
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace bilan

#endif  // FILE8B_BILAN_BILAN_HPP_
