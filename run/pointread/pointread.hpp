// pointread: the read of the point data file, on one thread or on several; private to run/.
//
// Contract.  read_points reads the point data file that is open on unit 11 once, front to
// back, and gives the cells of the sweep exactly the additions that recio's list-directed
// read of unit 11, record after record in file order, gives them by the aggregation's rules
// (run/aggregate.hpp), in the same order for every cell.  It fills the same ReadStats, raises
// on the calling thread the floating-point exceptions that read raises, and on a record that
// does not read ends the run with read_list's diagnostic for that record, the first in file
// order.  The files and every diagnostic of a run are thus those of the one-thread read for
// every input and every number of threads.  It reads the file with pread on the descriptor of
// unit 11 (one open, so one file), and says on standard error when the file's size at the
// end of the read differs from its size at the start.  Its memory is fixed by the number of
// threads alone (pool_bytes, at most kPoolBudget), and allocated before any thread starts.
//
// How.  One thread, or a file below kMinParallelBytes: a Reader (reader.hpp) reads blocks of
// kBlockBytes and every record in turn, the common line by a fast path (record.hpp), the rest
// through recio's conversions and, where the bytes cannot settle a record, through read_list
// itself.  Several threads (pool.hpp): the file is cut into chunks at line ends; each thread
// parses chunks into compact events (stretches of records, from a record start to a record
// start) and additions, as if a record started at the chunk's first line; the sequencer puts
// them in file order against the Reader's true position; the cells are shared out in parts,
// and each part applies the chunks' additions in that order.
//
// Who owns what, and when.  Chunk i lives in slot i mod S (S = kSlotsPerThread x threads) and
// passes through five steps; a thread that has nothing to do at one step does another, and
// sleeps (Signal) only when none is there.  A slot's `publication` word holds the chunk it is
// for and the Output published for it; every step reads it, steps 3 and 5 alone change it.
//   1. Claimed.  A thread takes i from Pool::next_ and waits until the slot is for i (a
//      seq_cst load that sees step 5 of chunk i - S).
//   2. Parsed.  That thread reads the chunk with pread into its own buffer and parses it into
//      its own Output (Work::hand): events, and additions part after part.  Where a token
//      does not convert it goes on behind the next line of five tokens or more (after which a
//      record starts for certain); the first records after such a place are events of their
//      own.  A thread that would otherwise wait may parse the chunk that holds up step 4 too
//      (Pool::back_up): every parse of a chunk gives the same Output.
//   3. Published.  The parser publishes its Output with one compare-exchange of the slot's
//      word from "for i, none" to "for i, this Output", which only one parse of chunk i can
//      win; the winner takes the slot's retired Output as its own in exchange, the loser keeps
//      its own.  An Output is written by its one owner only, and read-only once published.
//   4. Taken.  The sequencer, whichever thread holds the baton Pool::sequencing_, takes the
//      published chunks strictly in order of i.  File order is enforced here: it holds the
//      Reader (the one true position, recio's unit 11 and the ReadStats), takes an event only
//      when it starts at that position, reads every stretch no event covers itself, and writes
//      the slot's `taken` runs and parts_left.  Storing i + 1 in Pool::taken_ (seq_cst)
//      publishes them.  When its own additions outgrow their room in a chunk it applies that
//      chunk itself, once every part has applied the chunks before, and leaves it empty.
//   5. Applied.  Each part (blocks of kCellsPerBlock cells, block b in part b mod parts; a
//      thread's own part first) is applied by one thread at a time (Part::busy), chunk after
//      chunk (Part::applied), in the order of the taken runs: every cell gets its additions
//      in file order, and only that thread writes the part's cells.  The applier that brings
//      parts_left to 0 retires the slot's Output and stores "for i + S, none": the slot goes
//      back to step 1.
// The floating-point exceptions of a thread's parse go with the events whose records raised
// them and are raised by the sequencer when it takes those; the exceptions a thread raises as
// sequencer or applier are handed to the calling thread when it ends.
#ifndef FILE8B_RUN_POINTREAD_POINTREAD_HPP_
#define FILE8B_RUN_POINTREAD_POINTREAD_HPP_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/run.hpp"

namespace run::pointread {

inline constexpr int kMaxThreads = 64;
// A file below this is read on one thread: starting threads costs more than they save there.
inline constexpr std::size_t kMinParallelBytes = std::size_t{2} << 20;
// One thread reads blocks of kBlockBytes; several, chunks of at most kChunkBytes, smaller
// when the threads are many, so that all they allocate stays within kPoolBudget.
inline constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
inline constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
inline constexpr std::size_t kPoolBudget = std::size_t{8} << 20;
// The range of FILE8B_CHUNK_BYTES, whose top keeps every buffer below the longest value a
// read takes (recio::number::kMaxValueLength).
inline constexpr std::size_t kMinChunkBytes = 64;
inline constexpr std::size_t kMaxChunkBytes = std::size_t{1} << 20;

// What the environment asks of the read.
struct Settings {
  int threads = 1;              // FILE8B_THREADS, by default every hardware thread
  std::size_t chunk_bytes = 0;  // FILE8B_CHUNK_BYTES, for the tests; 0 when not set
};

// Reads FILE8B_THREADS (a whole number from 1 to kMaxThreads) and FILE8B_CHUNK_BYTES (from
// kMinChunkBytes to kMaxChunkBytes).  A value outside these ends the run with one line naming
// the variable and its text; the run calls this before it touches any file.
Settings settings_from_environment();

// How a file of `file_bytes` is read under `settings`: on how many threads, in chunks (or
// one-thread blocks) of how many bytes.  FILE8B_CHUNK_BYTES gives threads to any file of more
// than one chunk; without it a file below kMinParallelBytes gets one thread.
struct Plan {
  int threads = 1;
  std::size_t chunk_bytes = kBlockBytes;
};
Plan plan_for(const Settings& settings, std::uint64_t file_bytes);

// Reads the point data file open on unit 11, at its start, to its end as described above,
// adding every record to the cells of `sweep` (set to zero) and filling `stats`.  Returns
// false, having read nothing, when the file is not a regular one or the reference reader is
// set: the caller then reads it record by record with read_list.  A note on standard error
// says when fewer threads could be had than planned, or the file changed size while read.
bool read_points(const Params& params, const Sweep& sweep, Tables& tables, ReadStats* stats);

// For the tests: while `on`, read_points reads nothing, so that every record goes through
// read_list.
void set_reference_reader(bool on);

// For the tests: reads the record that starts `text`, the last bytes of a file, as the reader
// reads one; true and its values when it reads whole from these bytes, false when it is left
// to read_list.
bool read_record(std::string_view text, Point* point);

}  // namespace run::pointread

#endif  // FILE8B_RUN_POINTREAD_POINTREAD_HPP_
