// chunks: the fast read of the point data file, on one thread or on many.
//
// Private to run/.  The reference is recio's list-directed read of unit 11, record after
// record in file order; everything here gives the cells exactly the additions that read
// gives them, in the same order for every cell, the same ReadStats, and, on a record that
// does not read, the same one-line diagnostic for the same (first) record.
//
// How.  The file is read with plain read() calls into fixed buffers (nothing grows with
// the file).  Each record is read exactly as the reference reads it (run/record.hpp); a read
// that cannot be completed with certainty from the bytes at hand (a token that does not
// convert, a record longer than a buffer) is handed to recio's read_list on unit 11,
// positioned with recio::seek at the true start of that record, so that its diagnostic, if
// any, is the reference's own.
//
// With several threads the file is cut into chunks at line ends.  A worker does not know
// whether its chunk starts inside a record that the previous chunk began, so it reads as
// if a record started there and, where that fails, waits for the first line of five tokens
// or more (after which a record starts for certain).  The calling thread, the reader, keeps
// the true position in file order: it takes a worker's records only from a record start that
// both agree on and reads every stretch they do not cover itself.  The additions of a chunk
// it has taken are then applied by the threads: the cells are shared out in parts (blocks of
// 16 cells), a part to a thread, and each part is applied by one thread at a time, chunk
// after chunk and in file order within a chunk, so every cell gets its additions in file
// order, as one thread gives them; a thread applies another's part when that falls behind or
// when it waits for a slot.  While the chunk the reader needs next is not ready, it applies
// its part or parses a later chunk as a worker does.  The floating-point exceptions that a
// worker's records and every thread's additions raise are raised again on the reader's
// thread, so the note at the stop is the one-thread note.
//
// Memory is bounded by the number of threads alone: each has three slots of fixed size.
// Nothing here uses instructions beyond the x86-64 baseline.
#ifndef FILE8B_RUN_CHUNKS_HPP_
#define FILE8B_RUN_CHUNKS_HPP_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/run.hpp"
#include "run/search.hpp"

namespace run::chunks {

// How the point data file is read.
struct Options {
  // 1: the calling thread alone, in file order; more: that many threads (the calling one
  // among them) parse chunks.
  int threads = 1;
  // Bytes of a chunk (several threads) or of a read block (one thread).
  std::size_t chunk_bytes = 0;
  // Every record through recio's read_list, as the reference does it (for the tests).
  bool reference = false;
};

// Sizes.  With several threads there are kSlotsPerThread slots a thread and two more, each
// of about twice the chunk (the bytes and the additions they make), so that a chunk that is
// slow to come (its thread was held up) does not stop the others for want of a slot: all
// slots together stay within kSlotBudget, the chunk shrinking below kChunkBytes when the
// threads are many.  A file below kMinParallelBytes is read by one thread, since starting
// threads costs more than they could save there; one thread reads blocks of kBlockBytes.
inline constexpr std::size_t kChunkBytes = std::size_t{128} << 10;
inline constexpr int kSlotsPerThread = 3;
// The slots of a read on `threads` threads.
constexpr int slots_for(int threads) { return kSlotsPerThread * threads + 2; }
inline constexpr std::size_t kSlotBudget = std::size_t{7} << 20;
inline constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMinParallelBytes = std::size_t{2} << 20;
inline constexpr int kMaxThreads = 64;

// The threads FILE8B_THREADS asks for: a whole number from 1 to kMaxThreads, every hardware
// thread when it is not set.  Any other value ends the run with a diagnostic naming it.
int threads_from_environment();

// The options of a run over a file of `file_bytes` bytes:
//   FILE8B_THREADS=N     N threads (1 to kMaxThreads); by default every hardware thread;
//                        a file below kMinParallelBytes gets one thread;
//   FILE8B_CHUNK_BYTES=B for the tests only: chunks (and one-thread blocks) of B bytes
//                        (at least 64), and threads for any file of more than one chunk.
// A FILE8B_THREADS that is not a whole number from 1 to kMaxThreads, or a FILE8B_CHUNK_BYTES
// below 64, ends the run with a diagnostic naming the variable.
Options options_from_environment(std::uint64_t file_bytes);

// Reads the point data file `path` (the file open on unit 11, at its start) to its end and
// adds every record to the cells of `sweep` as aggregate() does, filling `stats`.  The cells
// must have been set to zero.  Returns false, having read nothing, when `path` cannot be
// opened by this reader; the caller then reads with read_list.
bool read_points(const char* path, const Options& options, const Params& params, const Sweep& sweep,
                 Tables& tables, ReadStats* stats);

// For the tests: while `on`, aggregate() reads every record with read_list, as the
// reference does, instead of calling read_points.
void set_reference_reader(bool on);

// For the tests: reads the record that starts `text`, the last bytes of a file, as the reader
// reads one; true and its values when it reads whole from these bytes, false when it is left
// to read_list.
bool read_record(std::string_view text, std::int32_t* year, double reals[4]);

// The cell search and one addition, shared with the reference loop of aggregate.cpp.  The
// search is find_cells' (run/search.hpp), with the bound on x of the aggregation.

// Calls visit(icel) for every cell of `sweep` whose centre lies strictly within `half` of
// (x, y) along both axes, rows upward and cells of a row left to right.  x below kMinX
// visits none.  `guess` (detail::CellGuess) settles the points well inside a cell at once.
template <typename Visit>
inline void for_each_cell(const Sweep& sweep, double half, double inverse_pas, double x, double y,
                          Visit&& visit) {
  if (x < kMinX) return;
  detail::for_each_centre(sweep, half, inverse_pas, x, y, visit);
}
template <typename Visit>
inline void for_each_cell(const Sweep& sweep, const detail::CellGuess& guess, double half,
                          double inverse_pas, double x, double y, Visit&& visit) {
  if (x < kMinX) return;
  detail::for_each_centre(sweep, guess, half, inverse_pas, x, y, visit);
}

// One record's part in one cell: the cell (from 0), its year slot Tables::at(icel, k) or -1
// for a year outside the run, z and the value.
struct Addition {
  std::int32_t cell;
  std::int32_t slot;
  double z;
  double value;
};

// `k`: the record's year index, year_index(), found once for all of its cells.
inline Addition addition_for(int icel, int k, double z, double value) {
  // -1 for k of 0 by arithmetic, not a branch: years outside the run come in no order.
  return {icel - 1, Tables::at(icel, k) | -static_cast<int>(k == 0), z, value};
}

// Adds `a` to the tables: a z above 10 to the cell's 4-byte height sum and its count (which wraps
// modulo 2^32, as a 4-byte count does, rather than overflow), the value to its year's
// running sum, which restarts whenever it is within 0.001 of zero (a NaN sum included).
inline void apply(Tables& tables, const Addition& a) {
  if (a.z > kMinZ) {
    float& z_sum = tables.zcel[a.cell];
    z_sum = static_cast<float>(static_cast<double>(z_sum) + a.z);
    int& count = tables.nbz[a.cell];
    count = static_cast<int>(static_cast<std::uint32_t>(count) + 1u);
  }
  if (a.slot < 0) return;
  Tables::YearSum& s = tables.year_sums[a.slot];
  if (s.sum > kRestartBound || s.sum < -kRestartBound) {
    s.sum += a.value;
    s.count += 1;
  } else {
    s.sum = a.value;
    s.count = 1;
    tables.p[a.slot] = 1;
  }
}

}  // namespace run::chunks

#endif  // FILE8B_RUN_CHUNKS_HPP_
