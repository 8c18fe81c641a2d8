// releve grid: an input1.txt from a corner or centre, a step and a number of cells, or placed on
// the records of the point file, with the files beside the point file carried beside it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "recio/recio.hpp"
#include "releve/fate.hpp"
#include "releve/grid_parts.hpp"
#include "releve/internal.hpp"
#include "releve/place.hpp"
#include "releve/releve.hpp"
#include "run/run.hpp"

namespace releve {
namespace {

namespace fs = std::filesystem;
using detail::count_of;
using recio::plain;

// The records of the point file as the run reads them.
struct Records {
  std::string path;   // from the folder of the output
  bool read = false;  // false: the file is not there, and the grid is given whole
  std::vector<run::Point> points;
  detail::Positions usable;           // the positions a cell can hold: finite, x of 0.01 or more
  int first_year = 0, last_year = 0;  // of the records at those positions
};

// Reads every record of the point file `r->path` with the run's reader on its unit; a file
// that is not there is no error unless `needed`.
bool read_records(bool needed, Records* r, std::string* error) {
  std::error_code ec;
  if (!needed && !fs::exists(r->path, ec)) return true;
  if (recio::open(run::kPointUnit, r->path, recio::Status::kOld, recio::Access::kSequential, 0,
                  recio::Branch::kError, error) != recio::kDone) {
    return false;
  }
  run::Point point;
  for (;;) {
    const int rc = run::read_point(run::kPointUnit, &point, recio::Branch::kBoth, error);
    if (rc == recio::kEnd) break;
    if (rc == recio::kError) {
      *error += "; releve check lists what the run would make of the file";
      recio::close(run::kPointUnit);
      return false;
    }
    r->points.push_back(point);
    if (!(point.x >= run::kMinX) || !std::isfinite(point.x) || !std::isfinite(point.y)) continue;
    if (r->usable.x.empty()) r->first_year = r->last_year = point.year;
    r->usable.x.push_back(point.x);
    r->usable.y.push_back(point.y);
    r->first_year = std::min(r->first_year, point.year);
    r->last_year = std::max(r->last_year, point.year);
  }
  recio::close(run::kPointUnit);
  r->read = true;
  if (needed && r->usable.x.empty()) {
    *error = r->path + (r->points.empty()
                            ? std::string(": holds no record")
                            : ": none of its " + count_of(r->points.size(), "record", "records") +
                                  " has a finite y and a finite x of 0.01 or more, which the run "
                                  "needs to put a record in a cell");
    return false;
  }
  return true;
}

// Why the run cannot hold the name --points gives, and what to do.
std::string long_name(const GridOptions& o) {
  const fs::path given(o.points);
  const std::string name = given.filename().string();
  const bool in_folder = !given.parent_path().empty();
  const std::size_t most = recio::kTextWidth;
  const std::string text =
      "--points " + o.points + ": the run reads at most " + std::to_string(most) +
      " characters of the point file's name, and this one has " + std::to_string(o.points.size());
  const std::string there =
      (fs::path(detail::beside(o.out, given.parent_path().string())) / "input1.txt").string();
  if (name.size() <= most) {
    return text + "; write input1.txt in the point file's folder and run file8b there (-o " +
           there + " --points " + name + "), or give the file a shorter name";
  }
  return text + "; give the file a name of at most " + std::to_string(most) +
         " characters (points.dat, say)" +
         (in_folder ? " and write input1.txt in its folder, where file8b runs (-o " + there + ")"
                    : "");
}

// What `o` asks for in itself, before any file is read; empty when it is sound.
std::string unsound(const GridOptions& o) {
  if (o.corner_given && o.centre_given) {
    return "give --corner or --centre, not both: the lower-left corner of the grid or the "
           "centre of its lower-left cell";
  }
  if (!(o.step > 0) || !std::isfinite(o.step)) {
    return "--step is " + plain(o.step) + ": the step must be above zero";
  }
  if (!std::isfinite(o.x) || !std::isfinite(o.y)) return "the origin must be finite";
  if ((o.nx == 0) != (o.ny == 0) || o.nx < 0 || o.ny < 0) {
    return "--cells takes two numbers above zero, the cells along x and along y";
  }
  if (o.nx > 0 && !o.corner_given && !o.centre_given) {
    return "--cells needs --corner or --centre: without them the grid is placed on the records "
           "of --points, which give its cells";
  }
  if (o.points.empty()) return "--points names the point file";
  if (o.points.find_first_of("\r\n") != std::string::npos) {
    return "--points: a name cannot hold a line end";
  }
  if (o.points.size() > static_cast<std::size_t>(recio::kTextWidth)) return long_name(o);
  if (o.years_given && o.last_year < o.first_year) {
    return "--years " + std::to_string(o.first_year) + " " + std::to_string(o.last_year) +
           ": the last year is before the first";
  }
  if (!(o.margin >= 0) || !std::isfinite(o.margin)) return "--margin must be 0 or above";
  return "";
}

// The grid as it will be written.
struct Layout {
  run::Params params;
  std::int64_t nx = 0, ny = 0;
  int first_year = 0, last_year = 0;
  bool placed = false;  // on the records, and then:
  detail::Placement placement;
};

// The cells of a grid of `step` over the records: placed on them, or from the corner or
// centre given; nx * ny.
std::int64_t cells_at(const GridOptions& o, const Records& r, double step, Layout* layout) {
  if (!o.corner_given && !o.centre_given) {
    layout->placed = true;
    layout->placement = detail::place(r.usable, step, o.margin);
    layout->nx = layout->placement.x.cells;
    layout->ny = layout->placement.y.cells;
  } else if (o.nx == 0) {
    const double xll = o.corner_given ? o.x : o.x - step / 2;
    const double yll = o.corner_given ? o.y : o.y - step / 2;
    layout->nx = detail::cells_from(r.usable.x, xll, step, o.margin).cells;
    layout->ny = detail::cells_from(r.usable.y, yll, step, o.margin).cells;
  } else {
    layout->nx = o.nx;
    layout->ny = o.ny;
  }
  return layout->nx * layout->ny;
}

// Why no grid of `o.step` over the records fits the run's cells: the records lie in groups
// far apart, or they need a larger step, the smallest of 1, 2, 2.5 and 5 times a power of ten
// that fits given.
std::string too_many_cells(const GridOptions& o, const Records& r, const Layout& l) {
  const std::string need = std::to_string(l.nx) + " x " + std::to_string(l.ny) + " cells of " +
                           plain(o.step) + ", above the run's limit of " +
                           std::to_string(run::kMaxCells) + " cells";
  const std::vector<detail::Group> groups = detail::groups_of(r.usable, o.step);
  if (groups.size() > 1) {
    return "the records of " + r.path + " lie in " + detail::groups_text(groups) +
           ", as records of several glaciers do; one grid over them all needs " + need +
           ": import each glacier into a point file of its own and grid it";
  }
  std::string fits;
  for (double decade = std::pow(10, std::floor(std::log10(o.step))); fits.empty() && decade < 1e300;
       decade *= 10) {
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
      Layout trial;
      if (m * decade > o.step && cells_at(o, r, m * decade, &trial) <= run::kMaxCells) {
        fits = "; a step of " + plain(m * decade) + " fits";
        break;
      }
    }
  }
  return "the records of " + r.path + " with a margin of " + plain(o.margin) + " need " + need +
         "; take a larger step" + fits;
}

// The grid of `o` over the records `r`, checked against the run's limits.
bool lay_grid(const GridOptions& o, const Records& r, Layout* l, std::string* error) {
  const double half = o.step / 2;
  double xll = o.corner_given ? o.x : o.x - half, yll = o.corner_given ? o.y : o.y - half;
  if ((o.corner_given || o.centre_given) && o.nx == 0) {
    const double west = *std::min_element(r.usable.x.begin(), r.usable.x.end()) - o.margin;
    const double south = *std::min_element(r.usable.y.begin(), r.usable.y.end()) - o.margin;
    // A record on the grid's outer edge would be in no cell: the corner lies strictly below
    // and left of the records and the margin.
    if (!(xll < west) || !(yll < south)) {
      *error = "the grid's lower-left corner " + plain(xll) + " " + plain(yll) +
               " is not below and left of the records of " + r.path + " less the margin (" +
               plain(west) + " " + plain(south) +
               "), so some would lie on the grid's edge or outside it; give a corner below and "
               "left of it, or none";
      return false;
    }
  }
  if (cells_at(o, r, o.step, l) > run::kMaxCells) {
    *error = o.nx > 0 ? std::to_string(l->nx) + " x " + std::to_string(l->ny) + " = " +
                            std::to_string(l->nx * l->ny) + " cells, above the run's limit of " +
                            std::to_string(run::kMaxCells) + " cells"
                      : too_many_cells(o, r, *l);
    return false;
  }
  if (l->placed) {
    xll = l->placement.x.corner;
    yll = l->placement.y.corner;
  }
  l->first_year = o.years_given ? o.first_year : r.first_year;
  l->last_year = o.years_given ? o.last_year : r.last_year;
  const long long years = static_cast<long long>(l->last_year) - l->first_year + 1;
  if (years > run::kMaxYears) {
    *error = "the years " + std::to_string(l->first_year) + " to " + std::to_string(l->last_year) +
             " are " + std::to_string(years) + ", above the run's limit of " +
             std::to_string(run::kMaxYears) + " years";
    return false;
  }
  run::Params& p = l->params;
  p = run::Params{};
  p.coef0 = o.coef0;
  p.coef1 = o.coef1;
  p.coef2 = o.coef2;
  p.divis = o.divis;
  p.pas = o.step;
  p.xorig = xll + half;
  p.yorig = yll + half;
  p.xetend = run::extent_for(static_cast<int>(l->nx), o.step);
  p.yetend = run::extent_for(static_cast<int>(l->ny), o.step);
  p.nomfic = o.points;
  p.first_year = l->first_year;
  p.nannee = static_cast<int>(years);
  return true;
}

// Lays out the run's own sweep of the grid, which must make exactly the cells asked for.
bool sweep_matches(const Layout& l, run::Sweep* sweep, std::string* error) {
  if (!run::lay_out(l.params, *sweep, error)) return false;
  long long steps = 0;
  if (sweep->cells == l.nx * l.ny && sweep->rows == l.ny && detail::even_rows(*sweep) &&
      !detail::ties(l.params.xetend, l.params.pas, &steps) &&
      !detail::ties(l.params.yetend, l.params.pas, &steps)) {
    return true;
  }
  *error = "the run's sweep of these extents makes " + std::to_string(sweep->cells) + " cells in " +
           std::to_string(sweep->rows) + " rows, not " + std::to_string(l.nx) + " x " +
           std::to_string(l.ny) +
           " (the step is too small beside the coordinates for their rounding)";
  return false;
}

// Where the run puts the records in the grid; false when the grid holds none of them, or when
// a grid placed on them leaves one on an edge or outside.
bool count_fates(const Layout& l, const run::Sweep& sweep, const Records& r, detail::Held* held,
                 std::string* error) {
  detail::Placer placer(l.params, sweep);
  for (const run::Point& point : r.points) {
    held->fates.count(placer.place(point.x, point.y));
    held->years_out += run::year_index(l.params, point.year) == 0;
  }
  if (l.placed) {
    for (std::size_t i = 0; i < r.usable.x.size(); ++i) {
      const detail::Fate f = placer.place(r.usable.x[i], r.usable.y[i]);
      if (f == detail::Fate::kEdge || f == detail::Fate::kOutside) {
        *error = "the run's sweep of the grid placed on the records of " + r.path +
                 " leaves the record at " + plain(r.usable.x[i]) + " " + plain(r.usable.y[i]) +
                 " in no cell; give --corner";
        return false;
      }
    }
  }
  if (held->fates.in_cell > 0) return true;
  const detail::Fates& f = held->fates;
  *error = r.points.empty()
               ? r.path + " holds no record, so the grid would hold none"
               : "no record of " + r.path + " lies in a cell of this grid (of its " +
                     count_of(f.records, "record", "records") + ", " + std::to_string(f.edge) +
                     " on a cell edge, " + std::to_string(f.outside) + " outside the grid, " +
                     std::to_string(f.small_x) +
                     " with x below 0.01); releve grid without --corner places a grid on them";
  return false;
}

// The remark after each line of input1.txt.
std::vector<std::string> remarks_of(const Layout& l) {
  const run::Params& p = l.params;
  const bool factor_one = p.coef0 == 1 && p.coef1 == 0 && p.coef2 == 0 && p.divis == 1;
  return {
      "coef0 coef1 coef2 divis: factor " +
          std::string(factor_one ? "1, so massbaln equals massbal"
                                 : "(coef0 + coef1 z + coef2 z^2) / divis"),
      "xorig yorig: centre of the lower-left cell, whose corner is " + plain(p.xorig - p.pas / 2) +
          " " + plain(p.yorig - p.pas / 2),
      "pas xetend yetend: " + std::to_string(l.nx) + " x " + std::to_string(l.ny) + " cells of " +
          plain(p.pas) + "; extent = (n - 1) * pas + pas / 2",
      "nomfic: the point data file",
      "first year",
      "nannee: years " + std::to_string(l.first_year) + " to " + std::to_string(l.last_year),
  };
}

}  // namespace

