// Private pieces shared by the writer and the reader of the result files, and by the steps
// of the run that check the parameters and close and write the cells.
#ifndef FILE8B_RUN_INTERNAL_HPP_
#define FILE8B_RUN_INTERNAL_HPP_

#include <string>
#include <vector>

#include "run/run.hpp"

namespace run::detail {

// Refuses a point file that is one of the run's own files (massbal, massbaln or input1.txt,
// the same file by device and inode whatever its name), which the run would write over before
// it reads it, or read as points: false with `error` set to the diagnostic.
bool points_apart(const Params& params, std::string* error);

// The position line the writer makes for a cell centred at (x, y) and a mean z of 0: its
// first 22 columns are the centre as every result file prints it.
std::string position_text(float x, float y);

// The years with data (code 1) of cell `icel`.
int years_with_data(const Params& params, const Tables& tables, int icel);

// Accepted cells from this many on have their lines edited on threads beside the one that
// writes them, at most kMaxWriterWorkers: the writing thread is the slower one beyond that.
inline constexpr int kMinThreadedCells = 256;
inline constexpr int kMaxWriterWorkers = 4;

// Writes the lines of the closed, accepted cells `cells` (in sweep order) as write_cell
// does, one after the other, with their lines edited by `workers` threads batch by batch:
// the same files, and the same floating-point exceptions raised on the calling thread.
void write_cells_threaded(const Params& params, const Tables& tables, const std::vector<int>& cells,
                          int workers);

}  // namespace run::detail

#endif  // FILE8B_RUN_INTERNAL_HPP_
