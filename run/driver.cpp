// The run from its start to its stop, as a sequence of steps.
#include <algorithm>
#include <string>
#include <vector>

#include "recio/recio.hpp"
#include "run/internal.hpp"
#include "run/pointread/pointread.hpp"
#include "run/run.hpp"

namespace run {

void prepare(Params& params, Sweep& sweep) {
  std::string error;
  if (!read_setup(kParamsFile, recio::Status::kUnknown, params, sweep, &error) ||
      !detail::points_apart(params, &error)) {
    recio::fail(error);
  }
}

void open_points(const Params& params) {
  std::string error;
  if (recio::open(kPointUnit, params.nomfic, recio::Status::kOld, recio::Access::kSequential, 0,
                  recio::Branch::kError, &error, recio::Action::kRead) == recio::kDone) {
    return;
  }
  const Params::NameRead& read = params.nomfic_read;
  const std::string line = "line " + std::to_string(read.line) + " of " + kParamsFile;
  if (read.cut) {
    error += " (the name on " + line + " is longer than " + std::to_string(recio::kTextWidth) +
             " characters and was cut)";
  } else if (!read.quoted && read.rest_dropped) {
    error += " (the name on " + line +
             " ends at a blank, comma or slash; put a name that holds one between quotes)";
  }
  recio::fail(error);
}

namespace {

// Threads that edit the lines of `accepted` cells beside the one that writes them: none below
// kMinThreadedCells cells or with FILE8B_THREADS=1, otherwise up to kMaxWriterWorkers within
// the threads FILE8B_THREADS allows.
int writer_workers(int accepted) {
  if (accepted < detail::kMinThreadedCells) return 0;
  return std::clamp(pointread::settings_from_environment().threads - 1, 0,
                    detail::kMaxWriterWorkers);
}

}  // namespace

CellStats write_cells(const Params& params, const Sweep& sweep, Tables& tables) {
  CellStats stats;
  stats.visited = sweep.cells;
  // Every cell closed first, then the accepted ones written: each cell's lines depend on
  // that cell alone.
  std::vector<int> accepted;
  for (int icel = 1; icel <= sweep.cells; ++icel) {
    if (close_cell(params, tables, icel, sweep.xcent[icel - 1], sweep.ycent[icel - 1])) {
      accepted.push_back(icel);
    } else if (detail::years_with_data(params, tables, icel) == 1) {
      ++stats.one_year;
    }
  }
  stats.written = static_cast<int>(accepted.size());
  if (const int workers = writer_workers(stats.written); workers > 0) {
    detail::write_cells_threaded(params, tables, accepted, workers);
  } else {
    // One thread, or too few cells for more to pay.
    for (const int icel : accepted) write_cell(params, tables, icel);
  }
  return stats;
}

[[noreturn]] void finish(const ReadStats& reads, const CellStats& cells) {
  recio::close(kPointUnit);
  recio::close(kNormalisedUnit);
  recio::close(kMeasuredUnit);
  recio::close(kParamsUnit);
  if (reads.multi_line > 0) {
    recio::note(std::to_string(reads.multi_line) +
                (reads.multi_line == 1 ? " record took its" : " records took their") +
                " values from more than one line (first at line " +
                std::to_string(reads.first_multi_line) + "); releve check lists them");
  }
  if (cells.visited == 0) {
    recio::note(std::string("no cell was written: the grid of ") + kParamsFile +
                " has no cell (see xetend and yetend)");
  } else if (cells.written == 0) {
    recio::note("no cell was written: " + std::to_string(reads.records) + " records read, " +
                std::to_string(reads.in_grid_and_years) + " in the grid and the years, " +
                std::to_string(cells.one_year) + (cells.one_year == 1 ? " cell" : " cells") +
                " with data in one year only");
  }
  recio::stop();
}

void file8b() {
  // A bad setting ends the run before any file is touched.
  pointread::settings_from_environment();
  Params params;
  static Sweep sweep;  // fixed tables, set up once before the run
  static Tables tables;
  prepare(params, sweep);
  open_results(params);
  open_points(params);
  ReadStats reads;
  if (sweep.cells > 0) aggregate(params, sweep, tables, &reads);
  const CellStats cells = write_cells(params, sweep, tables);
  finish(reads, cells);
}

}  // namespace run
