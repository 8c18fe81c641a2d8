// The program: options, reading, and writing every output through a temporary folder.
#include "run/run.hpp"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "carte/carte.hpp"
#include "plot/plot.hpp"
#include "recio/recio.hpp"
#include "staging/staging.hpp"

namespace carte {
namespace {

namespace fs = std::filesystem;

constexpr int kFailure = 2;

const char kUsage[] =
    "usage: carte [--params FILE] [--out DIR] [--crs CRS] [--units UNIT] [--range LO,HI] "
    "[--points FILE] RESULT_FILE\n";
const char kHelp[] =
    "Maps a result file of a gridding run (\"massbal\" or \"massbaln\").\n"
    "\n"
    "  RESULT_FILE    the result file to map\n"
    "  --params FILE  the parameters file of the same run (default: input1.txt in the\n"
    "                 folder of RESULT_FILE)\n"
    "  --out DIR      the folder to write into (default: carte/); created when missing\n"
    "  --crs CRS      the coordinate reference system of the run's x and y: an EPSG code\n"
    "                 (EPSG:25832), a WKT or PROJ string, or a file holding one (default:\n"
    "                 the first line of crs.txt beside the parameters file, if there is one)\n"
    "  --units UNIT   the unit of the values, for the maps and the NetCDF file (m w.e.)\n"
    "  --range LO,HI  the colour range of the maps (default: symmetric about zero at the\n"
    "                 95th percentile of |value| over every year); values beyond it take\n"
    "                 the end colours and are counted on the colour bar\n"
    "  --points FILE  the point data file: each map shows the points of its year\n"
    "  --help         this text\n"
    "\n"
    "Writes into DIR, for every year of the run, YEAR.asc (an ESRI ASCII grid of the year's\n"
    "cell means, NODATA -9999 where a cell has none), YEAR.prj beside it when the CRS is\n"
    "known, and YEAR.svg (a map of it); cells.csv (x,y,z,year,value,code for every cell and\n"
    "year) and overview.svg (every year as a small map, on the same colour scale); and, for\n"
    "the result file NAME, NAME.tif (a GeoTIFF with one band per year), NAME_years.tif (the\n"
    "number of years with a value per cell) and NAME.nc (a CF-1.8 NetCDF file of the values,\n"
    "year codes and mean heights).  Files of the same names are replaced.\n"
    "\n"
    "Exit status: 0 when every file is written; 2 on a usage error, a file that cannot be\n"
    "read or does not have the layout of its kind, or a file that cannot be written.  On a\n"
    "failure DIR is left as it was.\n";

struct Options {
  std::string result;
  std::string params;  // empty: input1.txt beside the result file
  std::string out = "carte";
  std::string crs;     // empty: from crs.txt beside the parameters, if there
  std::string units;   // empty: not given
  std::string range;   // empty: the default range
  std::string points;  // empty: no points on the maps
  bool help = false;
};

// Reads the options with CLI11, and words its failures as carte always has: the option or
// the argument at fault and what is wrong with it.
bool parse_options(int argc, char** argv, Options* o, std::string* error) {
  const std::string_view names[] = {"--params", "--out", "--crs", "--units", "--range", "--points"};
  // --help wins over whatever else is wrong.  "--NAME=" is refused here: CLI11 would take the
  // next argument as its value.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      o->help = true;
      return true;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    for (const std::string_view name : names) {
      if (arg.size() == name.size() + 1 && arg.substr(0, name.size()) == name &&
          arg.back() == '=') {
        *error = std::string(name) + " needs a value that is not empty";
        return false;
      }
    }
  }
  CLI::App app;
  app.set_help_flag();
  app.allow_extras();
  const struct {
    const char* name;
    std::string* target;
  } named[] = {{"--params", &o->params}, {"--out", &o->out},     {"--crs", &o->crs},
               {"--units", &o->units},   {"--range", &o->range}, {"--points", &o->points}};
  std::vector<CLI::Option*> options;
  for (const auto& n : named) {
    options.push_back(
        app.add_option(n.name, *n.target)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast));
  }
  app.add_option("RESULT_FILE", o->result);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    // "--out: 1 required TEXT missing": the option ends the command line.
    const std::string what = e.what();
    *error = what.substr(0, what.find(':')) + " needs a value";
    return false;
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  bool options_done = false;
  for (const std::string& extra : app.remaining()) {
    if (extra == "--" && !options_done) {
      options_done = true;
      continue;
    }
    if (!options_done && extra.size() > 1 && extra[0] == '-') {
      *error = "unknown option " + extra;
    } else {
      *error = "one result file only, found " + o->result + " and " + extra;
    }
    return false;
  }
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i]->count() > 0 && named[i].target->empty()) {
      *error = std::string(named[i].name) + " needs a value that is not empty";
      return false;
    }
  }
  if (o->result.empty()) {
    *error = "no result file named";
    return false;
  }
  return true;
}