int grid(const GridOptions& o, tool::Program& program) {
  if (const std::string why = unsound(o); !why.empty()) return program.fail(why);
  std::string error;
  Records records;
  records.path = detail::beside(o.out, o.points);
  const bool given = o.corner_given || o.centre_given;
  if (!read_records(!given || o.nx == 0 || !o.years_given, &records, &error)) {
    std::error_code ec;
    const fs::path folder = fs::path(o.out).parent_path();
    if (!folder.empty() && !fs::exists(records.path, ec)) {
      error += "; --points names the file as file8b opens it, from the folder of --out (" +
               folder.string() + ")";
    }
    return program.fail(error);
  }
  Layout layout;
  if (!lay_grid(o, records, &layout, &error)) return program.fail(error);
  const auto sweep = std::make_unique<run::Sweep>();
  if (!sweep_matches(layout, sweep.get(), &error)) return program.fail(error);
  detail::Held held;
  held.counted = records.read;
  if (records.read && !count_fates(layout, *sweep, records, &held, &error)) {
    return program.fail(error);
  }
  detail::Carry carried;
  if (!detail::carry(o, records.path, layout.params, *sweep, &carried, &error) ||
      !detail::write_grid(o, run::params_text(layout.params, remarks_of(layout)), carried, program,
                          &error)) {
    return program.fail(error);
  }
  std::ostream& report = o.out == "-" ? program.notes() : program.report();
  report << "releve grid: wrote " << (o.out == "-" ? "standard output" : o.out) << "\n"
         << detail::describe(layout.params, *sweep);
  if (layout.placed) report << detail::placed_line(layout.placement, o.step, o.margin);
  report << detail::records_line(held, layout.params, records.path, o.corner_given);
  if (records.read && records.usable.x.size() > 1) {
    const std::vector<detail::Group> groups = detail::groups_of(records.usable, o.step);
    if (groups.size() > 1) {
      report << "  groups      " << detail::groups_text(groups)
             << ": records of several glaciers, or records far from the others\n";
    }
  }
  report << carried.crs.line << "\n" << carried.periods.line << "\n";
  return kSuccess;
}

}  // namespace releve
