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
    "number of years with a value per cell), NAME.nc (a CF-1.8 NetCDF file of the values,\n"
    "year codes and mean heights over the balance years) and NAME.gpkg (a GeoPackage of the\n"
    "cells as polygons with a column per year and, with --points, of the stakes).  The balance\n"
    "years are those of periods.txt beside the parameters when the import wrote it, calendar\n"
    "years otherwise.  DIR is written beside its place and put there whole in one step: an\n"
    "existing DIR of carte's files is replaced, files of an earlier run included\n"
    "(--no-clobber: refused); a folder holding other files is not.\n"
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
  std::string title;   // empty: the result file's name
  std::string gpkg;    // empty: NAME.gpkg in the output folder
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
                 "the coordinate reference system of the run's x and y: an authority code "
                 "(EPSG:25832), a WKT or PROJ string, or a file holding a code or a WKT "
                 "(default: the run's CRS, in crs.txt beside the parameters file, else in the "
                 "point file's NAME.crs; a --crs that contradicts it, or whose area of use "
                 "does not hold the grid, is refused)")
      ->type_name("CRS");
  app.add_option("--units", o->units,
                 "the unit of the values, for the maps and the stacks: a water equivalent "
                 "(\"m w.e.\") or a unit UDUNITS knows (\"kg m-2\")")
      ->type_name("UNIT");
  app.add_option("--title", o->title,
                 "what the maps and the NetCDF file are of, e.g. the glacier's name "
                 "(default: the result file's name)")
      ->type_name("TEXT");
  app.add_option("--range", o->range,
                 "the colour range of the maps (default: symmetric about zero at the 95th "
                 "percentile of |value| over every year); values beyond it take the end "
                 "colours and are counted on the colour bar")
      ->type_name("LO,HI");
  app.add_option("--points", o->points,
                 "the point data file: each map shows the points of its year, coloured by "
                 "value, and the GeoPackage has them as its layer of stakes")
      ->type_name("FILE");
  // A GeoPackage is a database that its readers open by name, never from a pipe.
  const CLI::Validator a_file(
      [](std::string& value) {
        return value == "-" ? "a GeoPackage is a database file: name one" : std::string();
      },
      "", "a file");
  app.add_option("--gpkg", o->gpkg, "where to write the GeoPackage instead of NAME.gpkg in DIR")
      ->type_name("FILE")
      ->check(a_file);
}

}  // namespace