std::string count_of(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Options options;
  std::string error;
  if (!parse_options(argc, argv, &options, &error)) {
    err << "carte: " << error << "\n" << kUsage;
    return kFailure;
  }
  if (options.help) {
    out << kUsage << "\n" << kHelp;
    return 0;
  }
  auto failed = [&](const std::string& message) {
    err << "carte: " << message << "\n";
    return kFailure;
  };
  run::OpenRun opened;
  if (!run::open_run(options.result, options.params, &opened, &error)) return failed(error);
  if (!opened.warning.empty()) err << "carte: warning: " << opened.warning << "\n";
  const Result& result = opened.result;
  const Grid grid = grid_of(opened.params, *opened.sweep);

  Crs crs;
  if (!(options.crs.empty() ? crs_from_side_file(opened.params_path, &crs, &error)
                            : crs_from_text(options.crs, "--crs", &crs, &error))) {
    return failed(error);
  }
  Range range = default_range(result);
  if (!options.range.empty() && !parse_range(options.range, &range, &error)) {
    return failed(error);
  }
  std::vector<run::Point> points;
  if (!options.points.empty() && !read_points(options.points, &points, &error)) {
    return failed(error);
  }

  const std::string name = fs::path(options.result).filename().string();
  MapLabels labels;
  labels.source = name;
  labels.crs = crs.name;
  labels.units = options.units;
  GisLabels gis;
  gis.source = options.result;
  gis.units = options.units;
  gis.program = "carte";
  staging::Staging staging;
  if (!staging.begin(options.out, "carte", &error)) return failed(error);
  const int years = static_cast<int>(result.years.size());
  const std::vector<run::Point>* shown = options.points.empty() ? nullptr : &points;
  for (int k = 0; k < years; ++k) {
    const std::string year = std::to_string(result.years[static_cast<std::size_t>(k)]);
    if (!staging.write(year + ".asc", ascii_grid(result, grid, k), &error) ||
        (crs.known() && !staging.write(year + ".prj", crs.prj_wkt, &error)) ||
        !staging.write(year + ".svg", map_svg(result, grid, k, range, labels, shown), &error)) {
      return failed(error);
    }
  }
  const std::string tif = name + ".tif", years_tif = name + "_years.tif", nc = name + ".nc";
  if (!staging.write("cells.csv", cells_csv(result), &error) ||
      !staging.write("overview.svg", overview_svg(result, grid, range, labels), &error) ||
      !write_geotiff(staging.path_of(tif).string(), result, grid, crs, gis, &error)) {
    return failed(error);
  }
  staging.add(tif);
  if (!write_years_geotiff(staging.path_of(years_tif).string(), result, grid, crs, gis, &error)) {
    return failed(error);
  }
  staging.add(years_tif);
  if (!write_netcdf(staging.path_of(nc).string(), staging.path_of(".crs-scratch.nc").string(),
                    result, grid, crs, gis, &error)) {
    return failed(error);
  }
  staging.add(nc);
  if (!staging.commit(&error)) return failed(error);

  std::string dir = options.out;
  if (dir.back() != '/') dir += '/';
  const auto n = static_cast<std::size_t>(years);
  out << "carte: wrote " << count_of(n, "grid", "grids") << " to " << dir << " (YEAR.asc)\n";
  out << "carte: wrote " << count_of(n, "map", "maps") << " to " << dir << " (YEAR.svg)\n";
  out << "carte: wrote the overview of " << count_of(n, "year", "years") << " to " << dir
      << "overview.svg\n";
  out << "carte: wrote " << count_of(result.cells.size() * n, "row", "rows") << " to " << dir
      << "cells.csv\n";
  out << "carte: wrote the stack of " << count_of(n, "year", "years") << " to " << dir << tif
      << ", the years with a value to " << dir << years_tif << " and the NetCDF file to " << dir
      << nc << "\n";
  if (crs.known()) {
    out << "carte: CRS " << crs.name << " from " << crs.origin
        << ": in the stacks and in a .prj beside every grid\n";
  } else {
    out << "carte: no CRS given (--crs, or " << kCrsFile
        << " beside the parameters): the grids and stacks carry none\n";
  }
  const Beyond out_of_range = beyond(result, -1, range);
  out << "carte: colours from " << plot::fixed(range.lo, 2) << " to " << plot::fixed(range.hi, 2)
      << (options.range.empty()
              ? " (the " + recio::shortest(kRangePercentile) + "th percentile of |value|)"
              : std::string(" (--range)"))
      << ", "
      << count_of(static_cast<std::size_t>(out_of_range.below + out_of_range.above), "value",
                  "values")
      << " beyond\n";
  out << "carte: " << count_of(static_cast<std::size_t>(result.not_numbers), "value", "values")
      << " printed as asterisks, NaN or Inf: NODATA in the grids, empty in cells.csv\n";
  if (result.z_not_numbers > 0) {
    out << "carte: " << count_of(static_cast<std::size_t>(result.z_not_numbers), "mean z", "mean z")
        << " printed as asterisks, NaN or Inf: empty in cells.csv\n";
  }
  return 0;
}

}  // namespace carte
