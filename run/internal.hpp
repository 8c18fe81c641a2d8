// Private pieces shared by the writer and the reader of the result files, and by the steps
// of the run that close and write the cells.
#ifndef FILE8B_RUN_INTERNAL_HPP_
#define FILE8B_RUN_INTERNAL_HPP_

#include <string>

#include "run/run.hpp"

namespace run::detail {

// The position line the writer makes for a cell centred at (x, y) and a mean z of 0: its
// first 22 columns are the centre as every result file prints it.
std::string position_text(float x, float y);

// The years with data (code 1) of cell `icel`.
int years_with_data(const Params& params, const Tables& tables, int icel);

// A sweep of at least this many cells has its lines edited on several threads.
inline constexpr int kMinThreadedCells = 256;

// write_cells with the cells closed and their lines edited by `workers` threads, batch by
// batch, and written by the calling thread in sweep order: the same files, the same stats
// and the same floating-point exceptions raised on the calling thread as the loop of
// write_cells gives.
CellStats write_cells_threaded(const Params& params, const Sweep& sweep, Tables& tables,
                               int workers);

}  // namespace run::detail

#endif  // FILE8B_RUN_INTERNAL_HPP_