bool carte_writes(std::string_view name) {
  auto ends_with = [&](std::string_view tail) {
    return name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  if (name == "cells.csv" || name == "overview.svg") return true;
  if (ends_with(".tif") || ends_with(".nc") || ends_with(".gpkg") || ends_with(".aux.xml")) {
    return true;
  }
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
  CfUnit cf_unit;
  BalanceYears years;
  Range range;
  std::vector<run::Point> points;
};

// The CRS of the run's x and y: the run's own (crs.txt beside the parameters, else the CRS
// file of its point file), which --crs may only repeat, or --crs alone; either must hold the
// grid in its area of use.  A --crs that contradicts the run's would place the grid where its
// coordinates do not belong (data of one UTM zone read in another), so it is refused.
bool read_crs(const Options& o, Inputs* in, std::string* error) {
  if (!tool::crs_of_run(in->run.params_path, in->run.params.point_file(), &in->crs, error)) {
    return false;
  }
  if (!o.crs.empty()) {
    Crs given;
    if (!tool::crs_from_option(o.crs, "--crs", &given, error)) return false;
    if (in->crs.known() && !tool::same_crs(given, in->crs)) {
      *error = "--crs: " + given.name + " contradicts the run's CRS " + in->crs.name + " (" +
               in->crs.origin +
               "): reproject the points (releve import --to-crs) or leave "
               "--crs out";
      return false;
    }
    in->crs = given;
  }
  if (!in->crs.known()) return true;
  const Grid grid = grid_of(in->run.params, *in->run.sweep);
  return tool::crs_holds(in->crs, grid.xll(), grid.yll(), grid.xll() + grid.width(),
                         grid.yll() + grid.height(), error);
}

// Reads the run (its parameters, its sweep and the result file), the CRS, the unit, the
// balance years, the colour range and the points of the maps.
bool read_inputs(const Options& o, Inputs* in, std::string* error) {
  if (!run::open_run(o.result, o.params, &in->run, error) || !read_crs(o, in, error)) {
    return false;
  }
  if (!cf_unit(o.units, &in->cf_unit, error)) return false;
  std::vector<tool::Period> periods;
  if (!tool::read_periods(in->run.params_path, &periods, error) ||
      !balance_years(in->run.result.years, periods, tool::periods_beside(in->run.params_path),
                     &in->years, error)) {
    return false;
  }
  in->range = default_range(in->run.result);
  if (!o.range.empty() && !parse_range(o.range, &in->range, error)) return false;
  return o.points.empty() || read_points(o.points, &in->points, error);
}

// The names of the stacks of the result file `result`.
struct Stacks {
  std::string tif, years_tif, nc, gpkg;
  explicit Stacks(const std::string& result) {
    const std::string name = fs::path(result).filename().string();
    tif = name + ".tif";
    years_tif = name + "_years.tif";
    nc = name + ".nc";
    gpkg = name + ".gpkg";
  }
};

// The labels of the maps and of the GIS files.
struct Labels {
  MapLabels map;
  GisLabels gis;
  Labels(const Options& o, const Inputs& in) {
    const std::string name = fs::path(o.result).filename().string();
    map = {name, in.crs.name, o.units, o.title};
    gis = {o.result, in.run.params_path, o.title, o.units, in.cf_unit, "carte"};
  }
};

// Writes the grids, maps and table into the staged folder.
bool write_maps(const Inputs& in, const Grid& grid, const MapLabels& labels,
                const std::vector<run::Point>* shown, staging::Staging& staging,
                std::string* error) {
  const Result& result = in.run.result;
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
  return staging.write("cells.csv", cells_csv(result), error) &&
         staging.write("overview.svg", overview_svg(result, grid, in.range, labels), error);
}

// Makes the GIS files in memory and writes them into the staged folder, the GeoPackage to
// `gpkg` when it is named (through `program`'s checked write).
bool write_stacks(const Options& o, const Inputs& in, const Grid& grid, const GisLabels& labels,
                  tool::Program& program, staging::Staging& staging, std::string* error) {
  const Result& result = in.run.result;
  const Stacks names(o.result);
  const auto shown = [&](const std::string& name) { return (fs::path(o.out) / name).string(); };
  std::string bytes;
  if (!geotiff_file(result, grid, in.crs, labels, shown(names.tif), &bytes, error) ||
      !staging.write(names.tif, bytes, error) ||
      !years_geotiff_file(result, grid, in.crs, labels, shown(names.years_tif), &bytes, error) ||
      !staging.write(names.years_tif, bytes, error) ||
      !netcdf_file(result, grid, in.crs, labels, in.years, shown(names.nc), &bytes, error) ||
      !staging.write(names.nc, bytes, error)) {
    return false;
  }
  const std::vector<run::Point>* stakes = o.points.empty() ? nullptr : &in.points;
  const std::string gpkg_shown = o.gpkg.empty() ? shown(names.gpkg) : o.gpkg;
  if (!geopackage_file(result, grid, in.crs, stakes, gpkg_shown, &bytes, error)) return false;
  return o.gpkg.empty() ? staging.write(names.gpkg, bytes, error)
                        : program.write_output(o.gpkg, bytes, error);
}

// Writes every output into the folder o.out, replaced whole by the program's policy once all
// are written; a GeoPackage named by --gpkg is written before the folder is put in place.
bool write_outputs(const Options& o, const Inputs& in, tool::Program& program, std::string* error) {
  const Grid grid = grid_of(in.run.params, *in.run.sweep);
  const Labels labels(o, in);
  staging::Staging staging;
  const std::vector<run::Point>* shown = o.points.empty() ? nullptr : &in.points;
  return staging.begin(o.out, program.policy(), carte_writes, error) &&
         write_maps(in, grid, labels.map, shown, staging, error) &&
         write_stacks(o, in, grid, labels.gis, program, staging, error) && staging.commit(error);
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
  report << "carte: balance years of the NetCDF file: " << in.years.note << "\n";
  report << "carte: wrote the GeoPackage to " << (o.gpkg.empty() ? dir + stacks.gpkg : o.gpkg)
         << ": " << tool::count_of(static_cast<long long>(result.cells.size()), "cell", "cells")
         << (o.points.empty() ? ", no stakes (--points)"
                              : ", " + tool::count_of(static_cast<long long>(in.points.size()),
                                                      "stake", "stakes"))
         << "\n";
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
  if (!write_outputs(options, inputs, program, &error)) return program.fail(error);
  say_what_was_written(options, inputs, program.report());
  return tool::kSuccess;
}

}  // namespace carte
