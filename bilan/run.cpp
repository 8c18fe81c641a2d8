// The program: options, reading the run's files, and the outputs written all or nothing.
#include "run/run.hpp"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bilan/bilan.hpp"
#include "staging/staging.hpp"

namespace bilan {
namespace {

namespace fs = std::filesystem;

constexpr int kFailure = 2;

const char kDescription[] =
    "The glacier-wide balance of each year of a result file of file8b (\"massbal\" or\n"
    "\"massbaln\") by the profile method: a linear balance profile b(z) = a + g z is fitted to\n"
    "the cells with data of the year, and averaged over the glacier's hypsometry,\n"
    "B = sum(A_i b(z_i)) / sum(A_i); the ELA is where b(z) = 0, the AAR the share of the area\n"
    "where b(z) > 0.  The plain mean of the cells is given beside it.";

const char kFooter[] =
    "Writes into DIR: series.csv (year,cells,z_min,z_max,gradient,intercept,balance,\n"
    "mean_of_cells,ela,aar,cumulative,note; gradient per 100 m), balance.svg (the annual\n"
    "balance and the cumulative curve), profiles.svg (the profiles of every year and the\n"
    "hypsometry), ela_aar.svg (ELA and AAR over time); a summary on standard output.  DIR is\n"
    "written all or nothing.  Without --hypsometry the footprint of the written cells stands\n"
    "for the hypsometry, a weaker estimate that the outputs name.\n"
    "\n"
    "Example (Nigardsbreen, RGI 6.0 hypsometry):\n"
    "  bilan --hypsometry hypsometry.csv --glacier RGI60-08.01126 --units \"m w.e.\" massbal\n"
    "\n"
    "Exit status: 0 when every file is written; 2 on a usage error or a file that cannot be\n"
    "read or written.";

struct Options {
  std::string result;
  std::string params;  // empty: input1.txt beside the result file
  std::string hypsometry;
  std::string glacier;
  std::string units;
  std::string out = "bilan";
  FitRules rules;
};

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Options o;
  CLI::App app(kDescription, "bilan");
  app.footer(kFooter);
  app.add_option("RESULT_FILE", o.result, "the result file of the run (massbal or massbaln)")
      ->required();
  app.add_option("--params", o.params,
                 "the parameters file of the same run (default: input1.txt beside RESULT_FILE)");
  app.add_option("--hypsometry", o.hypsometry,
                 "the hypsometry: the RGI regional file (with --glacier) or a CSV of bands "
                 "z_min,z_max,area in any area unit");
  app.add_option("--glacier", o.glacier, "the RGIId of the glacier in the RGI file");
  app.add_option("--units", o.units, "the unit of the values, for the axes (e.g. \"m w.e.\")");
  app.add_option("--min-cells", o.rules.min_cells,
                 "the fewest cells with data a profile is fitted to (default 3)")
      ->check(CLI::PositiveNumber);
  app.add_option("--min-span", o.rules.min_span,
                 "the least span of the cells' heights for a profile, in m (default 100)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--out", o.out, "the folder to write into (default: bilan/)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "bilan: " << e.what() << "\n"
        << "bilan: see bilan --help\n";
    return kFailure;
  }
  auto failed = [&](const std::string& message) {
    err << "bilan: " << message << "\n";
    return kFailure;
  };
  if (!o.glacier.empty() && o.hypsometry.empty()) {
    return failed("--glacier needs --hypsometry, the RGI file to find it in");
  }
  run::OpenRun opened;
  std::string error;
  if (!run::open_run(o.result, o.params, &opened, &error)) return failed(error);
  if (!opened.warning.empty()) err << "bilan: warning: " << opened.warning << "\n";
  const run::Params& params = opened.params;
  const run::Result& result = opened.result;

  Hypsometry h;
  if (!o.glacier.empty()) {
    if (!read_rgi(o.hypsometry, o.glacier, &h, &error)) return failed(error);
  } else if (!o.hypsometry.empty()) {
    if (!read_bands(o.hypsometry, &h, &error)) return failed(error);
  } else {
    h = footprint(result, params.pas);
    if (h.bands.empty()) {
      return failed(o.result + ": no written cell has a mean height, so there is no footprint " +
                    "to stand for the hypsometry; give --hypsometry");
    }
  }

  const std::vector<Year> years = series(result, h, o.rules);
  Labels labels;
  labels.source = fs::path(o.result).filename().string();
  labels.units = o.units;
  labels.hypsometry = h.source;

  staging::Staging staging;
  if (!staging.begin(o.out, "bilan", &error) ||
      !staging.write("series.csv", series_csv(years), &error) ||
      !staging.write("balance.svg", balance_svg(years, labels), &error) ||
      !staging.write("profiles.svg", profiles_svg(result, years, h, labels), &error) ||
      !staging.write("ela_aar.svg", ela_aar_svg(years, h, labels), &error) ||
      !staging.commit(&error)) {
    return failed(error);
  }
  out << summary(years, labels);
  if (h.footprint) {
    out << "  note: the hypsometry is the footprint of the written cells, a weaker estimate; "
           "give --hypsometry\n";
  }
  std::string dir = o.out;
  if (dir.back() != '/') dir += '/';
  out << "bilan: wrote series.csv, balance.svg, profiles.svg and ela_aar.svg to " << dir << "\n";
  return 0;
}

}  // namespace bilan
