// The program: options, reading, and writing every output through a temporary folder.
#include "run/run.hpp"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "carte/carte.hpp"
#include "plot/plot.hpp"
#include "recio/recio.hpp"
#include "staging/staging.hpp"
#include "tool/tool.hpp"

namespace carte {
namespace {

namespace fs = std::filesystem;

const char kDescription[] = "Maps a result file of a gridding run (\"massbal\" or \"massbaln\").";

const char kFooter[] =
    "Writes into DIR, for every year of the run, YEAR.asc (an ESRI ASCII grid of the year's\n"
    "cell means, NODATA -9999 where a cell has none), YEAR.prj beside it when the CRS is\n"
    "known, and YEAR.svg (a map of it); cells.csv (x,y,z,year,value,code for every cell and\n"
    "year) and overview.svg (every year as a small map, on the same colour scale); and, for\n"
    "the result file NAME, NAME.tif (a GeoTIFF with one band per year), NAME_years.tif (the\n"
    "number of years with a value per cell) and NAME.nc (a CF-1.8 NetCDF file of the values,\n"
    "year codes and mean heights).  DIR is written beside its place and put there whole in\n"
    "one step: an existing DIR of carte's files is replaced, files of an earlier run\n"
    "included (--no-clobber: refused); a folder holding other files is not.\n"
    "\n"
    "Exit status: 0 when every file is written; 2 on a usage error, a file that cannot be\n"
    "read or does not have the layout of its kind, or a file that cannot be written.  On a\n"
    "failure DIR is left as it was.";

struct Options {
  std::string result;
  std::string params;  // empty: input1.txt beside the result file
  std::string out = "carte";
  std::string crs;     // empty: from crs.txt beside the parameters, if there
  std::string units;   // empty: not given
  std::string range;   // empty: the default range
  std::string points;  // empty: no points on the maps
};

// The options on the command line of `program`.
void add_options(tool::Program& program, Options* o) {
  CLI::App& app = program.app();
  app.add_option("RESULT_FILE", o->result, "the result file to map")->required()->type_name("");
  app.add_option("--params", o->params,
                 "the parameters file of the same run (default: input1.txt in the folder of "
                 "RESULT_FILE)")
      ->type_name("FILE");
  program.add_out_folder(nullptr, &o->out, "the folder to write (default: carte)");
  app.add_option("--crs", o->crs,
                 "the coordinate reference system of the run's x and y: an EPSG code "
                 "(EPSG:25832), a WKT or PROJ string, or a file holding one (default: the "
                 "first line of crs.txt beside the parameters file, if there is one)")
      ->type_name("CRS");
  app.add_option("--units", o->units,
                 "the unit of the values, for the maps and the NetCDF file (m w.e.)")
      ->type_name("UNIT");
  app.add_option("--range", o->range,
                 "the colour range of the maps (default: symmetric about zero at the 95th "
                 "percentile of |value| over every year); values beyond it take the end "
                 "colours and are counted on the colour bar")
      ->type_name("LO,HI");
  app.add_option("--points", o->points,
                 "the point data file: each map shows the points of its year")
      ->type_name("FILE");
}

// The names carte writes into its folder, and the side files GDAL makes beside them: only a
// folder of these is replaced.
bool carte_writes(std::string_view name) {
  auto ends_with = [&](std::string_view tail) {
    return name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  if (name == "cells.csv" || name == "overview.svg") return true;
  if (ends_with(".tif") || ends_with(".nc") || ends_with(".aux.xml")) return true;
  const std::size_t dot = name.find('.');
  const std::string_view year = name.substr(0, dot), kind = name.substr(dot + 1);
  const bool digits = !year.empty() && year.find_first_not_of("-0123456789") == std::string::npos;
  return dot != std::string_view::npos && digits &&
         (kind == "asc" || kind == "prj" || kind == "svg");
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  tool::Program program("carte", kDescription, kFooter, out, err);
  Options options;
  add_options(program, &options);
  if (const std::optional<int> status = program.parse(argc, argv)) return *status;
  std::string error;
  if (options.params.empty()) {
    options.params = (fs::path(options.result).parent_path() / "input1.txt").string();
  }

  run::Params params;
  const auto sweep = std::make_unique<run::Sweep>();
  std::string text;
  Result result;
  if (!run::read_params(options.params, recio::Status::kOld, params, &error) ||
      !run::years_fit(params, &error) || !run::lay_out(params, *sweep, &error) ||
      !staging::read_file(options.result, &text, &error) ||
      !run::read_result(options.result, text, options.params, params, *sweep, &result, &error)) {
    return program.fail(error);
  }
  if (result.cells.empty()) {
    return program.fail(options.result +
                        ": holds no cell: the run wrote none (its notes on standard " +
                        "error say why), so there is nothing to map");
  }
  const Grid grid = grid_of(params, *sweep);

  Crs crs;
  if (!(options.crs.empty() ? crs_from_side_file(options.params, &crs, &error)
                            : crs_from_text(options.crs, "--crs", &crs, &error))) {
    return program.fail(error);
  }
  Range range = default_range(result);
  if (!options.range.empty() && !parse_range(options.range, &range, &error)) {
    return program.fail(error);
  }
  std::vector<Point> points;
  if (!options.points.empty() && !read_points(options.points, &points, &error)) {
    return program.fail(error);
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
  if (!staging.begin(options.out, program.policy(), carte_writes, &error)) {
    return program.fail(error);
  }
  const int years = static_cast<int>(result.years.size());
  const std::vector<Point>* shown = options.points.empty() ? nullptr : &points;
  for (int k = 0; k < years; ++k) {
    const std::string year = std::to_string(result.years[static_cast<std::size_t>(k)]);
    if (!staging.write(year + ".asc", ascii_grid(result, grid, k), &error) ||
        (crs.known() && !staging.write(year + ".prj", crs.prj_wkt, &error)) ||
        !staging.write(year + ".svg", map_svg(result, grid, k, range, labels, shown), &error)) {
      return program.fail(error);
    }
  }
  const std::string tif = name + ".tif", years_tif = name + "_years.tif", nc = name + ".nc";
  if (!staging.write("cells.csv", cells_csv(result), &error) ||
      !staging.write("overview.svg", overview_svg(result, grid, range, labels), &error) ||
      !write_geotiff(staging.path_of(tif).string(), result, grid, crs, gis, &error)) {
    return program.fail(error);
  }
  staging.add(tif);
  if (!write_years_geotiff(staging.path_of(years_tif).string(), result, grid, crs, gis, &error)) {
    return program.fail(error);
  }
  staging.add(years_tif);
  if (!write_netcdf(staging.path_of(nc).string(), staging.path_of(".crs-scratch.nc").string(),
                    result, grid, crs, gis, &error)) {
    return program.fail(error);
  }
  staging.add(nc);
  if (!staging.commit(&error)) return program.fail(error);

  std::ostream& report = program.report();
  std::string dir = options.out;
  if (dir.back() != '/') dir += '/';
  const long long n = years;
  report << "carte: wrote " << tool::count_of(n, "grid", "grids") << " to " << dir
         << " (YEAR.asc)\n";
  report << "carte: wrote " << tool::count_of(n, "map", "maps") << " to " << dir << " (YEAR.svg)\n";
  report << "carte: wrote the overview of " << tool::count_of(n, "year", "years") << " to " << dir
         << "overview.svg\n";
  report << "carte: wrote "
         << tool::count_of(static_cast<long long>(result.cells.size()) * n, "row", "rows") << " to "
         << dir << "cells.csv\n";
  report << "carte: wrote the stack of " << tool::count_of(n, "year", "years") << " to " << dir
         << tif << ", the years with a value to " << dir << years_tif << " and the NetCDF file to "
         << dir << nc << "\n";
  if (crs.known()) {
    report << "carte: CRS " << crs.name << " from " << crs.origin
           << ": in the stacks and in a .prj beside every grid\n";
  } else {
    report << "carte: no CRS given (--crs, or " << kCrsFile
           << " beside the parameters): the grids and stacks carry none\n";
  }
  const Beyond out_of_range = beyond(result, -1, range);
  report << "carte: colours from " << plot::fixed(range.lo, 2) << " to " << plot::fixed(range.hi, 2)
         << (options.range.empty()
                 ? " (the " + recio::shortest(kRangePercentile) + "th percentile of |value|)"
                 : std::string(" (--range)"))
         << ", " << tool::count_of(out_of_range.below + out_of_range.above, "value", "values")
         << " beyond\n";
  report << "carte: " << tool::count_of(result.not_numbers, "value", "values")
         << " printed as asterisks, NaN or Inf: NODATA in the grids, empty in cells.csv\n";
  if (result.z_not_numbers > 0) {
    report << "carte: " << tool::count_of(result.z_not_numbers, "mean z", "mean z")
           << " printed as asterisks, NaN or Inf: empty in cells.csv\n";
  }
  return tool::kSuccess;
}

}  // namespace carte
