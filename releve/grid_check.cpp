// releve grid --check: what grid an existing input1.txt makes, in plain words, and what in it
// would surprise.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "recio/recio.hpp"
#include "releve/grid_parts.hpp"
#include "releve/internal.hpp"
#include "releve/releve.hpp"
#include "run/run.hpp"
#include "tool/tool.hpp"

namespace releve {
namespace {

namespace fs = std::filesystem;
using recio::plain;

// What in the sweep would surprise: no cell, rows of different lengths, extents that tie.
void sweep_problems(const run::Params& p, const run::Sweep& s, std::vector<std::string>* found) {
  // The three shapes exclude each other and are tested from worst to mildest, so a grid gets at
  // most one of these lines. With no cell at all, comparing the rows would add nothing.
  if (s.cells == 0) {
    found->push_back(
        "the grid has no cell: xetend and yetend must be above 0 (extent = "
        "(n - 1) * pas + pas / 2 for n cells)");
  } else if (s.row_steps[0] != 0) {
    found->push_back("xetend is " + plain(p.xetend) +
                     ": the first row, at yorig, holds no cell, and every later row holds one, "
                     "taken without a test against xetend; xetend must be above 0");
  } else if (!detail::even_rows(s)) {
    found->push_back(
        "the rows differ: " + detail::row_lengths(s) +
        " (the first row is never tested against yetend, and the first cell of every later "
        "row is taken without a test against xetend)");
  }
  const std::pair<const char*, double> extents[] = {{"xetend", p.xetend}, {"yetend", p.yetend}};
  // Runs whatever shape was found above, so one file can get a line for each extent. With pas 10
  // and xetend 20, steps is 2, and the line offers 15 (1 * 10 + 5) for 2 cells and 25 (2 * 10 + 5)
  // for 3.
  for (const auto& [name, extent] : extents) {
    long long steps = 0;
    // An extent of 0 is a whole number of steps too, but other branches of this function report
    // it, hence the skip of steps <= 0. The upper bound keeps the casts of steps and steps + 1 to
    // int in range.
    if (!detail::ties(extent, p.pas, &steps) || steps <= 0 || steps > run::kMaxCells) continue;
    const bool x = name[0] == 'x';
    found->push_back(
        std::string(name) + " " + plain(extent) + " is a whole number of steps (" +
        std::to_string(steps) + " x " + plain(p.pas) + "): rounding decides whether the " +
        (x ? "rows have " : "grid has ") + std::to_string(steps) + " or " +
        std::to_string(steps + 1) + (x ? " cells" : " rows") + "; " +
        plain(run::extent_for(static_cast<int>(steps), p.pas)) + " gives " + std::to_string(steps) +
        " and " + plain(run::extent_for(static_cast<int>(steps + 1), p.pas)) + " gives " +
        std::to_string(steps + 1) + " without a tie");
  }
  // Left out for a grid without cells, whose line above already asks for yetend above 0. Written
  // as a negation, the test also catches a NaN.
  if (s.cells > 0 && !(p.yetend > 0)) {
    found->push_back("yetend is " + plain(p.yetend) +
                     ": the first row is never tested against yetend, so the grid still has "
                     "that one row; yetend must be above 0");
  }
}

// What would surprise in the years and the point file.
void run_problems(const std::string& path, const run::Params& p, std::vector<std::string>* found) {
  if (p.nannee <= 0) {
    found->push_back("nannee is " + std::to_string(p.nannee) +
                     ": the run has no year, so it writes no cell");
  }
  if (p.nomfic_read.cut) {
    found->push_back("the point file's name on line " + std::to_string(p.nomfic_read.line) +
                     " is longer than " + std::to_string(recio::kTextWidth) +
                     " characters: the run reads " + p.point_file());
  }
  const std::string points = detail::beside(path, p.point_file());
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined counts as absent instead of
  // throwing out of the check.
  if (!fs::is_regular_file(points, ec)) {
    found->push_back("the point file " + points + " does not exist (the run opens " +
                     p.point_file() + " in the folder where it runs)");
  }
}

// The CRS of the run, as carte and bilan take it: its line, and a problem when it does not
// read or its area of use does not hold the grid.
std::string crs_line(const std::string& path, const run::Params& p, const run::Sweep& s,
                     std::vector<std::string>* found) {
  tool::Crs crs;
  std::string error;
  // A CRS that does not read is a finding, not an end: the line returned in its place lets the
  // grid still be described.
  if (!tool::crs_of_run(path, p.point_file(), &crs, &error)) {
    found->push_back(error);
    return "  crs         does not read\n";
  }
  if (!crs.known()) {
    return "  crs         none (no " + detail::beside(path, tool::kCrsFile) + ", no " +
           tool::crs_sidecar(detail::beside(path, p.point_file())) + ")\n";
  }
  const detail::Box b = detail::box_of(p, s);
  // A grid without cells has no box to hold against the area of use.
  if (s.cells > 0 && !tool::crs_holds(crs, b.x0, b.y0, b.x1, b.y1, &error)) {
    found->push_back(error);
  }
  return "  crs         " + crs.name + ", from " + crs.origin + "\n";
}

}  // namespace

int grid_check(const std::string& path, tool::Program& program) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return program.fail(path + ": no such file");
  if (detail::empty_file(path)) return program.fail(detail::empty_params(path));
  run::Params p;
  std::string error;
  const auto sweep = std::make_unique<run::Sweep>();
  // A missing or empty file returns the status that fail gives. A file the run refuses is a
  // finding instead: fail prints the run's message, its status is dropped, and kFound is returned.
  if (!run::read_setup(path, recio::Status::kOld, p, *sweep, &error)) {
    program.fail(error);
    return kFound;
  }
  std::vector<std::string> found;
  sweep_problems(p, *sweep, &found);
  run_problems(path, p, &found);
  // Taken before anything is printed, because crs_line also appends to found, whose lines come
  // last and decide the status.
  const std::string crs = crs_line(path, p, *sweep, &found);
  std::ostream& out = program.out();
  out << path << ":\n" << detail::describe(p, *sweep) << crs;
  for (const std::string& f : found) out << "  problem     " << f << "\n";
  return found.empty() ? kSuccess : kFound;
}

}  // namespace releve
