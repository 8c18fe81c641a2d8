// bilan: the glacier-wide balance of a gridding run, by the profile method.
//
// For every year of a result file ("massbal" or "massbaln") the cells with data that year give
// pairs (mean z of the cell, the cell's mean value).  A balance profile b(z) = a + g·z is fitted
// to them by least squares when there are enough cells over enough of an elevation span; the
// glacier-wide balance is the profile's mean over the glacier's hypsometry,
//
//     B = Σ A_i · b(z_i) / Σ A_i     over elevation bands i (band centre z_i, area A_i),
//
// the equilibrium-line altitude (ELA) is where b(z) = 0, and the accumulation-area ratio (AAR)
// is the share of the hypsometry's area where b(z) > 0 (within a band the area is taken as
// spread evenly over its heights).  The plain mean of the cells with data is reported beside
// it, for comparison and for the years without a profile.
//
// The hypsometry comes from the RGI regional file (50 m bands named by their centre, per-mille
// shares of the glacier's Area), from a plain CSV of bands `z_min,z_max,area`, or, without
// either, from the footprint of the written cells (each cell's area pas² at its mean z), a
// weaker estimate that the outputs name.
//
// Statuses.  Nothing throws across this interface: a routine that can fail returns false and
// sets `error` to one line "FILE:LINE: cause" (or "FILE: cause"); `run` prints it after
// "bilan: " and returns the exit status 2.
#ifndef FILE8B_BILAN_BILAN_HPP_
#define FILE8B_BILAN_BILAN_HPP_

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.hpp"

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
};

// Reads the glacier `rgi_id` from an RGI regional hypsometry file (comma separated, padded
// with blanks, a header `RGIId,GLIMSId,Area,25,75,...` of band centres, per-mille shares, −9
// for none): bands of the header's spacing around each centre, areas share/1000 · Area.
// Fails on an unknown RGIId, shares that do not add up to 1000 (within 10), a glacier without
// any band with area, or a line that does not read.
bool read_rgi(const std::string& path, std::string_view rgi_id, Hypsometry* out,
              std::string* error);

// Reads a plain CSV of bands `z_min,z_max,area`, one a line, an optional header line of those
// names.  Fails on a field that is not a number, a band whose z_min is not below its z_max, a
// negative area, bands that overlap, or no band with area.  Bands of zero area are dropped.
bool read_bands(const std::string& path, Hypsometry* out, std::string* error);

// The footprint of the written cells of `result`: a band of area pas² at each cell's mean z
// (cells without a mean z left out).
Hypsometry footprint(const run::Result& result, double pas);

// --- The method ----------------------------------------------------------------------------

// A cell's means of one year: its mean height and its mean value, one sample of the profile.
struct CellMean {
  double z = 0;      // the cell's mean height
  double value = 0;  // the cell's mean of the year
};

// The linear balance profile b(z) = intercept + gradient · z fitted by least squares.
struct Profile {
  bool fitted = false;
  double intercept = 0, gradient = 0;  // gradient per unit of z
  std::string why_not;                 // when not fitted
  double at(double z) const { return intercept + gradient * z; }
};

// The thresholds of a fit.
struct FitRules {
  int min_cells = 3;        // at least this many cells with data
  double min_span = 100.0;  // spanning at least this much of z
};

// Fits the profile to the cells' `means` under `rules`; a fit of fewer cells or a smaller span,
// or of cells all at one height, is not made, and `why_not` says why.
Profile fit_linear(const std::vector<CellMean>& means, const FitRules& rules);

// B = Σ A_i · b(z_i) / Σ A_i over the bands of `h`.
double glacier_balance(const Profile& p, const Hypsometry& h);

// Where the equilibrium line stands.
struct Ela {
  enum class Kind { kOnGlacier, kAboveGlacier, kBelowGlacier, kNone } kind = Kind::kNone;
  double z = 0;  // kOnGlacier: the height where b(z) = 0
};

// The ELA of a profile over `h`: reported when the gradient is above zero and −a/g lies within
// the hypsometry's range, else above or below the glacier; none for a gradient of zero or less.
Ela equilibrium_line(const Profile& p, const Hypsometry& h);

// The share of the area of `h` where b(z) > 0, the area of a band spread evenly over its
// heights (a band of no height counts whole by its centre).
double accumulation_area_ratio(const Profile& p, const Hypsometry& h);

// One year of the series.
struct Year {
  int year = 0;
  int cells = 0;                // cells with data
  double z_min = 0, z_max = 0;  // their heights' range (when cells > 0)
  double mean_of_cells = 0;     // the plain mean of their values (when cells > 0)
  Profile profile;
  std::optional<double> balance;  // B, when a profile was fitted
  Ela ela;
  std::optional<double> aar;
  std::optional<double> cumulative;  // the sum of B from the first year with one
  std::string note;                  // why a year has no profile, where its ELA stands
};

// The series of every year of `result` over `h`.
std::vector<Year> series(const run::Result& result, const Hypsometry& h, const FitRules& rules);

// --- Outputs -------------------------------------------------------------------------------

// The table: "year,cells,z_min,z_max,gradient,intercept,balance,mean_of_cells,ela,aar,
// cumulative,note", the gradient per 100 m of z, empty fields where a year has no value.
std::string series_csv(const std::vector<Year>& years);

// What the plots and the summary say about their data.
struct Labels {
  std::string source;  // the result file's name
  std::string units;   // of the values, e.g. "m w.e."; empty when not given
  std::string hypsometry;
};

// SVG plots: the annual balance as bars with the cumulative curve; the profiles (the points
// and fitted lines of every year, coloured by year) beside the hypsometry as a histogram; the
// ELA and the AAR over time.
std::string balance_svg(const std::vector<Year>& years, const Labels& labels);
std::string profiles_svg(const run::Result& result, const std::vector<Year>& years,
                         const Hypsometry& h, const Labels& labels);
std::string ela_aar_svg(const std::vector<Year>& years, const Hypsometry& h, const Labels& labels);

// The one-screen summary: years with and without a profile, the mean balance, the cumulative
// balance over the period, the mean gradient.
std::string summary(const std::vector<Year>& years, const Labels& labels);

// The program: options, reading, and every output written into --out all or nothing.
// Reports on `out`, failures as one line on `err`.  Returns 0, or 2 after a failure.
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace bilan

#endif  // FILE8B_BILAN_BILAN_HPP_
