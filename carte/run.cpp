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

}  // namespace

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

namespace {

// What carte maps, all read before anything is written.
struct Inputs {
  run::OpenRun run;
  Crs crs;
  Range range;
  std::vector<run::Point> points;
};

// Reads the run (its parameters, its sweep and the result file), the CRS, the colour range
// and the points of the maps.
bool read_inputs(const Options& o, Inputs* in, std::string* error) {
  if (!run::open_run(o.result, o.params, &in->run, error)) return false;
  if (!(o.crs.empty()
            ? tool::crs_of_run(in->run.params_path, in->run.params.point_file(), &in->crs, error)
            : tool::crs_from_option(o.crs, "--crs", &in->crs, error))) {
    return false;
  }
  in->range = default_range(in->run.result);
  if (!o.range.empty() && !parse_range(o.range, &in->range, error)) return false;
  return o.points.empty() || read_points(o.points, &in->points, error);
}

// The names of the stacks of the result file `result`.
struct Stacks {
  std::string tif, years_tif, nc;
  explicit Stacks(const std::string& result) {
    const std::string name = fs::path(result).filename().string();
    tif = name + ".tif";
    years_tif = name + "_years.tif";
    nc = name + ".nc";
  }
};

// Writes every output into the folder o.out, replaced whole by `policy` once all are written.
bool write_outputs(const Options& o, const Inputs& in, const staging::Policy& policy,
                   std::string* error) {
  const Result& result = in.run.result;
  const Grid grid = grid_of(in.run.params, *in.run.sweep);
  MapLabels labels;
  labels.source = fs::path(o.result).filename().string();
  labels.crs = in.crs.name;
  labels.units = o.units;
  GisLabels gis;
  gis.source = o.result;
  gis.units = o.units;
  gis.program = "carte";
  staging::Staging staging;
  if (!staging.begin(o.out, policy, carte_writes, error)) return false;
  const std::vector<run::Point>* shown = o.points.empty() ? nullptr : &in.points;
  for (std::size_t k = 0; k < result.years.size(); ++k) {
    const int year = static_cast<int>(k);
    const std::string name = std::to_string(result.years[k]);
    if (!staging.write(name + ".asc", ascii_grid(result, grid, year), error) ||
        (in.crs.known() && !staging.write(name + ".prj", in.crs.prj_wkt, error)) ||
        !staging.write(name + ".svg", map_svg(result, grid, year, in.range, labels, shown),
                       error)) {
      return false;
    }
  }
  const Stacks stacks(o.result);
  if (!staging.write("cells.csv", cells_csv(result), error) ||
      !staging.write("overview.svg", overview_svg(result, grid, in.range, labels), error) ||
      !write_geotiff(staging.path_of(stacks.tif).string(), result, grid, in.crs, gis, error)) {
    return false;
  }
  staging.add(stacks.tif);
  if (!write_years_geotiff(staging.path_of(stacks.years_tif).string(), result, grid, in.crs, gis,
                           error)) {
    return false;
  }
  staging.add(stacks.years_tif);
  if (!write_netcdf(staging.path_of(stacks.nc).string(),
                    staging.path_of(".crs-scratch.nc").string(), result, grid, in.crs, gis,
                    error)) {
    return false;
  }
  staging.add(stacks.nc);
  return staging.commit(error);
}

// What carte says it wrote, on `report`.
void say_what_was_written(const Options& o, const Inputs& in, std::ostream& report) {
  const Result& result = in.run.result;
  std::string dir = o.out;
  if (dir.back() != '/') dir += '/';
  const Stacks stacks(o.result);
  const long long n = static_cast<long long>(result.years.size());
  report << "carte: wrote " << tool::count_of(n, "grid", "grids") << " to " << dir
         << " (YEAR.asc)\n";
  report << "carte: wrote " << tool::count_of(n, "map", "maps") << " to " << dir << " (YEAR.svg)\n";
  report << "carte: wrote the overview of " << tool::count_of(n, "year", "years") << " to " << dir
         << "overview.svg\n";
  report << "carte: wrote "
         << tool::count_of(static_cast<long long>(result.cells.size()) * n, "row", "rows") << " to "
         << dir << "cells.csv\n";
  report << "carte: wrote the stack of " << tool::count_of(n, "year", "years") << " to " << dir
         << stacks.tif << ", the years with a value to " << dir << stacks.years_tif
         << " and the NetCDF file to " << dir << stacks.nc << "\n";
  if (in.crs.known()) {
    report << "carte: CRS " << in.crs.name << " from " << in.crs.origin
           << ": in the stacks and in a .prj beside every grid\n";
  } else {
    report << "carte: no CRS given (--crs, or " << tool::kCrsFile
           << " beside the parameters): the grids and stacks carry none\n";
  }
  const Beyond out_of_range = beyond(result, -1, in.range);
  report << "carte: colours from " << plot::fixed(in.range.lo, 2) << " to "
         << plot::fixed(in.range.hi, 2)
         << (o.range.empty()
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
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  tool::Program program("carte", kDescription, kFooter, out, err);
  Options options;
  add_options(program, &options);
  if (const std::optional<int> status = program.parse(argc, argv)) return *status;
  Inputs inputs;
  std::string error;
  if (!read_inputs(options, &inputs, &error)) return program.fail(error);
  if (!inputs.run.warning.empty()) {
    program.notes() << "carte: warning: " << inputs.run.warning << "\n";
  }
  if (!write_outputs(options, inputs, program.policy(), &error)) return program.fail(error);
  say_what_was_written(options, inputs, program.report());
  return tool::kSuccess;
}

}  // namespace carte
